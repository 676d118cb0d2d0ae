#pragma once

// BackupHistory: the safety net under every action that overwrites what an
// ECU holds. Before such an action (and once per connection) the ECU's
// settings go into a history folder as an ordinary settings file, named by
// date, time, ECU version and action:
//
//   2026-12-15_10-42-07_v1.9_before-upload.ECU
//
// A second backup of the same action within one second gets "_2", "_3"...
// before the extension. Files are written atomically (QSaveFile) on a
// worker thread of their own, one at a time and in order, so a slow disk
// never stalls the window or the link; the record is taken on the caller's
// thread, so it holds the ECU's settings of that moment.
//
// Only the kKeep backups written last are kept, counted in the order they
// were written (kept in kOrderFileName beside them), not by the dates in
// their names: a clock once set ahead leaves names dated in the future,
// which must not push out what is written today. Never pruned: the file
// just written, and the first backup taken of each ECU version (the car as
// it came in; the ECU reports nothing else that tells two ECUs apart).
// Files of other names in the folder are never touched. QtCore only: the
// window and pellamor-cli share it.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>

class BackupHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int kKeep = 200;
    // The order of writing: one backup file name a line, oldest first.
    static constexpr const char *kOrderFileName = ".write-order";

    enum class Action {
        BeforeUpload,
        BeforeCalibration,
        BeforeMapReset,
        LinkUp,
        BeforeMapAdaptation,
        BeforeRecall,
        BeforeCurve
    };

    // The action's part of a file name ("before-upload"...).
    static QString actionTag(Action action);
    static bool actionFromTag(const QString &tag, Action *action);

    struct Entry {
        QString path;
        QString fileName;
        QDateTime when; // local time, from the name
        int versionMajor = 0;
        int versionMinor = 0;
        Action action = Action::LinkUp;
        int sequence = 1; // 1, then 2, 3... within one second
    };

    // The window program's data folder + "/history", whichever program asks
    // (pellamor-cli lists the same backups the window wrote).
    static QString defaultDirectory();

    // An empty directory means defaultDirectory().
    explicit BackupHistory(const QString &directory = QString(), QObject *parent = nullptr);
    ~BackupHistory() override; // waits for writes still queued

    QString directory() const { return m_dir; }

    // Queues the backup of `record` (160 bytes, taken now). With
    // `skipIfSameAsNewest`, nothing is written when the newest backup holds
    // the same bytes (a link that comes and goes must not push the useful
    // backups out of the history).
    void backup(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                bool skipIfSameAsNewest = false, const QDateTime &when = QDateTime::currentDateTime());

    // As backup(), and then `done` is called on this object's thread with
    // whether the backup is on disk and its path or, on failure, the path
    // and the reason. Not called when this object is gone by then. For an
    // action that must not go ahead without its backup.
    void backupThen(const QByteArray &record, int versionMajor, int versionMinor, Action action,
                    std::function<void(bool ok, const QString &pathOrError)> done,
                    const QDateTime &when = QDateTime::currentDateTime());

    // Waits until every queued backup is on disk (tests, shutdown).
    bool waitForIdle(int msecs = -1);

    // Backups in `directory`, newest first (by the date in the name).
    static QList<Entry> list(const QString &directory);
    // The same backups in the order they were written, oldest first:
    // backups the order file does not know (written before it existed, or
    // copied in) first, by date, then those it lists, in its order.
    static QList<Entry> listByWriting(const QString &directory);
    // How many backups carry a date later than `now` (the clock was set
    // ahead when they were written, or is behind now).
    static int countDatedAfter(const QString &directory, const QDateTime &now);
    // False, with the reason in `why`, when `directory` is there but cannot
    // be listed (no permission, not a folder...): an empty list() then
    // means "unknown", not "no backups". A folder that does not exist yet
    // is fine: nothing has been backed up.
    static bool canList(const QString &directory, QString *why = nullptr);
    // The parts of a backup's file name; false for any other name.
    static bool parseName(const QString &fileName, Entry *entry);
    static QString fileName(const QDateTime &when, int versionMajor, int versionMinor, Action action,
                            int sequence = 1);

    // What the worker does, callable directly: writes the record under a
    // free name, then prunes. Returns the path, or empty on failure.
    // `skipped` is set when skipIfSameAsNewest found the same bytes (the
    // newest by writing); `datedLater` gets the number of backups dated
    // after `when`.
    static QString writeNow(const QString &directory, const QByteArray &record, int versionMajor,
                            int versionMinor, Action action, const QDateTime &when, int keep,
                            bool skipIfSameAsNewest, QString *error, bool *skipped = nullptr,
                            int *datedLater = nullptr);
    // Removes the backups written first beyond `keep`, never `justWritten`
    // (a file name) nor the first backup of each ECU version; returns how
    // many went.
    static int prune(const QString &directory, int keep, const QString &justWritten = QString());

signals:
    void written(const QString &path);
    void failed(const QString &error);
    // After each backup written (right after written()): how many backups
    // carry dates later than its own, usually 0.
    void datedLater(int count);

private:
    QString m_dir;
    QThreadPool m_pool;
};
