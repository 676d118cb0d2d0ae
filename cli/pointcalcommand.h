#pragma once

// pellamor-cli monitor --calibrate-point: the map points one after another,
// each with the engine held at its speed, on top of the monitor. Each point
// waits up to --timeout for its band, then is skipped (the run's own clock);
// once in it a point may hold as long as the fitter lets it. The ECU's
// settings go into the history once, before the run's first change.

class MonitorRun;

class PointCalibrationCommand {
public:
    explicit PointCalibrationCommand(MonitorRun &run);

private:
    MonitorRun &m_run;
};
