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

// Recording and playback. %1, %2: filled in by the caller.
inline constexpr const char *kPlayBackItem = "play-back-item";          // menu item
inline constexpr const char *kPlaybackStatus = "playback-status";       // %1 file name
inline constexpr const char *kRecordingStatus = "recording-status";     // %1 m:ss, %2 size
inline constexpr const char *kRecordingFailed = "recording-failed";     // %1 reason
inline constexpr const char *kCannotPlayBack = "cannot-play-back";      // %1 reason
inline constexpr const char *kRecordFolder = "record-folder";           // button tip / dialog title
inline constexpr const char *kRecordingNotStarted = "recording-not-started"; // %1 reason

QString text(const char *id, const QString &languageCode);

} // namespace ExtraTexts
