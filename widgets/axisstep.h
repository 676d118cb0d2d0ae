#pragma once

// A "nice" axis step (1, 2 or 5 times a power of ten) for about n
// divisions of a span; 1 for a span that is no finite positive number.
// Shared by the drive viewer's charts.

#include <cmath>

namespace AxisStep {

inline double nice(double span, int n)
{
    const double raw = span / n;
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

} // namespace AxisStep
