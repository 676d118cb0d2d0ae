// Point calibration on the engine map page: the fitter selects map points
// 2..12 in the grid and presses "Calibrate point" (F6); each point is
// calibrated with the engine held at its speed, one after another. The page
// shows the speed to hold, the live speed against its band (large), the
// progress and the point moving on the chart and in the grid. On the demo
// ECU a small control sets the demo engine's speed.

#include "ui/window/Unit1.h"

#include "ui/text/extratexts.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibration.h"
#include "sim/ecusimulator.h"
#include "sim/simbyteport.h"
#include "widgets/gradientbar.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kBarPetrolEnd = 100;
constexpr int kBarGasEnd = 200;
const QColor kInBand(0, 160, 0);
const QColor kOutOfBand(255, 0, 0);
// Demo engine speeds offered: idle, then 1500 .. 6000 rpm.
constexpr int kDemoSpeeds[] = {0, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000};

void setColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == colour)
        return;
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

PointCalibration *TForm1::pointCal()
{
    if (!m_pointCal && Ecu) {
        m_pointCal = std::make_unique<PointCalibration>(*Ecu);
        m_pointCal->onProgress = [this](std::uint32_t s, std::uint32_t c, std::uint32_t code) {
            OnPointCalProgress(s, c, code);
        };
        // Every overwrite of the ECU's settings is backed up first.
        m_pointCal->beforeFirstChange = [this] {
            // Written at once: the run cannot wait for an answer. Without
            // it the map is not sent and the run ends, saying why (the
            // status bar names the path and the reason).
            if (BackupEcuNow(BackupHistory::Action::BeforeCalibration))
                return true;
            QTimer::singleShot(0, this, [this] {
                PointCalQueue.clear();
                pointCalBar->setPosition(0);
                setPointCalLine(ExtraText(ExtraTexts::kCalibrationStoppedNoBackup));
                endPointCal();
            });
            return false;
        };
        m_pointCal->onFinished = [this](PointCalibration::Result result) {
            const int point = m_pointCal->point();
            ShowMapFromImage();
            if (result == PointCalibration::Result::Found) {
                m_pointCalDone = ExtraText(ExtraTexts::kPointDone).arg(point).arg(LangMsg(69));
                setPointCalLine(QString());
                pointCalBar->setPosition(0);
                // The next point starts once this report has returned.
                QTimer::singleShot(0, this, [this] { startNextPoint(); });
            } else {
                setPointCalLine(ExtraText(ExtraTexts::kPointLimit).arg(point));
                PointCalQueue.clear();
                endPointCal();
            }
        };
    }
    return m_pointCal.get();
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
    for (QPushButton *b : {pointCalBtn, pointCalStopBtn}) {
        b->setMinimumHeight(28);
        b->setFocusPolicy(Qt::StrongFocus);
    }
    pointCalTarget = new QLabel;
    pointCalTarget->setObjectName(QStringLiteral("pointCalTarget"));
    pointCalRpm = new QLabel(QStringLiteral("- rpm"));
    pointCalRpm->setObjectName(QStringLiteral("pointCalRpm"));
    pointCalRpm->setAlignment(Qt::AlignCenter);
    pointCalRpm->setMinimumWidth(180);
    {
        // Readable from the driver's seat.
        QFont big = pointCalRpm->font();
        big.setPointSizeF(big.pointSizeF() * 2.6);
        big.setBold(true);
        pointCalRpm->setFont(big);
        QFont mid = pointCalTarget->font();
        mid.setPointSizeF(mid.pointSizeF() * 1.25);
        mid.setBold(true);
        pointCalTarget->setFont(mid);
        pointCalTarget->setWordWrap(true); // long in some languages: never cut off
    }
    pointCalInfo = new QLabel;
    pointCalInfo->setObjectName(QStringLiteral("pointCalInfo"));
    pointCalInfo->setWordWrap(true);
    pointCalBar = new GradientBar;
    pointCalBar->setObjectName(QStringLiteral("pointCalBar"));
    pointCalBar->setMinValue(0);
    pointCalBar->setMaxValue(kBarGasEnd);
    pointCalBar->setFixedHeight(14);
    demoSpeedLabel = new QLabel;
    demoSpeedLabel->setObjectName(QStringLiteral("demoSpeedLabel"));
    demoSpeed = new QComboBox;
    demoSpeed->setObjectName(QStringLiteral("demoSpeed"));
    for (int rpm : kDemoSpeeds)
        demoSpeed->addItem(QString::number(rpm), rpm);
    demoSpeedLabel->setBuddy(demoSpeed);

    // The button and the demo control sit in the base-correction row, so
    // the map keeps its height; the run's panel shows under the map once
    // the fitter starts (and stays, with its last result).
    if (auto *row = qobject_cast<QBoxLayout *>(TntGroupBox17->layout())) {
        row->addWidget(pointCalBtn);
        row->addWidget(demoSpeedLabel);
        row->addWidget(demoSpeed);
    }
    auto *grid = new QGridLayout(PointCalBox);
    grid->setContentsMargins(8, 2, 8, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->addWidget(pointCalStopBtn, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(pointCalTarget, 0, 1);
    grid->addWidget(pointCalBar, 1, 1);
    grid->addWidget(pointCalInfo, 2, 1);
    grid->addWidget(pointCalRpm, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    page->addWidget(PointCalBox);
    PointCalBox->setVisible(false);

    apointcal = new QAction(this);
    apointcal->setObjectName(QStringLiteral("apointcal"));
    apointcal->setShortcut(QKeySequence(Qt::Key_F6));
    apointcal->setShortcutContext(Qt::WindowShortcut);
    addAction(apointcal);
    connect(apointcal, &QAction::triggered, this, [this] { PointCalStartClick(); });
    connect(pointCalBtn, &QPushButton::clicked, this, [this] { PointCalStartClick(); });
    connect(pointCalStopBtn, &QPushButton::clicked, this, [this] { PointCalStopClick(); });
    connect(demoSpeed, &QComboBox::activated, this, [this](int index) {
        SetDemoEngineSpeed(demoSpeed->itemData(index).toInt());
    });
    demoSpeedLabel->setVisible(false);
    demoSpeed->setVisible(false);
}

void TForm1::applyPointCalTexts()
{
    if (!PointCalBox)
        return;
    pointCalBtn->setText(QStringLiteral("F6 ") + ExtraText(ExtraTexts::kPointCalibrate));
    apointcal->setText(ExtraText(ExtraTexts::kPointCalibrate));
    pointCalStopBtn->setText(LangMsg(82));
    PointCalBox->setTitle(ExtraText(ExtraTexts::kPointCalibrate));
    demoSpeedLabel->setText(ExtraText(ExtraTexts::kDemoEngineSpeed));
    demoSpeed->setItemText(0, ExtraText(ExtraTexts::kDemoIdle));
    if (m_pointCal && m_pointCal->isRunning())
        showPointCalTarget();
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
    pointCalInfo->setText(lines.join(QLatin1Char('\n')));
}

void TForm1::showPointCalTarget()
{
    const int point = m_pointCal->point();
    const int centre = PointCalibration::centreRpm(point);
    pointCalTarget->setText(ExtraText(ExtraTexts::kPointHold)
                                .arg(point)
                                .arg(centre)
                                .arg(centre - PointCalibration::kBandRpm)
                                .arg(centre + PointCalibration::kBandRpm));
}

void TForm1::PointCalStartClick()
{
    if (!Ecu || (m_pointCal && m_pointCal->isRunning()) || Ecu->IsCalibrationRunning())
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
    PointCalBox->setVisible(true);
    if (points.isEmpty()) {
        setPointCalLine(ExtraText(ExtraTexts::kPointChoose));
        return;
    }
    PointCalQueue = points;
    pointCalBtn->setEnabled(false);
    pointCalStopBtn->setEnabled(true);
    startbtn->setEnabled(false); // one calibration at a time
    startNextPoint();
}

void TForm1::startNextPoint()
{
    if (PointCalQueue.isEmpty()) {
        endPointCal();
        return;
    }
    const int point = PointCalQueue.takeFirst();
    if (!pointCal()->start(point, 2)) {
        PointCalQueue.clear();
        endPointCal();
        return;
    }
    pointCalBar->setPosition(0);
    showPointCalTarget();
    // The fitter is told where to go next (the first point: the target line says it).
    if (!m_pointCalDone.isEmpty())
        setPointCalLine(ExtraText(ExtraTexts::kPointNext).arg(point).arg(PointCalibration::centreRpm(point)));
    else
        setPointCalLine(QString());
    ShowPointCalSpeed(Ecu->EngineSpeed);
}

void TForm1::endPointCal()
{
    pointCalBtn->setEnabled(true);
    pointCalStopBtn->setEnabled(false);
    startbtn->setEnabled(!Ecu || !Ecu->IsCalibrationRunning());
    pointCalTarget->clear();
    setColour(pointCalRpm, palette().color(QPalette::WindowText));
}

void TForm1::PointCalStopClick()
{
    PointCalQueue.clear();
    if (m_pointCal)
        m_pointCal->stop(); // sends nothing: fuel and map stay as they are
    pointCalBar->setPosition(0);
    m_pointCalDone.clear();
    setPointCalLine(ExtraText(ExtraTexts::kCalibrationStopped));
    endPointCal();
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
    case PointCalibration::kCodeMovedDown:
        // The point moves on the chart and in the grid at once; the ECU's
        // own report of the map follows.
        ShowMapFromImage();
        break;
    case PointCalibration::kCodeHold:
        // Before the next point began, "Next: ..." says more than this.
        if (m_pointCalDone.isEmpty())
            setPointCalLine(ExtraText(ExtraTexts::kPointOutOfBand));
        break;
    case PointCalibration::kCodeResume:
        setPointCalLine(ExtraText(m_pointCal && m_pointCal->state() >= 3 ? ExtraTexts::kPointGas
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
    if (m_pointCal && m_pointCal->isRunning()) {
        const int centre = PointCalibration::centreRpm(m_pointCal->point());
        const bool in = std::abs(int(rpm) - centre) <= PointCalibration::kBandRpm;
        setColour(pointCalRpm, in ? kInBand : kOutOfBand);
    }
}
