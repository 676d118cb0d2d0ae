// Construction glue, the close sequence and small helpers of the main window.

#include "ui/window/Unit1.h"

#include "ui/platform/fontwarmup.h"

#include "ui/platform/iniwriter.h"

#include "ecu/calibrationlistener.h"
#include "ecu/pointcalibrationrun.h"
#include "ui/dialogs/Msgdlg_.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"

#include "widgets/gradientbar.h"
#include "widgets/scope.h"
#include "recording/recorder.h"
#include "widgets/statuslight.h"

#include "ui/dialogs/Unit7.h"
#include "ui/text/extratexts.h"

#include <QCloseEvent>
#include <QDir>

#include <cstdio>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>

#include <utility>

namespace {
// How long the close sequence waits for the port to report closed.
constexpr int kPortClosePollMs = 10;
constexpr int kPortCloseWaitMs = 1000;
} // namespace

TForm1::TForm1(QWidget *parent) : TForm1(Options{}, parent) {}

TForm1::TForm1(const Options &options, QWidget *parent) : TForm1(options, Clock::system(), parent) {}

TForm1::TForm1(const Options &options, Clock &clock, QWidget *parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_clock(&clock)
{
    m_iniPath = options.iniPath.isEmpty() ? DefaultIniPath() : options.iniPath;
    buildWindow();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
    msgdlg = new Tmsgdlg(this);
    FontWarmup::BeforeShow(this);
}

TForm1::~TForm1()
{
    // Destroyed without the close sequence (e.g. the application quit):
    // still release the ECU once, and never call back into a dying window.
    if (m_calListener)
        m_calListener->shutdown();
    if (m_pointRun)
        m_pointRun->shutdown();
    m_pointRun.reset(); // it hooks into Ecu
    waitForPlaybackReader();
    if (Ecu) {
        Ecu->EventsEnabled = 0;
        Ecu->ClearEvents();
        if (Ecu->IsPortOpen())
            Ecu->SendReleaseAndClose();
        m_recorder.reset(); // it holds the ECU's wire tap
        Session.reset();    // it holds Ecu
        delete std::exchange(m_editWrite, nullptr); // so does the editor's map write
        Ecu.reset();
    }
}

QString TForm1::sbPanel(int index) const
{
    const auto *panel = sb ? sb->findChild<QLabel *>(QStringLiteral("sb%1").arg(index)) : nullptr;
    return panel ? panel->text() : QString();
}

void TForm1::setSbPanel(int index, const QString &text)
{
    if (auto *panel = sb ? sb->findChild<QLabel *>(QStringLiteral("sb%1").arg(index)) : nullptr)
        panel->setText(text);
}

QString TForm1::notePanelText() const
{
    const auto *panel = sb ? sb->findChild<QLabel *>(QStringLiteral("sbNote")) : nullptr;
    return panel ? panel->text() : QString();
}

QString TForm1::documentsFolder()
{
    // Where a fitter looks for files first; the dialogs remember the folder
    // chosen last from then on. A new account may not have one yet.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

QFileDialog *TForm1::od()
{
    if (!m_od) {
        m_od = new QFileDialog(this);
        m_od->setObjectName(QStringLiteral("od"));
        m_od->setAcceptMode(QFileDialog::AcceptOpen);
        m_od->setFileMode(QFileDialog::ExistingFile);
        m_od->setDefaultSuffix(QStringLiteral("DEF")); // the settings-file rule
        m_od->setNameFilter(QStringLiteral("Ecu Files (*.ECU)"));
        m_od->setDirectory(documentsFolder());
    }
    return m_od;
}

QFileDialog *TForm1::sd()
{
    if (!m_sd) {
        m_sd = new QFileDialog(this);
        m_sd->setObjectName(QStringLiteral("sd"));
        m_sd->setAcceptMode(QFileDialog::AcceptSave);
        m_sd->setFileMode(QFileDialog::AnyFile);
        m_sd->setDefaultSuffix(QStringLiteral("DEF")); // the settings-file rule
        m_sd->setNameFilter(QStringLiteral("Ecu file (*.ECU)"));
        m_sd->setOption(QFileDialog::DontConfirmOverwrite, false);
        m_sd->setSizeGripEnabled(true);
        m_sd->setDirectory(documentsFolder());
    }
    return m_sd;
}

// ---- Shutdown ----------------------------------------------------------------
//
// The ECU is released with two frames 100 ms apart. The gap is a timer, not
// a sleep, so the window keeps painting; a close request that arrives while
// the frames go out is refused, and the window closes for real when the
// sequence is done. When there is nothing to send (no port open) the window
// closes on the very same request.

void TForm1::closeEvent(QCloseEvent *event)
{
    // The fitter closing (the window's close button, menu Close) while a
    // recording runs is asked first; a signal or the program itself is not.
    if (m_closeState == CloseState::Running && isRecording() && (event->spontaneous() || m_closeAsked)) {
        QMessageBox box(QMessageBox::Question, QString::fromLatin1(Tmsgdlg::kCaption),
                        ExtraText(ExtraTexts::kCloseWhileRecording), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("CloseWhileRecording"));
        box.setFont(font());
        QPushButton *close = box.addButton(LangMsg(37), QMessageBox::AcceptRole);
        close->setObjectName(QStringLiteral("CloseAndStopRecording"));
        QPushButton *stay = box.addButton(LangMsg(48), QMessageBox::RejectRole);
        stay->setObjectName(QStringLiteral("KeepRecording"));
        box.setDefaultButton(stay);
        box.setEscapeButton(stay);
        box.exec();
        if (box.clickedButton() != close) {
            event->ignore();
            return;
        }
    }
    if (m_closeState == CloseState::Running) {
        // A close() made from inside closeEvent is ignored by Qt, so the
        // sequence must not close the window itself while we are in here.
        m_inCloseEvent = true;
        FormClose();
        m_inCloseEvent = false;
    }
    if (m_closeState == CloseState::Done)
        event->accept();
    else
        event->ignore();
}

void TForm1::FormClose()
{
    if (m_closeState != CloseState::Running)
        return;
    m_closeState = CloseState::Closing;
    // What a signal (or the close button) cuts short is said on stderr:
    // whoever sent it reads the terminal or the journal, not the window.
    QStringList left;
    if (m_upload) {
        if (const QString upload = m_upload->ShutDown(); !upload.isEmpty())
            left << upload;
    }
    if (tt->isActive())
        left << QStringLiteral("the last map change was not sent to the ECU");
    closeDriveWindows(); // they read the Ecu object, which goes away at the end
    for (ClockTimer *timer : {leveltimer, Timer1, tt, m_gasWait})
        timer->stop();
    const QString calibration = CalibrationLeftAt();
    // Nothing of a map move may follow the release; a give-up's petrol
    // requests go out now, before it.
    if (m_calListener)
        m_calListener->shutdown();
    if (m_pointRun)
        m_pointRun->shutdown();
    left << calibration;
    left.removeAll(QString());
    for (const QString &line : left)
        std::fprintf(stderr, "PellamorSetup: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    regpresa->setActive(false);
    VrScope1->setActive(false);
    // Nothing the fitter does from now on may reach the ECU (or the Ecu
    // object, which goes away at the end): every action and control is off.
    for (QAction *action : findChildren<QAction *>())
        action->setEnabled(false);
    if (QWidget *central = centralWidget())
        central->setEnabled(false);
    if (!Ecu) {
        finishClose();
        return;
    }
    // Events off, release, the gap, release and close; at once when the
    // port is closed.
    Session->release([this] { finishClose(); });
}

QString TForm1::CalibrationLeftAt() const
{
    if (!Ecu)
        return {};
    const bool idle = Ecu->IsCalibrationRunning() || (m_calListener && m_calListener->isBusy());
    const bool point = m_pointRun && m_pointRun->isRunning();
    if (!idle && !point)
        return {};
    // A give-up's petrol requests still go out before the release.
    const bool petrolDue = (m_calListener && m_calListener->isBusy() && !Ecu->IsCalibrationRunning())
                           || (point && m_pointRun->engine().state() == PointCalibration::kStateGivingUp);
    const QString fuel = petrolDue ? QStringLiteral("petrol requested")
                                   : (Ecu->RunningOnGas ? QStringLiteral("the car is on gas")
                                                        : QStringLiteral("the car is on petrol"));
    if (point) {
        const int k = m_pointRun->currentPoint();
        const int value = Ecu->CorrectionMap[std::size_t(k - 1)];
        return QStringLiteral("the point calibration was stopped: map point %1 left at step %2 (value %3), %4")
            .arg(k)
            .arg(value - 32)
            .arg(value)
            .arg(fuel);
    }
    return QStringLiteral("the calibration was stopped: base correction left at %1, map point 1 at %2, %3")
        .arg(Ecu->BaseCorrection)
        .arg(int(Ecu->CorrectionMap[0]))
        .arg(fuel);
}

void TForm1::finishClose(int waitedMs)
{
    // Wait (without blocking) until the port reports closed, but not forever.
    // The release was the last frame: the link asks nothing more meanwhile.
    if (Ecu && Ecu->IsPortOpen() && waitedMs < kPortCloseWaitMs) {
        Ecu->LinkTimer->stop();
        ClockTimer::singleShot(*m_clock, kPortClosePollMs, this,
                               [this, waitedMs] { finishClose(waitedMs + kPortClosePollMs); });
        return;
    }
    m_recorder.reset(); // writes what is pending, lets go of the wire tap
    m_pointRun.reset(); // it hooks into Ecu
    waitForPlaybackReader();
    Session.reset(); // it holds Ecu
    delete std::exchange(m_editWrite, nullptr); // so does the editor's map write
    Ecu.reset();
    SettingsIni.reset();
    IniWriter::WaitForIniSync(); // the last setting on the disk before the window goes
    LangTable.clear();
    m_closeState = CloseState::Done;
    if (!m_inCloseEvent)
        close();
}

void TForm1::Programdank1Click()
{
    m_closeAsked = true; // the fitter's own close: a running recording asks first
    close();
    m_closeAsked = false;
}
