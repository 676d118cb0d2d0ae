#pragma once

// Where each field sits in the packets the ECU sends: payload offsets
// (byte 0 is the packet code), multi-byte numbers little-endian. The
// decoders in Tecu read by these names and the simulator builds its
// packets by them, so the two cannot drift apart.
//
// Header only, no Qt.

#include <cstddef>
#include <cstdint>

namespace PacketLayout {

// Code 4: the ECU is busy; nothing after the code is read.
namespace Busy {
constexpr std::uint8_t kCode = 4;
constexpr std::size_t kLength = 1;
} // namespace Busy

// Code 12: the correction map, points 1..12 at kPoint0..kPoint0 + 11,
// each travelling as 127 minus the point.
namespace Map {
constexpr std::uint8_t kCode = 12;
constexpr std::size_t kPoint0 = 1;
constexpr std::size_t kPoints = 12;
constexpr std::size_t kLength = 13;
} // namespace Map

// Code 24: the ECU's version.
namespace Version {
constexpr std::uint8_t kCode = 24;
constexpr std::size_t kMinor = 1;
constexpr std::size_t kMajor = 2;
constexpr std::size_t kLength = 3;
} // namespace Version

// Code 25: live data.
namespace Live {
constexpr std::uint8_t kCode = 25;
constexpr std::size_t kCylinderStatus = 1; // bit n-1: cylinder n on gas
// 2 is not used.
constexpr std::size_t kInjection0 = 3;      // cylinder k+1's raw time (4 us steps) at kInjection0 + 2k
constexpr std::size_t kCylinders = 8;
constexpr std::size_t kPeriodPin1 = 19;     // engine-speed period word read when RpmPin is 1
constexpr std::size_t kPeriodPin0 = 21;     // the one read when RpmPin is 0
constexpr std::size_t kLambda = 23;
constexpr std::size_t kGasPressure = 25;
constexpr std::size_t kLength = 27;
constexpr std::size_t injection(std::size_t k) { return kInjection0 + 2 * k; }
} // namespace Live

// Code 26: status and settings.
namespace Status {
constexpr std::uint8_t kCode = 26;
constexpr std::size_t kBaseCorrection = 1; // 127 minus the base correction (low 7 bits)
constexpr std::size_t kInjectorProtection = 2;
constexpr std::size_t kRpmDivider = 3;
constexpr std::size_t kChangeOverTemp = 4;
constexpr std::size_t kTankHigh = 5;       // 16 bits
constexpr std::size_t kTankLow = 7;        // 16 bits
constexpr std::size_t kInjectorTestMask = 9;
constexpr std::size_t kInjectorEnableMask = 10;
constexpr std::size_t kTemperature = 11;   // 16 bits, signed, 0.01 degC
constexpr std::size_t kTankVoltage = 13;   // 16 bits
constexpr std::size_t kMinGasPressure = 15; // 16 bits
constexpr std::size_t kChangeOverRpm = 17;
constexpr std::size_t kFlags = 18;
constexpr std::size_t kLength = 19;
// Bits of kFlags (2, 3 and 6 are not used).
constexpr unsigned kFlagOnGas = 0;
constexpr unsigned kFlagRpmPin = 1;
constexpr unsigned kFlagSlavePresent = 4;
constexpr unsigned kFlagMapSensor = 5;
constexpr unsigned kFlagFastChange = 7;
} // namespace Status

} // namespace PacketLayout
