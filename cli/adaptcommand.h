#pragma once

// pellamor-cli adapt: the correction map from a petrol drive and a gas
// drive (ecu/mapadaptation.h), printed as a table or JSON, and with
// --apply --port NAME sent to the ECU (a backup into the settings history
// first, the map sent once and verified from the ECU's own map report).

#include <QCoreApplication>

namespace AdaptExit {
inline constexpr int Ok = 0;
inline constexpr int Usage = 2;
inline constexpr int NoLink = 3;
inline constexpr int Unreadable = 5;  // a recording unreadable, or without rows of its fuel
inline constexpr int NotApplied = 6;  // the ECU's map is not the drive's, or it did not take the new one
inline constexpr int BackupFailed = 7;
inline constexpr int NoData = 10;     // no point has enough data
inline constexpr int Interrupted = 130;
} // namespace AdaptExit

bool IsAdaptCommand(int argc, char **argv);
int RunAdaptCommand(int argc, char **argv);
