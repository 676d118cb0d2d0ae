#pragma once

// pellamor-cli monitor: connects to the ECU like the window does and prints
// every event as one line; the lines of one event-loop pass go out together,
// and at once on every link state change and on exit. --record writes the
// session to files; --calibrate and --calibrate-point run a calibration on
// top (calibratecommand.h, pointcalcommand.h).

#include "eventmonitor.h"
#include "linebuffer.h"

#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/ecusession.h"
#include "ecu/pointcalibrationrun.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QCoreApplication;
class Recorder;

namespace MonitorExit {
constexpr int Ok = 0;
constexpr int Usage = 2;
constexpr int Port = 3;
constexpr int CalibrationLimit = 4;
constexpr int Backup = 7; // the backup before a calibration cannot be written: nothing sent
constexpr int SpeedNotInBand = 9;
constexpr int Interrupted = 130; // a signal during a calibration
} // namespace MonitorExit

struct MonitorRequest {
    QString port;
    bool calibrate = false;  // --calibrate: the idle calibration
    QList<int> calPoints;    // --calibrate-point: the map points, in order
    std::uint32_t calSensitivity = 2;
    int bandTimeoutMs = 60000; // --calibrate-point: for each point's band
    bool noBackup = false;
    QString recordBase; // --record BASE, or empty
    int runMs = -1;     // --duration, or -1
};

// One monitor run: the link, its events as lines, and the calibrations'
// objects, which the calibration commands hook into.
// Its waits (--duration, the release, the calibrations) run on `clock`.
class MonitorRun {
public:
    MonitorRun(QCoreApplication &app, const MonitorRequest &request, Clock &clock = Clock::system());
    ~MonitorRun();

    // The port opened, the recording started and the lines flowing; false
    // (message printed, *code set) when the port or the recording cannot start.
    bool start(int *code);
    // Same as closing the window: silence, release, 100 ms, release and
    // close, then the event loop ends with `exitCode`. Once only.
    void shutdown(int exitCode);
    bool shuttingDown() const { return m_shuttingDown; }
    // Ends the run from the event loop's next pass (from inside a hook that
    // must return first).
    void shutdownLater(int exitCode);

    // What the ECU holds now into the history, written before it returns;
    // false (message printed naming `before`) when it could not be. True
    // with --no-backup.
    bool backupNow(const QString &before);

    // One line on stdout (with the pass's others) or stderr (at once).
    void line(const QString &text);
    void error(const QString &text);

    QCoreApplication &app;
    const MonitorRequest request;
    LineBuffer lines;
    Clock &clock;
    Tecu ecu{clock};
    EcuSession session{ecu, clock};
    EventMonitor monitor;
    // The same decisions at the base-correction limits as the window's.
    CalibrationListener calibration{ecu};
    PointCalibrationRun pointRun{ecu};
    bool calibrationStarted = false;

private:
    std::unique_ptr<Recorder> m_recorder;
    bool m_shuttingDown = false;
    QObject m_context; // of the run's own single shots: none outlives it
};

// Runs the monitor to its end and returns the exit code.
int RunMonitorCommand(QCoreApplication &app, const MonitorRequest &request, Clock &clock = Clock::system());
