// pellamor-cli diff and history, and the backup the CLI's upload leaves,
// seen from outside: the process's output and exit code, the files on disk,
// and the simulated ECU on a pseudo-terminal.

#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/simlog.h"
#include "tests/common/testfiles.h"
#include "files/backuphistory.h"
#include "files/settingsrecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// These numbers come back as the old values in the expected diff lines: 35 is point 3, 44 is point
// 12 and 60 is the base. Changing one here means changing the texts in diffAgainstTheLiveEcu.
const QStringList kShapedMap{"--map", "26,30,35,39,43,46,48,49,49,48,46,44", "--base", "60"};

// The record with byte `offset` set to `value` and the checksum mended.
QByteArray withByte(QByteArray record, int offset, int value)
{
    // The record came in by value, so the caller's copy keeps its old byte. The offset must lie
    // inside the record; diffOfTwoFiles tests for its -1 before calling.
    record[offset] = static_cast<char>(value);
    // Summed after the change, then stored low byte first: a sum of 0x12345678 becomes 78 56 34
    // 12. A change aimed at the checksum bytes themselves would be overwritten by this loop.
    const std::uint32_t sum = SettingsRecord::Checksum(record);
    for (int i = 0; i < 4; ++i)
        record[SettingsRecord::kChecksumOffset + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    return record;
}

} // namespace

// Drives the CLI as a separate process and judges it by exit code, output and files. The tests
// share one simulator object and one temporary folder; init makes the folder anew for each test
// and data row, so backups counted in one test cannot come from another.
class TestHistoryEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void diffOfTwoFiles_data();
    void diffOfTwoFiles();
    void diffAgainstTheLiveEcu();
    void uploadBacksUpFirstAndTheBackupUndoesIt();
    void historyOfAnEmptyFolder();
    void historyOfAFolderThatCannotBeRead_data();
    void historyOfAFolderThatCannotBeRead();

private:
    CliResult cli(const QStringList &args);
    EcuSimProcess m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryEndToEnd::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
    // Must come before any call of cli() or filePath(), which use the folder without a null check.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestHistoryEndToEnd::cleanup()
{
    // QtTest runs this after a failed check too, so a simulator left running by an early return
    // still ends, and it ends before the folder is deleted.
    m_sim.stop();
    m_dir.reset();
}

CliResult TestHistoryEndToEnd::cli(const QStringList &args)
{
    // Backups go to this test's own folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on as it is; only the data folder moves, which keeps
    // the user's real backup history out of the counts.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    return runCli(args, 60000, env);
}

void TestHistoryEndToEnd::diffOfTwoFiles_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("breakChecksum");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    using namespace SettingsRecord;
    // Offset -1 means that the second file stays a plain copy, and the value is then ignored. Exit
    // codes: 0 for equal, 1 for different, 5 for a file that is refused.
    QTest::newRow("identical") << -1 << 0 << false << 0 << "";
    QTest::newRow("base correction") << kBaseCorrectionOffset << 70 << false << 1 << "BaseCorrection 60 70\n";
    // Offsets count from 0 but the printed points from 1, so offset + 2 is CorrectionMap3, whose
    // old value 35 is the third number set in diffOfTwoFiles.
    QTest::newRow("map point 3") << kCorrectionMapOffset + 2 << 10 << false << 1 << "CorrectionMap3 35 10\n";
    // The old value 10 is not set by the test: it is the default of EcuSettings.
    QTest::newRow("tank low") << kTankLowOffset << 12 << false << 1 << "TankLow 10 12\n";
    QTest::newRow("bad checksum") << kBaseCorrectionOffset << 70 << true << 5 << "";
    QTest::newRow("not a settings file") << 0 << int('r') << true << 5 << "";
}

void TestHistoryEndToEnd::diffOfTwoFiles()
{
    QFETCH(int, offset);
    QFETCH(int, value);
    QFETCH(bool, breakChecksum);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    EcuSettings s;
    s.BaseCorrection = 60;
    s.CorrectionMap = {26, 30, 35, 39, 43, 46, 48, 49, 49, 48, 46, 44};
    const QByteArray a = SettingsRecord::Encode(s);
    QByteArray b = a;
    if (offset >= 0) {
        // withByte mends the checksum, so the rows that expect exit 1 differ in the setting alone.
        // The bad rows then flip the lowest bit of the first checksum byte, say 0x40 to 0x41,
        // which cannot leave it right by chance.
        b = withByte(a, offset, value);
        if (breakChecksum)
            b[SettingsRecord::kChecksumOffset] = static_cast<char>(b.at(SettingsRecord::kChecksumOffset) ^ 1);
    }
    const QString pa = m_dir->filePath(QStringLiteral("a.ECU"));
    const QString pb = m_dir->filePath(QStringLiteral("b.ECU"));
    QVERIFY(writeAll(pa, a) && writeAll(pb, b));
    const CliResult r = cli({QStringLiteral("diff"), pa, pb});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    if (exitCode == 5)
        QVERIFY(r.err.contains(QLatin1String("File corrupted")));
}

void TestHistoryEndToEnd::diffAgainstTheLiveEcu()
{
    // The command log has to be switched on at the start, because the check further down reads
    // from it every command the ECU heard.
    const QString port = m_sim.startSim(QStringList{"--log-commands"} + kShapedMap);
    QVERIFY(!port.isEmpty());
    const QString saved = m_dir->filePath(QStringLiteral("ecu.ECU"));
    QCOMPARE(cli({QStringLiteral("save"), QStringLiteral("--port"), port, saved}).exitCode, 0);

    CliResult same = cli({QStringLiteral("diff"), QStringLiteral("--port"), port, saved});
    QVERIFY2(same.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(same.exitCode).arg(same.err)));
    QCOMPARE(same.out, QString());

    const QString other = m_dir->filePath(QStringLiteral("other.ECU"));
    // Offset + 11 is point 12, from 44 to 32. The base is changed second yet expected first in the
    // output, so the order of the lines is not the order of the edits. The ECU's value is printed
    // before the file's.
    QByteArray changed = withByte(readAll(saved), SettingsRecord::kCorrectionMapOffset + 11, 32);
    changed = withByte(changed, SettingsRecord::kBaseCorrectionOffset, 45);
    QVERIFY(writeAll(other, changed));
    const CliResult diff = cli({QStringLiteral("diff"), QStringLiteral("--port"), port, other});
    QCOMPARE(diff.exitCode, 1);
    QCOMPARE(diff.out, QStringLiteral("BaseCorrection 60 45\nCorrectionMap12 44 32\n"));

    // A diff only looks: the ECU heard the link set-up (request 12, version
    // 24, live data 5) and the release (6), never a setting, a map or a store.
    const QList<int> codes = simCommandCodes(drainSimLog(m_sim));
    // Without this check an empty log would pass, since the loop below would have nothing to test.
    QVERIFY2(codes.contains(12), "the command log is empty or unreadable");
    for (int code : codes)
        QVERIFY2(code == 12 || code == 24 || code == 5 || code == 6, qPrintable(QStringLiteral("command %1 sent").arg(code)));

    // A broken file is refused before the port is opened.
    QByteArray broken = changed;
    broken[0] = 'r';
    QVERIFY(writeAll(other, broken));
    QCOMPARE(cli({QStringLiteral("diff"), QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-port"), other})
                 .exitCode,
             5);
    // The counterpart to the call above: with a sound file the same missing port gives 3, so the 5
    // above can only come from the file having been checked first.
    QCOMPARE(cli({QStringLiteral("diff"), QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-port"), saved})
                 .exitCode,
             3);
}

void TestHistoryEndToEnd::uploadBacksUpFirstAndTheBackupUndoesIt()
{
    const QString port = m_sim.startSim(kShapedMap);
    QVERIFY(!port.isEmpty());
    const QString first = m_dir->filePath(QStringLiteral("first.ECU"));
    QCOMPARE(cli({QStringLiteral("save"), QStringLiteral("--port"), port, first}).exitCode, 0);

    // Upload another set: the ECU's set is backed up first.
    const QString another = m_dir->filePath(QStringLiteral("another.ECU"));
    // Starting from the ECU's own record leaves the other settings as they were; only the map, the
    // base and the change-over temperature differ.
    EcuSettings s = SettingsRecord::Decode(readAll(first));
    s.CorrectionMap.fill(32);
    s.BaseCorrection = 20;
    s.ChangeOverTemp = 44;
    QVERIFY(writeAll(another, SettingsRecord::Encode(s)));
    QCOMPARE(cli({QStringLiteral("upload"), QStringLiteral("--port"), port, another}).exitCode, 0);

    const CliResult history = cli({QStringLiteral("history")});
    QCOMPARE(history.exitCode, 0);
    const QStringList lines = history.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one line, although a save ran before the upload: saving adds no backup.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QLatin1String(" v1.9 before-upload ")), qPrintable(lines.first()));
    // Fields count from 0 and the section runs to the end of the line, so a path with spaces in it
    // stays whole.
    const QString backup = lines.first().section(QLatin1Char(' '), 4);
    QVERIFY2(backup.startsWith(m_dir->filePath(QStringLiteral("data/Pellamor/PellamorSetup/history/"))),
             qPrintable(backup));
    // Compared with the set saved before the upload, so a backup taken too late, holding the
    // uploaded set, would fail here.
    QCOMPARE(readAll(backup), readAll(first));

    // The ECU really holds the other set now...
    CliResult now = cli({QStringLiteral("diff"), QStringLiteral("--port"), port, another});
    QCOMPARE(now.exitCode, 0);
    // ...and uploading the backup brings the first one back, byte for byte.
    QCOMPARE(cli({QStringLiteral("upload"), QStringLiteral("--port"), port, backup}).exitCode, 0);
    const QString again = m_dir->filePath(QStringLiteral("again.ECU"));
    QCOMPARE(cli({QStringLiteral("save"), QStringLiteral("--port"), port, again}).exitCode, 0);
    QCOMPARE(readAll(again), readAll(first));
    // The undo was backed up too, so it can be undone in turn.
    QCOMPARE(cli({QStringLiteral("history")}).out.count(QLatin1String(" before-upload ")), 2);
}

void TestHistoryEndToEnd::historyOfAnEmptyFolder()
{
    // Nothing has created the history folder yet. That is no error: exit 0, with the remark on
    // stderr and stdout left empty.
    const CliResult r = cli({QStringLiteral("history")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString());
    QVERIFY(r.err.contains(QLatin1String("no backups")));
    // Wrong argument counts, one too many here and one too few below, give exit 2.
    QCOMPARE(cli({QStringLiteral("history"), QStringLiteral("extra")}).exitCode, 2);
    QCOMPARE(cli({QStringLiteral("diff"), QStringLiteral("only-one.ECU")}).exitCode, 2);
}

void TestHistoryEndToEnd::historyOfAFolderThatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file") << "file" << "Not a directory";
    // Opening a FIFO for reading normally blocks until a writer comes, and this test never
    // provides one, so a plain open would hang.
    QTest::newRow("a FIFO: refused, never waited on") << "fifo" << "Not a directory";
    QTest::newRow("a loop of links") << "loop" << "Too many levels of symbolic links";
    QTest::newRow("no permission") << "no permission" << "Permission denied";
}

void TestHistoryEndToEnd::historyOfAFolderThatCannotBeRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Where the window program keeps its history under XDG_DATA_HOME.
    const QString parent = m_dir->filePath(QStringLiteral("data/Pellamor/PellamorSetup"));
    QVERIFY(QDir().mkpath(parent));
    const QString dir = parent + QStringLiteral("/history");
    if (kind == QLatin1String("file")) {
        QVERIFY(writeAll(dir, "in the way"));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(dir).constData(), 0600), 0);
    } else if (kind == QLatin1String("loop")) {
        // The second argument is the link's name: history points to history2, and the next line
        // points history2 back to history. The first link dangles until then.
        QVERIFY(QFile::link(dir + QStringLiteral("2"), dir));
        QVERIFY(QFile::link(dir, dir + QStringLiteral("2")));
    } else {
        // Root can list the folder whatever its mode, so the expected refusal would not come.
        if (::geteuid() == 0)
            QSKIP("permission bits do not stop root");
        QVERIFY(QDir().mkpath(dir));
        // A backup in it that nobody may list.
        QVERIFY(writeAll(QDir(dir).filePath(QStringLiteral("2026-12-15_10-42-07_v1.9_link-up.ECU")),
                         SettingsRecord::Encode(EcuSettings{})));
        // Done last, because no file can be put into the folder once its permissions are gone.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions()));
    }
    // Same data folder as cli(), but with a limit of 20000 instead of 60000, so a run stuck on the
    // FIFO fails sooner.
    const CliResult r = runCli({QStringLiteral("history")}, 20000, [&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
        return env;
    }());
    // Restored before the checks, since a failing one returns at once and the temporary folder
    // could then not be emptied and removed. The result is ignored: with the loop of links there
    // is nothing to change.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The code of a file that cannot be read; never "no backups", exit 0.
    QCOMPARE(r.exitCode, 5);
    QCOMPARE(r.out, QString());
    QVERIFY2(!r.err.contains(QLatin1String("no backups")), qPrintable(r.err));
    // The whole of stderr is compared, so the message must name the folder and the system's
    // reason, with nothing else printed.
    QCOMPARE(r.err.trimmed(), QStringLiteral("pellamor-cli: cannot read the backup folder %1: %2").arg(dir, reason));
}

QTEST_GUILESS_MAIN(TestHistoryEndToEnd)
#include "test_history_e2e.moc"
