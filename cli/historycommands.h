#pragma once

// pellamor-cli's history commands:
//   diff A.ECU B.ECU         the fields that differ between two settings files
//   diff --port NAME FILE    the fields in which the ECU differs from FILE
//   history                  the automatic backups, newest first
// diff prints one line per differing field, "Name a b" (a: the first file or
// the ECU, b: the other file), and exits 0 when equal, 1 when different.

#include <QStringList>

class QCoreApplication;

struct HistoryRequest {
    QString command;   // diff, history
    QStringList files; // diff: one (with port) or two
    QString port;
    int timeoutMs = 15000;
};

namespace HistoryExit {
constexpr int Equal = 0;
constexpr int Different = 1;
constexpr int Usage = 2;
constexpr int NoLink = 3;
constexpr int InvalidFile = 5;
} // namespace HistoryExit

// Runs one command to its end and returns the exit code.
int RunHistoryCommand(QCoreApplication &app, const HistoryRequest &request);
