/*
 * Calibrates the requested map points by hanging callbacks on the run's link monitor and on its
 * PointCalibrationRun; the constructor only installs them. The link coming up starts the points, a
 * backup guards the first change, and the last callback picks the exit code and shuts the run
 * down. Only the OnCalibrationProgress lines go to stdout; the messages for the driver go to
 * stderr. The callbacks refer to the MonitorRun and must not be called after it is gone.
 */
#include "pointcalcommand.h"

#include "monitorcommand.h"
#include "pointrunlines.h"

PointCalibrationCommand::PointCalibrationCommand(MonitorRun &run) : m_run(run)
{
    Tecu &ecu = run.ecu;
    PointCalibrationRun &pointRun = run.pointRun;
    const int bandTimeoutMs = run.request.bandTimeoutMs;
    // Written at once like the others: without it the map is not sent.
    pointRun.beforeFirstChange = [&run] {
        if (run.backupNow(QStringLiteral("the point calibration's first move")))
            return true;
        // Deferred because this hook still has to return false to the point run, which shutdown()
        // would otherwise stop from inside its own call.
        run.shutdownLater(MonitorExit::Backup);
        return false;
    };
    run.monitor.onLinkUp = [&run] {
        // The link may come up more than once in a run; the points are started only the first
        // time.
        if (run.calibrationStarted)
            return;
        run.calibrationStarted = true;
        if (!run.pointRun.start(run.request.calPoints, run.request.calSensitivity, run.request.bandTimeoutMs)) {
            run.error(QStringLiteral("point calibration: cannot start"));
            run.shutdown(MonitorExit::Usage);
        }
    };
    pointRun.onPointStarted = [&run](int index, int count, int point) {
        run.error(QStringLiteral("point calibration: map point %1 (%2 of %3), hold the engine at %4")
                      .arg(point)
                      .arg(index + 1)
                      .arg(count)
                      .arg(PointRunLines::band(point)));
    };
    pointRun.onProgress = [&run, &ecu, &pointRun](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
        run.line(QStringLiteral("OnCalibrationProgress %1 %2 %3").arg(state).arg(count).arg(code));
        const int point = pointRun.currentPoint();
        if (code == PointCalibration::kCodeHold) {
            run.error(QStringLiteral("point calibration: engine at %1 rpm, out of %2: holding")
                          .arg(ecu.EngineSpeed)
                          .arg(PointRunLines::band(point)));
        }
        // Points count from 1 and the map array from 0, so point 5 is read from CorrectionMap[4].
        if (code == PointCalibration::kCodeMovedUp || code == PointCalibration::kCodeMovedDown)
            run.error(PointRunLines::move(point, pointRun.engine().lastMove(),
                                          ecu.CorrectionMap[std::size_t(point - 1)]));
    };
    pointRun.onPointEnded = [&run, &ecu, bandTimeoutMs](const PointCalibrationRun::PointResult &r) {
        using Outcome = PointCalibrationRun::Outcome;
        if (r.outcome == Outcome::Found) {
            // The step is counted from 32, the move from the starting value: a point going from 30
            // to 37 is at step 5 and has moved 7.
            run.error(QStringLiteral("point calibration: map point %1 found at step %2 (value %3), moved %4 "
                                     "in %5, %6")
                          .arg(r.point)
                          .arg(PointRunLines::step(r.toValue - 32))
                          .arg(r.toValue)
                          .arg(PointRunLines::step(r.toValue - r.fromValue))
                          .arg(r.mapCommands == 1 ? QStringLiteral("1 move")
                                                  : QStringLiteral("%1 moves").arg(r.mapCommands))
                          .arg(PointRunLines::seconds(r.ms)));
        } else if (r.outcome == Outcome::TimedOut) {
            // Dividing by 1000.0 keeps fractions: 1500 ms reads 1.5 s.
            run.error(QStringLiteral("point calibration: the engine speed never came into %1 within %2 s "
                                     "(last %3 rpm); point %4 skipped, nothing changed")
                          .arg(PointRunLines::band(r.point))
                          .arg(bandTimeoutMs / 1000.0)
                          .arg(ecu.EngineSpeed)
                          .arg(r.point));
        } else if (r.outcome == Outcome::LimitReached) {
            // The final value tells which end was hit: at kMapTop or above it is the upper one,
            // otherwise the lower.
            run.error(r.toValue >= PointCalibration::kMapTop
                          ? QStringLiteral("point calibration given up: map point %1 at 63 and the gas time is "
                                           "still longer; car put back on petrol")
                                .arg(r.point)
                          : QStringLiteral("point calibration given up: map point %1 at 0 and the gas time is "
                                           "still shorter; car put back on petrol")
                                .arg(r.point));
        }
    };
    pointRun.onFinished = [&run, &pointRun, bandTimeoutMs] {
        const auto &results = pointRun.results();
        for (const QString &line : PointRunLines::summary(results, bandTimeoutMs))
            run.error(line);
        // The limit is tested first, so it wins over points found earlier: two found and then a
        // limit still exits 4. Without a limit, one found point is enough for 0, even if others
        // were skipped.
        if (!results.isEmpty() && results.last().outcome == PointCalibrationRun::Outcome::LimitReached)
            run.shutdown(MonitorExit::CalibrationLimit);
        else
            run.shutdown(pointRun.foundCount() > 0 ? MonitorExit::Ok : MonitorExit::SpeedNotInBand);
    };
}
