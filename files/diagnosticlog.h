#pragma once

// The diagnostic log a fitter sends with a problem report. The areas log
// through their own categories (pellamor.link, pellamor.upload,
// pellamor.calibration, pellamor.files), all off by default; QT_LOGGING_RULES
// turns them on towards stderr, and `--log FILE` turns every one of them on
// and writes them to FILE, one line each with the time and the category:
//
//   2027-01-01T21:59:00.123Z pellamor.link: link up on /dev/ttyUSB0, ECU version 1.9
//
// Both programs call TakeLogOption with one line at the top of main(), before
// their own parsing. QtCore only; it needs nothing else of ours.

#include <QString>

namespace DiagnosticLog {

// Exit code for a --log that cannot be used: a usage error, as in both programs.
constexpr int kExitUsage = 2;

// Finds `--log FILE` (or `--log=FILE`) among the arguments before a lone
// "--", removes it from argc/argv and, when present, opens FILE for appending
// (created when absent; a symbolic link, a folder, a FIFO or a device is
// refused) and sends every pellamor.* message there. Returns -1 to go on;
// otherwise the message is on stderr and the caller returns the code given
// (kExitUsage). `program` names the program in the message and the log's
// first line.
int TakeLogOption(int &argc, char **argv, const char *program);

// The same for a path given directly: false with the reason in *why.
bool Open(const QString &path, const char *program, QString *why);

// True once a log file is open (for tests and the programs' own notes).
bool IsOpen();

// A path as the log shows it: the file name only. Folders on the way
// (a home folder, a customer's folder) may carry someone's name.
QString Name(const QString &path);

} // namespace DiagnosticLog
