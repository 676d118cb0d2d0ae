#pragma once

// What the ECU's raw counts stand for. The image keeps the counts as the
// ECU sends them; every read-out, comparison and recording converts here.
namespace EcuUnits {

inline constexpr double kBarPerPressureCount = 0.0044803225806451605; // 1023 counts: 4.58 bar
inline constexpr double kVoltPerLambdaCount = 1.0 / 186.0;
inline constexpr double kVoltPerTankCount = 5.0 / 1023.0;

} // namespace EcuUnits
