/*
 * Carries out the settings commands, either on a file alone or against a connected ECU. Listing a
 * file needs no link and returns directly. The others run in a session object: run() checks the
 * input and opens the port, the base class calls linkReady() once the ECU can be used, and
 * finish() sets the exit code. An upload goes on after linkReady() has returned, driven by the
 * signals of its sequence, and an interrupt can cut in at any point, so the sequence and the
 * backup path are kept as members for both paths to read.
 */
#include "transfercommands.h"

#include "clicommon.h"

#include "files/backuphistory.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ecu/uploadsequence.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

using Cli::err;
using Cli::noteBackupsDatedLater;
using Cli::out;

// The base class ends a run with its own codes for these two cases, and they leave the program
// beside the TransferExit ones, so the numbers must agree.
static_assert(TransferExit::NoLink == Cli::EcuLinkSession::kNoLink);
static_assert(TransferExit::Interrupted == Cli::EcuLinkSession::kInterrupted);

int show(const TransferRequest &r)
{
    using namespace SettingsRecord;
    const Loaded file = LoadFile(WithDefaultExtension(r.file));
    // A file whose only fault is a value out of range is still listed, its
    // faulty fields marked, so the fitter sees what is wrong; it exits 5
    // all the same.
    if (!file.ok())
        err(QStringLiteral("%1 (%2)").arg(EnglishMessage(file.message), file.detail));
    // With any other fault the settings cannot be relied on, so nothing is listed.
    if (!file.ok() && file.validity != Validity::OutOfRange)
        return TransferExit::InvalidFile;
    const EcuSettings &s = file.settings;
    // Returns a pointer into file.faults, valid while `file` lives, or null when the field is in
    // range.
    auto faultOf = [&file](const QString &name) -> const RangeFault * {
        for (const RangeFault &f : file.faults) {
            if (f.field == name)
                return &f;
        }
        return nullptr;
    };
    // The names serve as output labels, as JSON keys and for finding faults, so they must be spelt
    // exactly as in RangeFault::field.
    const QList<QPair<QString, std::uint32_t>> fields{
        {"BaseCorrection", s.BaseCorrection},   {"InjectorEnableMask", s.InjectorEnableMask},
        {"RpmPin", s.RpmPin},                   {"MapSensor", s.MapSensor},
        {"FastChange", s.FastChange},           {"InjectorProtection", s.InjectorProtection},
        {"RpmDivider", s.RpmDivider},           {"ChangeOverTemp", s.ChangeOverTemp},
        {"ChangeOverRpm", s.ChangeOverRpm},     {"MinGasPressure", s.MinGasPressure},
        {"TankHigh", s.TankHigh},               {"TankLow", s.TankLow},
    };
    const int code = file.ok() ? TransferExit::Ok : TransferExit::InvalidFile;
    if (r.json) {
        QJsonObject o;
        for (const auto &f : fields)
            o.insert(f.first, static_cast<qint64>(f.second));
        QJsonArray map;
        for (auto p : s.CorrectionMap)
            map.append(int(p));
        o.insert(QStringLiteral("CorrectionMap"), map);
        // The key is present only when something is out of range, so a reader can test for it; a
        // map point appears under its numbered name, such as CorrectionMap3.
        if (!file.faults.isEmpty()) {
            QJsonArray faults;
            for (const RangeFault &f : file.faults)
                faults.append(f.field);
            o.insert(QStringLiteral("OutOfRange"), faults);
        }
        out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed());
        return code;
    }
    auto mark = [](const RangeFault *f) {
        return f ? QStringLiteral(" (out of range %1..%2)").arg(f->min).arg(f->max) : QString();
    };
    for (const auto &f : fields)
        out(QStringLiteral("%1 %2%3").arg(f.first).arg(f.second).arg(mark(faultOf(f.first))));
    QStringList map, badPoints;
    for (std::size_t i = 0; i < s.CorrectionMap.size(); ++i) {
        map << QString::number(s.CorrectionMap[i]);
        // Points are numbered from 1 in the fault names while the array starts at 0, so index 2 is
        // looked up as CorrectionMap3 and listed as point 3.
        if (faultOf(QStringLiteral("CorrectionMap%1").arg(i + 1)))
            badPoints << QString::number(i + 1);
    }
    // All points share one line, so the bad ones are named at its end: faults in points 3 and 7
    // add "(out of range 0..127: point 3,7)".
    out(QStringLiteral("CorrectionMap ") + map.join(QLatin1Char(' '))
        + (badPoints.isEmpty() ? QString()
                               : QStringLiteral(" (out of range 0..127: point %1)").arg(badPoints.join(QLatin1Char(',')))));
    return code;
}

// One run against the ECU: open, wait for the link and the ECU's first
// settings report, do the command's work, release the ECU and exit.
class TransferSession : public Cli::EcuLinkSession {
public:
    TransferSession(QCoreApplication &app, const TransferRequest &r) : EcuLinkSession(app, r.port, r.timeoutMs), m_req(r) {}

    int run()
    {
        // The file is loaded before the port is opened, so a bad one ends the run without touching
        // the ECU. linkReady() later uploads what is kept in m_upload.
        if (m_req.command == QLatin1String("upload") && !Cli::loadSettingsFile(m_req.file, &m_upload))
            return TransferExit::InvalidFile; // nothing has been sent
        if (!openPort())
            return TransferExit::NoLink;
        return waitForLink();
    }

private:
    void interrupted() override
    {
        // Must be read before abort(), after which the sequence no longer counts as running and
        // the warning about a half-written ECU would be lost.
        const bool uploading = m_sequence && m_sequence->isRunning();
        if (m_sequence)
            m_sequence->abort();
        err(QStringLiteral("pellamor-cli: interrupted before %1 was done").arg(m_req.command));
        if (uploading) {
            // What the fitter needs to put the car right: what went out,
            // and where the settings from before are.
            const QStringList left = m_sequence->notSentFields();
            err(QStringLiteral("pellamor-cli: the ECU now holds part of the file, not verified%1")
                    .arg(left.isEmpty() ? QString() : QStringLiteral(" (not sent: %1)").arg(left.join(QStringLiteral(", ")))));
            // A failed backup ends the command before the sequence is created, so with an upload
            // running an empty path is taken to mean --no-backup.
            err(m_backupPath.isEmpty()
                    ? QStringLiteral("pellamor-cli: no backup was taken before the upload (--no-backup)")
                    : QStringLiteral("pellamor-cli: the ECU's settings from before the upload are in %1").arg(m_backupPath));
        }
        finish(TransferExit::Interrupted);
    }

    void linkReady() override
    {
        using namespace SettingsRecord;
        const QString &c = m_req.command;
        if (c == QLatin1String("save")) {
            const QString path = WithDefaultExtension(m_req.file);
            QString why;
            if (!WriteFile(path, m_session.settingsRecord(), &why)) {
                err(EnglishMessage(kMsgCannotWrite) + QStringLiteral(" (%1: %2)").arg(path, why));
                finish(TransferExit::CannotWrite);
                return;
            }
            out(QStringLiteral("saved %1").arg(path));
            finish(TransferExit::Ok);
        } else if (c == QLatin1String("store") || c == QLatin1String("recall")) {
            // Neither command is checked against a report from the ECU: the output says "sent",
            // and the run ends with Ok after the settling time.
            if (c == QLatin1String("store"))
                m_session.sendStore();
            else
                m_ecu.SendRecallSettings();
            out(c == QLatin1String("store") ? QStringLiteral("store sent") : QStringLiteral("recall sent"));
            // Give the ECU the moment the window's progress bar gives it.
            ClockTimer::singleShot(m_clock, EcuSession::kStoreSettleMs, &m_context, [this] { finish(TransferExit::Ok); });
            setFinishing();
        } else if (c == QLatin1String("upload")) {
            // What the ECU holds now goes into the history first, like the
            // window's upload, so the upload can be undone. Without that
            // backup nothing is sent, unless the fitter said --no-backup.
            if (!m_req.noBackup) {
                const EcuSession::Backup backup =
                    m_session.backupNow(BackupHistory::defaultDirectory(), BackupHistory::Action::BeforeUpload);
                // Kept as a member because both a failed and an interrupted upload tell the fitter
                // where the old settings are.
                m_backupPath = backup.path;
                noteBackupsDatedLater(backup.datedLater);
                if (!backup.ok()) {
                    err(QStringLiteral("pellamor-cli: cannot back up the ECU's settings before the upload, so "
                                       "nothing was sent (%1); --no-backup uploads without a backup")
                            .arg(backup.error));
                    finish(TransferExit::BackupFailed);
                    return;
                }
            }
            // Created only once the backup is settled, so a null m_sequence tells interrupted()
            // that no upload has begun.
            m_sequence = std::make_unique<UploadSequence>(m_ecu, m_upload);
            // All three signals are connected before start(), so that no progress or early end is
            // missed.
            QObject::connect(m_sequence.get(), &UploadSequence::progressChanged, &m_app,
                             [](int n) { out(QStringLiteral("progress %1/%2").arg(n).arg(UploadSequence::kProgressSteps)); });
            // Names what differs as well as what is sent again, taking the differences from the
            // sequence while it still holds them.
            QObject::connect(m_sequence.get(), &UploadSequence::resending, &m_app, [this](const QStringList &fields) {
                QStringList texts;
                for (const UploadSequence::Difference &d : m_sequence->differences())
                    texts << UploadSequence::differenceText(d);
                err(QStringLiteral("pellamor-cli: the ECU reports %1; sending %2 again")
                        .arg(texts.join(QStringLiteral(", ")), fields.join(QStringLiteral(", "))));
            });
            // A failure that comes with a stop request is passed over here: interrupted() reports
            // it and exits with 130, where this branch would print a communication error and exit
            // with 6.
            QObject::connect(m_sequence.get(), &UploadSequence::finished, &m_app, [this](bool ok) {
                if (ok) {
                    // Only now: the ECU's own report matched the file.
                    out(QStringLiteral("upload done in %1 ms, verified").arg(m_clock.nowMs() - m_uploadStartMs));
                    finish(TransferExit::Ok);
                } else if (!Cli::stopRequested()) {
                    err(EnglishMessage(kMsgCommunicationError)
                        + QStringLiteral(" (%1)").arg(m_sequence->failureDetail()));
                    if (!m_backupPath.isEmpty())
                        err(QStringLiteral("pellamor-cli: the ECU's settings from before the upload are in %1")
                                .arg(m_backupPath));
                    finish(TransferExit::UploadFailed);
                }
            });
            // Taken before start(), so the time printed at the end covers the whole upload with
            // any resending, but not the backup.
            m_uploadStartMs = m_clock.nowMs();
            m_sequence->start();
        }
    }

    TransferRequest m_req;
    EcuSettings m_upload;
    // Null for every command but upload, and for upload until the backup step is over.
    std::unique_ptr<UploadSequence> m_sequence;
    QString m_backupPath; // the history file taken before the upload
    qint64 m_uploadStartMs = 0; // on the session's clock
};

} // namespace

bool IsTransferCommand(const QString &c)
{
    return c == QLatin1String("save") || c == QLatin1String("upload") || c == QLatin1String("store")
        || c == QLatin1String("recall") || c == QLatin1String("show");
}

bool TransferNeedsPort(const QString &c)
{
    // Built on IsTransferCommand, so an unknown word needs no port rather than counting as "not
    // show".
    return IsTransferCommand(c) && c != QLatin1String("show");
}

bool TransferNeedsFile(const QString &c)
{
    return c == QLatin1String("save") || c == QLatin1String("upload") || c == QLatin1String("show");
}

// Expects a command that IsTransferCommand accepts: for any other word linkReady() has no branch,
// so nothing there would call finish().
int RunTransferCommand(QCoreApplication &app, const TransferRequest &request)
{
    // Handled before a session exists, since listing a file uses neither port nor event loop.
    if (request.command == QLatin1String("show"))
        return show(request);
    TransferSession session(app, request);
    return session.run();
}
