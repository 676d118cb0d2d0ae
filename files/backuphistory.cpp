#include "files/backuphistory.h"

#include "files/settingsrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char *kTimeFormat = "yyyy-MM-dd_HH-mm-ss";
constexpr const char *kWindowOrganization = "Pellamor";
constexpr const char *kWindowApplication = "PellamorSetup";

const QRegularExpression &namePattern()
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})_v(\\d{1,3})\\.(\\d{1,3})_([a-z-]+)(?:_(\\d{1,4}))?\\.ECU$"));
    return re;
}

// Oldest first: by time, then by sequence.
bool olderThan(const BackupHistory::Entry &a, const BackupHistory::Entry &b)
{
    if (a.when != b.when)
        return a.when < b.when;
    if (a.sequence != b.sequence)
        return a.sequence < b.sequence;
    return a.fileName < b.fileName;
}

} // namespace

QString BackupHistory::actionTag(Action action)
{
    switch (action) {
    case Action::BeforeUpload: return QStringLiteral("before-upload");
    case Action::BeforeCalibration: return QStringLiteral("before-calibration");
    case Action::BeforeMapReset: return QStringLiteral("before-map-reset");
    case Action::LinkUp: return QStringLiteral("link-up");
    case Action::BeforeMapAdaptation: return QStringLiteral("before-map-adaptation");
    }
    return {};
}

bool BackupHistory::actionFromTag(const QString &tag, Action *action)
{
    for (Action a : {Action::BeforeUpload, Action::BeforeCalibration, Action::BeforeMapReset, Action::LinkUp,
                     Action::BeforeMapAdaptation}) {
        if (tag == actionTag(a)) {
            *action = a;
            return true;
        }
    }
    return false;
}

QString BackupHistory::defaultDirectory()
{
    // The data folder belongs to the window program; pellamor-cli borrows
    // its names for the look-up so both see one history.
    const QString app = QCoreApplication::applicationName();
    const QString org = QCoreApplication::organizationName();
    QCoreApplication::setApplicationName(QString::fromLatin1(kWindowApplication));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kWindowOrganization));
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(app);
    QCoreApplication::setOrganizationName(org);
    return base + QStringLiteral("/history");
}

BackupHistory::BackupHistory(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_dir(directory.isEmpty() ? defaultDirectory() : directory)
{
    // One writer: backups land in the order they were asked for, and two
    // never race for the same name.
    m_pool.setMaxThreadCount(1);
}

BackupHistory::~BackupHistory()
{
    m_pool.waitForDone();
}

QString BackupHistory::fileName(const QDateTime &when, int versionMajor, int versionMinor, Action action,
                                int sequence)
{
    QString name = QStringLiteral("%1_v%2.%3_%4")
                       .arg(when.toString(QString::fromLatin1(kTimeFormat)))
                       .arg(versionMajor)
                       .arg(versionMinor)
                       .arg(actionTag(action));
    if (sequence > 1)
        name += QStringLiteral("_%1").arg(sequence);
    return name + QStringLiteral(".ECU");
}

bool BackupHistory::parseName(const QString &fileName, Entry *entry)
{
    const QRegularExpressionMatch m = namePattern().match(fileName);
    if (!m.hasMatch())
        return false;
    Entry e;
    if (!actionFromTag(m.captured(4), &e.action))
        return false;
    e.when = QDateTime::fromString(m.captured(1), QString::fromLatin1(kTimeFormat));
    if (!e.when.isValid())
        return false;
    e.fileName = fileName;
    e.versionMajor = m.captured(2).toInt();
    e.versionMinor = m.captured(3).toInt();
    e.sequence = m.captured(5).isEmpty() ? 1 : m.captured(5).toInt();
    if (entry)
        *entry = e;
    return true;
}

QList<BackupHistory::Entry> BackupHistory::list(const QString &directory)
{
    QList<Entry> entries;
    const QDir dir(directory);
    for (const QString &name : dir.entryList({QStringLiteral("*.ECU")}, QDir::Files)) {
        Entry e;
        if (!parseName(name, &e))
            continue;
        e.path = dir.filePath(name);
        entries.append(e);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return olderThan(b, a); });
    return entries;
}

bool BackupHistory::canList(const QString &directory, QString *why)
{
    // QDir lists an unreadable folder, a file or a FIFO as empty and says
    // nothing; opening the folder for listing tells them apart (opendir
    // never waits on a FIFO).
    const QByteArray utf8 = directory.toUtf8();
    const std::u8string name(reinterpret_cast<const char8_t *>(utf8.constData()),
                             static_cast<std::size_t>(utf8.size()));
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(name), error);
    if (!error || error == std::errc::no_such_file_or_directory)
        return true;
    if (why)
        *why = QString::fromLocal8Bit(error.message());
    return false;
}

int BackupHistory::prune(const QString &directory, int keep)
{
    const QList<Entry> entries = list(directory); // newest first
    int removed = 0;
    for (qsizetype i = std::max<qsizetype>(keep, 0); i < entries.size(); ++i) {
        if (QFile::remove(entries.at(i).path))
            ++removed;
    }
    return removed;
}

QString BackupHistory::writeNow(const QString &directory, const QByteArray &record, int versionMajor,
                                int versionMinor, Action action, const QDateTime &when, int keep,
                                bool skipIfSameAsNewest, QString *error, bool *skipped)
{
    if (skipped)
        *skipped = false;
    if (!QDir().mkpath(directory)) {
        if (error) {
            // QDir does not say why; the file system does.
            std::error_code why;
            const QByteArray utf8 = directory.toUtf8();
            const std::u8string name(reinterpret_cast<const char8_t *>(utf8.constData()),
                                     static_cast<std::size_t>(utf8.size()));
            std::filesystem::create_directories(std::filesystem::path(name), why);
            *error = QStringLiteral("cannot create the folder %1: %2")
                         .arg(directory, why ? QString::fromLocal8Bit(why.message()) : QStringLiteral("unknown reason"));
        }
        return {};
    }
    if (skipIfSameAsNewest) {
        const QList<Entry> entries = list(directory);
        if (!entries.isEmpty()) {
            QByteArray newest;
            if (SettingsRecord::ReadFile(entries.first().path, &newest) == SettingsRecord::ReadResult::Ok
                && newest == record) {
                if (skipped)
                    *skipped = true;
                return entries.first().path;
            }
        }
    }
    const QDir dir(directory);
    QString path;
    for (int sequence = 1; sequence < 10000; ++sequence) {
        path = dir.filePath(fileName(when, versionMajor, versionMinor, action, sequence));
        if (!QFile::exists(path))
            break;
    }
    QString why;
    if (!SettingsRecord::WriteFile(path, record, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return {};
    }
    prune(directory, keep);
    return path;
}

void BackupHistory::backup(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                           bool skipIfSameAsNewest, const QDateTime &when)
{
    const QString dir = m_dir;
    m_pool.start([this, dir, record, versionMajor, versionMinor, action, skipIfSameAsNewest, when] {
        QString error;
        bool skipped = false;
        const QString path = writeNow(dir, record, versionMajor, versionMinor, action, when, kKeep,
                                      skipIfSameAsNewest, &error, &skipped);
        // Announced on the owner's thread; dropped if it is gone by then.
        if (path.isEmpty())
            QMetaObject::invokeMethod(this, [this, error] { emit failed(error); }, Qt::QueuedConnection);
        else if (!skipped)
            QMetaObject::invokeMethod(this, [this, path] { emit written(path); }, Qt::QueuedConnection);
    });
}

void BackupHistory::backupThen(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                               std::function<void(bool, const QString &)> done, const QDateTime &when)
{
    const QString dir = m_dir;
    m_pool.start([this, dir, record, versionMajor, versionMinor, action, when, done = std::move(done)] {
        QString error;
        const QString path = writeNow(dir, record, versionMajor, versionMinor, action, when, kKeep, false, &error);
        QMetaObject::invokeMethod(
            this,
            [this, path, error, done] {
                if (path.isEmpty())
                    emit failed(error);
                else
                    emit written(path);
                if (done)
                    done(!path.isEmpty(), path.isEmpty() ? error : path);
            },
            Qt::QueuedConnection);
    });
}

bool BackupHistory::waitForIdle(int msecs)
{
    return m_pool.waitForDone(msecs);
}
