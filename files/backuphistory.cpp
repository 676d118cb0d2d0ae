/*
 * Writes ECU settings to a history folder and keeps that folder within bounds. backup() and
 * backupThen() hand a copy of the record to a one-thread pool, where writeNow() picks a free name,
 * writes the file, rewrites the order file and prunes; the outcome is then posted back to the
 * owner's thread as signals. The static functions share nothing but the folder: each call reads
 * the names and the order file afresh. fileName() and parseName() must stay exact inverses, since
 * a backup whose name no longer parses is neither listed nor pruned.
 */
#include "files/backuphistory.h"

#include "files/diagnosticlog.h"
#include "files/filelog.h"
#include "files/settingsrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Serves both writing and parsing, so changing it hides existing backups. It has no colons, which
// Windows refuses in file names, and stops at whole seconds, which is why names also need a
// sequence.
constexpr const char *kTimeFormat = "yyyy-MM-dd_HH-mm-ss";
// The two names below decide where AppDataLocation points; with either changed, defaultDirectory()
// would look in another folder and leave the existing history behind.
constexpr const char *kWindowOrganization = "Pellamor";
constexpr const char *kWindowApplication = "PellamorSetup";

const QRegularExpression &namePattern()
{
    // Groups: 1 time, 2 and 3 version, 4 action tag, 5 sequence if present. The tag allows neither
    // underscore nor digit, so in "before-upload_2" the "_2" can only be the sequence.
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
    // Two actions within one second can share time and sequence; the file name, unique in a
    // folder, settles those, so std::sort gives the same order every time.
    return a.fileName < b.fileName;
}

// The order file holds a line per backup kept (about 50 bytes each); a
// bigger one is not ours, and is read no further than this.
constexpr qint64 kMaxOrderBytes = 1 << 20;

QString orderPath(const QString &directory)
{
    return QDir(directory).filePath(QString::fromLatin1(BackupHistory::kOrderFileName));
}

// Backup names in the order written, each once; anything else is dropped.
QStringList readOrder(const QString &directory)
{
    QFile f(orderPath(directory));
    // No order file is a normal case: every backup then counts as unlisted and is ordered by date.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A last line cut off by the limit has lost its ".ECU" ending, so parseName() below rejects
    // it.
    const QByteArray data = f.read(kMaxOrderBytes);
    QStringList names;
    QSet<QString> seen;
    for (const QByteArray &line : data.split('\n')) {
        const QString name = QString::fromUtf8(line.trimmed());
        // A repeated name keeps its first place. entriesInWritingOrder() relies on this, as it
        // would return a backup twice if it were listed twice.
        if (name.isEmpty() || seen.contains(name) || !BackupHistory::parseName(name, nullptr))
            continue;
        seen.insert(name);
        names << name;
    }
    return names;
}

// Whole or not at all: a torn order file would reorder the history.
bool writeOrder(const QString &directory, const QStringList &names)
{
    QSaveFile f(orderPath(directory));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString &name : names)
        data += name.toUtf8() + '\n';
    // A short write returns before commit(), so QSaveFile throws its temporary file away and the
    // previous order file stays as it was.
    return f.write(data) == data.size() && f.commit();
}

// Merges the files present with the recorded order. With files D, C, B, A (newest first) and an
// order of C, B, X the result is A, D, C, B: A and D are unlisted and lead by date, even though D
// is the newest, and X is dropped because no such file exists.
QList<BackupHistory::Entry> entriesInWritingOrder(const QList<BackupHistory::Entry> &newestFirst,
                                                  const QStringList &order)
{
    QHash<QString, BackupHistory::Entry> byName;
    for (const BackupHistory::Entry &e : newestFirst)
        byName.insert(e.fileName, e);
    QList<BackupHistory::Entry> result;
    // Unknown to the order file: older than anything it lists, by date.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        if (!order.contains(it->fileName))
            result << *it;
    }
    for (const QString &name : order) {
        const auto it = byName.constFind(name);
        if (it != byName.cend())
            result << *it;
    }
    return result;
}

} // namespace

QString BackupHistory::actionTag(Action action)
{
    // A tag is part of the names on disk: it must fit the pattern's lowercase letters and hyphens,
    // and changing one makes older backups of that action unreadable to parseName().
    switch (action) {
    case Action::BeforeUpload: return QStringLiteral("before-upload");
    case Action::BeforeCalibration: return QStringLiteral("before-calibration");
    case Action::BeforeMapReset: return QStringLiteral("before-map-reset");
    case Action::LinkUp: return QStringLiteral("link-up");
    case Action::BeforeMapAdaptation: return QStringLiteral("before-map-adaptation");
    case Action::BeforeRecall: return QStringLiteral("before-recall");
    case Action::BeforeCurve: return QStringLiteral("before-curve");
    }
    return {};
}

bool BackupHistory::actionFromTag(const QString &tag, Action *action)
{
    // A new Action has to be added here as well as in actionTag(), or its backups would be written
    // but never recognised in the listing.
    for (Action a : {Action::BeforeUpload, Action::BeforeCalibration, Action::BeforeMapReset, Action::LinkUp,
                     Action::BeforeMapAdaptation, Action::BeforeRecall, Action::BeforeCurve}) {
        if (tag == actionTag(a)) {
            *action = a;
            return true;
        }
    }
    return false;
}

// The application names are process-wide, so they are saved, swapped just for the path look-up and
// put back before returning.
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
    // Queued jobs hold `this` and post their results to it, so it has to outlive them. Backups
    // finished here are on disk, but their notifications are discarded with the object.
    m_pool.waitForDone();
}

// Version 1.9, BeforeUpload and sequence 2 give "2026-12-15_10-42-07_v1.9_before-upload_2.ECU";
// sequence 1 adds no suffix, and parseName() reads a missing suffix back as 1.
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

// `entry` is filled only on success and may be null for a mere check. Its path stays empty, as a
// name alone does not tell the folder; list() adds it.
bool BackupHistory::parseName(const QString &fileName, Entry *entry)
{
    const QRegularExpressionMatch m = namePattern().match(fileName);
    if (!m.hasMatch())
        return false;
    Entry e;
    if (!actionFromTag(m.captured(4), &e.action))
        return false;
    e.when = QDateTime::fromString(m.captured(1), QString::fromLatin1(kTimeFormat));
    // The pattern checks digits, not the calendar: month 13 gets past it and is stopped here.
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
    // The swapped arguments turn the oldest-first comparison into newest first.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return olderThan(b, a); });
    return entries;
}

bool BackupHistory::canList(const QString &directory, QString *why)
{
    // QDir lists an unreadable folder, a file or a FIFO as empty and says
    // nothing; opening the folder for listing tells them apart (opendir
    // never waits on a FIFO).
    const QByteArray utf8 = directory.toUtf8();
    // A path built from char8_t is read as UTF-8 on every platform; from plain char, Windows would
    // apply its own code page and miss folders with accented names.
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

QList<BackupHistory::Entry> BackupHistory::listByWriting(const QString &directory)
{
    return entriesInWritingOrder(list(directory), readOrder(directory));
}

int BackupHistory::countDatedAfter(const QString &directory, const QDateTime &now)
{
    const QList<Entry> entries = list(directory);
    // Names carry whole seconds, so a backup taken at 10:42:07.350 reads back as 10:42:07 and does
    // not count as later than its own `when`.
    return int(std::count_if(entries.cbegin(), entries.cend(), [&now](const Entry &e) { return e.when > now; }));
}

// With keep 2 and A, B of version 1.8 and C, D, E of 1.9 in writing order, E just written, the
// excess is 3. A and C are first of their version and E is protected, so B and D go and three
// files remain: the protected ones can hold the folder above `keep`.
int BackupHistory::prune(const QString &directory, int keep, const QString &justWritten)
{
    const QStringList order = readOrder(directory);
    const QList<Entry> entries = entriesInWritingOrder(list(directory), order); // oldest first
    qsizetype excess = entries.size() - std::max(keep, 0);
    if (excess <= 0)
        return 0;
    // The first backup of each ECU version stays whatever the count.
    QSet<QString> firstOfVersion;
    QSet<QPair<int, int>> versions;
    for (const Entry &e : entries) {
        // Entries run oldest first, so the first one met for a version is the one to protect.
        if (!versions.contains({e.versionMajor, e.versionMinor})) {
            versions.insert({e.versionMajor, e.versionMinor});
            firstOfVersion.insert(e.fileName);
        }
    }
    int removed = 0;
    QSet<QString> gone;
    for (const Entry &e : entries) {
        if (excess <= 0)
            break;
        if (e.fileName == justWritten || firstOfVersion.contains(e.fileName))
            continue;
        if (QFile::remove(e.path)) {
            ++removed;
            gone.insert(e.fileName);
        }
        // Counted down even when the removal failed; otherwise a file that cannot be deleted would
        // cost a newer backup its place.
        --excess;
    }
    if (!gone.isEmpty()) {
        QStringList kept;
        for (const QString &name : order) {
            if (!gone.contains(name))
                kept << name;
        }
        // The result can be ignored: names left behind in the order file are dropped on the next
        // merge, as their files are gone.
        writeOrder(directory, kept);
    }
    return removed;
}

QString BackupHistory::writeNow(const QString &directory, const QByteArray &record, int versionMajor,
                                int versionMinor, Action action, const QDateTime &when, int keep,
                                bool skipIfSameAsNewest, QString *error, bool *skipped, int *datedLater)
{
    // Outputs are reset before anything can return, so the caller reads defined values on failure
    // too.
    if (skipped)
        *skipped = false;
    if (datedLater)
        *datedLater = 0;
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
        qCWarning(lcFiles).noquote() << "backup not written: its folder" << DiagnosticLog::Name(directory)
                                     << "cannot be created";
        return {};
    }
    if (skipIfSameAsNewest) {
        // The one written last, whatever date its name carries.
        const QList<Entry> entries = listByWriting(directory);
        if (!entries.isEmpty()) {
            QByteArray newest;
            // If the newest backup cannot be read, the comparison fails and a new one is written:
            // doubt leads to an extra file, not a missing one.
            if (SettingsRecord::ReadFile(entries.last().path, &newest) == SettingsRecord::ReadResult::Ok
                && newest == record) {
                if (skipped)
                    *skipped = true;
                // The path of the existing backup is returned, so a non-empty result alone does
                // not mean a new file; `skipped` tells the two apart.
                return entries.last().path;
            }
        }
    }
    const QDir dir(directory);
    QString path;
    // If the plain name and "_2" are taken, "_3" is used. The limit matches the four digits the
    // pattern accepts.
    for (int sequence = 1; sequence < 10000; ++sequence) {
        path = dir.filePath(fileName(when, versionMajor, versionMinor, action, sequence));
        if (!QFile::exists(path))
            break;
    }
    QString why;
    // A failed write returns before the order file and pruning are touched, so it never costs an
    // older backup.
    if (!SettingsRecord::WriteFile(path, record, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        qCWarning(lcFiles).noquote() << "backup" << DiagnosticLog::Name(path) << "not written:" << why;
        return {};
    }
    const QString name = QFileInfo(path).fileName();
    // Every backup there, in the order known so far, then this one: names
    // of files gone (deleted by hand) drop out, so the file stays small.
    QStringList order;
    // The new file is already in the folder but not yet in the order file, so the merge places it
    // among the unlisted ones by date; it is taken out there and appended last.
    for (const Entry &e : listByWriting(directory)) {
        if (e.fileName != name)
            order << e.fileName;
    }
    order << name;
    // Without the order file the backup is still there, and never pruned
    // right after its writing; the dates in the names order it then.
    writeOrder(directory, order);
    // Must follow writeOrder(), because prune() reads the order back from disk. The count below
    // comes after it, so it covers only backups that remain.
    prune(directory, keep, name);
    if (datedLater)
        *datedLater = countDatedAfter(directory, when);
    return path;
}

void BackupHistory::backup(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                           bool skipIfSameAsNewest, const QDateTime &when)
{
    const QString dir = m_dir;
    // Everything is captured by value, so the caller may change or drop its record as soon as this
    // returns. A skipped backup emits no signal at all.
    m_pool.start([this, dir, record, versionMajor, versionMinor, action, skipIfSameAsNewest, when] {
        QString error;
        bool skipped = false;
        int later = 0;
        const QString path = writeNow(dir, record, versionMajor, versionMinor, action, when, kKeep,
                                      skipIfSameAsNewest, &error, &skipped, &later);
        // Announced on the owner's thread; dropped if it is gone by then.
        if (path.isEmpty())
            QMetaObject::invokeMethod(this, [this, error] { emit failed(error); }, Qt::QueuedConnection);
        else if (!skipped)
            QMetaObject::invokeMethod(
                this,
                [this, path, later] {
                    emit written(path);
                    emit datedLater(later);
                },
                Qt::QueuedConnection);
    });
}

void BackupHistory::backupThen(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                               std::function<void(bool, const QString &)> done, const QDateTime &when)
{
    const QString dir = m_dir;
    m_pool.start([this, dir, record, versionMajor, versionMinor, action, when, done = std::move(done)] {
        QString error;
        int later = 0;
        // Never skips an identical record: each call that succeeds yields a file of its own, whose
        // path goes to `done`.
        const QString path =
            writeNow(dir, record, versionMajor, versionMinor, action, when, kKeep, false, &error, nullptr, &later);
        QMetaObject::invokeMethod(
            this,
            [this, path, error, done, later] {
                if (path.isEmpty()) {
                    emit failed(error);
                } else {
                    emit written(path);
                    emit datedLater(later);
                }
                // Runs after the signals, so their directly connected slots have finished before
                // the guarded action starts. An empty `done` is allowed.
                if (done)
                    done(!path.isEmpty(), path.isEmpty() ? error : path);
            },
            Qt::QueuedConnection);
    });
}

bool BackupHistory::waitForIdle(int msecs)
{
    // True means the worker has finished, false that the time ran out. The signals are still
    // queued at that point and arrive only once the owner's thread runs its event loop.
    return m_pool.waitForDone(msecs);
}
