// pellamor-cli's settings commands against ecusim over pseudo-terminals:
// the files they write, the settings they leave in the ECU, their exit codes.

#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/mounts.h"
#include "tests/common/oddpaths.h"
#include "tests/common/ptysim.h"
#include "tests/common/simlog.h"
#include "tests/common/testfiles.h"
#include "files/settingsrecord.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {

// The command codes ecusim --log-commands saw, as a set.
QSet<int> commandCodes(const QString &simLog)
{
    // The added line break ends the last line of the captured text, which a read may have caught
    // before its own line break came through.
    const QList<int> codes = simCommandCodes(simLog.toLocal8Bit() + '\n');
    // Order and repeats are dropped here. Tests that care about them, such as
    // interruptedUploadSaysWhatTheEcuHolds, call simCommandCodes themselves.
    return QSet<int>(codes.begin(), codes.end());
}

// What a run that only connects and lets go sends: request (12), version
// request (24), start live data (5), release (6).
const QSet<int> kLinkOnly{0x0C, 0x18, 0x05, 0x06};

// `base` with the little-endian field at `offset` set, checksum mended by
// summing here.
QByteArray withField(QByteArray r, int offset, int size, std::uint32_t value)
{
    // Low byte first: 999 (0x3E7) at offset 104, size 4, is written as E7 03 00 00. Size 1, as for
    // a map point, touches just that byte.
    for (int i = 0; i < size; ++i)
        r[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    std::uint32_t sum = 0;
    // The record is 160 bytes, with its checksum in bytes 100 to 103, which are left out of their
    // own sum. The field is already in place by now, so the sum covers the new value.
    for (int i = 0; i < 160; ++i) {
        // The cast to an unsigned byte matters where char is signed: a byte of 200 would otherwise
        // be added as -56 and the checksum would come out wrong.
        if (i < 100 || i >= 104)
            sum += static_cast<std::uint8_t>(r.at(i));
    }
    // The sum goes in low byte first, like the fields. The 156 summed bytes give at most 39780, so
    // it cannot overflow and the upper two bytes are always 0.
    for (int i = 0; i < 4; ++i)
        r[100 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    // The record came in by value, so the caller's own copy stays as it was;
    // outOfRangeFileIsRefusedAndNothingSent still writes that one out as its good file.
    return r;
}

} // namespace

// Qt Test uses one object of this class for the whole run, so the simulators and the folder below
// are shared by all tests and rows. Each slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class TestTransferEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveThenUploadCopiesTheSettings();
    void storeAndRecall();
    void invalidFileIsRefusedBeforeThePortIsOpened_data();
    void invalidFileIsRefusedBeforeThePortIsOpened();
    void saveIntoAReadOnlyFolderKeepsTheOldFile();
    void saveOnAFullDiskKeepsTheOldFile();
    void pulledCableEndsTheUploadAtOnce();
    void silentEcuEndsTheUploadWithAnError();
    void noLinkWithinTheTimeout();
    void uploadPacingOnTheWire();
    void outOfRangeFileIsRefusedAndNothingSent_data();
    void outOfRangeFileIsRefusedAndNothingSent();
    void nonRegularFilesAreRefusedAtOnce_data();
    void nonRegularFilesAreRefusedAtOnce();
    void noBackupNoUpload_data();
    void noBackupNoUpload();
    void noBackupNoCalibration();
    void emptyNamesAreUsageErrors_data();
    void emptyNamesAreUsageErrors();
    void uploadEndsVerifiedOrSaysWhatDiffers_data();
    void uploadEndsVerifiedOrSaysWhatDiffers();
    void interruptedUploadSaysWhatTheEcuHolds();
    void transferCommandsReleaseTwiceOnTheWire_data();
    void transferCommandsReleaseTwiceOnTheWire();

private:
    // Kept as members, not locals, so that cleanup() can stop them when a failed check has left a
    // test half way.
    EcuSimProcess m_sim1, m_sim2;
    // One folder for the whole run, not emptied between tests: a file written by one row is still
    // there for the next, so a test that needs a name to be absent must pick one nobody else
    // writes.
    QTemporaryDir m_dir;
};

void TestTransferEndToEnd::init()
{
#ifndef Q_OS_UNIX
    // A skip in init() keeps the test body from running, so the tests need no check of their own
    // except around calls that exist on Unix alone.
    QSKIP("needs pseudo-terminals");
#endif
}

void TestTransferEndToEnd::cleanup()
{
    // Runs after each test and each data row, also after a failed check has returned early, so no
    // simulator or unread log carries over into the next one.
    m_sim1.stop();
    m_sim2.stop();
}

void TestTransferEndToEnd::saveThenUploadCopiesTheSettings()
{
    // The two simulators must start with different settings: the first is the source of the file,
    // the second the ECU that is to take it over.
    const QString first = m_sim1.startSim({"--other-fitting"});
    const QString second = m_sim2.startSim();
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    const QString a = m_dir.filePath("first.ECU");
    const QString before = m_dir.filePath("second-before"); // saved as .DEF
    CliResult r = runCli({"save", "--port", first, a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = runCli({"save", "--port", second, before});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFile::exists(before + ".DEF"));
    QCOMPARE(SettingsRecord::Validate(readAll(a)), SettingsRecord::Validity::Valid);
    // Guards the comparison after the upload: with equal settings to begin with, that one would
    // pass even if the upload had changed nothing.
    QVERIFY(readAll(a) != readAll(before + ".DEF")); // two different fittings

    r = runCli({"upload", "--port", second, a});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // One progress line for each of the 32 steps. The count catches a step reported twice or left
    // out, which the check for the last line alone would miss.
    QCOMPARE(r.out.count(QStringLiteral("progress ")), 32);
    QVERIFY(r.out.contains(QStringLiteral("progress 32/32")));
    QVERIFY(r.out.contains(QStringLiteral("upload done in ")));
    qInfo().noquote() << r.out.split('\n').filter("upload done").value(0);

    const QString after = m_dir.filePath("second-after.ECU");
    r = runCli({"save", "--port", second, after});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Whole files are compared byte for byte, so one check covers each field and the checksum, and
    // the same settings must always save to the same bytes.
    QCOMPARE(readAll(after), readAll(a));

    r = runCli({"show", after});
    QCOMPARE(r.exitCode, 0);
    // The line break is part of the text looked for, so that 710 or 71.5 would not pass for 71.
    QVERIFY(r.out.contains(QStringLiteral("BaseCorrection 71\n")));
    QVERIFY(r.out.contains(QStringLiteral("CorrectionMap 40 38 36 34 33 32 31 30 29 28 27 26\n")));
    r = runCli({"show", "--json", after});
    QCOMPARE(r.exitCode, 0);
    // Output that is not valid JSON gives an empty object here, whose missing TankHigh reads as 0,
    // so the checks below fail on it without a separate test of the parser.
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("TankHigh").toInt(), 777);
    QCOMPARE(o.value("CorrectionMap").toArray().size(), 12);
}

void TestTransferEndToEnd::storeAndRecall()
{
    const QString source = m_sim1.startSim({"--other-fitting"});
    const QString ecu = m_sim2.startSim();
    QVERIFY(!source.isEmpty() && !ecu.isEmpty());
    const QString other = m_dir.filePath("other.ECU");
    const QString original = m_dir.filePath("original.ECU");
    QCOMPARE(runCli({"save", "--port", source, other}).exitCode, 0);
    // Taken before anything is uploaded: this is the reference for what the recall has to bring
    // back.
    QCOMPARE(runCli({"save", "--port", ecu, original}).exitCode, 0);

    // Recall after an upload brings back what was stored before it.
    QCOMPARE(runCli({"upload", "--port", ecu, other}).exitCode, 0);
    // The upload changes the settings in use but not the stored ones. If it stored them as well,
    // this recall would bring back the uploaded file and the comparison with the original would
    // fail.
    CliResult r = runCli({"recall", "--port", ecu});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString recalled = m_dir.filePath("recalled.ECU");
    QCOMPARE(runCli({"save", "--port", ecu, recalled}).exitCode, 0);
    QCOMPARE(readAll(recalled), readAll(original));

    // Stored after an upload, the new settings survive a recall.
    QCOMPARE(runCli({"upload", "--port", ecu, other}).exitCode, 0);
    // The store is the one difference from the first round. The recall after it must now give the
    // uploaded file instead of the original.
    r = runCli({"store", "--port", ecu});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(runCli({"recall", "--port", ecu}).exitCode, 0);
    // Saves over the file of the first round, so the comparison below also depends on save
    // replacing an existing file.
    QCOMPARE(runCli({"save", "--port", ecu, recalled}).exitCode, 0);
    QCOMPARE(readAll(recalled), readAll(other));
}

void TestTransferEndToEnd::invalidFileIsRefusedBeforeThePortIsOpened_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // Kind 0 writes no file at all. The name bad0.ECU is used by no other row, so it is really
    // absent.
    QTest::newRow("missing") << 0 << "Error..Unable to read the File";
    // Byte 0 counts in the checksum too, so this record is wrong in both ways; the expected
    // message shows that the signature is the one reported.
    QTest::newRow("wrong signature") << 1 << "File corrupted OR A Wrong file Loaded!";
    // Byte 150 lies in the summed part of the record, so raising it by one leaves the stored
    // checksum one off while the signature stays right.
    QTest::newRow("bad checksum") << 2 << "File corrupted OR Settings of File unable to Load!";
    // 120 of 160 bytes: the signature and the checksum field are still there, but the end of the
    // record is gone.
    QTest::newRow("short") << 3 << "File corrupted OR Settings of File unable to Load!";
}

void TestTransferEndToEnd::invalidFileIsRefusedBeforeThePortIsOpened()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("bad%1.ECU").arg(kind));
    // Starts from a valid record, so that each kind below spoils one thing and the message can be
    // tied to it.
    QByteArray r = SettingsRecord::Encode(EcuSettings{});
    if (kind == 1)
        r[0] = 'r';
    else if (kind == 2)
        r[150] = static_cast<char>(r.at(150) + 1);
    else if (kind == 3)
        r.truncate(120);
    if (kind != 0)
        QVERIFY(writeAll(path, r));
    // An absent port: only a check made before opening it can give exit 5.
    for (const QString &command : {QStringLiteral("upload"), QStringLiteral("show")}) {
        // show gets the --port option as well, so both commands can share one set of arguments.
        const CliResult res = runCli({command, "--port", "/dev/pellamor-no-such-port", path});
        // Exit 5 stands for a bad file. A command that does try this absent port ends with 3, as
        // noLinkWithinTheTimeout checks with store, so the two cannot be confused.
        QCOMPARE(res.exitCode, 5);
        QVERIFY2(res.err.contains(message), qPrintable(res.err));
    }
}

void TestTransferEndToEnd::saveIntoAReadOnlyFolderKeepsTheOldFile()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString sub = m_dir.filePath("ro");
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + "/kept.ECU";
    QVERIFY(writeAll(path, "an older file"));
    WriteBlocker readOnly;
    // The test is skipped where write access cannot be taken away, since save would then succeed
    // and the checks would mean nothing.
    if (!readOnly.makeReadOnly(sub))
        QSKIP("cannot make a read-only folder here");
    const CliResult r = runCli({"save", "--port", port, path});
    // The second run tries a name that does not exist yet: one case has an old file to keep, the
    // other must not leave a new one.
    const CliResult rNew = runCli({"save", "--port", port, sub + "/new"});
    // Given back before the first check, because a failed check returns from the function at once
    // and would leave the folder read-only.
    readOnly.release();
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("Error..File unable to write"), qPrintable(r.err));
    QCOMPARE(rNew.exitCode, 7);
    QCOMPARE(readAll(path), QByteArray("an older file"));
    // Only the old file may be listed: no new.DEF and no visible remains of either attempt.
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"kept.ECU"});
}

void TestTransferEndToEnd::saveOnAFullDiskKeepsTheOldFile()
{
    const QString mnt = m_dir.filePath("small");
    QVERIFY(QDir().mkpath(mnt));
    WriteBlocker small;
    if (!small.mountTmpfs(mnt, 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString path = mnt + "/kept.ECU";
    // Kept in a variable and checked after the release below. A failed QVERIFY here would return
    // with the small file system still full and mounted.
    const bool wrote = writeAll(path, "an older file");
    {
        QFile filler(mnt + "/filler");
        // Unbuffered, so each write goes straight to the file system and its result tells whether
        // there was room; a buffered write would report success first and fail later.
        if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(4096, 'x');
            // Writes 4096 bytes at a time until one write falls short or returns -1, which is when
            // the disk is full.
            while (filler.write(block) == block.size()) {
            }
        }
    }
    const CliResult r = runCli({"save", "--port", port, path});
    // The contents and the listing are read while the file system is still mounted; after the
    // release they can no longer be reached through this folder.
    const QByteArray after = readAll(path);
    const QStringList files = QDir(mnt).entryList(QDir::Files);
    small.release();
    QVERIFY(wrote);
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("Error..File unable to write"), qPrintable(r.err));
    QCOMPARE(after, QByteArray("an older file"));
    QCOMPARE(files, (QStringList{"filler", "kept.ECU"}));
}

void TestTransferEndToEnd::pulledCableEndsTheUploadAtOnce()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString file = m_dir.filePath("pull.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(EcuSettings{})));
    // Started directly and not through runCli, which returns only when the command has ended: the
    // test has to step in while the upload is running.
    QProcess up;
    up.start(QStringLiteral(CLI_PATH), {"upload", "--port", port, file});
    QVERIFY(up.waitForStarted(5000));
    QString out;
    // The condition is evaluated again on each try and adds what has arrived since, so a progress
    // line split over two reads is still found. Waiting for step 5 makes sure the upload is well
    // under way.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(up.readAllStandardOutput())).contains("progress 5/"),
                             20000);
    QElapsedTimer sincePull;
    // Started before the kill, so the time measured can only come out longer than the true one,
    // never shorter.
    sincePull.start();
    m_sim1.kill(); // the device vanishes mid-way
    QVERIFY(up.waitForFinished(20000));
    const qint64 ms = sincePull.elapsed();
    // A link lost during the transfer gives 6, unlike the 3 of a link that never came up.
    QCOMPARE(up.exitCode(), 6);
    const QString err = QString::fromLocal8Bit(up.readAllStandardError());
    QVERIFY2(err.contains("ECU Communication Error"), qPrintable(err));
    // Picks up what was printed between the last poll and the end, so the check below looks at the
    // whole output.
    out += QString::fromLocal8Bit(up.readAllStandardOutput());
    QVERIFY(!out.contains("upload done"));
    // Well before the link watchdog (2.5 s) would have noticed.
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
}

void TestTransferEndToEnd::silentEcuEndsTheUploadWithAnError()
{
    const QString port = m_sim1.startSim();
    QVERIFY(!port.isEmpty());
    const QString file = m_dir.filePath("silent.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(EcuSettings{})));
    QProcess up;
    up.start(QStringLiteral(CLI_PATH), {"upload", "--port", port, file});
    QVERIFY(up.waitForStarted(5000));
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(up.readAllStandardOutput())).contains("progress 3/"),
                             20000);
#ifdef Q_OS_UNIX
    ::kill(static_cast<pid_t>(m_sim1.processId()), SIGUSR1); // the ECU falls silent
#endif
    // Unlike in pulledCableEndsTheUploadAtOnce, the simulator process lives on and keeps the port
    // open. No read or write fails, and the upload has to notice by the missing answers that the
    // ECU is gone, hence the longer limit.
    QVERIFY(up.waitForFinished(30000));
    QCOMPARE(up.exitCode(), 6);
    const QString err = QString::fromLocal8Bit(up.readAllStandardError());
    QVERIFY2(err.contains("ECU Communication Error"), qPrintable(err));
}

void TestTransferEndToEnd::noLinkWithinTheTimeout()
{
    // The port exists and can be opened, but the ECU behind it does not answer, so the run must
    // end through its own --timeout of 1.5 s.
    const QString port = m_sim1.startSim({"--fault", "silence"});
    QVERIFY(!port.isEmpty());
    const QString path = m_dir.filePath("never.ECU");
    const CliResult r = runCli({"save", "--port", port, "--timeout", "1.5", path});
    QCOMPARE(r.exitCode, 3);
    QVERIFY(!r.err.isEmpty());
    // The target must not be created before the settings have been read; an empty or partial file
    // could be mistaken for a saved one.
    QVERIFY(!QFile::exists(path));
    // A port that cannot be opened at all gives the same exit code as one where nobody answers.
    QCOMPARE(runCli({"store", "--port", "/dev/pellamor-no-such-port"}).exitCode, 3);
}

// The upload's pacing as the ECU sees it: arrival times at the far end of
// the line, from an ECU that stays busy after the map, against the order
// and waits the upload promises (each command at least 100 ms after the
// one before, the twelve map points copied 100 ms apart before the map
// goes out, nothing sent while the ECU says busy).
void TestTransferEndToEnd::uploadPacingOnTheWire()
{
#ifdef Q_OS_UNIX
    // Used both to set up the simulator and to judge the gap after the map, so the two stay in
    // step when it is changed.
    constexpr int kBusyMs = 700;
    PtySim far;
    far.ecu.setSeed(11);
    far.ecu.setBusyMs(kBusyMs);
    QVERIFY(far.start());

    EcuSettings s; // every value one the ECU takes, so every step sends
    s.BaseCorrection = 44;
    s.InjectorEnableMask = 0x0F;
    s.RpmDivider = 2;
    s.ChangeOverTemp = 40;
    s.ChangeOverRpm = 5;
    s.MinGasPressure = 300;
    s.TankHigh = 880;
    s.TankLow = 120;
    s.CorrectionMap = {20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42};
    const QString file = m_dir.filePath("paced.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(s)));

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This upload makes a backup, and the backups go below XDG_DATA_HOME. A folder of the test's
    // own keeps them out of the data of whoever runs it.
    env.insert("XDG_DATA_HOME", m_dir.filePath("paced-data"));
    cli.setProcessEnvironment(env);
    cli.start(cliPath(), {"upload", "--port", far.path(), file});
    QVERIFY(cli.waitForStarted(10000));
    QElapsedTimer running;
    running.start();
    // waitForFinished would block this thread, and with it the simulator, so the command would get
    // no answers. The loop keeps events running and gives up after 60 s.
    while (cli.state() != QProcess::NotRunning && running.elapsed() < 60000)
        QTest::qWait(5); // the simulator answers from this event loop
    QCOMPARE(cli.exitCode(), 0);
    const QList<PtyFarEnd::TimedPayload> frames = far.line.timedPayloads();
    far.stop();

    // The upload's commands, from its release (6) followed by the base correction.
    const QList<int> expected{6, 15, 15, 18, 19, 17, 14, 7, 9, 8, 13, 13, 21, 23, 11, 12, 5};
    // Looks for a release with a base correction (15) straight after it. A release alone is not
    // enough to find the start, as connecting and letting go send it too.
    qsizetype first = -1;
    for (qsizetype i = 0; i + 1 < frames.size() && first < 0; ++i)
        if (frames[i].payload == QByteArray(1, 6) && frames[i + 1].payload.at(0) == 15)
            first = i;
    QVERIFY2(first >= 0, "no upload on the wire");
    // Must come before the loops below, which index up to 16 frames past the first without a check
    // of their own.
    QVERIFY(frames.size() >= first + expected.size());
    QList<int> codes;
    for (qsizetype i = first; i < first + expected.size(); ++i)
        codes << static_cast<unsigned char>(frames[i].payload.at(0));
    // Compared before the times, since the gaps below are looked up by position and mean nothing
    // if the order is wrong.
    QCOMPARE(codes, expected);
    auto at = [&](int step) { return frames[first + step].ms; }; // step 0..16
    QString gaps;
    for (int i = 1; i < expected.size(); ++i)
        gaps += QStringLiteral(" %1").arg(at(i) - at(i - 1));
    qInfo("gaps on the wire (ms):%s", qPrintable(gaps));

    // A little slack below each bound for the far end's own stamping.
    constexpr qint64 kSlack = 10;
    // Checks the 16 gaps between the 17 commands, each at least 90 ms with the slack taken off.
    for (int i = 1; i < expected.size(); ++i)
        QVERIFY2(at(i) - at(i - 1) >= 100 - kSlack, qPrintable(QStringLiteral("command %1 came %2 ms after the one before")
                                                                    .arg(expected[i])
                                                                    .arg(at(i) - at(i - 1))));
    // 23 -> 11: its own 100 ms, twelve map points 100 ms apart, the wait after them.
    const int mapStep = expected.indexOf(11);
    // 100 ms for the command, 12 times 100 ms for the points and 100 ms after them make 1400, so
    // at least 1390 with the slack. The map command is step 14, and the gap runs from step 13.
    QVERIFY2(at(mapStep) - at(mapStep - 1) >= 1400 - kSlack, qPrintable(gaps));
    // mid(1) drops the command code. The first point 20 goes out as 107 (0x6B), the last one 42 as
    // 85 (0x55).
    QCOMPARE(frames[first + mapStep].payload.mid(1),
             QByteArray::fromHex("6B69676563615F5D5B595755")); // 127 - each point
    // 11 -> 12: the ECU stayed busy kBusyMs after taking the map; the upload
    // waited it out, and went on soon after it ended.
    const qint64 afterMap = at(mapStep + 1) - at(mapStep);
    // Between 690 and 2200 ms. The lower bound shows that nothing was sent while the ECU was busy,
    // the upper one that the upload went on because the busy state ended and did not sit out some
    // longer wait.
    QVERIFY2(afterMap >= kBusyMs - kSlack && afterMap < kBusyMs + 1500, qPrintable(QString::number(afterMap)));
#endif
}

void TestTransferEndToEnd::outOfRangeFileIsRefusedAndNothingSent_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    // 64 bits wide, so that 0xFFFFFFFF stays 4294967295 in the table; it is cut to 32 bits only
    // when it is written into the record.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("marked"); // the line show prints for it
    // The map starts at byte 148 with one byte a point, so offset 149 is the second point. The
    // messages count from 1 and call it point 2.
    QTest::newRow("map point 200") << 149 << 1 << qint64(200) << "CorrectionMap2 200 is outside 0..127"
                                   << "CorrectionMap 32 200 32 32 32 32 32 32 32 32 32 32 (out of range 0..127: point 2)";
    QTest::newRow("base correction 999") << 104 << 4 << qint64(999) << "BaseCorrection 999 is outside 0..127"
                                         << "BaseCorrection 999 (out of range 0..127)";
    QTest::newRow("change-over speed item 99") << 128 << 4 << qint64(99) << "ChangeOverRpm 99 is outside 0..11"
                                               << "ChangeOverRpm 99 (out of range 0..11)";
    // The lowest byte of 0x12345 is 0x45, or 69, which would be in range. The row therefore fails
    // if the value is cut to one byte before it is checked.
    QTest::newRow("enable mask 0x12345") << 108 << 4 << qint64(0x12345) << "InjectorEnableMask 74565 is outside 0..255"
                                         << "InjectorEnableMask 74565 (out of range 0..255)";
    // This row and the tank threshold test the lower bound: for these two fields 0 is already out
    // of range, while the others may be 0.
    QTest::newRow("divider 0") << 120 << 4 << qint64(0) << "RpmDivider 0 is outside 1..8"
                               << "RpmDivider 0 (out of range 1..8)";
    QTest::newRow("tank threshold 0") << 140 << 4 << qint64(0) << "TankLow 0 is outside 1..1022"
                                      << "TankLow 0 (out of range 1..1022)";
    // Read as a signed number this field would be -1; the expected text asks for the unsigned
    // value.
    QTest::newRow("min pressure 0xFFFFFFFF") << 132 << 4 << qint64(0xFFFFFFFF)
                                             << "MinGasPressure 4294967295 is outside 0..65535"
                                             << "MinGasPressure 4294967295 (out of range 0..65535)";
}

void TestTransferEndToEnd::outOfRangeFileIsRefusedAndNothingSent()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(qint64, value);
    QFETCH(QString, fault);
    QFETCH(QString, marked);
    EcuSettings s;
    // The 32s are what the marked line of the map row shows around the faulty point.
    s.CorrectionMap.fill(32);
    const QByteArray good = SettingsRecord::Encode(s);
    const QString path = m_dir.filePath("crafted.ECU");
    const QString goodPath = m_dir.filePath("good.ECU");
    // withField mends the checksum, so the signature and checksum are in order and only the check
    // of the ranges can refuse this file.
    QVERIFY(writeAll(path, withField(good, offset, size, std::uint32_t(value))));
    QVERIFY(writeAll(goodPath, good));
    const QString port = m_sim1.startSim({"--log-commands"});
    QVERIFY(!port.isEmpty());

    // Both places are filled in by one call, so a percent sign in the path cannot be taken for the
    // second place.
    const QString message = QStringLiteral("File corrupted OR Settings of File unable to Load! (%1: %2)").arg(path, fault);
    CliResult r = runCli({"upload", "--port", port, path});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!r.out.contains("progress"));

    // show lists what it could read, the faulty field marked, and exits 5.
    r = runCli({"show", path});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Compares whole lines, so anything extra before or after the marked text makes it fail.
    QVERIFY2(r.out.split('\n').contains(marked), qPrintable(r.out));
    // Exactly one mark: the field that was changed is reported, and none of the untouched ones.
    QCOMPARE(r.out.count("out of range"), 1);
    r = runCli({"show", "--json", path});
    QCOMPARE(r.exitCode, 5);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("OutOfRange").toArray().size(), 1);

    // The faulty file is compared once with a good file and once with the ECU. Either way it must
    // be refused before any difference is printed, so the output stays empty.
    for (const QStringList &args : {QStringList{"diff", goodPath, path}, QStringList{"diff", "--port", port, path}}) {
        r = runCli(args);
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }
    // Nothing of the file reached the ECU: the port was never even opened.
    QTest::qWait(200);
    // Even a run that only connects would have logged the codes in kLinkOnly, so an empty set
    // means that no command went out at all.
    QCOMPARE(commandCodes(QString::fromLocal8Bit(m_sim1.readAllStandardError())), QSet<int>{});
}

void TestTransferEndToEnd::nonRegularFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "no such file";
    QTest::newRow("directory") << "folder" << "it is a folder";
    QTest::newRow("FIFO") << "fifo" << "it is a FIFO";
    QTest::newRow("device") << "device link" << "it is a device"; // read whole, it never ends
    QTest::newRow("symbolic link loop") << "loop" << "a loop of symbolic links";
}

void TestTransferEndToEnd::nonRegularFilesAreRefusedAtOnce()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A kind the helper does not know fails the row here, instead of testing some other sort of
    // path.
    const std::optional<OddPath> odd = oddPathNamed(kind);
    QVERIFY(odd);
    QString why;
    const QString path = makeOddPath(m_dir.path(), "odd.ECU", *odd, &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));
    const QString good = m_dir.filePath("fine.ECU");
    QVERIFY(writeAll(good, SettingsRecord::Encode(EcuSettings{})));
    // The bracket is left open on purpose of the match: it ends with the reason, and whatever the
    // command prints after that does not matter.
    const QString message = QStringLiteral("Error..Unable to read the File (%1: %2").arg(path, reason);
    for (const QStringList &args :
         {QStringList{"show", path}, QStringList{"upload", "--port", "/dev/pellamor-no-such-port", path},
          QStringList{"diff", good, path}}) {
        // A FIFO without a writer once blocked these for ever.
        const CliResult r = runCli(args, 10000);
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
    // All rows use the name odd.ECU, so it has to be free again for the next. The first call
    // removes a FIFO or a link, the link itself and not its target; a folder withstands it and is
    // removed by the second.
    QFile::remove(path);
    QDir(path).removeRecursively();
#endif
}

void TestTransferEndToEnd::noBackupNoUpload_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    // The text the system gives when a path leads through a plain file as if it were a folder.
    QTest::newRow("data folder is a file") << "file" << "Not a directory";
    QTest::newRow("read-only history folder") << "read-only" << "";
}

void TestTransferEndToEnd::noBackupNoUpload()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, how);
    QFETCH(QString, reason);
    // Fresh for each row, so that the file put in the way by one row does not block the folder the
    // other needs.
    QTemporaryDir data;
    QString xdg = data.filePath("xdg");
    // Where the backups go below the data folder. The error message has to name this path, so it
    // is written out here in full.
    QString history = xdg + "/Pellamor/PellamorSetup/history";
    WriteBlocker readOnly;
    if (how == "file") {
        QVERIFY(writeAll(xdg, "a file where the data folder should be"));
    } else {
        QVERIFY(QDir().mkpath(history));
        if (!readOnly.makeReadOnly(history))
            QSKIP("cannot make a read-only folder here");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg);

    const QString port = m_sim1.startSim({"--log-commands", "--other-fitting"});
    QVERIFY(!port.isEmpty());
    EcuSettings s;
    s.BaseCorrection = 20;
    s.ChangeOverTemp = 35; // 0 is one the command cannot carry: the upload would not verify
    s.CorrectionMap.fill(32);
    const QString file = m_dir.filePath("new.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(s)));

    CliResult r = runCli({"upload", "--port", port, file}, 60000, env);
    // A backup that cannot be written ends with the same code as a save that cannot write its
    // file.
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("cannot back up") && r.err.contains(history) && r.err.contains(reason), qPrintable(r.err));
    QVERIFY(!r.out.contains("progress"));
    QTest::qWait(300);
    QSet<int> seen = commandCodes(QString::fromLocal8Bit(m_sim1.readAllStandardError()));
    // An empty set is contained in any set, so without this the next check would pass even if the
    // command had never reached the ECU.
    QVERIFY(!seen.isEmpty()); // it did connect
    // True when every code seen is one of the four in kLinkOnly; not all four have to turn up.
    QVERIFY2(kLinkOnly.contains(seen), qPrintable(QString::number(seen.size())));

    // The fitter goes ahead knowingly.
    r = runCli({"upload", "--no-backup", "--port", port, file}, 60000, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("upload done"));
    QString log;
    // 0x0F is the base correction, the first setting an upload sends. The earlier read emptied the
    // log of the refused run, so it can only come from this one. The log may lag behind the
    // command, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(commandCodes(log += QString::fromLocal8Bit(m_sim1.readAllStandardError())).contains(0x0F),
                             5000);
#endif
}

void TestTransferEndToEnd::noBackupNoCalibration()
{
    QTemporaryDir data;
    const QString xdg = data.filePath("xdg");
    // A plain file stands where the data folder should be, so no history folder can be made below
    // it.
    QVERIFY(writeAll(xdg, "a file where the data folder should be"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg);
    const QString port = m_sim1.startSim({"--log-commands"});
    QVERIFY(!port.isEmpty());
    const CliResult r = runCli({"monitor", "--calibrate", "--port", port, "--duration", "30"}, 60000, env);
    QCOMPARE(r.exitCode, 7);
    QVERIFY2(r.err.contains("cannot back up") && r.err.contains(xdg + "/Pellamor/PellamorSetup/history"),
             qPrintable(r.err));
    // The run was asked to last 30 s. Ending below 25 shows that the failed backup stopped it.
    QVERIFY2(r.ms < 25000, qPrintable(QString::number(r.ms))); // it stopped, not ran its time
    QTest::qWait(300);
    const QSet<int> seen = commandCodes(QString::fromLocal8Bit(m_sim1.readAllStandardError()));
    // As in noBackupNoUpload, this keeps the subset check below from passing on an empty log.
    QVERIFY(!seen.isEmpty());
    QVERIFY2(kLinkOnly.contains(seen), "the calibration sent something");
}

void TestTransferEndToEnd::emptyNamesAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    const QString port = "/dev/pellamor-no-such-port";
    // DIR stands for a folder that does not exist yet when the rows are built; the test puts in
    // its own path.
    QTest::newRow("save dir/") << QStringList{"save", "--port", port, "DIR/"};
    QTest::newRow("save empty") << QStringList{"save", "--port", port, ""};
    QTest::newRow("record empty") << QStringList{"monitor", "--port", port, "--record", ""};
    QTest::newRow("record dir/") << QStringList{"monitor", "--port", port, "--record", "DIR/"};
}

void TestTransferEndToEnd::emptyNamesAreUsageErrors()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    // Replaces the text wherever it occurs in any argument, so a new row must not use DIR in
    // capitals for anything else.
    args.replaceInStrings("DIR", dir.path());
    // The port does not exist: only a check made before it is opened gives 2.
    const CliResult r = runCli(args, 10000);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
    // Hidden entries are listed too: an extension added to an empty name would give a file
    // starting with a dot, which a plain listing leaves out.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

void TestTransferEndToEnd::uploadEndsVerifiedOrSaysWhatDiffers_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errSays");
    // Looked at only in rows that expect exit 0, as the test returns before the read-back
    // otherwise.
    QTest::addColumn<bool>("holdsTheFile");
    // Deaf and mute for 2 s from step 8: commands lost, the link holds;
    // the read-back finds them and they are sent again.
    QTest::newRow("silent 2 s mid-upload")
        << QStringList{"--fault", "silent-mid-upload", "--silence-ms", "2000"} << 0 << "sending" << true;
    // 4 s: the link is lost before the end.
    QTest::newRow("silent 4 s mid-upload") << QStringList{"--fault", "silent-mid-upload", "--silence-ms", "4000"} << 6
                                           << "ECU Communication Error (the link to the ECU was lost;"
                                           << false;
    QTest::newRow("map every 0.5 s") << QStringList{"--fault", "map-chatter"} << 0 << "" << true;
    QTest::newRow("status once a second") << QStringList{"--fault", "slow-status"} << 0 << "" << true;
}

void TestTransferEndToEnd::uploadEndsVerifiedOrSaysWhatDiffers()
{
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(QString, errSays);
    QFETCH(bool, holdsTheFile);
    // The file: a second fitting, every field other than the ECU's.
    const QString source = m_sim1.startSim({"--other-fitting"});
    QVERIFY(!source.isEmpty());
    const QString file = m_dir.filePath("other.ECU");
    CliResult r = runCli({"save", "--port", source, file});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Only its file is needed from here on; the second simulator plays the ECU that takes the
    // upload.
    m_sim1.stop();

    const QString port = m_sim2.startSim(faults);
    QVERIFY(!port.isEmpty());
    r = runCli({"upload", "--no-backup", "--port", port, file}, 60000);
    // Not a QCOMPARE, so that a failure shows what the command printed along with the wrong exit
    // code.
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(errSays), qPrintable(r.err));
    // Holds in both directions: the line must be there on success and must be missing when the
    // upload failed.
    QCOMPARE(r.out.contains("upload done"), exitCode == 0);
    if (exitCode != 0)
        return;
    QVERIFY(r.out.contains("verified"));
    // Read back by a second run: the ECU holds the file, map and tank pair included.
    const QString after = m_dir.filePath("after.ECU");
    // A fresh connection without the first run's knowledge, so it shows what the ECU really holds
    // and not what the upload believed it had sent.
    r = runCli({"save", "--port", port, after});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(readAll(after) == readAll(file), holdsTheFile);
}

void TestTransferEndToEnd::interruptedUploadSaysWhatTheEcuHolds()
{
#ifdef Q_OS_UNIX
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The backup checked below is made in this folder and disappears with it at the end of the
    // test.
    env.insert("XDG_DATA_HOME", data.path());
    const QString port = m_sim1.startSim({"--log-commands"});
    QVERIFY(!port.isEmpty());
    EcuSettings s;
    s.BaseCorrection = 20;
    s.ChangeOverTemp = 35;
    s.CorrectionMap.fill(40);
    const QString file = m_dir.filePath("half.ECU");
    QVERIFY(writeAll(file, SettingsRecord::Encode(s)));
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(cliPath(), {"upload", "--port", port, file});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    // Step 8 of 32 is far enough for some settings to have gone out, and early enough for the map
    // still to be unsent.
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput(), out.contains("progress 8/32")), 30000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    // The command catches the signal, lets go of the ECU and ends by itself with this code; killed
    // outright, it could not have printed the messages checked below.
    QCOMPARE(cli.exitCode(), 130);
    QVERIFY2(err.contains("the ECU now holds part of the file, not verified (not sent: "), qPrintable(err));
    QVERIFY2(err.contains("CorrectionMap"), qPrintable(err));
    // The backup it names is there, and holds the ECU's settings from before.
    const qsizetype at = err.indexOf("from before the upload are in ");
    QVERIFY2(at >= 0, qPrintable(err));
    // 30 is the length of the text searched for above, so the path starts right behind it and runs
    // to the end of that line. The two must be changed together.
    const QString backup = err.mid(at + 30).section(QLatin1Char('\n'), 0, 0).trimmed();
    QVERIFY2(QFileInfo(backup).isFile(), qPrintable(backup));
    QCOMPARE(SettingsRecord::Validate(readAll(backup)), SettingsRecord::Validity::Valid);
    // Nothing after the two releases, and the upload's last steps never went out.
    QTest::qWait(300);
    // Stopped before its log is read, so nothing more can be added to it after the check.
    m_sim1.stop();
    // The list and not the set, because the order at the end and the repeated release are what
    // counts here.
    const QList<int> codes = simCommandCodes(m_sim1.readAllStandardError());
    QVERIFY(codes.size() >= 2);
    QCOMPARE(codes.mid(codes.size() - 2), (QList<int>{6, 6}));
    // 11 is the command that carries the map, third from last in the order uploadPacingOnTheWire
    // expects.
    QVERIFY(!codes.contains(11));
#endif
}

void TestTransferEndToEnd::transferCommandsReleaseTwiceOnTheWire_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // The places in braces are filled in by the test, since neither the port nor the folder is
    // known when the rows are built.
    QTest::newRow("save") << QStringList{"save", "{pty}", "{dir}/saved.ECU"} << 0;
    QTest::newRow("store") << QStringList{"store", "{pty}"} << 0;
    QTest::newRow("recall") << QStringList{"recall", "{pty}"} << 0;
    // Without a backup, so that the run leaves nothing in the data folder of whoever runs the
    // test.
    QTest::newRow("upload") << QStringList{"upload", "--no-backup", "{pty}", "{dir}/other.ECU"} << 0;
    // The history command that reads the ECU: the file differs from it.
    QTest::newRow("diff --port") << QStringList{"diff", "{pty}", "{dir}/other.ECU"} << 1;
}

void TestTransferEndToEnd::transferCommandsReleaseTwiceOnTheWire()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    PtySim far;
    // The simulator's base correction of 71 differs from the 20 in the file below, which gives
    // diff its exit code 1.
    far.ecu.setSettings(EcuSimulator::otherFitting());
    QVERIFY(far.start());
    EcuSettings s;
    s.BaseCorrection = 20;
    s.ChangeOverTemp = 35;
    s.CorrectionMap.fill(32);
    QVERIFY(writeAll(m_dir.filePath("other.ECU"), SettingsRecord::Encode(s)));
    for (QString &a : args) {
        // Port and option are joined into one argument, as the row has a single place for them.
        if (a == "{pty}")
            a = "--port=" + far.path();
        a.replace("{dir}", m_dir.path());
    }
    // Run without blocking: the far end lives on this test's event loop.
    QProcess cli;
    cli.start(cliPath(), args);
    QVERIFY(cli.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 30000);
    QVERIFY2(cli.exitCode() == exitCode, cli.readAllStandardError().constData());
    // Measured on the line: two releases 100 ms apart, and nothing after them.
    const QByteArray release = EcuSimulator::frameFromPc(QByteArray(1, char(6)));
    // The release is compared as a whole frame, as it appears on the line. Ending with it means
    // that nothing followed; the polling allows for bytes still on their way when the command has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(far.line.bytes().endsWith(release), 2000);
    const QVector<qint64> times = far.line.frameTimes(release);
    QVERIFY(times.size() >= 2);
    // Taken between the last two, because a release can also occur earlier in a run, as at the
    // start of an upload.
    const qint64 gap = times.last() - times.at(times.size() - 2);
    // 90 is the promised 100 ms less some slack for the time stamps; 400 leaves room for a busy
    // machine but still catches a release that comes far too late.
    QVERIFY2(gap >= 90 && gap <= 400, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
#endif
}

// Sets up an application without a display, which is enough for the event loop that the processes
// and the simulator in this test depend on.
QTEST_GUILESS_MAIN(TestTransferEndToEnd)
#include "test_transfer_e2e.moc"
