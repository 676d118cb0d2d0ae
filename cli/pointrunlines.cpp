/*
 * Turns the numbers of a point calibration run into text for the fitter, keeping no state and
 * printing nothing itself. The summary is built from the small helpers for steps, bands and times.
 * A map value of 32 is shown as step 0, so 32 is taken off a value before its sign is added.
 */
#include "pointrunlines.h"

#include <numeric>

namespace PointRunLines {

QString step(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

QString move(int point, int delta, int value)
{
    // The sign of delta picks the words, so only its size is printed: delta -5 to value 29 reads
    // "lowered by 5 to step -3 (value 29)".
    return QStringLiteral("point calibration: gas time %1, map point %2 %3 by %4 to step %5 (value %6)")
        .arg(delta > 0 ? QStringLiteral("longer") : QStringLiteral("shorter"))
        .arg(point)
        .arg(delta > 0 ? QStringLiteral("raised") : QStringLiteral("lowered"))
        .arg(std::abs(delta))
        .arg(step(value - 32))
        .arg(value);
}

QString band(int point)
{
    const int centre = PointCalibration::centreRpm(point);
    return QStringLiteral("%1 rpm (%2..%3)")
        .arg(centre)
        .arg(centre - PointCalibration::kBandRpm)
        .arg(centre + PointCalibration::kBandRpm);
}

QString seconds(qint64 ms)
{
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

QStringList summary(const QList<PointCalibrationRun::PointResult> &results, int timeoutMs)
{
    using Outcome = PointCalibrationRun::Outcome;
    QStringList out;
    int found = 0;
    qint64 total = 0;
    for (const auto &r : results) {
        // The total includes the wait for the band, which the point lines leave out, so it can
        // exceed the sum of their times.
        total += r.waitMs + r.ms;
        // A difference needs no 32 taken off: 32 to 40 in two moves gives "step 0 -> +8 (+8 in 2
        // moves)".
        const QString moved = QStringLiteral("step %1 -> %2 (%3 in %4 %5)")
                                  .arg(step(r.fromValue - 32), step(r.toValue - 32), step(r.toValue - r.fromValue))
                                  .arg(r.mapCommands)
                                  .arg(r.mapCommands == 1 ? QStringLiteral("move") : QStringLiteral("moves"));
        QString what;
        switch (r.outcome) {
        case Outcome::Found:
            ++found;
            what = QStringLiteral("%1, %2").arg(moved, seconds(r.ms));
            break;
        case Outcome::LimitReached:
            what = QStringLiteral("%1, %2, given up at the map's end").arg(moved, seconds(r.ms));
            break;
        case Outcome::TimedOut:
            what = QStringLiteral("skipped, the engine speed never came into %1 within %2")
                       .arg(band(r.point), seconds(timeoutMs));
            break;
        case Outcome::Skipped:
        case Outcome::Stopped:
            what = QStringLiteral("%1, stopped after %2").arg(moved, seconds(r.ms));
            break;
        }
        out << QStringLiteral("  point %1: %2").arg(r.point).arg(what);
    }
    // Goes in front, as the counts are known only after the loop; an empty list gives this line
    // alone.
    out.prepend(QStringLiteral("point calibration: %1 of %2 %3 calibrated in %4")
                    .arg(found)
                    .arg(results.size())
                    .arg(results.size() == 1 ? QStringLiteral("point") : QStringLiteral("points"))
                    .arg(seconds(total)));
    return out;
}

} // namespace PointRunLines
