#include "ui/controls/tankgauge.h"

#include <algorithm>
#include <cmath>

TankGauge ComputeTankGauge(int width, std::uint32_t tankVoltage, std::uint32_t tankHigh,
                           std::uint32_t tankLow, std::uint32_t levelMask)
{
    TankGauge g;
    const std::int64_t w = std::max(width, 0);
    // A full tank gives a low sensor voltage: the bar is longest at 0.
    const std::int64_t v = std::min<std::uint32_t>(tankVoltage, 1023);
    g.barRight = static_cast<int>(((1023 - v) * w) / 1024);

    const std::int64_t b = (static_cast<std::int64_t>(tankHigh) * w) / 1023; // full threshold
    const std::int64_t e = (static_cast<std::int64_t>(tankLow) * w) / 1023;  // empty threshold
    const double s = static_cast<double>(e - b) / 4.4;
    for (std::size_t k = 0; k < g.marks.size(); ++k)
        g.marks[k] = static_cast<int>(std::trunc(static_cast<double>(b) + s * TankGauge::kMarkSteps[k]));

    // Bit 3 drives led1, bit 0 led4.
    for (int lamp = 0; lamp < 4; ++lamp)
        g.lampLit[lamp] = (levelMask >> (3 - lamp)) & 1u;
    g.blink = !g.lampLit[0];
    return g;
}
