/*
 * Carries one connection to the ECU from opening the port to the exit code. RunMonitorCommand
 * starts a MonitorRun, lets the requested calibration hook into it and waits in the event loop,
 * while events arrive as text in the shared line buffer. A signal, the end of --duration and a
 * failing recording all lead to shutdown(), which stops the calibrations, releases the ECU and
 * only then leaves the loop.
 */
#include "monitorcommand.h"

#include "calibratecommand.h"
#include "clicommon.h"
#include "pointcalcommand.h"
#include "recordcommands.h"
#include "signalwatch.h"

#include "recording/recorder.h"
#include "files/backuphistory.h"

#include <QCoreApplication>

MonitorRun::MonitorRun(QCoreApplication &application, const MonitorRequest &r, Clock &runClock)
    : app(application)
    , request(r)
    , lines(stdout)
    , clock(runClock)
    , monitor(ecu, [this](const QString &text) { line(text); })
{
    Cli::setLineBuffer(&lines);
    monitor.onLinkChange = [this] { lines.flush(); };
}

MonitorRun::~MonitorRun()
{
    lines.flush();
    // Cli was given a pointer to this run's buffer, so it has to be cleared before the buffer is
    // destroyed.
    Cli::setLineBuffer(nullptr);
}

void MonitorRun::line(const QString &text)
{
    lines.append(text);
}

void MonitorRun::error(const QString &text)
{
    Cli::err(text); // what came before it on stdout goes first
}

bool MonitorRun::backupNow(const QString &before)
{
    // Written at once, not queued: without the backup nothing that would
    // overwrite the ECU's settings may go out (unless --no-backup).
    if (request.noBackup)
        return true;
    const EcuSession::Backup backup =
        session.backupNow(BackupHistory::defaultDirectory(), BackupHistory::Action::BeforeCalibration);
    Cli::noteBackupsDatedLater(backup.datedLater);
    if (backup.ok())
        return true;
    error(QStringLiteral("pellamor-cli: cannot back up the ECU's settings before %1 (%2); stopped "
                         "before it, --no-backup goes ahead without a backup")
              .arg(before, backup.error));
    return false;
}

bool MonitorRun::start(int *code)
{
    ecu.SetPortName(request.port);
    if (!ecu.OpenPort()) {
        Cli::portNotOpened(request.port, true);
        *code = MonitorExit::Port;
        return false;
    }
    if (!request.recordBase.isEmpty()) {
        m_recorder = StartCliRecording(ecu, request.recordBase, [this] { shutdown(kExitRecording); });
        if (!m_recorder) {
            // The port is already open at this point. shutdown() would not do, because
            // QCoreApplication::exit has no effect before the event loop runs.
            ecu.SendReleaseAndClose();
            *code = kExitRecording;
            return false;
        }
    }
    monitor.start();
    return true;
}

void MonitorRun::shutdown(int exitCode)
{
    // The first caller decides the exit code: a signal arriving after a calibration gave up with 4
    // does not turn it into something else.
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    calibration.shutdown();
    pointRun.shutdown(); // a give-up's petrol requests still due go out
    ecu.SetCalibrationRun(false);
    session.release([this, exitCode] {
        // The recording is stopped after the release, so it is still running while the ECU is let
        // go. A failed stop replaces only exit code 0; a 4 or 130 is kept.
        const bool recorded = !m_recorder || StopCliRecording(*m_recorder);
        lines.flush();
        QCoreApplication::exit(exitCode == MonitorExit::Ok && !recorded ? kExitRecording : exitCode);
    });
    lines.flush();
}

void MonitorRun::shutdownLater(int exitCode)
{
    ClockTimer::singleShot(clock, 0, &m_context, [this, exitCode] { shutdown(exitCode); });
}

int RunMonitorCommand(QCoreApplication &app, const MonitorRequest &request, Clock &clock)
{
    MonitorRun run(app, request, clock);
    int code = MonitorExit::Ok;
    if (!run.start(&code))
        return code;

    // Declared after run and so destroyed before it, since both commands are built on a reference
    // to it.
    std::unique_ptr<IdleCalibrationCommand> idle;
    std::unique_ptr<PointCalibrationCommand> points;
    if (request.calibrate)
        idle = std::make_unique<IdleCalibrationCommand>(run);
    if (!request.calPoints.isEmpty())
        points = std::make_unique<PointCalibrationCommand>(run);

    // A signal in the middle of a calibration is an interruption: say where
    // it leaves the car, and exit 130 (a plain monitor still ends with 0).
    SignalWatch signalWatch([&run] {
        if (run.shuttingDown())
            return;
        // Fetched before shutdown() stops the calibrations. Empty text means that none was
        // interrupted.
        const QString where = CalibrationInterruptedText(run);
        if (where.isEmpty()) {
            run.shutdown(MonitorExit::Ok);
            return;
        }
        run.error(where);
        run.shutdown(MonitorExit::Interrupted);
    }, clock);

    QObject duration; // goes before the run it ends
    if (request.runMs >= 0)
        ClockTimer::singleShot(clock, request.runMs, &duration, [&run] { run.shutdown(MonitorExit::Ok); });

    code = app.exec();
    run.lines.flush();
    return code;
}
