#pragma once

// Texts of our own that the eight language tables do not carry, in all
// eight languages. Keyed by a short English id; looked up with the code the
// current table gives itself (line 1: "EN", "TR ", "DE"...). Unknown codes
// fall back to English; an unknown id gives an empty text.

#include <QString>
#include <QStringList>

namespace ExtraTexts {

// Calibration stopped by the fitter: nothing was sent, so the car stays on
// the fuel it was on (on gas in the gas phase).
inline constexpr const char *kCalibrationStopped = "calibration-stopped";

// The simulated ECU in the port menu and the port chooser.
inline constexpr const char *kDemoEcu = "demo-ecu";

// What the link is doing, in the status bar.
inline constexpr const char *kNoPort = "no-port";
inline constexpr const char *kPortNotFound = "port-not-found";         // %1: port
inline constexpr const char *kPortInUse = "port-in-use";               // %1: port
inline constexpr const char *kPortNoPermission = "port-no-permission"; // %1: port
inline constexpr const char *kPortFailed = "port-failed";              // %1: port
inline constexpr const char *kPortGone = "port-gone";
inline constexpr const char *kWaitingForEcu = "waiting-for-ecu";
inline constexpr const char *kEcuBusy = "ecu-busy";
inline constexpr const char *kMapReceived = "map-received";
inline constexpr const char *kVersionReceived = "version-received";
inline constexpr const char *kSettingsReceived = "settings-received";
inline constexpr const char *kLiveData = "live-data";

QString text(const char *id, const QString &languageCode);

// Every id above, for checks that each has all eight texts.
QStringList ids();

} // namespace ExtraTexts
