#include "calibratecommand.h"

#include "monitorcommand.h"

#include <QCoreApplication>

namespace {
// How often, after link-up, the run looks for the ECU's first settings report.
constexpr int kSettingsPollMs = 10;
} // namespace

IdleCalibrationCommand::IdleCalibrationCommand(MonitorRun &run) : m_run(run)
{
    Tecu &ecu = run.ecu;
    // A map move flattens the whole map: the shaped one goes into the
    // history first, as in the window. Without the backup the map is left
    // as it is and the run ends.
    run.calibration.beforeMapMove = [&run] {
        if (run.backupNow(QStringLiteral("the map move")))
            return true;
        run.shutdownLater(MonitorExit::Backup);
        return false;
    };
    // The calibration changes the base correction from its first step: the
    // ECU's settings go into the history before it starts, and until its
    // first status report after link-up the image holds the start values,
    // not the ECU's settings.
    run.monitor.onLinkUp = [this, &run] {
        if (run.calibrationStarted)
            return;
        if (run.request.noBackup) {
            startCalibration();
            return;
        }
        run.session.noteLinkUp();
        run.session.whenSettingsReported(
            kSettingsPollMs,
            [this, &run] {
                if (!run.backupNow(QStringLiteral("the calibration"))) {
                    run.shutdown(MonitorExit::Backup);
                    return;
                }
                startCalibration();
            },
            [&run] { return !run.shuttingDown() && !run.calibrationStarted; });
    };
    run.monitor.onProgress = [this, &run, &ecu](unsigned, unsigned, unsigned code) {
        if (code == 14) {
            run.shutdown(MonitorExit::Ok);
            return;
        }
        const auto decision = run.calibration.onProgress(code);
        if (decision == CalibrationListener::Decision::MapRaised
            || decision == CalibrationListener::Decision::MapLowered) {
            run.error(QStringLiteral("calibration: base correction at %1 and the gas time still %2; "
                                     "whole correction map moved to %3")
                          .arg(code == 7 ? 127 : 0)
                          .arg(code == 7 ? QStringLiteral("longer") : QStringLiteral("shorter"))
                          .arg(int(ecu.CorrectionMap[0])));
        } else if (decision == CalibrationListener::Decision::GaveUp) {
            m_givenUpAt = code;
        }
    };
    // After giving up, the petrol requests are out: report and leave.
    run.calibration.onFinished = [this, &run](CalibrationListener::Decision decision) {
        if (decision != CalibrationListener::Decision::GaveUp)
            return;
        run.error(m_givenUpAt == 7
                      ? QStringLiteral("calibration given up: base correction at 127 and map at 63, the gas "
                                       "time is still longer (injector nozzles small or regulator pressure "
                                       "low); car put back on petrol")
                      : QStringLiteral("calibration given up: base correction at 0 and map at 0, the gas "
                                       "time is still shorter (injector nozzles big or regulator pressure "
                                       "high); car put back on petrol"));
        run.shutdown(MonitorExit::CalibrationLimit);
    };
}

void IdleCalibrationCommand::startCalibration()
{
    m_run.calibrationStarted = true;
    m_run.ecu.SetCalSensitivity(2);
    m_run.ecu.SetCalibrationRun(true);
}

QString CalibrationInterruptedText(const MonitorRun &run)
{
    const Tecu &ecu = run.ecu;
    const bool idleRunning = ecu.IsCalibrationRunning() || run.calibration.isBusy();
    const bool pointRunning = run.pointRun.isRunning();
    if (!idleRunning && !pointRunning)
        return {};
    // A give-up's petrol requests still go out in the shutdown.
    const bool petrolDue = (run.calibration.isBusy() && !ecu.IsCalibrationRunning())
                           || (pointRunning && run.pointRun.engine().state() == PointCalibration::kStateGivingUp);
    const QString fuel = petrolDue ? QStringLiteral("petrol requested")
                                   : (ecu.RunningOnGas ? QStringLiteral("the car is on gas")
                                                       : QStringLiteral("the car is on petrol"));
    if (pointRunning) {
        const int point = run.pointRun.currentPoint();
        const int value = ecu.CorrectionMap[std::size_t(point - 1)];
        return QStringLiteral("point calibration interrupted: map point %1 left at step %2 (value %3) after "
                              "%4 moves; %5")
            .arg(point)
            .arg(value - 32)
            .arg(value)
            .arg(run.pointRun.engine().moves())
            .arg(fuel);
    }
    return QStringLiteral("calibration interrupted: base correction left at %1, map point 1 at %2; %3")
        .arg(ecu.BaseCorrection)
        .arg(int(ecu.CorrectionMap[0]))
        .arg(fuel);
}
