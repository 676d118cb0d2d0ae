#pragma once

// pellamor-cli's settings commands: save, upload, store, recall and show.
// They use the same settings record and upload sequence as the window.

#include <QString>

class QCoreApplication;

struct TransferRequest {
    QString command; // save, upload, store, recall, show
    QString port;    // all but show
    QString file;    // save, upload, show
    int timeoutMs = 15000; // for the link to come up
    bool json = false;     // show
    bool noBackup = false; // upload: go ahead without backing up the ECU's settings first
};

namespace TransferExit {
constexpr int Ok = 0;
constexpr int Usage = 2;
constexpr int NoLink = 3;       // port cannot be opened, or no link within the timeout
constexpr int InvalidFile = 5;  // cannot be read, wrong signature or checksum, a field out of range
constexpr int UploadFailed = 6; // not verified: the ECU's report differs or never came, busy timeout, link lost, port error
constexpr int CannotWrite = 7;  // the settings file cannot be written
constexpr int BackupFailed = 7; // the backup of the ECU's settings cannot be written: nothing sent
constexpr int Interrupted = 130; // SIGINT/SIGTERM before the command finished
} // namespace TransferExit

bool IsTransferCommand(const QString &command);
// Commands that need --port.
bool TransferNeedsPort(const QString &command);
// Commands that take a FILE argument.
bool TransferNeedsFile(const QString &command);

// Runs one command to its end and returns the exit code.
int RunTransferCommand(QCoreApplication &app, const TransferRequest &request);
