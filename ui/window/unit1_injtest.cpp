// Injector test page: one row per cylinder with the button that switches
// its injector test, its status lamp and its injection time. Row 1's time
// comes with the live read-outs; the rest is filled here. The buttons ask
// the ECU; what they show changes only when the ECU reports the new state.

#include "ui/window/Unit1.h"

#include "ui/text/extratexts.h"
#include "ui/text/rtlmarks.h"

#include "ecu/ecuclass_k8.h"
#include "widgets/gradientbar.h"
#include "widgets/statuslight.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

std::uint8_t cylinderMask(int cylinder)
{
    return static_cast<std::uint8_t>(1u << (cylinder - 1));
}

} // namespace

void TForm1::SwitchInjectorTest(int cylinder)
{
    const std::uint8_t mask = cylinderMask(cylinder);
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

void TForm1::OnCylinderStatus(std::uint32_t v)
{
    for (int n = 1; n <= 8; ++n)
        testLight(n)->setLit((v >> (n - 1)) & 1u);
    updateInjectorTestNote();
}

void TForm1::updateInjectorTestNote()
{
    if (!testNote || !Ecu)
        return;
    // Cylinders the test leaves on gas (their buttons say "Gas") whose lamp
    // is dark: the ECU itself is not on gas.
    const int cylinders = Ecu->SlavePresent ? 8 : 4;
    bool darkOnGas = false;
    for (int n = 1; n <= cylinders; ++n) {
        const std::uint32_t bit = 1u << (n - 1);
        if (!(Ecu->InjectorTestMask & bit) && !(Ecu->CylinderStatus & bit))
            darkOnGas = true;
    }
    QString text;
    if (darkOnGas && Ecu->RunningOnGas == 0 && !m_liveStale) {
        const int celsius = Ecu->Temperature / 100; // as the temperature bar judges it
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
        updateInjectorTestNote();
        return;
    }
    for (int n = 5; n <= 8; ++n)
        showRow(n);
    updateInjectorTestNote();
}

void TForm1::ShowCylinderTime(int cylinder, std::uint32_t v)
{
    // The product in extended precision, rounded to a double, as row 1.
    const double ms = static_cast<double>(static_cast<long double>(v) * 0.01L);
    const QString text = RtlMarks::value(FormatNumber(ms, 1) + QStringLiteral(" mS"));
    QLabel *label = testTimeLabel(cylinder);
    if (label->text() != text)
        label->setText(text);
    testTimeBar(cylinder)->setPosition(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
}

void TForm1::OnCylinderTime2(std::uint32_t v) { ShowCylinderTime(2, v); }
void TForm1::OnCylinderTime3(std::uint32_t v) { ShowCylinderTime(3, v); }
void TForm1::OnCylinderTime4(std::uint32_t v) { ShowCylinderTime(4, v); }
void TForm1::OnCylinderTime5(std::uint32_t v) { ShowCylinderTime(5, v); }
void TForm1::OnCylinderTime6(std::uint32_t v) { ShowCylinderTime(6, v); }
void TForm1::OnCylinderTime7(std::uint32_t v) { ShowCylinderTime(7, v); }
void TForm1::OnCylinderTime8(std::uint32_t v) { ShowCylinderTime(8, v); }
