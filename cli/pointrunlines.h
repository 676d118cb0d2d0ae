#pragma once

// The lines pellamor-cli prints about a run of point calibrations: each
// move, each point's end, and the summary of the whole run.

#include "ecu/pointcalibrationrun.h"

#include <QString>
#include <QStringList>

namespace PointRunLines {

// A map step with its sign: "+8", "0", "-3".
QString step(int value);
// "point calibration: gas time longer, map point 3 raised by 8 to step +8 (value 40)"
QString move(int point, int delta, int value);
// The band of `point`: "1500 rpm (1350..1650)".
QString band(int point);
// Seconds with one decimal: "23.1 s".
QString seconds(qint64 ms);
// One line per point, then the total: what moved and how long it took.
QStringList summary(const QList<PointCalibrationRun::PointResult> &results, int timeoutMs);

} // namespace PointRunLines
