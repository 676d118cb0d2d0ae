#include "historycommands.h"

#include "ecu/backuphistory.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/settingsdiff.h"
#include "ecu/settingsrecord.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<int> g_historySignal{0};

void onHistorySignal(int sig)
{
    g_historySignal.store(sig);
}

void out(const QString &line)
{
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<std::size_t>(b.size()), stdout);
    std::fputc('\n', stdout);
}

void err(const QString &line)
{
    const QByteArray b = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", b.constData());
    std::fflush(stderr);
}

bool readValid(const QString &path, EcuSettings *settings)
{
    using namespace SettingsRecord;
    QByteArray record;
    if (ReadFile(WithDefaultExtension(path), &record) != ReadResult::Ok) {
        err(QStringLiteral("%1: %2").arg(path, EnglishMessage(kMsgCannotRead)));
        return false;
    }
    if (const Validity v = Validate(record); v != Validity::Valid) {
        err(QStringLiteral("%1: %2").arg(path, EnglishMessage(MessageIndex(v))));
        return false;
    }
    *settings = Decode(record);
    return true;
}

int printDiff(const EcuSettings &a, const EcuSettings &b)
{
    const QList<SettingsDiff::Row> rows = SettingsDiff::changedRows(a, b);
    for (const SettingsDiff::Row &r : rows)
        out(QStringLiteral("%1 %2 %3").arg(r.name).arg(r.a).arg(r.b));
    std::fflush(stdout);
    return rows.isEmpty() ? HistoryExit::Equal : HistoryExit::Different;
}

// Reads the ECU's settings: open, wait for the link and the first settings
// report after it, release the ECU (twice, 100 ms apart) and close.
class EcuReader {
public:
    EcuReader(QCoreApplication &app, const HistoryRequest &r) : m_app(app), m_req(r) {}

    // -1 when the settings could not be read (message printed, exit code in *code).
    bool read(EcuSettings *settings, int *code)
    {
        m_ecu.SetPortName(m_req.port);
        if (!m_ecu.OpenPort()) {
            err(QStringLiteral("pellamor-cli: cannot open serial port %1 (absent, in use, or no permission)")
                    .arg(m_req.port));
            *code = HistoryExit::NoLink;
            return false;
        }
        m_ecu.OnLinkUp = [this] {
            m_ecu.EventsEnabled = 1; // status packets are decoded from now on
            if (!m_linkSeen) {
                m_linkSeen = true;
                m_baseline = m_ecu.StatusDecodeCount;
            }
        };
        std::signal(SIGINT, onHistorySignal);
        std::signal(SIGTERM, onHistorySignal);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &m_app, [this] { check(); });
        poll.start(10);
        QTimer::singleShot(m_req.timeoutMs, &m_app, [this] {
            if (!m_done) {
                err(QStringLiteral("pellamor-cli: no link to the ECU on %1 within %2 s")
                        .arg(m_req.port)
                        .arg(m_req.timeoutMs / 1000.0));
                finish(HistoryExit::NoLink);
            }
        });
        const int result = m_app.exec();
        if (!m_gotSettings) {
            *code = result;
            return false;
        }
        *settings = m_settings;
        return true;
    }

private:
    void check()
    {
        if (m_done)
            return;
        if (g_historySignal.load() != 0) {
            err(QStringLiteral("pellamor-cli: interrupted"));
            finish(130);
            return;
        }
        if (!m_ecu.IsPortOpen()) {
            err(QStringLiteral("pellamor-cli: serial port %1 closed").arg(m_req.port));
            finish(HistoryExit::NoLink);
            return;
        }
        // Until the first status packet after link-up the image holds the
        // start values, not the ECU's.
        if (!m_linkSeen || !m_ecu.IsLinkUp() || m_ecu.StatusDecodeCount == m_baseline)
            return;
        m_settings = EcuSettings::FromImage(m_ecu);
        m_gotSettings = true;
        finish(0);
    }

    void finish(int code)
    {
        if (m_done)
            return;
        m_done = true;
        m_ecu.EventsEnabled = 0;
        m_ecu.ClearEvents();
        if (!m_ecu.IsPortOpen()) {
            QTimer::singleShot(0, &m_app, [code] { QCoreApplication::exit(code); });
            return;
        }
        m_ecu.SendRelease();
        QTimer::singleShot(100, &m_app, [this, code] {
            m_ecu.SendReleaseAndClose();
            QCoreApplication::exit(code);
        });
    }

    QCoreApplication &m_app;
    HistoryRequest m_req;
    Tecu m_ecu;
    EcuSettings m_settings;
    bool m_linkSeen = false;
    bool m_gotSettings = false;
    bool m_done = false;
    std::uint32_t m_baseline = 0;
};

int history()
{
    const QString dir = BackupHistory::defaultDirectory();
    const QList<BackupHistory::Entry> entries = BackupHistory::list(dir);
    for (const BackupHistory::Entry &e : entries) {
        out(QStringLiteral("%1 v%2.%3 %4 %5")
                .arg(e.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .arg(e.versionMajor)
                .arg(e.versionMinor)
                .arg(BackupHistory::actionTag(e.action), e.path));
    }
    if (entries.isEmpty())
        err(QStringLiteral("pellamor-cli: no backups in %1").arg(dir));
    std::fflush(stdout);
    return 0;
}

} // namespace

bool IsHistoryCommand(const QString &command)
{
    return command == QLatin1String("diff") || command == QLatin1String("history");
}

int RunHistoryCommand(QCoreApplication &app, const HistoryRequest &r)
{
    if (r.command == QLatin1String("history")) {
        if (!r.files.isEmpty()) {
            err(QStringLiteral("usage: pellamor-cli history (see --help)"));
            return HistoryExit::Usage;
        }
        return history();
    }
    const int wantFiles = r.port.isEmpty() ? 2 : 1;
    if (r.files.size() != wantFiles) {
        err(QStringLiteral("usage: pellamor-cli diff A.ECU B.ECU, or pellamor-cli diff --port NAME FILE.ECU (see --help)"));
        return HistoryExit::Usage;
    }
    EcuSettings a, b;
    if (wantFiles == 2) {
        if (!readValid(r.files.at(0), &a) || !readValid(r.files.at(1), &b))
            return HistoryExit::InvalidFile;
        return printDiff(a, b);
    }
    // The file is checked before the port is touched.
    if (!readValid(r.files.at(0), &b))
        return HistoryExit::InvalidFile;
    EcuReader reader(app, r);
    int code = 0;
    if (!reader.read(&a, &code))
        return code;
    return printDiff(a, b);
}
