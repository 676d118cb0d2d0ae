// Graph page: the scrolling scopes of the gas pressure, the lambda voltage
// and cylinder 1's injection time, the minimum gas pressure beside the
// pressure scope with its arrows, and the recording controls under them
// (those are unit1_record.cpp's). The values beside the scopes come with
// the live read-outs.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/units.h"
#include "ui/controls/panel.h"
#include "ui/text/rtlmarks.h"
#include "widgets/arrowspinner.h"
#include "widgets/ledlabel.h"
#include "widgets/scope.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Unit1Pages;

namespace {

constexpr int kPressureScopeOffset = 12;
constexpr int kLambdaScopeOffset = 10;
constexpr int kSpinnerStep = 2;
// No pressure sensor reads above its last count; a minimum above it would
// keep the car off gas for good.
constexpr std::uint32_t kMinGasPressureMax = 1023;

} // namespace

// ---- The page -------------------------------------------------------------------

void TForm1::buildGraphPage()
{
    tabgfx = named(new QWidget, "tabgfx");
    auto *page = new QVBoxLayout(tabgfx);
    page->setContentsMargins(8, 4, 8, 4);
    page->setSpacing(4);

    auto blackGroup = [](const char *name, const QString &title) {
        auto *box = groupBox(name, title);
        setFaceColors(box, Qt::black, Qt::white);
        return box;
    };
    auto sidePanel = [](const char *name) {
        auto *panel = named(new Panel, name);
        panel->setColor(Qt::black);
        panel->setFontColor(Qt::white);
        panel->setBevel(Panel::Bevel::None);
        panel->setFixedWidth(130);
        return panel;
    };

    TntGroupBox10 = blackGroup("TntGroupBox10", QStringLiteral("Regulator Basıncı"));
    regpresa = named(new Scope, "regpresa");
    regpresa->setInterval(100);
    regpresa->setMinValue(0);
    regpresa->setMaxValue(600);
    regpresa->setChannelCount(1);
    regpresa->setBarStyle(0, true);
    regpresa->setBaseOffset(-1); // no base line until the ECU reports its minimum pressure
    TntPanel2 = sidePanel("TntPanel2");
    TntLabel23 = label("TntLabel23", QStringLiteral("0.00 bar"), true);
    reserveWidth(TntLabel23, QStringLiteral("0,00 bar"));
    presssetpointd = named(new LedLabel, "presssetpointd");
    presssetpointd->setText(QStringLiteral("0.00 bar"));
    presssetpointd->setColor(kLime);
    presssetpointd->setFixedHeight(26);
    VrSpinner3 = named(new ArrowSpinner(Qt::Vertical), "VrSpinner3");
    VrSpinner3->setColors(kGreen, kLime);
    VrSpinner3->setFixedSize(30, 50);
    {
        auto *column = new QVBoxLayout(TntPanel2);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(TntLabel23, 0, Qt::AlignHCenter);
        auto *setpoint = new QHBoxLayout;
        setpoint->addWidget(presssetpointd, 1);
        setpoint->addWidget(VrSpinner3);
        column->addLayout(setpoint);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox10);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(regpresa, 1);
        row->addWidget(TntPanel2);
    }
    page->addWidget(TntGroupBox10, 1);

    TntGroupBox11 = blackGroup("TntGroupBox11", QStringLiteral("Lambda"));
    VrScope1 = named(new Scope, "VrScope1");
    VrScope1->setInterval(100);
    VrScope1->setMinValue(0);
    // 1.1 V at the top: a lambda sensor swings 0.1..0.9 V, which filled a
    // fifth of the 0..500 range (5.5 V). The base line at 10 % is 0 V.
    VrScope1->setMaxValue(110);
    VrScope1->setBaseOffset(10);
    VrScope1->setChannelCount(1);
    VrScope1->setBarStyle(0, true);
    TntPanel3 = sidePanel("TntPanel3");
    TntLabel22 = label("TntLabel22", QStringLiteral("0.00 V"), true);
    reserveWidth(TntLabel22, QStringLiteral("00,00 V"));
    {
        auto *column = new QVBoxLayout(TntPanel3);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(TntLabel22, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(TntGroupBox11);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(VrScope1, 1);
        row->addWidget(TntPanel3);
    }
    page->addWidget(TntGroupBox11, 1);

    injGroup = blackGroup("injGroup", QStringLiteral("Enjeksiyon"));
    injScope = named(new Scope, "injScope");
    injScope->setInterval(100);
    injScope->setMinValue(0);
    injScope->setMaxValue(2000);
    injScope->setChannelCount(2);
    injScope->setChannelColor(0, kRed);  // petrol, as the strip's petrol colour
    injScope->setChannelColor(1, kLime); // gas
    injScope->setBaseOffset(-1);
    injPanel = sidePanel("injPanel");
    injPetrol = label("injPetrol", QStringLiteral("0,00 ms"), true);
    injGas = label("injGas", QStringLiteral("0,00 ms"), true);
    for (QLabel *l : {injPetrol, injGas})
        reserveWidth(l, QStringLiteral("Benzin: 00,00 ms"));
    setFaceColors(injPetrol, Qt::black, kRed);
    setFaceColors(injGas, Qt::black, kLime);
    {
        auto *column = new QVBoxLayout(injPanel);
        column->setContentsMargins(6, 4, 6, 4);
        column->addWidget(injPetrol);
        column->addWidget(injGas);
        column->addStretch(1);
    }
    {
        auto *row = new QHBoxLayout(injGroup);
        row->setContentsMargins(6, 4, 6, 6);
        row->addWidget(injScope, 1);
        row->addWidget(injPanel);
    }
    page->addWidget(injGroup, 1);
    setUpScopeAxes();
    buildRecordControls(page);
    tab1->addTab(tabgfx, QStringLiteral("Grafik"));

    regpresa->setActive(true);
    VrScope1->setActive(true);
    injScope->setActive(true);
}

void TForm1::connectGraphPage()
{
    connect(VrSpinner3, &ArrowSpinner::upClicked, this, [this] { VrSpinner3UpClick(); });
    connect(VrSpinner3, &ArrowSpinner::downClicked, this, [this] { VrSpinner3DownClick(); });
    // The scopes read the ECU image, which is gone after close.
    regpresa->onNeedData = [this](int, int &value) {
        if (Ecu)
            regpresaNeedData(value);
    };
    VrScope1->onNeedData = [this](int, int &value) {
        if (Ecu)
            VrScope1NeedData(value);
    };
    injScope->onNeedData = [this](int channel, int &value) {
        if (Ecu)
            injScopeNeedData(channel, value);
    };
}

void TForm1::setUpScopeAxes()
{
    const auto number = [](double v, int decimals) { return FormatNumber(v, decimals); };
    regpresa->setValueScale(EcuUnits::kBarPerPressureCount, kPressureScopeOffset, 2, QStringLiteral("bar"));
    // A sample is counts × 500 / 1023 + 10.
    VrScope1->setValueScale(EcuUnits::kVoltPerLambdaCount * 1023.0 / 500.0, kLambdaScopeOffset, 2,
                            QStringLiteral("V"));
    injScope->setValueScale(0.01, 0, 1, QStringLiteral("ms"));
    // Idle times of 2..4 ms fill the scope; longer ones widen it, up to the
    // bars' 20 ms.
    injScope->setAutoRange(500, 2000);
    for (Scope *scope : {regpresa, VrScope1, injScope}) {
        scope->numberText = number;
        scope->setAxes(true);
    }
}

// ---- The scopes' samples --------------------------------------------------------

void TForm1::regpresaNeedData(int &value)
{
    if (Ecu)
        value = Ecu->GasPressure + kPressureScopeOffset;
}

void TForm1::VrScope1NeedData(int &value)
{
    if (Ecu)
        value = static_cast<int>(std::trunc(Ecu->Lambda * 500.0 / 1023.0)) + kLambdaScopeOffset;
}

void TForm1::injScopeNeedData(int channel, int &value)
{
    // The ECU reports the time of the fuel in use: the other trace has a
    // gap, and its value beside the scope is blank, rather than an old time
    // that looks current.
    const bool gas = Ecu->RunningOnGas != 0;
    const bool mine = (channel == 1) == gas;
    const std::int32_t t = Ecu->InjectionTime[0];
    value = mine && EcuHasSpoken ? std::max<std::int32_t>(t, 0) : Scope::kNoSample;
    QLabel *label = channel == 1 ? injGas : injPetrol;
    const QString caption = LangMsg(channel == 1 ? 64 : 63); // "Gas:", "Petrol:"
    const QString shown = value == Scope::kNoSample
        ? caption
        : caption + QLatin1Char(' ') + RtlMarks::value(FormatNumber(t * 0.01, 2) + QStringLiteral(" ms"));
    setTextIfChanged(label, shown);
}

// ---- Minimum gas pressure arrows ------------------------------------------------

void TForm1::VrSpinner3UpClick()
{
    const std::uint32_t m = Ecu->MinGasPressure;
    Ecu->SendMinGasPressure(static_cast<std::uint16_t>(std::min<std::uint32_t>(m + kSpinnerStep, kMinGasPressureMax)));
}

void TForm1::VrSpinner3DownClick()
{
    const std::uint32_t m = Ecu->MinGasPressure;
    Ecu->SendMinGasPressure(static_cast<std::uint16_t>(m >= kSpinnerStep ? m - kSpinnerStep : 0));
}
