#pragma once

// pellamor-cli monitor --calibrate: the automatic idle calibration on top of
// the monitor. Once the link is up and the ECU has reported its settings,
// they go into the history and the run starts (sensitivity 2); the map is
// moved at the base correction's limits, and a run that cannot go further
// puts the car back on petrol and exits 4.

#include <QString>

class MonitorRun;

class IdleCalibrationCommand {
public:
    explicit IdleCalibrationCommand(MonitorRun &run);

private:
    void startCalibration();

    MonitorRun &m_run;
    unsigned m_givenUpAt = 0; // the progress code the run gave up at
};

// When a calibration of either kind is under way: where a signal leaves the
// map and which fuel the car is on, for stderr. Empty when none runs.
QString CalibrationInterruptedText(const MonitorRun &run);
