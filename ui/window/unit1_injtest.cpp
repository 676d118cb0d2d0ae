// Injector test page: one row per cylinder with the button that switches
// its injector test, its status lamp and its injection time (row 1's with
// the live read-outs, rows 2..8 from their own reports). The buttons ask
// the ECU; what they show changes only when the ECU reports the new state.
// Rows 5..8 belong to the slave ECU and follow its presence.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"
#include "ui/controls/panel.h"

#include "ui/text/extratexts.h"
#include "ui/text/rtlmarks.h"

#include "ecu/ecuclass_k8.h"
#include "widgets/gradientbar.h"
#include "widgets/statuslight.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Unit1Pages;

namespace {

// Minimum height of one cylinder's row. The grid has no vertical spacing, so the gaps come from
// here: the tallest control with a fixed height, the 28-pixel button, leaves 4 pixels between one
// row's button and the next.
constexpr int kTestRowPitch = 32;

// Cylinder 1 is bit 0 and cylinder 8 is bit 7, so cylinder 5 gives 1 << 4 = 0x10. The argument
// must be 1..8: 0 would shift by a negative count, which is undefined, and 9 would be cut to 0 by
// the cast.
std::uint8_t cylinderMask(int cylinder)
{
    return static_cast<std::uint8_t>(1u << (cylinder - 1));
}

} // namespace

// ---- The page -------------------------------------------------------------------

void TForm1::buildTestPage()
{
    tabtest = named(new QWidget, "tabtest");
    auto *page = new QVBoxLayout(tabtest);
    page->setContentsMargins(8, 8, 8, 8);

    TntGroupBox9 = groupBox("TntGroupBox9", QStringLiteral("Enjektör Test"));
    auto *grid = new QGridLayout(TntGroupBox9);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(10);

    // Addresses of the members, in row order, so that one loop can create all eight rows and still
    // fill the named members that testButton() and its siblings read. Nothing may look a row up
    // before this has run.
    QPushButton **buttons[8] = {&b1, &b2, &b3, &b4, &b5, &b6, &b7, &b8};
    StatusLight **lights[8] = {&c1, &c2, &c3, &c4, &c5, &c6, &c7, &c8};
    QLabel **times[8] = {&b1d, &b2d, &b3d, &b4d, &b5d, &b6d, &b7d, &b8d};
    GradientBar **bars[8] = {&b1a, &b2a, &b3a, &b4a, &b5a, &b6a, &b7a, &b8a};
    // The panels' numbers do not follow the rows: row 2 is TntPanel11 and row 6 is TntPanel10.
    // numberNames must keep the same order, or a panel's object name would disagree with its
    // member.
    Panel **numbers[8] = {&TntPanel4, &TntPanel11, &TntPanel5, &TntPanel6,
                          &TntPanel7, &TntPanel10, &TntPanel8, &TntPanel9};
    const char *numberNames[8] = {"TntPanel4", "TntPanel11", "TntPanel5", "TntPanel6",
                                  "TntPanel7", "TntPanel10", "TntPanel8", "TntPanel9"};
    const QColor faces[4] = {kNavy, kMaroon, kGreen, kYellow};
    const QColor texts[4] = {Qt::white, Qt::white, Qt::white, Qt::black};

    for (int i = 0; i < 8; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        auto *number = named(new Panel(QString::number(i + 1)), numberNames[i]);
        // The four colours repeat, so rows 1 and 5 share navy, and rows 4 and 8 are the yellow
        // ones that need black digits.
        number->setColor(faces[i % 4]);
        number->setFontColor(texts[i % 4]);
        number->setFixedSize(26, 26);
        QFont bold = number->font();
        bold.setBold(true);
        number->setFont(bold);

        auto *button = named(new QPushButton(QStringLiteral("Benzin")), ("b" + n).constData());
        button->setFixedHeight(28);
        button->setMinimumWidth(100);

        auto *light = named(new StatusLight, ("c" + n).constData());
        light->setLitColor(kLime);
        light->setUnlitColor(Qt::black);
        light->setFixedSize(18, 18);
        {
            // A slave ECU's lamps hide while it is absent; keep their room.
            QSizePolicy policy = light->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            light->setSizePolicy(policy);
        }

        auto *time = label(("b" + n + "d").constData(), QStringLiteral("0,0 mS"), true);
        reserveWidth(time, QStringLiteral("00,0 mS"));

        auto *bar = named(new GradientBar, ("b" + n + "a").constData());
        bar->setMinValue(0);
        // Rows 2..8 feed the bar in hundredths of a millisecond, so for them the full scale of
        // 2000 is 20 mS.
        bar->setMaxValue(2000);
        bar->setStartColor(kLime);
        bar->setEndColor(kMaroon);
        bar->setSmooth(true);
        bar->setFixedHeight(16);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        *numbers[i] = number;
        *buttons[i] = button;
        *lights[i] = light;
        *times[i] = time;
        *bars[i] = bar;
        grid->addWidget(number, i, 0);
        grid->addWidget(button, i, 1);
        grid->addWidget(light, i, 2);
        grid->addWidget(time, i, 3);
        grid->addWidget(bar, i, 4);
        grid->setRowMinimumHeight(i, kTestRowPitch);
    }
    // Only the bars take up extra width; the other columns stay as wide as their contents.
    grid->setColumnStretch(4, 1);
    page->addWidget(TntGroupBox9);
    // Why cylinders set to gas inject none (empty while there is no such).
    testNote = label("testNote", QString());
    testNote->setWordWrap(true);
    testNote->setVisible(false);
    page->addWidget(testNote);
    page->addStretch(1);
    tab1->addTab(tabtest, QStringLiteral("Enjektör Test"));
}

// Needs the buttons from buildTestPage(), and is to be called once: a second call would connect
// every button again, and one click would then send two requests.
void TForm1::connectTestPage()
{
    void (TForm1::*testClicks[8])() = {&TForm1::b1Click, &TForm1::b2Click, &TForm1::b3Click,
                                       &TForm1::b4Click, &TForm1::b5Click, &TForm1::b6Click,
                                       &TForm1::b7Click, &TForm1::b8Click};
    for (int i = 0; i < 8; ++i) {
        auto handler = testClicks[i];
        connect(testButton(i + 1), &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
}

// Cylinders count from 1, as in the captions; any other number gives nullptr. The callers in this
// file use the result unchecked, so they must stay within 1..8.
QPushButton *TForm1::testButton(int cylinder) const
{
    QPushButton *const all[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
    return cylinder >= 1 && cylinder <= 8 ? all[cylinder - 1] : nullptr;
}

StatusLight *TForm1::testLight(int cylinder) const
{
    StatusLight *const all[8] = {c1, c2, c3, c4, c5, c6, c7, c8};
    return cylinder >= 1 && cylinder <= 8 ? all[cylinder - 1] : nullptr;
}

QLabel *TForm1::testTimeLabel(int cylinder) const
{
    QLabel *const all[8] = {b1d, b2d, b3d, b4d, b5d, b6d, b7d, b8d};
    return cylinder >= 1 && cylinder <= 8 ? all[cylinder - 1] : nullptr;
}

GradientBar *TForm1::testTimeBar(int cylinder) const
{
    GradientBar *const all[8] = {b1a, b2a, b3a, b4a, b5a, b6a, b7a, b8a};
    return cylinder >= 1 && cylinder <= 8 ? all[cylinder - 1] : nullptr;
}

// ---- User actions and reports -----------------------------------------------------

void TForm1::SwitchInjectorTest(int cylinder)
{
    const std::uint8_t mask = cylinderMask(cylinder);
    // The second argument is the cylinder's present state: 1 if its bit is set (on petrol), 0 if
    // clear (on gas). With InjectorTestMask 0x05, cylinder 3 has mask 0x04, and 1 is sent. The
    // mask is not touched here, so a second click before the ECU's report sends the same value
    // again.
    Ecu->SendInjectorTest(mask, (Ecu->InjectorTestMask & mask) ? 1 : 0);
}

void TForm1::b1Click() { SwitchInjectorTest(1); }
void TForm1::b2Click() { SwitchInjectorTest(2); }
void TForm1::b3Click() { SwitchInjectorTest(3); }
void TForm1::b4Click() { SwitchInjectorTest(4); }
void TForm1::b5Click() { SwitchInjectorTest(5); }
void TForm1::b6Click() { SwitchInjectorTest(6); }
void TForm1::b7Click() { SwitchInjectorTest(7); }
void TForm1::b8Click() { SwitchInjectorTest(8); }

// One bit per cylinder: v = 0x03 lights rows 1 and 2 and darkens the rest. The note is worked out
// from Ecu->CylinderStatus, not from v, so that field must already hold the new value.
void TForm1::OnCylinderStatus(std::uint32_t v)
{
    for (int n = 1; n <= 8; ++n)
        testLight(n)->setLit((v >> (n - 1)) & 1u);
    updateInjectorTestNote();
}

void TForm1::updateInjectorTestNote()
{
    // A language change calls this too, possibly while there is no Ecu.
    if (!testNote || !Ecu)
        return;
    // Cylinders the test leaves on gas (their buttons say "Gas") whose lamp
    // is dark: the ECU itself is not on gas.
    const int cylinders = Ecu->SlavePresent ? 8 : 4;
    bool darkOnGas = false;
    for (int n = 1; n <= cylinders; ++n) {
        const std::uint32_t bit = 1u << (n - 1);
        // Both bits must be clear. With test mask 0x0E and status 0x0E, cylinder 1 is on gas and
        // dark, which is enough for the note.
        if (!(Ecu->InjectorTestMask & bit) && !(Ecu->CylinderStatus & bit))
            darkOnGas = true;
    }
    QString text;
    if (darkOnGas && Ecu->RunningOnGas == 0 && !m_liveStale) {
        const int celsius = Ecu->Temperature / 100; // as the temperature bar judges it
        // A temperature equal to the threshold still counts as cold. Hundredths are dropped first,
        // so 3567 is judged as 35 and is cold for a ChangeOverTemp of 35.
        text = celsius <= static_cast<std::int64_t>(Ecu->ChangeOverTemp)
                   ? ExtraText(ExtraTexts::kTestNotOnGasCold).arg(celsius).arg(Ecu->ChangeOverTemp)
                   : ExtraText(ExtraTexts::kTestNotOnGasPetrol);
        text = RtlMarks::caption(text);
    }
    if (testNote->text() != text)
        testNote->setText(text);
    testNote->setVisible(!text.isEmpty());
}

void TForm1::OnInjectorTestState(std::uint32_t v)
{
    const QString gas = LangMsg(11);
    const QString petrol = LangMsg(12);
    // Sets the colour a lamp has when lit; whether it is lit is OnCylinderStatus()'s business.
    auto showRow = [&](int n) {
        const bool onPetrol = (v >> (n - 1)) & 1u;
        const QColor colour = onPetrol ? kRed : kLime;
        testLight(n)->setLitColor(colour);
        testButton(n)->setText(onPetrol ? petrol : gas);
        testTimeBar(n)->setStartColor(colour);
    };
    for (int n = 1; n <= 4; ++n)
        showRow(n);
    if (Ecu->SlavePresent == 0) {
        // No slave ECU: its rows say so and keep their colours.
        for (int n = 5; n <= 8; ++n)
            testButton(n)->setText(QStringLiteral("-"));
        // The note depends on the test mask as well, so this early way out must refresh it too.
        updateInjectorTestNote();
        return;
    }
    for (int n = 5; n <= 8; ++n)
        showRow(n);
    updateInjectorTestNote();
}

// v is in hundredths of a millisecond: 1234 is 12.34 mS, shown with one decimal.
void TForm1::ShowCylinderTime(int cylinder, std::uint32_t v)
{
    // The product in extended precision, rounded to a double, as row 1.
    const double ms = static_cast<double>(static_cast<long double>(v) * 0.01L);
    const QString text = RtlMarks::value(FormatNumber(ms, 1) + QStringLiteral(" mS"));
    QLabel *label = testTimeLabel(cylinder);
    if (label->text() != text)
        label->setText(text);
    // The cap keeps the cast within int; a huge v could otherwise become a negative position.
    testTimeBar(cylinder)->setPosition(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
}

void TForm1::OnCylinderTime2(std::uint32_t v) { ShowCylinderTime(2, v); }
void TForm1::OnCylinderTime3(std::uint32_t v) { ShowCylinderTime(3, v); }
void TForm1::OnCylinderTime4(std::uint32_t v) { ShowCylinderTime(4, v); }
void TForm1::OnCylinderTime5(std::uint32_t v) { ShowCylinderTime(5, v); }
void TForm1::OnCylinderTime6(std::uint32_t v) { ShowCylinderTime(6, v); }
void TForm1::OnCylinderTime7(std::uint32_t v) { ShowCylinderTime(7, v); }
void TForm1::OnCylinderTime8(std::uint32_t v) { ShowCylinderTime(8, v); }

// Row 1 gets its text and bar position ready made, so it has no OnCylinderTime handler among those
// above.
void TForm1::ShowCylinderOneTime(const QString &text, int position)
{
    testTimeBar(1)->setPosition(position);
    if (testTimeLabel(1)->text() != text)
        testTimeLabel(1)->setText(text);
}

// Lamps are hidden, buttons and times greyed. The captions are then chosen by Ecu->SlavePresent,
// not by the argument, so the two must already agree when this is called.
void TForm1::ShowSlaveTestRows(bool present)
{
    for (int n = 5; n <= 8; ++n) {
        testLight(n)->setVisible(present);
        testButton(n)->setEnabled(present);
        testTimeLabel(n)->setEnabled(present);
    }
    // The captions of rows 5..8 follow the presence too: at link-up the
    // test state is announced before the first decoded status can report
    // the slave missing, and would leave "Petrol" on its rows.
    OnInjectorTestState(Ecu->InjectorTestMask);
}
