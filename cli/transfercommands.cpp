#include "transfercommands.h"

#include "ecu/backuphistory.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/settingsrecord.h"
#include "ecu/uploadsequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

std::atomic<int> g_transferSignal{0};

void onTransferSignal(int sig)
{
    g_transferSignal.store(sig);
}

void out(const QString &line)
{
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<std::size_t>(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString &line)
{
    const QByteArray b = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", b.constData());
    std::fflush(stderr);
}

// Reads and checks a settings file; prints the message and returns false
// when it cannot be used.
bool loadValidFile(const QString &path, EcuSettings *settings)
{
    using namespace SettingsRecord;
    QByteArray record;
    if (ReadFile(WithDefaultExtension(path), &record) != ReadResult::Ok) {
        err(EnglishMessage(kMsgCannotRead));
        return false;
    }
    const Validity v = Validate(record);
    if (v != Validity::Valid) {
        err(EnglishMessage(MessageIndex(v)));
        return false;
    }
    *settings = Decode(record);
    return true;
}

int show(const TransferRequest &r)
{
    EcuSettings s;
    if (!loadValidFile(r.file, &s))
        return TransferExit::InvalidFile;
    const QList<QPair<QString, std::uint32_t>> fields{
        {"BaseCorrection", s.BaseCorrection},   {"InjectorEnableMask", s.InjectorEnableMask},
        {"RpmPin", s.RpmPin},                   {"MapSensor", s.MapSensor},
        {"FastChange", s.FastChange},           {"InjectorProtection", s.InjectorProtection},
        {"RpmDivider", s.RpmDivider},           {"ChangeOverTemp", s.ChangeOverTemp},
        {"ChangeOverRpm", s.ChangeOverRpm},     {"MinGasPressure", s.MinGasPressure},
        {"TankHigh", s.TankHigh},               {"TankLow", s.TankLow},
    };
    if (r.json) {
        QJsonObject o;
        for (const auto &f : fields)
            o.insert(f.first, static_cast<qint64>(f.second));
        QJsonArray map;
        for (auto p : s.CorrectionMap)
            map.append(int(p));
        o.insert(QStringLiteral("CorrectionMap"), map);
        out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed());
        return TransferExit::Ok;
    }
    for (const auto &f : fields)
        out(QStringLiteral("%1 %2").arg(f.first).arg(f.second));
    QStringList map;
    for (auto p : s.CorrectionMap)
        map << QString::number(p);
    out(QStringLiteral("CorrectionMap ") + map.join(QLatin1Char(' ')));
    return TransferExit::Ok;
}

// One run against the ECU: open, wait for the link and the ECU's first
// settings report, do the command's work, release the ECU and exit.
class EcuSession {
public:
    EcuSession(QCoreApplication &app, const TransferRequest &r) : m_app(app), m_req(r) {}

    int run()
    {
        using namespace SettingsRecord;
        if (m_req.command == QLatin1String("upload") && !loadValidFile(m_req.file, &m_upload))
            return TransferExit::InvalidFile; // nothing has been sent

        m_ecu.SetPortName(m_req.port);
        if (!m_ecu.OpenPort()) {
            err(QStringLiteral("pellamor-cli: cannot open serial port %1 (absent, in use, or no permission)")
                    .arg(m_req.port));
            return TransferExit::NoLink;
        }
        m_ecu.OnLinkUp = [this] {
            m_ecu.EventsEnabled = 1; // status packets are decoded from now on
            if (!m_linkSeen) {
                m_linkSeen = true;
                m_statusBaseline = m_ecu.StatusDecodeCount;
            }
        };

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &m_app, [this] { check(); });
        poll.start(10);
        QTimer::singleShot(m_req.timeoutMs, &m_app, [this] {
            if (!m_ready && !m_finishing) {
                err(QStringLiteral("pellamor-cli: no link to the ECU on %1 within %2 s")
                        .arg(m_req.port)
                        .arg(m_req.timeoutMs / 1000.0));
                finish(TransferExit::NoLink);
            }
        });
        std::signal(SIGINT, onTransferSignal);
        std::signal(SIGTERM, onTransferSignal);
        return m_app.exec();
    }

private:
    void check()
    {
        if (m_finishing)
            return;
        if (g_transferSignal.load() != 0) {
            if (m_sequence)
                m_sequence->abort();
            err(QStringLiteral("pellamor-cli: interrupted before %1 was done").arg(m_req.command));
            finish(TransferExit::Interrupted);
            return;
        }
        if (m_ready)
            return;
        if (!m_ecu.IsPortOpen()) {
            err(QStringLiteral("pellamor-cli: serial port %1 closed").arg(m_req.port));
            finish(TransferExit::NoLink);
            return;
        }
        // Until the first status packet after link-up the image holds the
        // start values, not the ECU's.
        if (!m_linkSeen || !m_ecu.IsLinkUp() || m_ecu.StatusDecodeCount == m_statusBaseline)
            return;
        m_ready = true;
        act();
    }

    void act()
    {
        using namespace SettingsRecord;
        const QString &c = m_req.command;
        if (c == QLatin1String("save")) {
            const QString path = WithDefaultExtension(m_req.file);
            QString why;
            if (!WriteFile(path, Encode(EcuSettings::FromImage(m_ecu)), &why)) {
                err(EnglishMessage(kMsgCannotWrite) + QStringLiteral(" (%1: %2)").arg(path, why));
                finish(TransferExit::CannotWrite);
                return;
            }
            out(QStringLiteral("saved %1").arg(path));
            finish(TransferExit::Ok);
        } else if (c == QLatin1String("store") || c == QLatin1String("recall")) {
            if (c == QLatin1String("store"))
                m_ecu.SendStoreSettings();
            else
                m_ecu.SendRecallSettings();
            out(c == QLatin1String("store") ? QStringLiteral("store sent") : QStringLiteral("recall sent"));
            // Give the ECU the moment the window's progress bar gives it.
            QTimer::singleShot(kAfterCommandMs, &m_app, [this] { finish(TransferExit::Ok); });
            m_finishing = true;
        } else if (c == QLatin1String("upload")) {
            // What the ECU holds now goes into the history first, like the
            // window's upload, so the upload can be undone.
            m_history.backup(Encode(EcuSettings::FromImage(m_ecu)), m_ecu.EcuVersionMajor, m_ecu.EcuVersionMinor,
                             BackupHistory::Action::BeforeUpload);
            m_sequence = std::make_unique<UploadSequence>(m_ecu, m_upload);
            QObject::connect(m_sequence.get(), &UploadSequence::progressChanged, &m_app,
                             [](int n) { out(QStringLiteral("progress %1/%2").arg(n).arg(UploadSequence::kProgressSteps)); });
            QObject::connect(m_sequence.get(), &UploadSequence::finished, &m_app, [this](bool ok) {
                if (ok) {
                    out(QStringLiteral("upload done in %1 ms").arg(m_uploadClock.elapsed()));
                    finish(TransferExit::Ok);
                } else if (g_transferSignal.load() == 0) {
                    err(EnglishMessage(kMsgCommunicationError) + QStringLiteral(" (%1)")
                                                                      .arg(UploadSequence::failureText(m_sequence->failure())));
                    finish(TransferExit::UploadFailed);
                }
            });
            m_uploadClock.start();
            m_sequence->start();
        }
    }

    // Releases the ECU like closing the window does (release, 100 ms,
    // release and close) and ends the event loop with `code`.
    void finish(int code)
    {
        if (m_closing)
            return;
        m_closing = m_finishing = true;
        m_ecu.EventsEnabled = 0;
        m_ecu.ClearEvents();
        if (!m_ecu.IsPortOpen()) {
            QTimer::singleShot(0, &m_app, [code] { QCoreApplication::exit(code); });
            return;
        }
        m_ecu.SendRelease();
        QTimer::singleShot(kReleaseGapMs, &m_app, [this, code] {
            m_ecu.SendReleaseAndClose();
            QCoreApplication::exit(code);
        });
    }

    static constexpr int kReleaseGapMs = 100;
    static constexpr int kAfterCommandMs = 200;

    QCoreApplication &m_app;
    TransferRequest m_req;
    Tecu m_ecu;
    EcuSettings m_upload;
    BackupHistory m_history; // its destructor waits for the backup to be written
    std::unique_ptr<UploadSequence> m_sequence;
    QElapsedTimer m_uploadClock;
    bool m_linkSeen = false;
    bool m_ready = false;
    bool m_finishing = false;
    bool m_closing = false;
    std::uint32_t m_statusBaseline = 0;
};

} // namespace

bool IsTransferCommand(const QString &c)
{
    return c == QLatin1String("save") || c == QLatin1String("upload") || c == QLatin1String("store")
        || c == QLatin1String("recall") || c == QLatin1String("show");
}

bool TransferNeedsPort(const QString &c)
{
    return IsTransferCommand(c) && c != QLatin1String("show");
}

bool TransferNeedsFile(const QString &c)
{
    return c == QLatin1String("save") || c == QLatin1String("upload") || c == QLatin1String("show");
}

int RunTransferCommand(QCoreApplication &app, const TransferRequest &request)
{
    if (request.command == QLatin1String("show"))
        return show(request);
    EcuSession session(app, request);
    return session.run();
}
