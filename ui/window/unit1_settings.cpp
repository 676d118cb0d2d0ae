// Sensor and option settings: the sensors page, the options page and the
// minimum-pressure spinner of the graph page.
//
// Every control here is a view of one setting in the ECU image. A user
// action sends a command worked out from the image (the opposite flag, the
// mask with one bit flipped, the image's value plus or minus a step), never
// from the control; the ECU's report then sets the control with its signals
// blocked, so showing a value never sends it back.

#include "ui/window/Unit1.h"
#include "ecu/units.h"

#include "ui/controls/mapmath.h"

#include "ui/text/rtlmarks.h"

#include "ui/controls/paintbox.h"
#include "ui/controls/panel.h"
#include "ui/controls/tankgauge.h"
#include "ui/controls/updown.h"

#include "ecu/ecuclass_k8.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/scope.h"
#include "widgets/statuslight.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kUnlitLamp(0, 62, 0);

constexpr std::uint32_t kTankCountMax = 1023;
constexpr std::uint8_t kProtectionOn = 30;
constexpr int kSpinnerStep = 2;
// No pressure sensor reads above its last count; a minimum above it would
// keep the car off gas for good.
constexpr std::uint32_t kMinGasPressureMax = 1023;
constexpr double kScopeBasePerCount = 0.167;

void showChecked(QCheckBox *box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void showPosition(QSlider *slider, std::uint32_t v)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
}

} // namespace

// ---- User actions -----------------------------------------------------------

void TForm1::TntCheckBox1Click()
{
    Ecu->SendMapSensor(Ecu->MapSensor == 0 ? 1 : 0);
}

void TForm1::TntUpDown1Click()
{
    Ecu->SendRpmDivider(static_cast<std::uint32_t>(TntUpDown1->position()));
}

void TForm1::TntCheckBox2Click()
{
    Ecu->SendRpmPin(Ecu->RpmPin == 0 ? 1 : 0);
}

void TForm1::TrackBar1Change()
{
    TankHighWanted = static_cast<std::uint32_t>(TrackBar1->value());
    QueueTankSend(true);
}

void TForm1::TrackBar2Change()
{
    TankLowWanted = static_cast<std::uint32_t>(TrackBar2->value());
    QueueTankSend(false);
}

// A drag sends one frame per position the bar takes. A fast mouse reports
// up to 1000 positions a second, five times what 19200 baud carries; sent
// as they come they would queue up for seconds in the port's buffer and
// the ECU would trail the bar. So a position goes out at once when the
// line is free; otherwise the newest one waits for the line's next slot.
void TForm1::QueueTankSend(bool high)
{
    (high ? TankHighPending : TankLowPending) = true;
    if (!TankSendPacer) {
        TankSendPacer = new ClockTimer(*m_clock, this);
        TankSendPacer->setObjectName(QStringLiteral("TankSendPacer"));
        TankSendPacer->setSingleShot(true);
        TankSendPacer->setTimerType(Qt::PreciseTimer);
        TankSendPacer->setInterval(kTankFrameGapMs);
        connect(TankSendPacer, &ClockTimer::timeout, this, [this] {
            if (TankHighPending || TankLowPending) {
                FlushTankSends();
                TankSendPacer->start();
            }
        });
    }
    if (!TankSendPacer->isActive()) {
        FlushTankSends();
        TankSendPacer->start();
    }
}

void TForm1::FlushTankSends()
{
    if (!Ecu)
        return;
    if (TankHighPending) {
        TankHighPending = false;
        Ecu->SendTankHigh(TankHighWanted);
    }
    if (TankLowPending) {
        TankLowPending = false;
        Ecu->SendTankLow(TankLowWanted);
    }
}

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

// ---- Tank gauge ---------------------------------------------------------------

TankGauge TForm1::CurrentTankGauge() const
{
    return ComputeTankGauge(tp->width(), Ecu->TankVoltage, Ecu->TankHigh, Ecu->TankLow,
                            Ecu->GetTankLevelMask());
}

void TForm1::UpdateTankLamps()
{
    const TankGauge g = CurrentTankGauge();
    Panel *lamps[4] = {led1, led2, led3, led4};
    // While the level shows no lamp the blink timer owns led1; restarting
    // it on every report would keep the lamp from ever lighting.
    for (int i = g.blink ? 1 : 0; i < 4; ++i)
        lamps[i]->setColor(g.lampLit[i] ? kLime : kUnlitLamp);
    if (g.blink) {
        // The blinking starts once the gauge is on screen, as its first
        // paint would start it; the sensors page calls in again when shown.
        if (!leveltimer->isActive()) {
            led1->setColor(kUnlitLamp);
            if (tp->isVisible())
                leveltimer->start();
        }
    } else {
        leveltimer->stop();
    }
    tp->repaintNow();
}

void TForm1::tpPaint(QPainter &painter)
{
    if (!Ecu)
        return;
    const TankGauge g = CurrentTankGauge();
    // The rest of the box stays unpainted: the lowered panel shows through.
    painter.fillRect(QRect(0, 0, g.barRight, tp->height()), painter.brush());
    for (std::size_t k = 0; k < g.marks.size(); ++k) {
        const int bottom = int(k) == TankGauge::kShortMark ? TankGauge::kShortMarkBottom
                                                           : TankGauge::kLongMarkBottom;
        painter.drawLine(g.marks[k], 0, g.marks[k], bottom);
    }
}

// ---- Reports from the ECU -------------------------------------------------------

void TForm1::OnMapSensorSetting(std::uint32_t b)
{
    showChecked(TntCheckBox1, b != 0);
}

void TForm1::OnRpmPinSetting(std::uint32_t b)
{
    showChecked(TntCheckBox2, b != 0);
}

void TForm1::OnRpmDividerSetting(std::uint32_t v)
{
    // The up-down emits only on its own arrows; setting it sends nothing.
    TntUpDown1->setPosition(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
    TntLabel9->setText(LangMsg(87) + QStringLiteral("   ") + QString::number(v));
}

void TForm1::OnTankVoltage(std::uint32_t v)
{
    TntLabel14->setText(RtlMarks::value(FormatNumber(v * EcuUnits::kVoltPerTankCount, 2) + QStringLiteral(" V")));
    UpdateTankLamps();
}

namespace {
QString thresholdVolts(std::uint32_t v)
{
    const double volts = (static_cast<double>(kTankCountMax) - static_cast<double>(v)) * EcuUnits::kVoltPerTankCount;
    return RtlMarks::value(TForm1::FormatNumber(volts, 2) + QStringLiteral(" V"));
}
} // namespace

// While the fitter holds a bar, the hand's position wins over the ECU's
// report of an older one: moving the thumb away from the pointer would
// make the next paced frame (or none at all) carry a stale position. The
// last frame of a drag is the position at release; the report of it then
// sets the bar as usual.
void TForm1::OnTankHighSetting(std::uint32_t v)
{
    TntLabel15->setText(thresholdVolts(v));
    UpdateTankLamps();
    if (!TrackBar1->isSliderDown())
        showPosition(TrackBar1, v);
}

void TForm1::OnTankLowSetting(std::uint32_t v)
{
    TntLabel16->setText(thresholdVolts(v));
    UpdateTankLamps();
    if (!TrackBar2->isSliderDown())
        showPosition(TrackBar2, v);
}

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
    for (int n = 5; n <= 8; ++n) {
        testLight(n)->setVisible(present);
        testButton(n)->setEnabled(present);
        testTimeLabel(n)->setEnabled(present);
        boxes[n - 5]->setEnabled(present);
    }
    // The test page's captions of rows 5..8 follow the presence too: at
    // link-up the test state is announced before the first decoded status
    // can report the slave missing, and would leave "Petrol" on its rows.
    OnInjectorTestState(Ecu->InjectorTestMask);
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
