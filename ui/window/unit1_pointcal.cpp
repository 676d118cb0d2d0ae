// Point calibration on the engine map page: the fitter selects map points
// 2..12 in the grid and presses "Calibrate point" (F6); each point is
// calibrated with the engine held at its speed, one after another. The page
// shows the speed to hold, the live speed against its band (large), the
// progress and the point moving on the chart and in the grid. On the demo
// ECU a small control sets the demo engine's speed.

#include "ui/window/Unit1.h"

#include "ui/text/extratexts.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibrationrun.h"
#include "sim/ecusimulator.h"
#include "sim/simbyteport.h"
#include "widgets/gradientbar.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int kBarPetrolEnd = 100;
constexpr int kBarGasEnd = 200;
const QColor kInBand(0, 160, 0);
const QColor kOutOfBand(255, 0, 0);

void setColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == colour)
        return;
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

PointCalibrationRun *TForm1::pointCalRun()
{
    if (!m_pointRun && Ecu) {
        m_pointRun = std::make_unique<PointCalibrationRun>(*Ecu);
        m_pointRun->onProgress = [this](std::uint32_t s, std::uint32_t c, std::uint32_t code) {
            OnPointCalProgress(s, c, code);
        };
        // Every overwrite of the ECU's settings is backed up first, once for the run.
        m_pointRun->beforeFirstChange = [this] {
            // Written at once: the run cannot wait for an answer. Without
            // it the map is not sent and the run ends, saying why (the
            // status bar names the path and the reason).
            if (BackupEcuNow(BackupHistory::Action::BeforeCalibration))
                return true;
            ClockTimer::singleShot(*m_clock, 0, this, [this] {
                pointCalBar->setPosition(0);
                setPointCalLine(ExtraText(ExtraTexts::kCalibrationStoppedNoBackup));
                endPointCal();
            });
            return false;
        };
        m_pointRun->onPointStarted = [this](int, int, int point) {
            pointCalBar->setPosition(0);
            showPointCalTarget();
            showPointCalCount(0);
            // The fitter is told where to go next (the first point: the target line says it).
            if (!m_pointCalDone.isEmpty())
                setPointCalLine(ExtraText(ExtraTexts::kPointNext).arg(point).arg(PointCalibration::centreRpm(point)));
            else
                setPointCalLine(QString());
            ShowPointCalSpeed(Ecu->EngineSpeed);
        };
        m_pointRun->onSecond = [this](qint64 elapsedMs) { showPointCalCount(elapsedMs); };
        m_pointRun->onPointEnded = [this](const PointCalibrationRun::PointResult &r) {
            using Outcome = PointCalibrationRun::Outcome;
            ShowMapFromImage();
            if (r.outcome == Outcome::Found)
                m_pointCalDone = ExtraText(ExtraTexts::kPointDone).arg(r.point).arg(LangMsg(69));
            else if (r.outcome == Outcome::TimedOut)
                m_pointCalDone = ExtraText(ExtraTexts::kPointTimedOut)
                                     .arg(r.point)
                                     .arg(PointCalibration::centreRpm(r.point))
                                     .arg(PointCalibrationRun::kDefaultBandTimeoutMs / 1000);
            else if (r.outcome == Outcome::Skipped)
                m_pointCalDone = ExtraText(ExtraTexts::kPointSkipped).arg(r.point);
        };
        m_pointRun->onFinished = [this] {
            const auto &results = m_pointRun->results();
            pointCalBar->setPosition(0);
            // The last point's own line first ("Point 4: Calibration Completed"), then the run's.
            if (!results.isEmpty() && results.last().outcome == PointCalibrationRun::Outcome::LimitReached)
                showPointCalSummary(ExtraText(ExtraTexts::kPointLimit).arg(results.last().point));
            else
                showPointCalSummary(m_pointCalDone);
            endPointCal();
        };
    }
    return m_pointRun.get();
}

PointCalibration *TForm1::pointCal()
{
    PointCalibrationRun *run = pointCalRun();
    return run ? &run->engine() : nullptr;
}

EcuSimulator *TForm1::demoSimulator() const
{
    auto *demo = Ecu ? dynamic_cast<SimBytePort *>(Ecu->Port.get()) : nullptr;
    return demo ? &demo->simulator() : nullptr;
}

void TForm1::buildPointCalPanel(QBoxLayout *page)
{
    PointCalBox = new QGroupBox;
    PointCalBox->setObjectName(QStringLiteral("PointCalBox"));
    pointCalBtn = new QPushButton;
    pointCalBtn->setObjectName(QStringLiteral("pointCalBtn"));
    pointCalStopBtn = new QPushButton;
    pointCalStopBtn->setObjectName(QStringLiteral("pointCalStopBtn"));
    pointCalStopBtn->setEnabled(false);
    pointCalSkipBtn = new QPushButton;
    pointCalSkipBtn->setObjectName(QStringLiteral("pointCalSkipBtn"));
    pointCalSkipBtn->setEnabled(false);
    pointCalCloseBtn = new QPushButton;
    pointCalCloseBtn->setObjectName(QStringLiteral("pointCalCloseBtn"));
    for (QPushButton *b : {pointCalBtn, pointCalStopBtn, pointCalSkipBtn, pointCalCloseBtn}) {
        b->setMinimumHeight(28);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    pointCalTarget = new QLabel;
    pointCalTarget->setObjectName(QStringLiteral("pointCalTarget"));
    pointCalCount = new QLabel;
    pointCalCount->setObjectName(QStringLiteral("pointCalCount"));
    pointCalRpm = new QLabel(QStringLiteral("- rpm"));
    pointCalRpm->setObjectName(QStringLiteral("pointCalRpm"));
    pointCalRpm->setAlignment(Qt::AlignCenter);
    pointCalRpm->setMinimumWidth(180);
    {
        // Readable from the driver's seat.
        QFont big = pointCalRpm->font();
        big.setPointSizeF(big.pointSizeF() * 2.2);
        big.setBold(true);
        pointCalRpm->setFont(big);
        QFont mid = pointCalTarget->font();
        mid.setPointSizeF(mid.pointSizeF() * 1.25);
        mid.setBold(true);
        pointCalTarget->setFont(mid);
        pointCalCount->setFont(mid);
    }
    pointCalInfo = new QLabel;
    pointCalInfo->setObjectName(QStringLiteral("pointCalInfo"));
    // One line each, whatever the text: the panel keeps its height (and the
    // chart its own); what does not fit is in the tooltip.
    for (QLabel *l : {pointCalTarget, pointCalInfo}) {
        l->setWordWrap(false);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        l->setMinimumWidth(40);
    }
    pointCalBar = new GradientBar;
    pointCalBar->setObjectName(QStringLiteral("pointCalBar"));
    pointCalBar->setMinValue(0);
    pointCalBar->setMaxValue(kBarGasEnd);
    pointCalBar->setFixedHeight(8);
    demoSpeedLabel = new QLabel;
    demoSpeedLabel->setObjectName(QStringLiteral("demoSpeedLabel"));
    demoSpeed = new QComboBox;
    demoSpeed->setObjectName(QStringLiteral("demoSpeed"));
    // Every point's speed, and idle.
    demoSpeed->addItem(QString(), 0);
    for (int point = 2; point <= PointCalibration::kLastPoint; ++point)
        demoSpeed->addItem(QString::number(PointCalibration::centreRpm(point)), PointCalibration::centreRpm(point));
    demoSpeed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    demoSpeedLabel->setBuddy(demoSpeed);

    // The button and the demo control sit in the base-correction row; the
    // run's panel takes that row's place, at the row's height, while it is
    // open (and stays after the run, with its summary, until closed), so
    // the chart and the grid never move. The base correction is not to be
    // touched during a point calibration anyway.
    if (auto *row = qobject_cast<QBoxLayout *>(TntGroupBox17->layout())) {
        row->addWidget(pointCalBtn);
        row->addWidget(demoSpeedLabel);
        row->addWidget(demoSpeed);
    }
    // One row, as tall as the base-correction row it stands in for: the
    // buttons over the progress bar, the speed to hold over the latest
    // line, the point of the run, the demo control, the live speed.
    auto *row = new QHBoxLayout(PointCalBox);
    row->setContentsMargins(8, 2, 8, 4);
    row->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    for (QPushButton *b : {pointCalStopBtn, pointCalSkipBtn, pointCalCloseBtn})
        buttons->addWidget(b);
    left->addLayout(buttons);
    left->addWidget(pointCalBar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(pointCalTarget);
    texts->addWidget(pointCalInfo);
    row->addLayout(left);
    row->addLayout(texts, 1);
    row->addWidget(pointCalCount, 0, Qt::AlignVCenter);
    // Where the demo control goes while the panel is open.
    auto *demoRow = new QHBoxLayout;
    demoRow->setObjectName(QStringLiteral("pointCalDemoRow"));
    demoRow->setSpacing(6);
    row->addLayout(demoRow);
    row->addWidget(pointCalRpm);

    PointCalStack = new QStackedWidget;
    PointCalStack->setObjectName(QStringLiteral("PointCalStack"));
    const int at = page->indexOf(TntGroupBox17);
    page->removeWidget(TntGroupBox17);
    PointCalStack->addWidget(TntGroupBox17);
    PointCalStack->addWidget(PointCalBox);
    PointCalStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    page->insertWidget(at, PointCalStack);

    apointcal = new QAction(this);
    apointcal->setObjectName(QStringLiteral("apointcal"));
    apointcal->setShortcut(QKeySequence(Qt::Key_F6));
    apointcal->setShortcutContext(Qt::WindowShortcut);
    addAction(apointcal);
    apointcalstop = new QAction(this);
    apointcalstop->setObjectName(QStringLiteral("apointcalstop"));
    apointcalstop->setShortcut(QKeySequence(Qt::Key_Escape));
    apointcalstop->setShortcutContext(Qt::WindowShortcut);
    apointcalstop->setEnabled(false); // only while the panel is open
    addAction(apointcalstop);
    connect(apointcal, &QAction::triggered, this, [this] { PointCalStartClick(); });
    connect(apointcalstop, &QAction::triggered, this, [this] {
        if (m_pointRun && m_pointRun->isRunning())
            PointCalStopClick();
        else
            PointCalCloseClick();
    });
    connect(pointCalBtn, &QPushButton::clicked, this, [this] { PointCalStartClick(); });
    connect(pointCalStopBtn, &QPushButton::clicked, this, [this] { PointCalStopClick(); });
    connect(pointCalSkipBtn, &QPushButton::clicked, this, [this] { PointCalSkipClick(); });
    connect(pointCalCloseBtn, &QPushButton::clicked, this, [this] { PointCalCloseClick(); });
    connect(demoSpeed, &QComboBox::activated, this, [this](int index) {
        SetDemoEngineSpeed(demoSpeed->itemData(index).toInt());
    });
    demoSpeedLabel->setVisible(false);
    demoSpeed->setVisible(false);
}

void TForm1::openPointCalPanel(bool open)
{
    // The demo control goes with the page shown.
    auto *into = open ? PointCalBox->findChild<QBoxLayout *>(QStringLiteral("pointCalDemoRow"))
                      : qobject_cast<QBoxLayout *>(TntGroupBox17->layout());
    if (auto *row = into) {
        row->addWidget(demoSpeedLabel);
        row->addWidget(demoSpeed);
    }
    PointCalStack->setCurrentWidget(open ? static_cast<QWidget *>(PointCalBox) : TntGroupBox17);
    PointCalBox->setVisible(open);
    apointcalstop->setEnabled(open);
}

void TForm1::applyPointCalTexts()
{
    if (!PointCalBox)
        return;
    pointCalBtn->setText(QStringLiteral("F6 ") + ExtraText(ExtraTexts::kPointCalibrate));
    apointcal->setText(ExtraText(ExtraTexts::kPointCalibrate));
    pointCalStopBtn->setText(LangMsg(82));
    pointCalSkipBtn->setText(ExtraText(ExtraTexts::kPointSkip));
    pointCalCloseBtn->setText(ExtraText(ExtraTexts::kPointClose));
    PointCalBox->setTitle(ExtraText(ExtraTexts::kPointCalibrate));
    demoSpeedLabel->setText(ExtraText(ExtraTexts::kDemoEngineSpeed));
    demoSpeed->setItemText(0, ExtraText(ExtraTexts::kDemoIdle));
    if (m_pointRun && m_pointRun->isRunning()) {
        showPointCalTarget();
        showPointCalCount(m_pointRun->pointElapsedMs());
    }
    // Empty or not, each line keeps its height (the language's font's).
    for (QLabel *l : {pointCalTarget, pointCalInfo, pointCalCount, pointCalRpm})
        l->setFixedHeight(l->fontMetrics().height());
}

void TForm1::SetDemoEngineSpeed(int rpm)
{
    EcuSimulator *sim = demoSimulator();
    if (!sim)
        return;
    sim->setTargetRpm(rpm > 0 ? rpm : EcuSimulator::kIdleRpm);
    const int index = demoSpeed->findData(rpm > 0 ? rpm : 0);
    if (index >= 0 && demoSpeed->currentIndex() != index)
        demoSpeed->setCurrentIndex(index);
}

void TForm1::setPointCalLine(const QString &line)
{
    QStringList lines;
    if (!m_pointCalDone.isEmpty())
        lines << m_pointCalDone;
    if (!line.isEmpty())
        lines << line;
    // One line on the panel; the tooltip has it whole.
    const QString text = lines.join(QStringLiteral(" · "));
    pointCalInfo->setText(text);
    pointCalInfo->setToolTip(text);
}

void TForm1::showPointCalTarget()
{
    const int point = m_pointRun->currentPoint();
    const int centre = PointCalibration::centreRpm(point);
    pointCalTarget->setText(ExtraText(ExtraTexts::kPointHold)
                                .arg(point)
                                .arg(centre)
                                .arg(centre - PointCalibration::kBandRpm)
                                .arg(centre + PointCalibration::kBandRpm));
    pointCalTarget->setToolTip(pointCalTarget->text());
}

namespace {
QString minutesSeconds(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

void TForm1::showPointCalCount(qint64 elapsedMs)
{
    if (!m_pointRun || !m_pointRun->isRunning())
        return;
    pointCalCount->setText(ExtraText(ExtraTexts::kPointOfN)
                               .arg(m_pointRun->index() + 1)
                               .arg(m_pointRun->count())
                               .arg(minutesSeconds(elapsedMs)));
}

void TForm1::showPointCalSummary(QString last)
{
    // What moved: one part per point, then the whole run's time.
    using Outcome = PointCalibrationRun::Outcome;
    const auto &results = m_pointRun->results();
    QStringList parts;
    qint64 total = 0;
    int found = 0;
    for (const auto &r : results) {
        total += r.waitMs + r.ms;
        if (r.outcome == Outcome::TimedOut || r.outcome == Outcome::Skipped) {
            parts << ExtraText(ExtraTexts::kPointSkipped).arg(r.point);
            continue;
        }
        found += r.outcome == Outcome::Found ? 1 : 0;
        const auto step = [](int v) { return v - 32 > 0 ? QStringLiteral("+%1").arg(v - 32) : QString::number(v - 32); };
        parts << ExtraText(ExtraTexts::kPointSummaryMoved)
                     .arg(r.point)
                     .arg(step(r.fromValue), step(r.toValue))
                     .arg((r.ms + 500) / 1000);
    }
    QString text = ExtraText(ExtraTexts::kPointSummary).arg(found).arg(results.size()).arg(minutesSeconds(total));
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    pointCalCount->clear();
    m_pointCalDone.clear();
    setPointCalLine(last.isEmpty() ? text : last + QStringLiteral(" · ") + text);
    statusBar()->showMessage(text, 15000);
}

void TForm1::PointCalStartClick()
{
    if (!Ecu || (m_pointRun && m_pointRun->isRunning()) || Ecu->IsCalibrationRunning())
        return;
    // The selected grid cells are the points (cell c is point c).
    QList<int> points;
    for (const QTableWidgetSelectionRange &range : g->selectedRanges()) {
        for (int c = range.leftColumn(); c <= range.rightColumn(); ++c) {
            if (PointCalibration::isValidPoint(c) && !points.contains(c))
                points << c;
        }
    }
    if (points.isEmpty() && PointCalibration::isValidPoint(g->currentColumn()))
        points << g->currentColumn();
    std::sort(points.begin(), points.end());
    m_pointCalDone.clear();
    pointCalCount->clear();
    pointCalTarget->clear();
    openPointCalPanel(true);
    if (points.isEmpty()) {
        setPointCalLine(ExtraText(ExtraTexts::kPointChoose));
        return;
    }
    setPointCalLine(QString());
    pointCalBtn->setEnabled(false);
    pointCalStopBtn->setEnabled(true);
    pointCalSkipBtn->setEnabled(true);
    pointCalCloseBtn->setEnabled(false);
    startbtn->setEnabled(false); // one calibration at a time
    if (!pointCalRun()->start(points, 2))
        endPointCal();
}

void TForm1::endPointCal()
{
    pointCalBtn->setEnabled(true);
    pointCalStopBtn->setEnabled(false);
    pointCalSkipBtn->setEnabled(false);
    pointCalCloseBtn->setEnabled(true);
    startbtn->setEnabled(!Ecu || !Ecu->IsCalibrationRunning());
    pointCalTarget->clear();
    setColour(pointCalRpm, palette().color(QPalette::WindowText));
}

void TForm1::PointCalStopClick()
{
    if (m_pointRun)
        m_pointRun->stop(); // sends nothing: fuel and map stay as they are
    pointCalBar->setPosition(0);
    // A summary once something happened: a point before this one, or a move.
    const bool anything = m_pointRun
        && (m_pointRun->results().size() > 1
            || (!m_pointRun->results().isEmpty() && m_pointRun->results().last().mapCommands > 0));
    if (anything)
        showPointCalSummary(ExtraText(ExtraTexts::kCalibrationStopped));
    else {
        m_pointCalDone.clear();
        setPointCalLine(ExtraText(ExtraTexts::kCalibrationStopped));
    }
    pointCalCount->clear();
    endPointCal();
}

void TForm1::PointCalSkipClick()
{
    if (m_pointRun && m_pointRun->isRunning())
        m_pointRun->skip(); // sends nothing; the next point begins
}

void TForm1::PointCalCloseClick()
{
    if (m_pointRun && m_pointRun->isRunning())
        return;
    openPointCalPanel(false);
}

void TForm1::OnPointCalProgress(std::uint32_t, std::uint32_t count, std::uint32_t code)
{
    switch (code) {
    case 0:
        pointCalBar->setPosition(0);
        break;
    case 1:
        pointCalBar->setPosition(std::min<int>(kBarPetrolEnd, int(count) * kBarPetrolEnd / 101));
        if (count == 0) {
            m_pointCalDone.clear(); // the next point has begun
            setPointCalLine(ExtraText(ExtraTexts::kPointPetrol));
        }
        break;
    case 3:
        pointCalBar->setPosition(kBarPetrolEnd);
        setPointCalLine(ExtraText(ExtraTexts::kPointGas));
        break;
    case 4:
        setPointCalLine(QStringLiteral("Gaza geçilemedi"));
        break;
    case 5: {
        int p = pointCalBar->position() + 1;
        if (p >= kBarGasEnd)
            p = kBarPetrolEnd;
        pointCalBar->setPosition(p);
        break;
    }
    case PointCalibration::kCodeMovedUp:
    case PointCalibration::kCodeMovedDown: {
        // The point moves on the chart and in the grid at once; the ECU's
        // own report of the map follows. A jump shows as one move.
        ShowMapFromImage();
        // Reported only for a move that was sent (a move refused for want of
        // its backup ends the run unreported), so the run has its point.
        const int delta = m_pointRun->engine().lastMove();
        const int step = int(Ecu->CorrectionMap[std::size_t(m_pointRun->currentPoint() - 1)]) - 32;
        setPointCalLine(ExtraText(delta > 0 ? ExtraTexts::kPointRaised : ExtraTexts::kPointLowered)
                            .arg(std::abs(delta))
                            .arg(step > 0 ? QStringLiteral("+%1").arg(step) : QString::number(step)));
        break;
    }
    case PointCalibration::kCodeHold:
        // Before the next point began, "Next: ..." says more than this.
        if (m_pointCalDone.isEmpty())
            setPointCalLine(ExtraText(ExtraTexts::kPointOutOfBand));
        break;
    case PointCalibration::kCodeResume:
        setPointCalLine(ExtraText(m_pointRun && m_pointRun->engine().state() >= 3 ? ExtraTexts::kPointGas
                                                                         : ExtraTexts::kPointPetrol));
        break;
    default:
        break;
    }
    ShowPointCalSpeed(Ecu->EngineSpeed);
}

void TForm1::ShowPointCalSpeed(std::uint32_t rpm)
{
    if (!pointCalRpm)
        return;
    const bool demo = demoSimulator() != nullptr;
    if (demoSpeed->isVisibleTo(this) != demo) {
        demoSpeed->setVisible(demo);
        demoSpeedLabel->setVisible(demo);
    }
    const QString text = QStringLiteral("%1 rpm").arg(rpm);
    if (pointCalRpm->text() != text)
        pointCalRpm->setText(text);
    if (m_pointRun && m_pointRun->isRunning()) {
        const int centre = PointCalibration::centreRpm(m_pointRun->currentPoint());
        const bool in = std::abs(int(rpm) - centre) <= PointCalibration::kBandRpm;
        setColour(pointCalRpm, in ? kInBand : kOutOfBand);
    }
}
