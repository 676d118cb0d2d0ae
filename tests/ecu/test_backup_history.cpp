// The settings backups (names, atomic writes, order, pruning, a folder that
// cannot be written) and the comparison of two settings sets.

#include "tests/common/testfiles.h"
#include "files/backuphistory.h"
#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsdiff.h"
#include "files/settingsrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

using Action = BackupHistory::Action;

// Builds the one settings set the tests start from. They get a different record by changing a
// single field of it, so a difference found later can only come from that field.
EcuSettings shaped()
{
    EcuSettings s;
    s.BaseCorrection = 57;
    s.InjectorEnableMask = 0x0F;
    s.RpmPin = 1;
    s.MapSensor = 1;
    s.FastChange = 0;
    s.InjectorProtection = 7;
    s.RpmDivider = 2;
    s.ChangeOverTemp = 35;
    s.ChangeOverRpm = 3;
    s.MinGasPressure = 190;
    s.TankHigh = 250; // one byte wide, so the byte-level rows below stay simple
    s.TankLow = 120;
    // The twelve points avoid 27, which the flattening check below relies on to see every point
    // change. Point 1 is 26, the value the map move rows use as their starting point.
    s.CorrectionMap = {26, 30, 35, 39, 43, 46, 48, 49, 49, 48, 46, 44};
    return s;
}

// Whole seconds only: a file name carries the time down to the second, so milliseconds here would
// be lost on the way through a name and the comparison with the parsed time would fail.
const QDateTime kWhen(QDate(2026, 12, 15), QTime(10, 42, 7));

} // namespace

// QtTest runs each private slot as a test and takes a slot ending in _data as the table for the
// slot of the same name. A helper must therefore stay outside the slots, as writeShaped() does.
// Every test that touches the disk makes its own temporary folder, so none depends on files left
// by another.
class TestBackupHistory : public QObject {
    Q_OBJECT

private slots:
    void namesRoundTrip_data();
    void namesRoundTrip();
    void foreignNamesAreNotBackups_data();
    void foreignNamesAreNotBackups();
    void backupHoldsTheRecordByteForByte();
    void sameSecondGetsASequenceNumber();
    void listIsNewestFirst();
    void pruningKeepsTheNewest200AndForeignFiles();
    void unchangedLinkUpBackupIsSkipped();
    void futureDatedBackupsNeverPushOutTheNewOne_data();
    void futureDatedBackupsNeverPushOutTheNewOne();
    void firstBackupOfEachEcuOutlivesTheCount();
    void linkUpSkipComparesWithTheLastWritten();
    void orderFileForgetsBackupsDeletedByHand();
    void queuedBackupSaysHowManyCarryLaterDates();
    void oneBackupPerCalibrationRun();
    void queuedBackupsLandInOrderOffTheCallersThread();
    void unwritableFolderReportsAFailure();
    void diffRowsFollowTheRecord_data();
    void diffRowsFollowTheRecord();
    void identicalSettingsHaveNoChangedRows();
    void mapMoveHookSeesTheMapBeforeTheMove_data();
    void mapMoveHookSeesTheMapBeforeTheMove();
};

// Each row pairs the parts of a name with the literal file name. Sequence 1 adds nothing to the
// name; from 2 on the number follows the action, as in "_2.ECU".
void TestBackupHistory::namesRoundTrip_data()
{
    // The action is carried as an int and cast back in the test, so the table needs no column type
    // of its own for the enum.
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QString>("name");
    QTest::newRow("upload") << int(Action::BeforeUpload) << 1 << 9 << 1
                            << "2026-12-15_10-42-07_v1.9_before-upload.ECU";
    QTest::newRow("calibration") << int(Action::BeforeCalibration) << 1 << 9 << 1
                                 << "2026-12-15_10-42-07_v1.9_before-calibration.ECU";
    // A minor version of 10 must stay apart from 1: the two numbers are whole numbers split by a
    // dot, not a decimal fraction.
    QTest::newRow("reset") << int(Action::BeforeMapReset) << 2 << 10 << 1
                           << "2026-12-15_10-42-07_v2.10_before-map-reset.ECU";
    QTest::newRow("link-up, third in a second") << int(Action::LinkUp) << 0 << 0 << 3
                                                << "2026-12-15_10-42-07_v0.0_link-up_3.ECU";
    QTest::newRow("map adaptation") << int(Action::BeforeMapAdaptation) << 1 << 9 << 2
                                    << "2026-12-15_10-42-07_v1.9_before-map-adaptation_2.ECU";
}

// Checks both directions against the same literal, so a change made to the writer and the parser
// alike still fails here. Existing folders hold names in this form.
void TestBackupHistory::namesRoundTrip()
{
    QFETCH(int, action);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, sequence);
    QFETCH(QString, name);
    QCOMPARE(BackupHistory::fileName(kWhen, major, minor, Action(action), sequence), name);
    BackupHistory::Entry e;
    QVERIFY(BackupHistory::parseName(name, &e));
    QCOMPARE(e.when, kWhen);
    QCOMPARE(int(e.action), action);
    QCOMPARE(e.versionMajor, major);
    QCOMPARE(e.versionMinor, minor);
    QCOMPARE(e.sequence, sequence);
}

// Names that come close to a backup's but must be refused, since whatever parses as a backup is
// open to listing and pruning.
void TestBackupHistory::foreignNamesAreNotBackups_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("user file") << "customer.ECU";
    QTest::newRow("unknown action") << "2026-12-15_10-42-07_v1.9_before-lunch.ECU";
    // The extension is matched with its case, even where the file system itself ignores case.
    QTest::newRow("lower-case extension") << "2026-12-15_10-42-07_v1.9_link-up.ecu";
    QTest::newRow("no version") << "2026-12-15_10-42-07_link-up.ECU";
    // Month 13 and day 45 have the right number of digits, so a check of the pattern alone would
    // let this through; the date has to be a real one.
    QTest::newRow("impossible date") << "2026-13-45_10-42-07_v1.9_link-up.ECU";
    // The name of a good backup is followed by more text, so the match must reach the end of the
    // name and not stop at ".ECU".
    QTest::newRow("temporary of an atomic write") << "2026-12-15_10-42-07_v1.9_link-up.ECU.aBcDeF";
}

void TestBackupHistory::foreignNamesAreNotBackups()
{
    QFETCH(QString, name);
    QVERIFY(!BackupHistory::parseName(name, nullptr));
}

void TestBackupHistory::backupHoldsTheRecordByteForByte()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("deep/history")); // made on demand
    const QByteArray record = SettingsRecord::Encode(shaped());
    QString error;
    // The false before the error pointer turns off the skipping of unchanged settings. An empty
    // path is the sign of failure, and the error text then says why.
    const QString path = BackupHistory::writeNow(folder, record, 1, 9, Action::BeforeUpload, kWhen,
                                                 BackupHistory::kKeep, false, &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("2026-12-15_10-42-07_v1.9_before-upload.ECU"));
    QCOMPARE(readAll(path), record);
    // Equal bytes show that the file is what was handed in; this also shows that the record reader
    // accepts it as a settings file.
    QCOMPARE(SettingsRecord::Validate(readAll(path)), SettingsRecord::Validity::Valid);
    // Nothing but the backup is left behind (no temporary file).
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

// Three backups share the time, version and action, so only the sequence number can keep them
// apart. Each holds a different base correction, so the read-back shows that the path returned
// belongs to the record just written.
void TestBackupHistory::sameSecondGetsASequenceNumber()
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        EcuSettings s = shaped();
        s.BaseCorrection = std::uint32_t(i);
        const QString path = BackupHistory::writeNow(dir.path(), SettingsRecord::Encode(s), 1, 9,
                                                     Action::BeforeMapReset, kWhen, 200, false, nullptr);
        QVERIFY(!path.isEmpty());
        names << QFileInfo(path).fileName();
        QCOMPARE(SettingsRecord::Decode(readAll(path)).BaseCorrection, std::uint32_t(i));
    }
    QCOMPARE(names, (QStringList{"2026-12-15_10-42-07_v1.9_before-map-reset.ECU",
                                 "2026-12-15_10-42-07_v1.9_before-map-reset_2.ECU",
                                 "2026-12-15_10-42-07_v1.9_before-map-reset_3.ECU"}));
}

void TestBackupHistory::listIsNewestFirst()
{
    QTemporaryDir dir;
    const QByteArray record = SettingsRecord::Encode(shaped());
    // Sequence 10 sorts after 9 although its name sorts before it.
    for (int i = 0; i < 10; ++i)
        BackupHistory::writeNow(dir.path(), record, 1, 9, Action::LinkUp, kWhen, 200, false, nullptr);
    // Written last but dated an hour earlier. It must end up at the bottom, which shows that the
    // list goes by the date in the name and not by the order of writing.
    BackupHistory::writeNow(dir.path(), record, 1, 9, Action::LinkUp, kWhen.addSecs(-3600), 200, false, nullptr);
    const QList<BackupHistory::Entry> list = BackupHistory::list(dir.path());
    QCOMPARE(list.size(), 11);
    // Within one second the higher sequence comes first, compared as a number. As text "_10" would
    // sort before "_9" and the two would change places.
    QCOMPARE(list.first().sequence, 10);
    QCOMPARE(list.at(1).sequence, 9);
    QCOMPARE(list.last().when, kWhen.addSecs(-3600));
}

// Writes 205 backups one second apart with a limit of 200, beside a file that is no backup and
// must be neither counted nor removed.
void TestBackupHistory::pruningKeepsTheNewest200AndForeignFiles()
{
    QTemporaryDir dir;
    QFile foreign(dir.filePath(QStringLiteral("customer.ECU")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("kept");
    foreign.close();
    for (int i = 0; i < BackupHistory::kKeep + 5; ++i) {
        EcuSettings s = shaped();
        // The loop index is stored in the record, so a file read back later tells which write made
        // it.
        s.MinGasPressure = std::uint32_t(i);
        QVERIFY(!BackupHistory::writeNow(dir.path(), SettingsRecord::Encode(s), 1, 9, Action::BeforeUpload,
                                         kWhen.addSecs(i), BackupHistory::kKeep, false, nullptr)
                     .isEmpty());
    }
    const QList<BackupHistory::Entry> list = BackupHistory::list(dir.path());
    QCOMPARE(list.size(), BackupHistory::kKeep);
    // The first backup of this ECU stays; the five written after it went;
    // the newest is the last one written.
    QCOMPARE(list.last().when, kWhen);
    // The list is newest first, so this is the entry just above the oldest. Writes 0 to 204 were
    // made; 0 stays as the ECU's first and 1 to 5 go, which leaves 6 to 204, or 199 files, plus
    // the first: 200.
    QCOMPARE(list.at(list.size() - 2).when, kWhen.addSecs(6));
    QCOMPARE(SettingsRecord::Decode(readAll(list.first().path)).MinGasPressure,
             std::uint32_t(BackupHistory::kKeep + 4));
    QVERIFY(QFile::exists(foreign.fileName()));
    // The 200 backups and customer.ECU. QDir::Files without QDir::Hidden leaves hidden files out
    // of the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), BackupHistory::kKeep + 1);
}

void TestBackupHistory::unchangedLinkUpBackupIsSkipped()
{
    QTemporaryDir dir;
    const QByteArray record = SettingsRecord::Encode(shaped());
    // Starts as true so that the first write has to clear it; starting as false would hide a write
    // that never sets the flag.
    bool skipped = true;
    QVERIFY(!BackupHistory::writeNow(dir.path(), record, 1, 9, Action::LinkUp, kWhen, 200, true, nullptr, &skipped)
                 .isEmpty());
    QVERIFY(!skipped); // an empty history takes the first one
    // The same bytes five seconds later. The new time alone does not make a backup worth keeping
    // when the skip flag is set.
    BackupHistory::writeNow(dir.path(), record, 1, 9, Action::LinkUp, kWhen.addSecs(5), 200, true, nullptr, &skipped);
    QVERIFY(skipped);
    QCOMPARE(BackupHistory::list(dir.path()).size(), 1);
    EcuSettings changed = shaped();
    // One map point out of twelve, 43 to 50, is enough to count as changed settings.
    changed.CorrectionMap[4] = 50;
    BackupHistory::writeNow(dir.path(), SettingsRecord::Encode(changed), 1, 9, Action::LinkUp, kWhen.addSecs(9), 200,
                            true, nullptr, &skipped);
    QVERIFY(!skipped);
    QCOMPARE(BackupHistory::list(dir.path()).size(), 2);
}

namespace {
// Writes a backup that can be recognised later by n, kept in MinGasPressure. It uses the normal
// limit, so a call may prune older files, and it never skips unchanged settings. datedLater, when
// given, receives how many backups carry a later date than this one.
QString writeShaped(const QString &dir, int n, int major, int minor, Action action, const QDateTime &when,
                    int *datedLater = nullptr)
{
    EcuSettings s = shaped();
    s.MinGasPressure = std::uint32_t(n);
    return BackupHistory::writeNow(dir, SettingsRecord::Encode(s), major, minor, action, when, BackupHistory::kKeep,
                                   false, nullptr, nullptr, datedLater);
}
} // namespace

// The same checks run with and without the order file, so the rules about which backups stay must
// hold whether the order of writing is on record or has to be taken from the dates.
void TestBackupHistory::futureDatedBackupsNeverPushOutTheNewOne_data()
{
    QTest::addColumn<bool>("orderFileLost");
    QTest::newRow("written by this program") << false;
    // Written before the order file existed (or it was deleted): the dates
    // are all there is to go by, and the new one must still stay.
    QTest::newRow("no order file") << true;
}

// Fills the history to its limit with dates in the future, then writes two backups with today's
// date. By date these two are the oldest, so pruning by date alone would delete them at once.
void TestBackupHistory::futureDatedBackupsNeverPushOutTheNewOne()
{
    QFETCH(bool, orderFileLost);
    QTemporaryDir dir;
    // The clock was once set four years ahead: 200 backups dated 2030.
    const QDateTime ahead(QDate(2030, 6, 1), QTime(8, 0, 0));
    QStringList future;
    for (int i = 0; i < BackupHistory::kKeep; ++i)
        future << writeShaped(dir.path(), i, 1, 9, Action::BeforeCalibration, ahead.addSecs(i));
    if (orderFileLost)
        QVERIFY(QFile::remove(dir.filePath(QString::fromLatin1(BackupHistory::kOrderFileName))));
    // Today again.
    int later = -1;
    // The folder already holds exactly the limit, so this write forces one backup out.
    const QString today = writeShaped(dir.path(), 999, 1, 9, Action::BeforeUpload, kWhen, &later);
    QVERIFY(!today.isEmpty());
    QVERIFY2(QFile::exists(today), "the backup just written was pruned");
    QCOMPARE(SettingsRecord::Decode(readAll(today)).MinGasPressure, std::uint32_t(999));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.ECU")}, QDir::Files).size(), BackupHistory::kKeep);
    // 200 future backups were there and one was pruned for the new file, so 199 later dates
    // remain. The number is that of the folder after pruning.
    QCOMPARE(later, BackupHistory::kKeep - 1);
    // The one written first is this ECU's first backup and stays; the next
    // one written went.
    QVERIFY(QFile::exists(future.at(0)));
    // Index 0 is protected as the first backup of version 1.9, so the loss falls on index 1.
    QVERIFY(!QFile::exists(future.at(1)));
    QVERIFY(QFile::exists(future.at(2)));

    // The next one today pushes out the next oldest by writing, not the
    // backup of a moment ago (which the dates would call the oldest).
    const QString next = writeShaped(dir.path(), 1000, 1, 9, Action::BeforeUpload, kWhen.addSecs(60));
    QVERIFY(QFile::exists(next));
    QVERIFY(QFile::exists(today));
    QVERIFY(!QFile::exists(future.at(2)));
    // Of the 200 files, 198 are still from the future. The backup of a minute earlier is older,
    // and the one dated exactly at the given time does not count as after it.
    QCOMPARE(BackupHistory::countDatedAfter(dir.path(), kWhen.addSecs(60)), BackupHistory::kKeep - 2);
}

// In these rows an ECU is told apart by its version, so 1.9 and 2.1 each have a first backup that
// pruning must spare, however many newer ones follow.
void TestBackupHistory::firstBackupOfEachEcuOutlivesTheCount()
{
    QTemporaryDir dir;
    // The car as it came in (v1.9), then another ECU (v2.1) once, then a
    // dozen calibration runs' worth of backups of the first one.
    const QString first = writeShaped(dir.path(), 1, 1, 9, Action::LinkUp, kWhen);
    // The second backup of version 1.9 has no such protection. It is one of those that must go, as
    // the count and the positions checked below leave no room for it.
    writeShaped(dir.path(), 2, 1, 9, Action::BeforeUpload, kWhen.addSecs(1));
    const QString otherEcu = writeShaped(dir.path(), 3, 2, 1, Action::LinkUp, kWhen.addSecs(2));
    for (int i = 0; i < 2 * BackupHistory::kKeep; ++i)
        writeShaped(dir.path(), 100 + i, 1, 9, Action::BeforeCalibration, kWhen.addSecs(10 + i));
    QVERIFY(QFile::exists(first));
    QCOMPARE(SettingsRecord::Decode(readAll(first)).MinGasPressure, std::uint32_t(1));
    QVERIFY(QFile::exists(otherEcu));
    const QList<BackupHistory::Entry> kept = BackupHistory::list(dir.path());
    QCOMPARE(kept.size(), BackupHistory::kKeep);
    // Besides the two first backups, the newest 198.
    QCOMPARE(SettingsRecord::Decode(readAll(kept.first().path)).MinGasPressure,
             std::uint32_t(100 + 2 * BackupHistory::kKeep - 1));
    // The 400 calibration backups carry 100 to 499. Index 0 is 499, so index 197 is 499 - 197 =
    // 302, which is 100 + 400 - 198. The two places after it belong to the protected first
    // backups.
    QCOMPARE(SettingsRecord::Decode(readAll(kept.at(BackupHistory::kKeep - 3).path)).MinGasPressure,
             std::uint32_t(100 + 2 * BackupHistory::kKeep - 198));
}

// Puts the order of writing against the order of dates: a is written first but dated three years
// ahead, b is written second with today's date.
void TestBackupHistory::linkUpSkipComparesWithTheLastWritten()
{
    QTemporaryDir dir;
    const QByteArray a = SettingsRecord::Encode(shaped());
    EcuSettings other = shaped();
    other.TankLow = 77;
    const QByteArray b = SettingsRecord::Encode(other);
    BackupHistory::writeNow(dir.path(), a, 1, 9, Action::LinkUp, kWhen.addYears(3), 200, false, nullptr);
    BackupHistory::writeNow(dir.path(), b, 1, 9, Action::LinkUp, kWhen, 200, false, nullptr);
    // The same settings as the one written last (not the one dated last):
    // nothing new to keep.
    bool skipped = false;
    // Compared with b, the last written, nothing has changed and no file is added. Compared with
    // a, the last by date, the tank level would differ and a third file would appear.
    BackupHistory::writeNow(dir.path(), b, 1, 9, Action::LinkUp, kWhen.addSecs(5), 200, true, nullptr, &skipped);
    QVERIFY(skipped);
    QCOMPARE(BackupHistory::list(dir.path()).size(), 2);
}

// The middle one of three backups is deleted behind the program's back. The next write must drop
// its name from the order file, or the order would go on listing a backup that is gone.
void TestBackupHistory::orderFileForgetsBackupsDeletedByHand()
{
    QTemporaryDir dir;
    const QString a = writeShaped(dir.path(), 1, 1, 9, Action::LinkUp, kWhen);
    const QString b = writeShaped(dir.path(), 2, 1, 9, Action::BeforeUpload, kWhen.addSecs(1));
    QVERIFY(QFile::remove(b));
    const QString c = writeShaped(dir.path(), 3, 1, 9, Action::BeforeUpload, kWhen.addSecs(2));
    const QByteArray order = readAll(dir.filePath(QString::fromLatin1(BackupHistory::kOrderFileName)));
    // The order file holds bare file names, oldest write first, each ended by a newline, the last
    // one too.
    QCOMPARE(order, (QFileInfo(a).fileName() + QLatin1Char('\n') + QFileInfo(c).fileName() + QLatin1Char('\n')).toUtf8());
}

void TestBackupHistory::queuedBackupSaysHowManyCarryLaterDates()
{
    QTemporaryDir dir;
    writeShaped(dir.path(), 1, 1, 9, Action::LinkUp, kWhen.addDays(400));
    writeShaped(dir.path(), 2, 1, 9, Action::LinkUp, kWhen.addDays(401));
    BackupHistory history(dir.path());
    QSignalSpy later(&history, &BackupHistory::datedLater);
    history.backup(SettingsRecord::Encode(shaped()), 1, 9, Action::BeforeUpload, false, kWhen);
    QVERIFY(history.waitForIdle(10000));
    // QTRY_COMPARE keeps processing events while it waits, so a signal queued to this thread still
    // arrives after waitForIdle() has returned.
    QTRY_COMPARE_WITH_TIMEOUT(later.size(), 1, 10000);
    QCOMPARE(later.at(0).at(0).toInt(), 2);
    history.backupThen(SettingsRecord::Encode(shaped()), 1, 9, Action::BeforeUpload, nullptr, kWhen.addDays(500));
    QTRY_COMPARE_WITH_TIMEOUT(later.size(), 2, 10000);
    // Dated 500 days on, later than the two at 400 and 401 days. The signal comes even when the
    // count is 0, so a listener can also learn that nothing is dated later.
    QCOMPARE(later.at(1).at(0).toInt(), 0);
}

// Many map moves within one calibration run must call the hook once, so that the backup holds the
// map from before the run and not a half-calibrated one.
void TestBackupHistory::oneBackupPerCalibrationRun()
{
    Tecu ecu;
    ecu.CorrectionMap = shaped().CorrectionMap;
    // Declared before the listener that is built on it, so it is destroyed after the listener.
    DrivenClock clock; // the listener's waits
    CalibrationListener listener(ecu, clock);
    int backups = 0;
    listener.beforeMapMove = [&] {
        ++backups;
        return true;
    };
    // Carries one map move through to its end. The driven clock stands still until it is advanced,
    // so without the advance the listener would still be busy when the next code comes.
    auto move = [&](std::uint32_t code) {
        QVERIFY(listener.onProgress(code) != CalibrationListener::Decision::None);
        clock.advance(10000); // the move's commands go out
        QVERIFY(!listener.isBusy());
    };
    // The run flag on the ECU is what the listener's one backup is tied to; it has to be set
    // before the first move.
    ecu.SetCalibrationRun(true);
    for (int i = 0; i < 14; ++i)
        move(i % 3 ? 7 : 11);
    // The loop gives 5 moves down (code 11, at i = 0, 3, 6, 9 and 12) and 9 up (code 7), and all
    // 14 share one backup.
    QCOMPARE(backups, 1);
    // The fitter stops and starts again: a new run, a new backup.
    ecu.SetCalibrationRun(false);
    // Only the change from off to on starts a new run. The two moves that follow add one backup,
    // which brings the count to 2.
    ecu.SetCalibrationRun(true);
    move(7);
    move(7);
    QCOMPARE(backups, 2);
    listener.cancel();
}

// Queues five different records with the same time. As the sequence number is given out on
// writing, both the order of the signals and the numbers in the names show whether the queue kept
// its order.
void TestBackupHistory::queuedBackupsLandInOrderOffTheCallersThread()
{
    QTemporaryDir dir;
    BackupHistory history(dir.path());
    QSignalSpy written(&history, &BackupHistory::written);
    QList<QByteArray> records;
    for (int i = 0; i < 5; ++i) {
        EcuSettings s = shaped();
        s.TankLow = std::uint32_t(i);
        records << SettingsRecord::Encode(s);
        history.backup(records.last(), 1, 9, Action::BeforeCalibration, false, kWhen);
    }
    QVERIFY(history.waitForIdle(10000));
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 5, 10000);
    for (int i = 0; i < 5; ++i) {
        const QString path = written.at(i).at(0).toString();
        // Each signal carries the path as its first argument; the file behind signal i must hold
        // record i.
        QCOMPARE(readAll(path), records.at(i));
    }
    // The fifth write in the same second gets number 5, so none of the earlier four was
    // overwritten.
    QVERIFY(written.at(4).at(0).toString().endsWith(QLatin1String("_5.ECU")));
}

// A plain file in the folder's place stops the folder from being made for any user, whereas
// permission bits would not hold back an administrator account.
void TestBackupHistory::unwritableFolderReportsAFailure()
{
    QTemporaryDir dir;
    // A file where the folder should be: no backup can be written.
    const QString blocked = dir.filePath(QStringLiteral("history"));
    QFile f(blocked);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    BackupHistory history(blocked);
    QSignalSpy failed(&history, &BackupHistory::failed);
    QSignalSpy written(&history, &BackupHistory::written);
    history.backup(SettingsRecord::Encode(shaped()), 1, 9, Action::BeforeUpload);
    QVERIFY(history.waitForIdle(10000));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
    QCOMPARE(written.size(), 0);
    // Where and why, not just that it failed.
    const QString why = failed.at(0).at(0).toString();
    // The text names the folder and goes on with the reason after the colon. The next check
    // refuses an empty reason and the filler "unknown reason".
    QVERIFY2(why.startsWith(QStringLiteral("cannot create the folder %1: ").arg(blocked)), qPrintable(why));
    QVERIFY2(!why.endsWith(QLatin1String(": ")) && !why.contains(QLatin1String("unknown reason")), qPrintable(why));
}

// Each row names a field, the place of its byte in the record and a new value. The value must
// differ from the one in shaped(), or the row would yield no change at all.
void TestBackupHistory::diffRowsFollowTheRecord_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset"); // the byte changed in the record
    QTest::addColumn<int>("value");
    using namespace SettingsRecord;
    QTest::newRow("base") << "BaseCorrection" << kBaseCorrectionOffset << 99;
    QTest::newRow("enables") << "InjectorEnableMask" << kInjectorEnableMaskOffset << 3;
    QTest::newRow("rpm pin") << "RpmPin" << kRpmPinOffset << 0;
    QTest::newRow("map sensor") << "MapSensor" << kMapSensorOffset << 0;
    QTest::newRow("fast change") << "FastChange" << kFastChangeOffset << 1;
    QTest::newRow("protection") << "InjectorProtection" << kInjectorProtectionOffset << 9;
    QTest::newRow("divider") << "RpmDivider" << kRpmDividerOffset << 4;
    QTest::newRow("temperature") << "ChangeOverTemp" << kChangeOverTempOffset << 40;
    QTest::newRow("change-over rpm") << "ChangeOverRpm" << kChangeOverRpmOffset << 5;
    // This field is wider than one byte, and the offset points at its low byte. The old value 190
    // fits in that byte, so writing 77 there makes the whole field 77.
    QTest::newRow("gas pressure") << "MinGasPressure" << kMinGasPressureOffset << 77;
    QTest::newRow("tank high") << "TankHigh" << kTankHighOffset << 80;
    QTest::newRow("tank low") << "TankLow" << kTankLowOffset << 11;
    QTest::newRow("map point 1") << "CorrectionMap1" << kCorrectionMapOffset << 32;
    // Points take one byte each and their names count from 1, so point 12 lies 11 bytes after the
    // start of the map.
    QTest::newRow("map point 12") << "CorrectionMap12" << kCorrectionMapOffset + 11 << 63;
}

// Changes one byte of an encoded record and decodes it again, so the test ties the field's place
// in the record to the name the comparison shows for it.
void TestBackupHistory::diffRowsFollowTheRecord()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(int, value);
    const EcuSettings a = shaped();
    QByteArray record = SettingsRecord::Encode(a);
    const int before = static_cast<std::uint8_t>(record.at(offset));
    record[offset] = static_cast<char>(value);
    const EcuSettings b = SettingsRecord::Decode(record);

    const QList<SettingsDiff::Row> all = SettingsDiff::rows(a, b);
    // Twelve single settings and twelve map points: rows() lists them all, changed or not, while
    // changedRows() keeps only those that differ.
    QCOMPARE(all.size(), 12 + 12);
    const QList<SettingsDiff::Row> changed = SettingsDiff::changedRows(a, b);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().name, name);
    QCOMPARE(changed.first().a, std::uint32_t(before));
    QCOMPARE(changed.first().b, std::uint32_t(value));
}

void TestBackupHistory::identicalSettingsHaveNoChangedRows()
{
    const QList<SettingsDiff::Row> rows = SettingsDiff::rows(shaped(), shaped());
    QCOMPARE(rows.size(), 24);
    for (const SettingsDiff::Row &r : rows)
        QVERIFY2(!r.changed(), qPrintable(r.name));
    QVERIFY(SettingsDiff::changedRows(shaped(), shaped()).isEmpty());
    // A whole map flattened (what a calibration map move does) changes
    // every point that was not already at the new value.
    EcuSettings flat = shaped();
    // None of the points in shaped() is 27, so all twelve count as changed; a point already at 27
    // would be missing from the list.
    flat.CorrectionMap.fill(27);
    const QList<SettingsDiff::Row> moved = SettingsDiff::changedRows(shaped(), flat);
    QCOMPARE(moved.size(), 12);
    QCOMPARE(moved.first().name, QStringLiteral("CorrectionMap1"));
    QCOMPARE(moved.first().b, 27u);
}

// Codes 7 and 11 move the map up and down; the other two rows are cases in which the hook must
// stay silent.
void TestBackupHistory::mapMoveHookSeesTheMapBeforeTheMove_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("point1");
    QTest::addColumn<bool>("moves");
    QTest::newRow("raise") << 7 << 26 << true;
    QTest::newRow("lower") << 11 << 26 << true;
    // At 63 a raise has no room left, so the code that normally moves the map does nothing and
    // asks for no backup.
    QTest::newRow("give up at the top: no move, no backup") << 7 << 63 << false;
    QTest::newRow("other code") << 5 << 26 << false;
}

void TestBackupHistory::mapMoveHookSeesTheMapBeforeTheMove()
{
    QFETCH(int, code);
    QFETCH(int, point1);
    QFETCH(bool, moves);
    Tecu ecu;
    std::array<std::uint8_t, 12> map = shaped().CorrectionMap;
    map[0] = std::uint8_t(point1);
    ecu.CorrectionMap = map;
    DrivenClock clock; // the listener's waits
    CalibrationListener listener(ecu, clock);
    int calls = 0;
    std::array<std::uint8_t, 12> seen{};
    listener.beforeMapMove = [&] {
        ++calls;
        // Copies the map while the hook runs. The hook has to be called before the map is touched,
        // since a backup taken later would hold the flattened values.
        seen = ecu.CorrectionMap;
        return true;
    };
    listener.onProgress(std::uint32_t(code));
    QCOMPARE(calls, moves ? 1 : 0);
    if (moves) {
        QCOMPARE(seen, map); // the shaped map, not the flat one
        // The clock has not been advanced, yet the map has already changed: it is replaced within
        // onProgress() itself, so the hook is the last chance to save the old one.
        QVERIFY(ecu.CorrectionMap != map);
    }
    listener.cancel();
}

// Starts a QCoreApplication without a display, which is enough here: the queued backups need an
// event loop for their signals but no windows.
QTEST_GUILESS_MAIN(TestBackupHistory)
#include "test_backup_history.moc"
