// Sensors page: the MAP sensor, the engine-speed input and its divider, and
// the tank sensor with its two thresholds, gauge and level lamps.
//
// Every control here is a view of one setting in the ECU image. A user
// action sends a command worked out from the image (the opposite flag, the
// image's value), never from the control; the ECU's report then sets the
// control with its signals blocked, so showing a value never sends it back.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"

#include "ecu/units.h"
#include "ui/text/rtlmarks.h"

#include "ui/controls/paintbox.h"
#include "ui/controls/panel.h"
#include "ui/controls/tankgauge.h"
#include "ui/controls/updown.h"

#include "ecu/ecuclass_k8.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Unit1Pages;

namespace {

constexpr std::uint32_t kTankCountMax = 1023;
constexpr int kTankBoxHeight = 34;

void showPosition(QSlider *slider, std::uint32_t v)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(static_cast<int>(std::min<std::uint32_t>(v, 1000000)));
}

QString thresholdVolts(std::uint32_t v)
{
    const double volts = (static_cast<double>(kTankCountMax) - static_cast<double>(v)) * EcuUnits::kVoltPerTankCount;
    return RtlMarks::value(TForm1::FormatNumber(volts, 2) + QStringLiteral(" V"));
}

} // namespace

// ---- The page -------------------------------------------------------------------

void TForm1::buildSensorsPage()
{
    tabsensors = named(new QWidget, "tabsensors");
    auto *page = new QHBoxLayout(tabsensors);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    auto *left = new QVBoxLayout;
    TntGroupBox1 = groupBox("TntGroupBox1", QStringLiteral("MAP"));
    TntCheckBox1 = checkBox("TntCheckBox1", QStringLiteral("Basınç sensörü"));
    (new QVBoxLayout(TntGroupBox1))->addWidget(TntCheckBox1);
    left->addWidget(TntGroupBox1);

    TntGroupBox2 = groupBox("TntGroupBox2", QStringLiteral("Devir"));
    TntUpDown1 = named(new UpDown, "TntUpDown1");
    TntUpDown1->setRange(1, 8);
    TntUpDown1->setPosition(1);
    TntLabel9 = label("TntLabel9", QStringLiteral("Devir böleni 1"));
    TntCheckBox2 = checkBox("TntCheckBox2", QStringLiteral("Devir ucu"));
    {
        auto *grid = new QGridLayout(TntGroupBox2);
        grid->addWidget(TntUpDown1, 0, 0);
        grid->addWidget(TntLabel9, 0, 1);
        grid->addWidget(TntCheckBox2, 1, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
    left->addWidget(TntGroupBox2);
    left->addStretch(1);
    page->addLayout(left, 2);

    TntGroupBox3 = groupBox("TntGroupBox3", QStringLiteral("Depo Seviye"));
    auto makeTrack = [](const char *name, int position, QSlider::TickPosition ticks) {
        auto *t = named(new QSlider(Qt::Horizontal), name);
        t->setRange(1, 1022);
        t->setValue(position);
        t->setTickInterval(100);
        t->setTickPosition(ticks);
        t->setPageStep(100);
        return t;
    };
    TrackBar1 = makeTrack("TrackBar1", 20, QSlider::TicksBelow);
    TrackBar2 = makeTrack("TrackBar2", 10, QSlider::TicksAbove);
    TntLabel12 = label("TntLabel12", QStringLiteral("Depo üst seviye"));
    TntLabel13 = label("TntLabel13", QStringLiteral("Depo alt seviye"));
    TntLabel15 = label("TntLabel15", QStringLiteral("0,0 V"), true);
    TntLabel16 = label("TntLabel16", QStringLiteral("0,0 V"), true);
    TntLabel14 = label("TntLabel14", QStringLiteral("0,0 V"), true);
    for (QLabel *l : {TntLabel14, TntLabel15, TntLabel16})
        reserveWidth(l, QStringLiteral("0,00 V"));

    p = named(new Panel, "p");
    p->setBevel(Panel::Bevel::Lowered);
    p->setColor(QColor(32, 64, 64));
    tp = named(new PaintBox(p), "tp");
    tp->setColor(kLime);
    tp->setFixedHeight(kTankBoxHeight);
    {
        auto *inside = new QVBoxLayout(p);
        inside->setContentsMargins(1, 1, 1, 1);
        inside->addWidget(tp);
    }
    p->setFixedHeight(kTankBoxHeight + 2);

    // The thresholds, the gauge and its marks share one pixel scale from
    // the left; keep them left to right in a right-to-left language too.
    for (QWidget *w : {static_cast<QWidget *>(TrackBar1), static_cast<QWidget *>(TrackBar2),
                       static_cast<QWidget *>(p)})
        w->setLayoutDirection(Qt::LeftToRight);

    Panel5 = named(new Panel, "Panel5");
    Panel5->setColor(kTankPanel);
    {
        auto *lamps = new QHBoxLayout(Panel5);
        lamps->setContentsMargins(6, 4, 6, 4);
        lamps->setSpacing(6);
        const int heights[4] = {25, 41, 57, 73};
        Panel **leds[4] = {&led1, &led2, &led3, &led4};
        const char *names[4] = {"led1", "led2", "led3", "led4"};
        for (int i = 0; i < 4; ++i) {
            *leds[i] = named(new Panel, names[i]);
            (*leds[i])->setColor(kUnlitLamp);
            (*leds[i])->setFixedSize(28, heights[i]);
            lamps->addWidget(*leds[i], 0, Qt::AlignBottom);
        }
    }
    Panel5->setFixedSize(4 * 28 + 3 * 6 + 12, 73 + 8);
    // The lamps read with the gauge above them: smallest (led1) on the left.
    Panel5->setLayoutDirection(Qt::LeftToRight);

    {
        auto *grid = new QGridLayout(TntGroupBox3);
        grid->setHorizontalSpacing(8);
        grid->addWidget(TntLabel12, 0, 0);
        grid->addWidget(TrackBar1, 0, 1);
        grid->addWidget(TntLabel15, 0, 2);
        grid->addWidget(TntLabel13, 1, 0);
        grid->addWidget(TrackBar2, 1, 1);
        grid->addWidget(TntLabel16, 1, 2);
        grid->addWidget(p, 2, 1);
        grid->addWidget(TntLabel14, 2, 2);
        grid->addWidget(Panel5, 3, 1, Qt::AlignLeft | Qt::AlignTop);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(4, 1);
    }
    page->addWidget(TntGroupBox3, 3);
    tab1->addTab(tabsensors, QStringLiteral("Sensörler"));
}

void TForm1::connectSensorsPage()
{
    connect(TntCheckBox1, &QCheckBox::clicked, this, [this] { TntCheckBox1Click(); });
    connect(TntUpDown1, &UpDown::clicked, this, [this] { TntUpDown1Click(); });
    connect(TntCheckBox2, &QCheckBox::clicked, this, [this] { TntCheckBox2Click(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    tp->onPaint = [this](QPainter &painter) { tpPaint(painter); };
    connect(tab1, &QTabWidget::currentChanged, this, [this] {
        if (Ecu && tab1->currentWidget() == tabsensors)
            UpdateTankLamps();
    });
}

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

void TForm1::leveltimerTimer()
{
    LevelBlinkPhase = !LevelBlinkPhase;
    led1->setColor(LevelBlinkPhase ? kUnlitLamp : kLime);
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
