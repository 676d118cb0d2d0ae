#include "ui/controls/mapmath.h"

#include <algorithm>
#include <cmath>

namespace MapMath {

namespace {
// Truncation toward zero of a double that may lie far outside int range.
int truncated(double v)
{
    if (!(v == v)) // NaN
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
} // namespace

int stepFromMap(std::uint8_t m)
{
    return int(m) - kZero;
}

double chartFromStep(int n)
{
    return n * kMsPerStep;
}

double chartFromMap(std::uint8_t m)
{
    return chartFromStep(stepFromMap(m));
}

std::uint8_t mapFromChart(double y)
{
    // Stored as a byte, as the image holds it.
    return static_cast<std::uint8_t>(truncated(y / kMsPerStep + kZero) & 0xFF);
}

int stepFromChart(double y)
{
    return truncated(y / kMsPerStep);
}

int sentStep(double y)
{
    return stepFromMap(mapFromChart(y));
}

int clampStep(int n)
{
    return std::clamp(n, kMinStep, kMaxStep);
}

int steppedValue(int n, bool up)
{
    // Widened so that no cell text near the int limits can overflow.
    const long long next = static_cast<long long>(n) + (up ? 1 : -1);
    // The ECU's lowest value (0, step -32, where a drag to the bottom puts
    // a point): F7 must not lift it to -31.
    if (!up && n == -kZero)
        return n;
    return static_cast<int>(std::clamp<long long>(next, kMinStep, kMaxStep));
}

double dragValue(int y, int top, int bottom)
{
    if (bottom == top)
        return 0.0;
    const double a = 1.0 - double(y - top) * 2.0 / double(bottom - top);
    return std::clamp(a, -1.0, 1.0);
}

std::array<int, kPoints - 1> sineSteps(int position, std::uint8_t point1)
{
    // One more than point 1's step: the map value minus 31, not 32.
    const int base = int(point1) - (kZero - 1);
    std::array<int, kPoints - 1> steps{};
    for (int i = 1; i < kPoints; ++i)
        steps[std::size_t(i - 1)] = clampStep(truncated(position * std::sin(0.15 * i) + base));
    return steps;
}

int markerX(std::uint32_t rpm, int x0, int x1)
{
    if (x1 == x0)
        return x0;
    const double q = double(kRpmPerPoint) / double(x1 - x0); // rpm per pixel
    const int x = truncated(x0 + double(rpm) / q - kRpmPerPoint / q);
    return std::max(x, x0);
}

int ballIndex(std::uint32_t rpm)
{
    const std::int64_t j = std::int64_t(rpm / kRpmPerPoint) - 1;
    return int(std::clamp<std::int64_t>(j, 0, kPoints - 1));
}

double baseCorrectionMs(std::uint32_t v)
{
    return v * kBaseMsPerCount;
}

} // namespace MapMath
