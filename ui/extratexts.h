#pragma once

// Texts of our own that the eight language tables do not carry, in all
// eight languages. Keyed by a short English id; looked up with the code the
// current table gives itself (line 1: "EN", "TR ", "DE"...). Unknown codes
// fall back to English; an unknown id gives an empty text.

#include <QString>

namespace ExtraTexts {

// Calibration stopped by the fitter: nothing was sent, so the car stays on
// the fuel it was on (on gas in the gas phase).
inline constexpr const char *kCalibrationStopped = "calibration-stopped";

QString text(const char *id, const QString &languageCode);

} // namespace ExtraTexts
