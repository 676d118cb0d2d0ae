// Options page: the gas injectors' enables of the master and slave ECU,
// the injector protection, and the change-over from petrol to gas (engine
// speed, temperature, minimum gas pressure, fast change back).
//
// Every control here is a view of one setting in the ECU image. A user
// action sends a command worked out from the image (the opposite flag, the
// mask with one bit flipped, the image's value), never from the control;
// the ECU's report then sets the control with its signals blocked, so
// showing a value never sends it back.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"
#include "ecu/units.h"

#include "ui/controls/mapmath.h"

#include "ui/text/rtlmarks.h"

#include "ui/controls/updown.h"

#include "ecu/ecuclass_k8.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Unit1Pages;

namespace {

constexpr std::uint8_t kProtectionOn = 30;
constexpr double kScopeBasePerCount = 0.167;

// Input fields keep dark arrows and text on their light faces, whatever
// text colour the page around them uses.
void darkText(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    w->setPalette(pal);
}

} // namespace

// ---- The page -------------------------------------------------------------------

void TForm1::buildOptionsPage()
{
    tabsecenekler = named(new QWidget, "tabsecenekler");
    auto *page = new QGridLayout(tabsecenekler);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    TntGroupBox4 = groupBox("TntGroupBox4", QStringLiteral("Gaz enjektörleri çalışma izinleri"));
    TntGroupBox5 = groupBox("TntGroupBox5", QStringLiteral("Ana ECU"));
    TntGroupBox6 = groupBox("TntGroupBox6", QStringLiteral("Yardımcı ECU"));
    QCheckBox **boxes[8] = {&TntCheckBox3, &TntCheckBox4, &TntCheckBox5, &TntCheckBox6,
                            &TntCheckBox7, &TntCheckBox8, &TntCheckBox9, &TntCheckBox10};
    const QColor cylinderColors[4] = {kNavy, kMaroon, kGreen, kOlive};
    auto *masterRow = new QHBoxLayout(TntGroupBox5);
    auto *slaveRow = new QHBoxLayout(TntGroupBox6);
    for (int i = 0; i < 8; ++i) {
        const QByteArray name = "TntCheckBox" + QByteArray::number(i + 3);
        auto *box = checkBox(name.constData(), QString::number(i + 1));
        setFaceColors(box, cylinderColors[i % 4], Qt::white);
        box->setContentsMargins(4, 2, 6, 2);
        *boxes[i] = box;
        (i < 4 ? masterRow : slaveRow)->addWidget(box);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox4);
        row->addWidget(TntGroupBox5);
        row->addWidget(TntGroupBox6);
    }
    page->addWidget(TntGroupBox4, 0, 0);

    TntGroupBox7 = groupBox("TntGroupBox7", QStringLiteral("Enjektör Koruma"));
    TntCheckBox11 = checkBox("TntCheckBox11", QStringLiteral("PWM"));
    (new QVBoxLayout(TntGroupBox7))->addWidget(TntCheckBox11);
    page->addWidget(TntGroupBox7, 0, 1);

    TntGroupBox8 = groupBox("TntGroupBox8", QStringLiteral("Benzin - Gaz geçiş"));
    ComboBox1 = named(new QComboBox, "ComboBox1");
    for (int item = 0; item < MapMath::kChangeOverItems; ++item)
        ComboBox1->addItem(QString::number(MapMath::changeOverRpm(item)));
    ComboBox1->setCurrentIndex(2);
    Label38 = label("Label38", QStringLiteral("Gaz'a Geçiş Devri"));
    CSpinEdit1 = named(new QSpinBox, "CSpinEdit1");
    CSpinEdit1->setRange(0, 100);
    CSpinEdit1->setValue(40);
    // Typed digits go to the ECU as one value on Enter or on leaving the
    // field, not digit by digit ("45" would first send 4 degrees).
    CSpinEdit1->setKeyboardTracking(false);
    darkText(CSpinEdit1);
    darkText(ComboBox1);
    Label39 = label("Label39", QStringLiteral("Gaz'a Geçiş Isısı °C"));
    TntUpDown2 = named(new UpDown, "TntUpDown2");
    TntUpDown2->setRange(0, 1023);
    TntUpDown2->setPosition(0);
    TntEdit1 = named(new QLineEdit(QStringLiteral("0,00")), "TntEdit1");
    TntEdit1->setReadOnly(true);
    darkText(TntEdit1);
    TntEdit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label41 = label("Label41", QStringLiteral("Min. Gaz Basıncı (bar)"));
    TntCheckBox12 = checkBox("TntCheckBox12", QStringLiteral("Gaz - Benzin Hızlı Geçiş"));
    {
        constexpr int kFieldWidth = 90;
        ComboBox1->setFixedWidth(kFieldWidth);
        CSpinEdit1->setFixedWidth(kFieldWidth);
        TntEdit1->setFixedWidth(kFieldWidth - TntUpDown2->width() - 2);
        auto *pressure = new QHBoxLayout;
        pressure->setSpacing(2);
        pressure->addWidget(TntEdit1);
        pressure->addWidget(TntUpDown2);
        pressure->addStretch(1);

        auto *grid = new QGridLayout(TntGroupBox8);
        grid->setHorizontalSpacing(10);
        grid->addWidget(ComboBox1, 0, 0);
        grid->addWidget(Label38, 0, 1);
        grid->addWidget(CSpinEdit1, 1, 0);
        grid->addWidget(Label39, 1, 1);
        grid->addLayout(pressure, 2, 0);
        grid->addWidget(Label41, 2, 1);
        grid->addWidget(TntCheckBox12, 3, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
    page->addWidget(TntGroupBox8, 1, 0, 1, 2);
    page->setColumnStretch(0, 3);
    page->setColumnStretch(1, 1);
    page->setRowStretch(2, 1);
    tab1->addTab(tabsecenekler, QStringLiteral("Seçenekler"));
}

void TForm1::connectOptionsPage()
{
    void (TForm1::*enableClicks[8])() = {&TForm1::TntCheckBox3Click, &TForm1::TntCheckBox4Click,
                                         &TForm1::TntCheckBox5Click, &TForm1::TntCheckBox6Click,
                                         &TForm1::TntCheckBox7Click, &TForm1::TntCheckBox8Click,
                                         &TForm1::TntCheckBox9Click, &TForm1::TntCheckBox10Click};
    QCheckBox *enableBoxes[8] = {TntCheckBox3, TntCheckBox4, TntCheckBox5, TntCheckBox6,
                                 TntCheckBox7, TntCheckBox8, TntCheckBox9, TntCheckBox10};
    for (int i = 0; i < 8; ++i) {
        auto handler = enableClicks[i];
        connect(enableBoxes[i], &QCheckBox::clicked, this, [this, handler] { (this->*handler)(); });
    }
    connect(TntCheckBox11, &QCheckBox::clicked, this, [this] { TntCheckBox11Click(); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(CSpinEdit1, &QSpinBox::valueChanged, this, [this] { CSpinEdit1Change(); });
    connect(TntCheckBox12, &QCheckBox::clicked, this, [this] { TntCheckBox12Click(); });
    connect(TntUpDown2, &UpDown::clicked, this, [this] { TntUpDown2Click(); });
}

// ---- User actions -----------------------------------------------------------

void TForm1::ToggleInjectorEnable(int cylinder)
{
    const auto bit = static_cast<std::uint8_t>(1u << (cylinder - 1));
    Ecu->SendInjectorEnables(static_cast<std::uint8_t>(Ecu->InjectorEnableMask ^ bit));
}

void TForm1::TntCheckBox3Click() { ToggleInjectorEnable(1); }
void TForm1::TntCheckBox4Click() { ToggleInjectorEnable(2); }
void TForm1::TntCheckBox5Click() { ToggleInjectorEnable(3); }
void TForm1::TntCheckBox6Click() { ToggleInjectorEnable(4); }
void TForm1::TntCheckBox7Click() { ToggleInjectorEnable(5); }
void TForm1::TntCheckBox8Click() { ToggleInjectorEnable(6); }
void TForm1::TntCheckBox9Click() { ToggleInjectorEnable(7); }
void TForm1::TntCheckBox10Click() { ToggleInjectorEnable(8); }

void TForm1::TntCheckBox11Click()
{
    Ecu->SendInjectorProtection(Ecu->InjectorProtection != 0 ? 0 : kProtectionOn);
}

void TForm1::ComboBox1Change()
{
    const int index = ComboBox1->currentIndex();
    if (index >= 0) // no item selected: nothing to ask for
        Ecu->SendChangeOverRpm(static_cast<std::uint32_t>(index));
}

void TForm1::CSpinEdit1Change()
{
    const auto v = static_cast<std::uint32_t>(std::max(CSpinEdit1->value(), 0));
    Ecu->SendChangeOverTemp(v);
    // A temperature the command refuses (0) never reaches the ECU, which
    // keeps its own; the box shows that again rather than a value nobody
    // holds.
    if (v == 0) {
        const QSignalBlocker quiet(CSpinEdit1);
        CSpinEdit1->setValue(static_cast<int>(std::min<std::uint32_t>(Ecu->ChangeOverTemp, 1000000)));
    }
}

void TForm1::TntCheckBox12Click()
{
    Ecu->SendFastChange(Ecu->FastChange == 0 ? 1 : 0);
}

void TForm1::TntUpDown2Click()
{
    Ecu->SendMinGasPressure(static_cast<std::uint16_t>(TntUpDown2->position()));
}

// ---- Reports from the ECU -------------------------------------------------------

void TForm1::OnInjectorEnables(std::uint32_t mask)
{
    QCheckBox *boxes[8] = {TntCheckBox3, TntCheckBox4, TntCheckBox5, TntCheckBox6,
                           TntCheckBox7, TntCheckBox8, TntCheckBox9, TntCheckBox10};
    for (int i = 0; i < 8; ++i)
        showChecked(boxes[i], (mask >> i) & 1u);
}

void TForm1::OnInjectorProtectionSetting(std::uint32_t v)
{
    showChecked(TntCheckBox11, v != 0);
}

void TForm1::OnSlaveEcuPresence(std::uint32_t b)
{
    const bool present = b != 0;
    QCheckBox *boxes[4] = {TntCheckBox7, TntCheckBox8, TntCheckBox9, TntCheckBox10};
    for (int n = 5; n <= 8; ++n)
        boxes[n - 5]->setEnabled(present);
    ShowSlaveTestRows(present);
}

void TForm1::OnChangeOverRpmSetting(std::uint32_t i)
{
    const QSignalBlocker blocker(ComboBox1);
    // An index the list does not hold leaves no item selected.
    ComboBox1->setCurrentIndex(i < MapMath::kChangeOverItems ? static_cast<int>(i) : -1);
}

void TForm1::OnFastChangeSetting(std::uint32_t b)
{
    showChecked(TntCheckBox12, b != 0);
}

void TForm1::OnMinGasPressureSetting(std::uint32_t v)
{
    double bar = v * EcuUnits::kBarPerPressureCount;
    if (bar < 0)
        bar = 0;
    const QString text = FormatNumber(bar, 2);
    // The options page names the unit in its caption; the graph page's
    // set point stands alone and carries it.
    presssetpointd->setText(RtlMarks::value(text + QStringLiteral(" bar")));
    TntEdit1->setText(text);
    TntUpDown2->setPosition(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
    VrLevelBar3->setZoneHighColor(1, Ecu->GasPressure > v ? kLime : kRed);
    // The base line marks the minimum on the scope's 0..600 scale, once it
    // is the ECU's (a start value would draw a line that means nothing).
    regpresa->setBaseOffset(EcuHasSpoken ? static_cast<int>(std::trunc(v * kScopeBasePerCount)) : -1);
}
