// Automatic calibration page: start, pause, continue and stop a run, follow
// it on the progress bar, the advice line and the strip's petrol and gas
// labels. The decisions at the base-correction limits (move the whole map,
// or give up and go back to petrol) are CalibrationListener's, shared with
// pellamor-cli.

#include "ui/window/Unit1.h"
#include "ui/window/unit1_pages.h"

#include "ui/controls/pagecontrol.h"

#include "ui/text/extratexts.h"
#include "ui/text/rtlmarks.h"
#include "ui/controls/mapmath.h"
#include "ui/controls/stalelook.h"

#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/slider.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Unit1Pages;

namespace {

constexpr int kPetrolPhaseEnd = 100; // calp 0..100 petrol, 100..200 gas
constexpr int kGasPhaseEnd = 200;
constexpr std::uint32_t kStartSensitivity = 2;

// Shown for code 4 in every language: it is not in the language tables.
const QString kNoChangeOverText = QStringLiteral("Gaza geçilemedi");
// Code 0 clears both strip labels to this, whatever the locale.
const QString kZeroTimeText = QStringLiteral("0,0 mS");

} // namespace

// ---- The page -------------------------------------------------------------------

void TForm1::buildCalibrationPage()
{
    tabcalib = named(new QWidget, "tabcalib");
    auto *page = new QVBoxLayout(tabcalib);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    GroupBox3 = groupBox("GroupBox3", QStringLiteral("Otomatik Kalibrasyon"));
    startbtn = named(new QPushButton(QStringLiteral("Başlat")), "startbtn");
    pausebtn = named(new QPushButton(QStringLiteral("Duraklat")), "pausebtn");
    stopbtn = named(new QPushButton(QStringLiteral("Durdur")), "stopbtn");
    pausebtn->setEnabled(false);
    stopbtn->setEnabled(false);
    for (QPushButton *b : {startbtn, pausebtn, stopbtn})
        b->setMinimumSize(110, 30);
    Label44 = label("Label44", QStringLiteral("Kalibrasyon Bilgi Satırı"), true);
    Label44->setAlignment(Qt::AlignCenter);
    Label44->setWordWrap(true);
    {
        // The advice and its warnings must read from the engine bay.
        QFont advice = Label44->font();
        advice.setPixelSize(kFontPixels + 4);
        Label44->setFont(advice);
    }
    {
        // The advice line blinks by hiding; keep its room so nothing jumps.
        QSizePolicy policy = Label44->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        Label44->setSizePolicy(policy);
    }
    Label44->setVisible(false);
    calp = named(new GradientBar, "calp");
    calp->setMinValue(0);
    calp->setMaxValue(200);
    calp->setStartColor(Qt::white);
    calp->setEndColor(Qt::white);
    calp->setMinimumSize(300, 46);
    calp->setFixedHeight(46);
    {
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(startbtn);
        buttons->addWidget(pausebtn);
        buttons->addWidget(stopbtn);
        buttons->addStretch(1);
        auto *column = new QVBoxLayout(GroupBox3);
        column->setSpacing(10);
        column->addLayout(buttons);
        column->addWidget(Label44);
        column->addWidget(calp);
        // Paused, waiting for the reducer, started cold, the result: a line
        // of its own under the bar, two lines high so nothing below jumps.
        calNote = label("calNote", QString());
        calNote->setWordWrap(true);
        calNote->setMinimumHeight(2 * calNote->fontMetrics().lineSpacing() + 4);
        column->addWidget(calNote);
    }
    page->addWidget(GroupBox3);

    GroupBox2 = groupBox("GroupBox2", QStringLiteral("Taban Düzeltme Değeri"));
    Label45 = label("Label45", QStringLiteral("0,0 mS"), true);
    reserveWidth(Label45, QStringLiteral("0,00 ms"));
    VrTrackBar13 = named(new Slider(Qt::Horizontal), "VrTrackBar13");
    VrTrackBar13->setRange(0, 127);
    VrTrackBar13->setGutterColor(kSkyBlue);
    VrTrackBar13->setMinimumHeight(30);
    tabanspin = named(new ArrowSpinner(Qt::Horizontal), "tabanspin");
    tabanspin->setFixedSize(60, 30);
    {
        auto *row = new QHBoxLayout(GroupBox2);
        row->setSpacing(10);
        row->addWidget(Label45);
        row->addWidget(VrTrackBar13, 1);
        row->addWidget(tabanspin);
    }
    page->addWidget(GroupBox2);
    page->addStretch(1);
    tab1->addTab(tabcalib, QStringLiteral("Kalibrasyon"));
}

void TForm1::connectCalibrationPage()
{
    connect(startbtn, &QPushButton::clicked, this, [this] { startbtnClick(); });
    connect(pausebtn, &QPushButton::clicked, this, [this] { pausebtnClick(); });
    connect(stopbtn, &QPushButton::clicked, this, [this] { stopbtnClick(); });
    connect(VrTrackBar13, &Slider::changed, this, [this] { VrTrackBar13Change(); });
    connect(VrTrackBar13, &Slider::mousePressed, this, [this] { VrTrackBar13MouseDown(); });
    connect(VrTrackBar13, &Slider::mouseReleased, this, [this] { VrTrackBar13MouseUp(); });
    // The base-correction spinners are horizontal: their left arrow lowers
    // the value (tabanspinUpClick sends b - 1), the right arrow raises it.
    connect(tabanspin, &ArrowSpinner::downClicked, this, [this] { tabanspinUpClick(); });
    connect(tabanspin, &ArrowSpinner::upClicked, this, [this] { tabanspinDownClick(); });
}

// The page's base correction slider. The arrows' handlers and the report
// that sets both pages' sliders are the map page's (unit1_map.cpp).
void TForm1::VrTrackBar13Change()
{
    if (Ecu)
        Ecu->SendBaseCorrection(static_cast<std::uint32_t>(VrTrackBar13->position()));
}

void TForm1::VrTrackBar13MouseDown()
{
    VrTrackBar13Held = true;
}

void TForm1::VrTrackBar13MouseUp()
{
    VrTrackBar13Held = false;
    VrTrackBar13Change();
}

// ---- The run ----------------------------------------------------------------------

CalibrationListener *TForm1::calListener()
{
    if (!m_calListener && Ecu) {
        m_calListener = new CalibrationListener(*Ecu, this);
        m_calListener->setObjectName(QStringLiteral("CalListener"));
        // A map move flattens the whole map: keep the shaped one first.
        // The move cannot wait for an answer from inside the engine's
        // report, so the backup is written at once, and without it the run
        // stops before the map changes.
        m_calListener->beforeMapMove = [this] { return BackupEcuNow(BackupHistory::Action::BeforeCalibration); };
    }
    return m_calListener;
}

bool TForm1::calShownPaused() const
{
    if (m_calListener && m_calListener->holdsPause())
        return m_calListener->pauseAfterMove();
    return Ecu && Ecu->CalPaused;
}

void TForm1::setCalNote(CalNote note)
{
    m_calNote = note;
    updateCalNote();
}

void TForm1::updateCalNote()
{
    if (!calNote || !Ecu)
        return;
    const int warm = kWarmReducerCenti / 100;
    auto ms = [this](double hundredths) { return FormatNumber(hundredths * 0.01, 1) + QStringLiteral(" ms"); };
    auto baseMs = [this](std::uint32_t v) { return FormatNumber(MapMath::baseCorrectionMs(v), 2) + QStringLiteral(" ms"); };
    QString text;
    switch (m_calNote) {
    case CalNote::None:
        break;
    case CalNote::ColdWait:
        text = ExtraText(ExtraTexts::kCalibrationColdWait).arg(Ecu->Temperature / 100).arg(warm).arg(LangMsg(18));
        break;
    case CalNote::StartedCold:
        text = ExtraText(ExtraTexts::kCalibrationStartedCold).arg(m_calColdStart / 100).arg(warm);
        break;
    case CalNote::Paused:
        text = ExtraText(ExtraTexts::kCalibrationPaused).arg(LangMsg(18));
        break;
    case CalNote::Result:
        text = ExtraText(ExtraTexts::kCalibrationResult)
                   .arg(QString::number(m_calStartBase), QString::number(Ecu->BaseCorrection),
                        RtlMarks::value(baseMs(m_calStartBase)), RtlMarks::value(baseMs(Ecu->BaseCorrection)),
                        RtlMarks::value(ms(Ecu->CalPetrolAverage)), RtlMarks::value(ms(Ecu->CalGasAverage)));
        break;
    }
    text = RtlMarks::caption(text);
    if (calNote->text() != text)
        calNote->setText(text);
    // A paused run looks paused: its bar stands faded.
    StaleLook::set(calp, Ecu->IsCalibrationRunning() && calShownPaused());
}

void TForm1::startbtnClick()
{
    Timer1->stop();
    Ecu->SetCalibrationRun(true);
    Ecu->CalPaused = true;
    calp->setPosition(0);
    Label44->setVisible(true);
    startbtn->setEnabled(false);
    pausebtn->setEnabled(true);
    stopbtn->setEnabled(true);
    Ecu->SetCalSensitivity(kStartSensitivity);
    m_calStartBase = Ecu->BaseCorrection;
    if (Ecu->Temperature > kWarmReducerCenti) {
        Label44->setText(LangMsg(66));
        Ecu->CalPaused = false;
        pausebtn->setText(LangMsg(17));
        setCalNote(CalNote::None);
    } else {
        // Cold reducer: the run waits, paused, until the fitter continues;
        // the temperature is not looked at again. The line under the bar
        // shows it rising, and that Continue starts the run.
        Label44->setText(LangMsg(71));
        Timer1->start();
        pausebtn->setText(LangMsg(18));
        setCalNote(CalNote::ColdWait);
    }
}

void TForm1::pausebtnClick()
{
    bool running;
    CalibrationListener *listener = m_calListener;
    if (listener && listener->holdsPause()) {
        // A map move holds the engine paused until its last command is out;
        // the click takes effect when the move ends.
        listener->setPauseAfterMove(!listener->pauseAfterMove());
        running = !listener->pauseAfterMove();
    } else {
        Ecu->CalPaused = !Ecu->CalPaused;
        running = !Ecu->CalPaused;
    }
    if (running) {
        Timer1->stop();
        Label44->setVisible(true);
    }
    // The next progress report sets it too; a link that is down sends none.
    pausebtn->setText(LangMsg(calShownPaused() ? 18 : 17));
    if (running && m_calNote == CalNote::ColdWait && Ecu->Temperature <= kWarmReducerCenti) {
        // Started cold, as asked: said, not silent.
        m_calColdStart = Ecu->Temperature;
        setCalNote(CalNote::StartedCold);
    } else if (running) {
        setCalNote(m_calNote == CalNote::StartedCold ? CalNote::StartedCold : CalNote::None);
    } else {
        setCalNote(CalNote::Paused);
    }
}

void TForm1::stopbtnClick()
{
    Ecu->SetCalibrationRun(false);
    Ecu->CalPaused = false;
    // A map move under way still sends what it planned, but no longer
    // touches the run.
    if (m_calListener)
        m_calListener->release();
    calp->setPosition(0);
    Timer1->stop();
    // Nothing is sent on stop: the car stays on the fuel it is on (on gas
    // once the gas phase has begun). Say so rather than hide the line.
    Label44->setText(ExtraTexts::text(ExtraTexts::kCalibrationStopped, LangMsg(1)));
    Label44->setVisible(true);
    startbtn->setEnabled(true);
    pausebtn->setEnabled(false);
    stopbtn->setEnabled(false);
    pausebtn->setText(LangMsg(17));
    setCalNote(CalNote::None);
    ShowFuelRows();
}

void TForm1::Timer1Timer()
{
    // isHidden, not isVisible: the page may not be the one on show.
    Label44->setVisible(Label44->isHidden());
}

void TForm1::OnCalibrationProgress(std::uint32_t, std::uint32_t, std::uint32_t code)
{
    pausebtn->setText(LangMsg(calShownPaused() ? 18 : 17));
    // The pause the line under the bar tells of follows the run's own.
    if (calShownPaused() && m_calNote != CalNote::ColdWait && m_calNote != CalNote::Paused)
        setCalNote(CalNote::Paused);
    else if (!calShownPaused() && m_calNote == CalNote::Paused)
        setCalNote(CalNote::None);
    else
        updateCalNote();

    auto timeText = [this](double value) {
        return FormatNumber(value * 0.01, 1) + QStringLiteral(" ms");
    };
    auto showAdvice = [this](int message) {
        Label44->setText(LangMsg(message));
    };
    auto stopBlinking = [this] {
        Timer1->stop();
        // The blink may have left the line hidden.
        Label44->setVisible(true);
    };
    // Reports come every measure-and-move cycle (250 ms): restarting the
    // 500 ms timer each time would keep it from ever firing.
    auto startBlinking = [this] {
        if (!Timer1->isActive())
            Timer1->start();
    };
    auto toIdle = [this] {
        calp->setPosition(0);
        startbtn->setEnabled(true);
        pausebtn->setEnabled(false);
        stopbtn->setEnabled(false);
    };

    switch (code) {
    case 0:
        calp->setPosition(0);
        showAdvice(66);
        TntLabel2->setText(kZeroTimeText);
        TntLabel4->setText(kZeroTimeText);
        break;
    case 1: {
        int position = calp->position() + 1;
        if (position > kPetrolPhaseEnd)
            position = 0;
        calp->setPosition(position);
        TntLabel2->setText(timeText(Ecu->InjectionTime[0]));
        break;
    }
    case 3:
        calp->setPosition(kPetrolPhaseEnd);
        TntLabel2->setText(timeText(Ecu->CalPetrolAverage));
        break;
    case 4:
        Label44->setText(kNoChangeOverText);
        break;
    case 5: {
        int position = calp->position() + 1;
        if (position >= kGasPhaseEnd)
            position = kPetrolPhaseEnd;
        calp->setPosition(position);
        TntLabel4->setText(timeText(Ecu->CalGasAverage));
        break;
    }
    case 6:
        showAdvice(67);
        startBlinking();
        break;
    case 8:
    case 12:
        showAdvice(66);
        stopBlinking();
        break;
    case 10:
        showAdvice(68);
        startBlinking();
        break;
    case 7:
    case 11:
        // Move the map, or give up: the run ends and the car goes back to
        // petrol, with the warning of code 6 or 10 left blinking.
        switch (calListener()->onProgress(code)) {
        case CalibrationListener::Decision::GaveUp:
            toIdle();
            setCalNote(CalNote::None);
            ShowFuelRows();
            break;
        case CalibrationListener::Decision::Stopped:
            // The run has ended with the map untouched: say why (the
            // status bar names the path and the reason).
            toIdle();
            Timer1->stop();
            Label44->setText(ExtraTexts::text(ExtraTexts::kCalibrationStoppedNoBackup, LangMsg(1)));
            Label44->setVisible(true);
            pausebtn->setText(LangMsg(17));
            setCalNote(CalNote::None);
            ShowFuelRows();
            break;
        default:
            break;
        }
        break;
    case 14:
        showAdvice(69);
        Ecu->SetCalibrationRun(false);
        Ecu->CalPaused = false;
        toIdle();
        // What the run found, in the figures the strip showed meanwhile.
        setCalNote(CalNote::Result);
        ShowFuelRows();
        break;
    default:
        break;
    }
}
