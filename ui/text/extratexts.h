#pragma once

// Texts of our own that the eight language tables do not carry, in all
// eight languages; the texts themselves are data beside the tables
// (resources/extra/, one line per id in ids.txt). Keyed by a short English id;
// looked up with the code the current table gives itself (line 1: "EN",
// "TR ", "DE"...). Unknown codes fall back to English; an unknown id gives an
// empty text.

#include <QString>
#include <QStringList>

namespace ExtraTexts {

// Calibration stopped by the fitter: nothing was sent, so the car stays on
// the fuel it was on (on gas in the gas phase).
inline constexpr const char *kCalibrationStopped = "calibration-stopped";
// The run paused by the fitter (%1: the Continue caption); waiting for a
// warm reducer (%1 now, %2 needed, °C; %3 the Continue caption); started
// cold anyway (%1, %2 °C); the result (%1 → %2 counts, %3 → %4 in ms,
// %5 petrol and %6 gas average, with their units).
inline constexpr const char *kCalibrationPaused = "calibration-paused";
inline constexpr const char *kCalibrationColdWait = "calibration-cold-wait";
inline constexpr const char *kCalibrationStartedCold = "calibration-started-cold";
inline constexpr const char *kCalibrationResult = "calibration-result";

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
inline constexpr const char *kUploading = "uploading";
// Before a link has been up on this port: what is happening (%1: port).
inline constexpr const char *kConnectingTo = "connecting-to";
inline constexpr const char *kNoEcuAnswers = "no-ecu-answers";
inline constexpr const char *kEcuAnswersBusy = "ecu-answers-busy";
// A playback: under way (%1 file), at its end, and the status line then (%1 file).
inline constexpr const char *kPlayingBack = "playing-back";
inline constexpr const char *kPlaybackEnded = "playback-ended";
inline constexpr const char *kPlaybackEndedHint = "playback-ended-hint";
// F1 asked for gas and the ECU stayed on petrol; with what the window sees
// of why: %1 the reducer's temperature, %2 the change-over temperature (°C);
// or %1 the gas pressure, %2 the minimum (bar, formatted).
inline constexpr const char *kStillOnPetrol = "still-on-petrol";
inline constexpr const char *kStillOnPetrolCold = "still-on-petrol-cold";
inline constexpr const char *kStillOnPetrolPressure = "still-on-petrol-pressure";
// Injector test: cylinders set to gas whose lamps stay dark, and why
// (%1 reducer, %2 change-over temperature, °C).
inline constexpr const char *kTestNotOnGasCold = "test-not-on-gas-cold";
inline constexpr const char *kTestNotOnGasPetrol = "test-not-on-gas-petrol";
// Settings history, backups and the check before an upload.
inline constexpr const char *kHistoryMenu = "history-menu";
inline constexpr const char *kHistoryTitle = "history-title";
inline constexpr const char *kHistoryWhen = "history-when";
inline constexpr const char *kHistoryAction = "history-action";
inline constexpr const char *kHistoryVersion = "history-version";
inline constexpr const char *kHistoryEmpty = "history-empty";
inline constexpr const char *kHistoryClose = "history-close"; // the window's button
inline constexpr const char *kActionBeforeUpload = "action-before-upload";
inline constexpr const char *kActionBeforeCalibration = "action-before-calibration";
inline constexpr const char *kActionBeforeMapReset = "action-before-map-reset";
inline constexpr const char *kActionLinkUp = "action-link-up";
inline constexpr const char *kActionBeforeRecall = "action-before-recall";
inline constexpr const char *kActionBeforeCurve = "action-before-curve";
inline constexpr const char *kCompareWith = "compare-with";
inline constexpr const char *kCompareEcu = "compare-ecu";
inline constexpr const char *kCompareFile = "compare-file";
inline constexpr const char *kLoadIntoEcu = "load-into-ecu";
inline constexpr const char *kDiffSetting = "diff-setting";
inline constexpr const char *kDiffBackup = "diff-backup";
inline constexpr const char *kDiffFile = "diff-file";
inline constexpr const char *kUploadQuestion = "upload-question";
inline constexpr const char *kUploadNoChanges = "upload-no-changes";
inline constexpr const char *kUploadButton = "upload-button";
inline constexpr const char *kBackupFailed = "backup-failed";
// The backup before an upload failed: the question and its go-on button.
inline constexpr const char *kBackupFailedAsk = "backup-failed-ask"; // %1 path and reason
inline constexpr const char *kUploadWithoutBackup = "upload-without-backup";
// An upload that did not end verified: what the ECU holds now, and the two
// ways out (send the file again, load the backup taken before it).
inline constexpr const char *kUploadPartial = "upload-partial";
inline constexpr const char *kUploadDiffers = "upload-differs";       // %1: fields as the ECU reports them
// One field in that list: %1 the field's name, %2 what the ECU reports, %3 the file's value.
inline constexpr const char *kUploadDiffersItem = "upload-differs-item";
inline constexpr const char *kUploadNotSent = "upload-not-sent";      // %1: fields never sent
inline constexpr const char *kUploadNoReport = "upload-no-report";
inline constexpr const char *kUploadWaitLink = "upload-wait-link";
inline constexpr const char *kUploadSendAgain = "upload-send-again";
inline constexpr const char *kUploadLoadBackup = "upload-load-backup";
// The same question before a map reset, and its go-on button.
inline constexpr const char *kBackupFailedAskReset = "backup-failed-ask-reset"; // %1 path and reason
inline constexpr const char *kResetWithoutBackup = "reset-without-backup";
// Engine map: tooltips of "<----->" and of the empty cell, and a change
// still waiting for its send.
inline constexpr const char *kFlattenTip = "flatten-tip";
inline constexpr const char *kStepCellTip = "step-cell-tip";
inline constexpr const char *kMapSendPending = "map-send-pending";
// The calibration's map move found no backup: the run ended, the map unchanged.
inline constexpr const char *kCalibrationStoppedNoBackup = "calibration-stopped-no-backup";
// The history window's folder exists but cannot be listed.
inline constexpr const char *kHistoryUnreadable = "history-unreadable"; // %1 folder, %2 reason
// Save to File before the ECU's first settings report after link-up.
inline constexpr const char *kSettingsNotReported = "settings-not-reported";
// What an action came to, and questions before what cannot be taken back.
inline constexpr const char *kSaveNoEcu = "save-no-ecu";
inline constexpr const char *kFileSaved = "file-saved";         // %1 path
inline constexpr const char *kFileSavedDef = "file-saved-def";  // %1 path
inline constexpr const char *kBackupsDatedLater = "backups-dated-later"; // %1 count
inline constexpr const char *kRecallQuestion = "recall-question";
inline constexpr const char *kRecallDone = "recall-done";
inline constexpr const char *kBackupFailedAskRecall = "backup-failed-ask-recall"; // %1 path and reason
inline constexpr const char *kStoreWaiting = "store-waiting";
inline constexpr const char *kStoreDone = "store-done";
inline constexpr const char *kStoreNoAnswer = "store-no-answer";
inline constexpr const char *kUploadDone = "upload-done";
inline constexpr const char *kRecordingSaved = "recording-saved"; // %1 files
inline constexpr const char *kCloseWhileRecording = "close-while-recording";
inline constexpr const char *kChangingOver = "changing-over";
inline constexpr const char *kMapNotSent = "map-not-sent";
inline constexpr const char *kMapRefusedNoEcu = "map-refused-no-ecu";
inline constexpr const char *kMapResending = "map-resending";
inline constexpr const char *kMapDeliveredLate = "map-delivered-late";
inline constexpr const char *kMapDroppedOtherPort = "map-dropped-other-port";
inline constexpr const char *kUndoDone = "undo-done"; // %1 the backup's date and time
inline constexpr const char *kUndoNothing = "undo-nothing";
inline constexpr const char *kFieldBaseCorrection = "field-base-correction";
inline constexpr const char *kFieldInjectorEnables = "field-injector-enables";
inline constexpr const char *kFieldRpmPin = "field-rpm-pin";
inline constexpr const char *kFieldMapSensor = "field-map-sensor";
inline constexpr const char *kFieldFastChange = "field-fast-change";
inline constexpr const char *kFieldInjectorProtection = "field-injector-protection";
inline constexpr const char *kFieldRpmDivider = "field-rpm-divider";
inline constexpr const char *kFieldChangeOverTemp = "field-change-over-temp";
inline constexpr const char *kFieldChangeOverRpm = "field-change-over-rpm";
inline constexpr const char *kFieldMinGasPressure = "field-min-gas-pressure";
inline constexpr const char *kFieldTankHigh = "field-tank-high";
inline constexpr const char *kFieldTankLow = "field-tank-low";
inline constexpr const char *kFieldMapPoint = "field-map-point";
// Recording and playback. %1, %2: filled in by the caller.
inline constexpr const char *kPlayBackItem = "play-back-item";          // menu item
inline constexpr const char *kPlaybackStatus = "playback-status";       // %1 file name
inline constexpr const char *kPlaybackPosition = "playback-position";   // transport: position slider
inline constexpr const char *kPlaybackSpeed = "playback-speed";         // transport: speed list
inline constexpr const char *kRecordingStatus = "recording-status";     // %1 m:ss, %2 size
inline constexpr const char *kRecordingFailed = "recording-failed";     // %1 reason
inline constexpr const char *kCannotPlayBack = "cannot-play-back";      // %1 reason
inline constexpr const char *kRecordFolder = "record-folder";           // button tip / dialog title
// The graph page's third scope: cylinder 1's petrol and gas times.
inline constexpr const char *kInjectionScope = "injection-scope";
inline constexpr const char *kRecordingNotStarted = "recording-not-started"; // %1 reason
// The drive viewer: recordings' CSV files on a time chart.
inline constexpr const char *kDriveViewerMenu = "drive-viewer-menu"; // menu item and its button
inline constexpr const char *kDriveViewerTitle = "drive-viewer-title";
inline constexpr const char *kDriveOverlay = "drive-overlay";
inline constexpr const char *kDriveNone = "drive-none";
inline constexpr const char *kDriveTime = "drive-time";
inline constexpr const char *kDriveSummary = "drive-summary";         // %1 file, %2 rows, %3 m:ss
inline constexpr const char *kDriveTruncated = "drive-truncated";     // %1 rows kept
inline constexpr const char *kDriveCannotOpen = "drive-cannot-open";  // %1 reason
inline constexpr const char *kDriveHelp = "drive-help";
inline constexpr const char *kDriveReading = "drive-reading"; // %1 file name
// Map adaptation from a petrol drive and a gas drive (Engine Map page).
inline constexpr const char *kAdaptButton = "adapt-button";
inline constexpr const char *kAdaptTitle = "adapt-title";
inline constexpr const char *kAdaptFromFiles = "adapt-from-files";
inline constexpr const char *kAdaptLive = "adapt-live";
inline constexpr const char *kAdaptPetrolDrive = "adapt-petrol-drive";
inline constexpr const char *kAdaptGasDrive = "adapt-gas-drive";
inline constexpr const char *kAdaptMinSeconds = "adapt-min-seconds";
inline constexpr const char *kAdaptPoint = "adapt-point";
inline constexpr const char *kAdaptSeconds = "adapt-seconds";
inline constexpr const char *kAdaptDifference = "adapt-difference";
inline constexpr const char *kAdaptSteps = "adapt-steps";
inline constexpr const char *kAdaptProposed = "adapt-proposed";
inline constexpr const char *kAdaptChanged = "adapt-changed";
inline constexpr const char *kAdaptMatched = "adapt-matched";
inline constexpr const char *kAdaptNoData = "adapt-no-data";
inline constexpr const char *kAdaptIdle = "adapt-idle";
inline constexpr const char *kAdaptApply = "adapt-apply";
inline constexpr const char *kAdaptSummary = "adapt-summary"; // %1 petrol, %2 gas samples used, %3 left out
inline constexpr const char *kAdaptNoProposal = "adapt-no-proposal";
inline constexpr const char *kAdaptOtherMap = "adapt-other-map";
inline constexpr const char *kAdaptNoLink = "adapt-no-link";
inline constexpr const char *kAdaptApplied = "adapt-applied";
inline constexpr const char *kAdaptNotConfirmed = "adapt-not-confirmed";
inline constexpr const char *kActionBeforeMapAdaptation = "action-before-map-adaptation";
inline constexpr const char *kBackupFailedAskAdapt = "backup-failed-ask-adapt"; // %1 path and reason
inline constexpr const char *kAdaptWithoutBackup = "adapt-without-backup";
// Point calibration on the engine map page, and the demo engine's speed.
inline constexpr const char *kPointCalibrate = "point-calibrate";         // button
inline constexpr const char *kPointHold = "point-hold";                   // %1 point, %2 rpm, %3..%4 band
inline constexpr const char *kPointOutOfBand = "point-out-of-band";
inline constexpr const char *kPointPetrol = "point-petrol";
inline constexpr const char *kPointGas = "point-gas";
inline constexpr const char *kPointDone = "point-done";                   // %1 point, %2 "Calibration Completed"
inline constexpr const char *kPointNext = "point-next";                   // %1 point, %2 rpm
inline constexpr const char *kPointLimit = "point-limit";                 // %1 point
inline constexpr const char *kPointChoose = "point-choose";
inline constexpr const char *kPointSkip = "point-skip";                   // button
inline constexpr const char *kPointClose = "point-close";                 // button
inline constexpr const char *kPointOfN = "point-of-n";                    // %1 k, %2 n, %3 elapsed m:ss
inline constexpr const char *kPointRaised = "point-raised";               // %1 steps, %2 step now (+8)
inline constexpr const char *kPointLowered = "point-lowered";             // %1 steps, %2 step now (-3)
inline constexpr const char *kPointTimedOut = "point-timed-out";          // %1 point, %2 rpm, %3 s
inline constexpr const char *kPointSkipped = "point-skipped";             // %1 point
inline constexpr const char *kPointSummary = "point-summary";             // %1 found, %2 points, %3 m:ss
inline constexpr const char *kPointSummaryMoved = "point-summary-moved";  // %1 point, %2 from, %3 to, %4 s
inline constexpr const char *kDemoEngineSpeed = "demo-engine-speed";
inline constexpr const char *kDemoIdle = "demo-idle";

QString text(const char *id, const QString &languageCode);

// Every id above, for checks that each has all eight texts.
QStringList ids();

} // namespace ExtraTexts
