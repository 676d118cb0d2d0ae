/*
 * Lists the settings backups, or compares two sets of settings and prints the rows that differ. A
 * comparison takes both sets from files, or one from a file and the other from the ECU through
 * EcuReader, which runs the shared link session just long enough to copy the settings. Both ways
 * end in printDiff(), whose result is the command's exit code. Failures leave earlier with a code
 * of their own.
 */
#include "historycommands.h"

#include "clicommon.h"

#include "files/backuphistory.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsdiff.h"
#include "files/settingsrecord.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using Cli::err;

// read() passes the session's exit code on unchanged, so the two constants must agree.
static_assert(HistoryExit::NoLink == Cli::EcuLinkSession::kNoLink);

void out(const QString &line)
{
    Cli::out(line, Cli::Flush::Later); // flushed once the list is out
}

int printDiff(const EcuSettings &a, const EcuSettings &b)
{
    // One line per changed row: the name, the value in a, the value in b. The exit code alone
    // tells a script whether there were any.
    const QList<SettingsDiff::Row> rows = SettingsDiff::changedRows(a, b);
    for (const SettingsDiff::Row &r : rows)
        out(QStringLiteral("%1 %2 %3").arg(r.name).arg(r.a).arg(r.b));
    std::fflush(stdout);
    return rows.isEmpty() ? HistoryExit::Equal : HistoryExit::Different;
}

// Reads the ECU's settings: open, wait for the link and the first settings
// report after it, release the ECU (twice, 100 ms apart) and close.
class EcuReader : public Cli::EcuLinkSession {
public:
    EcuReader(QCoreApplication &app, const HistoryRequest &r) : EcuLinkSession(app, r.port, r.timeoutMs) {}

    // False when the settings could not be read (message printed, exit code in *code).
    bool read(EcuSettings *settings, int *code)
    {
        if (!openPort()) {
            *code = HistoryExit::NoLink;
            return false;
        }
        const int result = waitForLink();
        // The flag decides, not the loop's code: without settings the result is the session's
        // code, such as 3 for no link or 130 for a stop signal.
        if (!m_gotSettings) {
            *code = result;
            return false;
        }
        *settings = m_settings;
        return true;
    }

private:
    void linkReady() override
    {
        // Copied before finish() starts the release, so the comparison later works without the
        // link.
        m_settings = SettingsFromImage(m_ecu);
        m_gotSettings = true;
        // This 0 only ends the loop; read() drops it once the settings are there.
        finish(0);
    }

    void interrupted() override
    {
        // Reached only before linkReady(), which finishes within the same call, so no settings
        // have been copied yet.
        err(QStringLiteral("pellamor-cli: interrupted"));
        finish(kInterrupted);
    }

    EcuSettings m_settings;
    bool m_gotSettings = false;
};

int history()
{
    const QString dir = BackupHistory::defaultDirectory();
    // An unreadable folder lists as empty: that must not pass for "no backups".
    if (QString why; !BackupHistory::canList(dir, &why)) {
        err(QStringLiteral("pellamor-cli: cannot read the backup folder %1: %2").arg(dir, why));
        return HistoryExit::InvalidFile;
    }
    const QList<BackupHistory::Entry> entries = BackupHistory::list(dir);
    for (const BackupHistory::Entry &e : entries) {
        out(QStringLiteral("%1 v%2.%3 %4 %5")
                .arg(e.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .arg(e.versionMajor)
                .arg(e.versionMinor)
                .arg(BackupHistory::actionTag(e.action), e.path));
    }
    // An empty history is reported on stderr but still returns 0; stdout stays empty.
    if (entries.isEmpty())
        err(QStringLiteral("pellamor-cli: no backups in %1").arg(dir));
    std::fflush(stdout);
    return 0;
}

} // namespace

int RunHistoryCommand(QCoreApplication &app, const HistoryRequest &r)
{
    if (r.command == QLatin1String("history")) {
        if (!r.files.isEmpty()) {
            err(QStringLiteral("usage: pellamor-cli history (see --help)"));
            return HistoryExit::Usage;
        }
        return history();
    }
    // With a port, the ECU stands in for the first file, so one name is enough.
    const int wantFiles = r.port.isEmpty() ? 2 : 1;
    if (r.files.size() != wantFiles) {
        err(QStringLiteral("usage: pellamor-cli diff A.ECU B.ECU, or pellamor-cli diff --port NAME FILE.ECU (see --help)"));
        return HistoryExit::Usage;
    }
    EcuSettings a, b;
    if (wantFiles == 2) {
        // A bad first file ends the run before the second is read; loadSettingsFile() has already
        // printed the reason.
        if (!Cli::loadSettingsFile(r.files.at(0), &a) || !Cli::loadSettingsFile(r.files.at(1), &b))
            return HistoryExit::InvalidFile;
        return printDiff(a, b);
    }
    // The file is checked before the port is touched.
    if (!Cli::loadSettingsFile(r.files.at(0), &b))
        return HistoryExit::InvalidFile;
    EcuReader reader(app, r);
    int code = 0;
    if (!reader.read(&a, &code))
        return code;
    // a is the ECU here and b the file, so each line shows the ECU's value first.
    return printDiff(a, b);
}
