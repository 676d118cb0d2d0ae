// Recording and playback seen from outside: real ecusim and pellamor-cli
// processes over pseudo-terminals, the files on disk, exit codes.

#include "tests/common/ecusimprocess.h"
#include "tests/common/mounts.h"
#include "tests/common/oddpaths.h"
#include "tests/common/testfiles.h"
#include "files/wirelog.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

// Events that announce settings and the link, not per-tick live values.
bool isSettingLine(const QString &line)
{
    static const QRegularExpression live(
        QStringLiteral("^On(Rpm|InjectionTime|CylinderTime\\d|CylinderStatus|Lambda|GasPressure|Temperature|TankVoltage) "));
    return !live.match(line).hasMatch();
}

#ifdef Q_OS_UNIX
// Plays the program's part against `ecusim --replay` on `device`: keeps
// asking for the map, the version and live data (the set-up requests the
// replay keeps step with) and returns every byte the replay put on the
// line, until it has said "replay finished" and the line stayed quiet.
QByteArray readReplayedWire(const QString &device, EcuSimProcess &sim, QByteArray *simLog)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    // 12; 24 240; 5 as the program frames them (checksum low byte first).
    static const QByteArray requests = QByteArray::fromHex("00f0010c0d00" "00f00218f00a01" "00f001050600");
    QByteArray wire;
    QElapsedTimer sinceAsked, sinceByte, total;
    sinceByte.start();
    total.start();
    bool finished = false;
    while (total.elapsed() < 60000) {
        if (!sinceAsked.isValid() || sinceAsked.elapsed() >= 100) {
            [[maybe_unused]] const ssize_t w = ::write(fd, requests.constData(), size_t(requests.size()));
            sinceAsked.start();
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                wire.append(buf, n);
                sinceByte.start();
            }
        }
        sim.waitForReadyRead(0);
        *simLog += sim.readAllStandardError();
        finished = finished || simLog->contains("replay finished");
        if (finished && sinceByte.elapsed() > 500)
            break;
    }
    ::close(fd);
    return wire;
}
#endif

} // namespace

class TestRecordEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordingReplaysAsTheSameEvents();
    void replayRejectsBadFiles_data();
    void replayRejectsBadFiles();
    void cliRecordingStopsOnAFullDisk();
    void cliRecordingWhoseFolderGoesEndsWith8();
    void plotDrawsThePng();
    void plotEndsOnHostileInput_data();
    void plotEndsOnHostileInput();
    void plotKeepsTheOldPngOnAFullDisk();
    void argumentsOutOfRangeAreRefused_data();
    void argumentsOutOfRangeAreRefused();

private:
    // Runs monitor on port for sec seconds; returns its stdout lines.
    QStringList monitor(const QString &port, double sec, const QStringList &extra, int *exitCode = nullptr,
                        QString *err = nullptr);
    EcuSimProcess m_sim;
    QTemporaryDir m_dir;
    QString m_csv;
};

void TestRecordEndToEnd::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
}

void TestRecordEndToEnd::cleanup()
{
    m_sim.stop();
}

QStringList TestRecordEndToEnd::monitor(const QString &port, double sec, const QStringList &extra, int *exitCode,
                                        QString *err)
{
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), QStringList{QStringLiteral("monitor"), QStringLiteral("--port"), port,
                                                    QStringLiteral("--duration"), QString::number(sec)}
                                            + extra);
    if (!cli.waitForFinished(int(sec * 1000) + 60000))
        cli.kill();
    if (exitCode)
        *exitCode = cli.exitCode();
    if (err)
        *err = QString::fromLocal8Bit(cli.readAllStandardError());
    return QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestRecordEndToEnd::recordingReplaysAsTheSameEvents()
{
    const QString base = m_dir.filePath(QStringLiteral("drive"));
    const QString port =
        m_sim.startSim({QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--other-fitting")});
    QVERIFY(!port.isEmpty());
    int rc = -1;
    QString err;
    const QStringList live = monitor(port, 6, {QStringLiteral("--record"), base}, &rc, &err);
    m_sim.stop();
    QCOMPARE(rc, 0);
    QVERIFY2(err.contains(QLatin1String("recorded")), qPrintable(err));
    QVERIFY(live.contains(QStringLiteral("OnLinkUp 1.9")));
    m_csv = base + QStringLiteral(".csv");

    WireLog::Recording rec;
    QString error;
    QVERIFY2(WireLog::read(base + QStringLiteral(".wirelog"), rec, &error), qPrintable(error));
    QVERIFY(rec.durationMs() > 5000);

    const QString replayPort = m_sim.startSim({QStringLiteral("--replay"), base + QStringLiteral(".wirelog")});
    QVERIFY(!replayPort.isEmpty());
    const QStringList replay = monitor(replayPort, 8, {}, &rc);
    QCOMPARE(rc, 0);
    m_sim.stop();
    const QString simErr = QString::fromLocal8Bit(m_sim.readAllStandardError());
    QVERIFY2(simErr.contains(QLatin1String("replay finished")), qPrintable(simErr));

    // The replay puts on the line exactly the bytes the ECU sent while
    // recording: read at the line's far end, not through the program.
    QByteArray recorded;
    for (const WireLog::Chunk &c : rec.chunks)
        if (c.direction == WireLog::Direction::FromEcu)
            recorded += c.bytes;
    const QString wirePort = m_sim.startSim({QStringLiteral("--replay"), base + QStringLiteral(".wirelog"),
                                             QStringLiteral("--speed"), QStringLiteral("4")});
    QVERIFY(!wirePort.isEmpty());
    QByteArray wireLog;
    const QByteArray wire = readReplayedWire(wirePort, m_sim, &wireLog);
    m_sim.stop();
    QVERIFY2(wireLog.contains("replay finished"), wireLog.constData());
    qsizetype firstDifference = 0;
    while (firstDifference < std::min(wire.size(), recorded.size()) && wire.at(firstDifference) == recorded.at(firstDifference))
        ++firstDifference;
    QVERIFY2(wire == recorded, qPrintable(QStringLiteral("%1 bytes replayed, %2 recorded; first difference at %3")
                                              .arg(wire.size())
                                              .arg(recorded.size())
                                              .arg(firstDifference)));

    // Settings, the map, the fuel and the link: the same lines (as sets;
    // the order is left to the byte comparison above: after link-up a
    // set-up status packet can come before or after the link-up tick, so
    // consecutive repeats are folded).
    auto settings = [](const QStringList &lines) {
        QStringList out;
        QHash<QString, QString> last;
        for (const QString &l : lines) {
            if (!isSettingLine(l))
                continue;
            const QString name = l.section(QLatin1Char(' '), 0, 0);
            if (last.value(name) == l)
                continue;
            last[name] = l;
            out << l;
        }
        return out;
    };
    const QStringList liveSettings = settings(live), replaySettings = settings(replay);
    QCOMPARE(QSet<QString>(replaySettings.begin(), replaySettings.end()),
             QSet<QString>(liveSettings.begin(), liveSettings.end()));
    // The recorded ECU's own settings (--other-fitting) did reach the replay.
    QVERIFY(replaySettings.contains(QStringLiteral("OnBaseCorrectionSetting 71")));

    // Live values: both runs are real time, and the monitor announces at
    // most one value per 25 ms tick, so a value that lasted one packet can
    // fall between ticks in one run and not in the other; how alike the two
    // runs' lines are is left to chance and is not asked. That the replay
    // carries the same values is shown by the byte comparison above, and
    // that the program turns them into the same events, value for value
    // and tick for tick, by test_recorder's driven-clock replay. Here: live
    // values did reach the program, in the recording and in the replay.
    auto liveValueLines = [](const QStringList &lines) {
        QSet<QString> values;
        for (const QString &l : lines)
            if (!isSettingLine(l))
                values.insert(l);
        return values;
    };
    QVERIFY(liveValueLines(live).size() > 30);
    QVERIFY(liveValueLines(replay).size() > 30);
}

void TestRecordEndToEnd::replayRejectsBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("foreign") << QByteArray("time_s,rpm\r\n") << "not a wire log";
    QTest::newRow("truncated") << QByteArray("PELLWIRE\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00xyz", 27)
                               << "truncated";
}

void TestRecordEndToEnd::replayRejectsBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("bad.wirelog"));
    QVERIFY(writeAll(path, content));
    QProcess sim;
    sim.start(QStringLiteral(ECUSIM_PATH), {QStringLiteral("--replay"), path});
    QVERIFY(sim.waitForFinished(15000));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no device offered
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(message) && err.contains(QLatin1String("bad.wirelog")), qPrintable(err));
}

void TestRecordEndToEnd::cliRecordingStopsOnAFullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a tmpfs");
#else
    QTemporaryDir mnt;
    WriteBlocker small;
    if (!small.mountTmpfs(mnt.path(), 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    // Leave 24 KiB free (6 pages: the two files take whole pages): a few
    // seconds of recording.
    QVERIFY(writeAll(mnt.filePath(QStringLiteral("filler")), QByteArray(40 * 1024, 'f')));

    const QString port = m_sim.startSim({});
    QVERIFY(!port.isEmpty());
    int rc = -1;
    QString err;
    QElapsedTimer t;
    t.start();
    const QStringList lines = monitor(port, 60, {QStringLiteral("--record"), mnt.filePath(QStringLiteral("r"))}, &rc, &err);
    QCOMPARE(rc, 8);
    QVERIFY2(t.elapsed() < 50000, "stopped by the full disk, not by --duration");
    QVERIFY2(err.contains(QLatin1String("recording stopped")) && err.contains(QLatin1String("kept")), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("No space left on device")) && !err.contains(QLatin1String("Unknown error")),
             qPrintable(err));
    QVERIFY(lines.contains(QStringLiteral("OnLinkUp 1.9")));
    const QByteArray csv = readAll(mnt.filePath(QStringLiteral("r.csv")));
    QVERIFY(csv.startsWith("time_s,rpm,"));
    QVERIFY(csv.count('\n') > 5);
    QVERIFY(csv.endsWith("\r\n")); // a row the disk cut is taken back
    QProcess plot; // so plot takes the file as it is
    plot.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), mnt.filePath(QStringLiteral("r.csv")), QStringLiteral("--out"),
                                          m_dir.filePath(QStringLiteral("full.png"))});
    QVERIFY(plot.waitForFinished(60000));
    QVERIFY2(plot.exitCode() == 0, plot.readAllStandardError().constData());
#endif
}

void TestRecordEndToEnd::plotDrawsThePng()
{
    // A small recording of our own, so this test stands alone.
    const QString csvPath = m_dir.filePath(QStringLiteral("p.csv"));
    QByteArray csv = "time_s,rpm,petrol_ms,lambda_v,fuel\r\n";
    for (int i = 0; i < 200; ++i)
        csv += QByteArray::number(i * 0.025, 'f', 3) + ',' + QByteArray::number(800 + (i % 20) * 10) + ",3.50,"
               + QByteArray::number((i % 10) * 0.08, 'f', 3) + ',' + (i < 100 ? "petrol" : "gas") + "\r\n";
    QVERIFY(writeAll(csvPath, csv));
    const QString png = m_dir.filePath(QStringLiteral("p.png"));

    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), csvPath, QStringLiteral("--out"), png,
                                         QStringLiteral("--columns"), QStringLiteral("rpm,lambda_v,fuel")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 1200);
    QVERIFY(image.height() > 3 * 150);
    // The first strip's line colour is there (rpm is drawn in blue).
    int blue = 0;
    for (int y = 0; y < image.height() / 3; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0, 90, 200))
                ++blue;
    QVERIFY(blue > 200);

    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), csvPath, QStringLiteral("--out"), png,
                                         QStringLiteral("--columns"), QStringLiteral("rpm,nonsense")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(cli.readAllStandardError()).contains(QLatin1String("nonsense")));

    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), m_dir.filePath(QStringLiteral("none.csv")),
                                         QStringLiteral("--out"), png});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 5);
}

void TestRecordEndToEnd::cliRecordingWhoseFolderGoesEndsWith8()
{
    // The folder is removed two seconds into a six-second recording: the
    // monitor notices, says so and exits 8 (it used to report the rows it
    // had written into files nobody could reach).
    const QString folder = m_dir.filePath(QStringLiteral("drives"));
    QVERIFY(QDir().mkpath(folder));
    const QString port = m_sim.startSim({});
    QVERIFY(!port.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), port, QStringLiteral("--duration"),
                                         QStringLiteral("6"), QStringLiteral("--record"), folder + QStringLiteral("/r")});
    QVERIFY(cli.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/r.csv")), 10000);
    QTest::qWait(2000);
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(cli.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 8);
    QVERIFY2(err.contains(QLatin1String("is gone")) && !err.contains(QLatin1String("recorded ")), qPrintable(err));
}

void TestRecordEndToEnd::plotEndsOnHostileInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QByteArray head = "time_s,rpm,lambda_v\r\n";
    auto rows = [&](const QList<QByteArray> &times, const QList<QByteArray> &values) {
        QByteArray csv = head;
        for (qsizetype i = 0; i < times.size(); ++i)
            csv += times.at(i) + ",800," + values.at(i % values.size()) + "\r\n";
        return csv;
    };
    QTest::newRow("times of 1e17") << "file" << rows({"1e17", "1e17", "1.0000000000000001e17"}, {"0.5"}) << 0 << "";
    QTest::newRow("values of 1e308 and -1e308") << "file" << rows({"0", "1", "2"}, {"1e308", "-1e308"}) << 0 << "";
    QTest::newRow("values of 2.2e66 and 0") << "file" << rows({"0", "1", "2"}, {"2.2e66", "0"}) << 0 << "";
    QTest::newRow("values all 2.2e66") << "file" << rows({"0", "1", "2"}, {"2.2e66"}) << 0 << "";
    QTest::newRow("times all 2.2e66") << "file" << rows({"2.2e66", "2.2e66"}, {"0.4"}) << 0 << "";
    QTest::newRow("infinite and NaN values") << "file" << rows({"0", "1", "2", "3"}, {"inf", "-inf", "nan", "0.4"}) << 0
                                             << "3 values left out";
    QTest::newRow("values beyond a double") << "file" << rows({"0", "1"}, {"1e999", "0.4"}) << 0 << "1 values left out";
    QTest::newRow("infinite and NaN times") << "file" << rows({"0", "inf", "-inf", "nan", "1e308", "4"}, {"0.4"}) << 0
                                            << "3 rows left out";
    QTest::newRow("times of -1e308 and 1e308") << "file" << rows({"-1e308", "1e308"}, {"0.4"}) << 0 << "";
    QTest::newRow("one time only") << "file" << rows({"7", "7", "7"}, {"0.1", "0.2"}) << 0 << "";
    QTest::newRow("no time a number") << "file" << rows({"inf", "nan"}, {"0.1"}) << 0 << "2 rows left out";
    QTest::newRow("a time that is text") << "file" << rows({"0", "soon"}, {"0.1"}) << 5 << "time_s is not a number";
    QTest::newRow("a line of 100 KB") << "file" << head + QByteArray(100 * 1024, '1') + "\r\n" << 5 << "longer than";
    QTest::newRow("a FIFO nobody writes") << "fifo" << QByteArray() << 5 << "it is a FIFO";
    QTest::newRow("a folder") << "folder" << QByteArray() << 5 << "it is a folder";
}

// Every input ends in bounded time with a clear answer: values no axis can
// hold are left out with a note, spans a double cannot tell apart are
// widened, and only a regular file is opened.
void TestRecordEndToEnd::plotEndsOnHostileInput()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QString csv = m_dir.filePath(QStringLiteral("hostile.csv"));
    if (const auto odd = oddPathNamed(kind)) {
        QString why;
        csv = makeOddPath(m_dir.path(), QStringLiteral("hostile.csv"), *odd, &why);
        QVERIFY2(!csv.isEmpty(), qPrintable(why));
    } else {
        QFile::remove(csv);
        QDir(csv).removeRecursively();
        QVERIFY(writeAll(csv, content));
    }
    const QString png = m_dir.filePath(QStringLiteral("hostile.png"));
    QFile::remove(png);
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), csv, QStringLiteral("--out"), png, QStringLiteral("--columns"),
                                         QStringLiteral("rpm,lambda_v")});
    const bool ended = cli.waitForFinished(20000);
    if (!ended)
        cli.kill();
    QVERIFY2(ended, "plot did not end within 20 s");
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(cli.exitCode()).arg(err)));
    QVERIFY2(err.contains(message), qPrintable(err));
    if (exitCode == 0)
        QVERIFY(!QImage(png).isNull());
    else
        QVERIFY(!QFileInfo::exists(png));
}

void TestRecordEndToEnd::plotKeepsTheOldPngOnAFullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a tmpfs");
#else
    QTemporaryDir mnt;
    WriteBlocker small;
    if (!small.mountTmpfs(mnt.path(), 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString png = mnt.filePath(QStringLiteral("drive.png"));
    const QByteArray old = "the plot of an earlier drive";
    QVERIFY(writeAll(png, old));
    {
        QFile filler(mnt.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString csv = m_dir.filePath(QStringLiteral("d.csv"));
    QByteArray text = "time_s,rpm\r\n";
    for (int i = 0; i < 2000; ++i)
        text += QByteArray::number(i * 0.025, 'f', 3) + ',' + QByteArray::number(800 + (i * 37) % 400) + "\r\n";
    QVERIFY(writeAll(csv, text));
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("plot"), csv, QStringLiteral("--out"), png, QStringLiteral("--columns"),
                                         QStringLiteral("rpm")});
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitCode(), 7);
    QVERIFY2(err.contains(png), qPrintable(err));
    QCOMPARE(readAll(png), old);
    QCOMPARE(QDir(mnt.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"drive.png", "filler"}));
#endif
}

void TestRecordEndToEnd::argumentsOutOfRangeAreRefused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("ecusim --right-base -2147483648") << ECUSIM_PATH << QStringList{"--right-base", "-2147483648"} << "--right-base";
    QTest::newRow("ecusim --right-base 2147483647") << ECUSIM_PATH << QStringList{"--right-base", "2147483647"} << "--right-base";
    QTest::newRow("ecusim --speed 1e-300") << ECUSIM_PATH << QStringList{"--replay", "@EMPTY", "--speed", "1e-300"} << "--speed";
    QTest::newRow("ecusim --speed nan") << ECUSIM_PATH << QStringList{"--replay", "@EMPTY", "--speed", "nan"} << "--speed";
    QTest::newRow("ecusim --replay of a FIFO") << ECUSIM_PATH << QStringList{"--replay", "@FIFO"} << "it is a FIFO";
    QTest::newRow("ecusim --replay of /dev/zero") << ECUSIM_PATH << QStringList{"--replay", "@DEVICE"} << "it is a device";
    QTest::newRow("pellamor-cli --timeout nan") << CLI_PATH << QStringList{"save", "--port", "/dev/null", "--timeout", "nan", "@DIR/s.ECU"}
                                                << "--timeout";
    QTest::newRow("pellamor-cli --timeout 1e300") << CLI_PATH << QStringList{"save", "--port", "/dev/null", "--timeout", "1e300", "@DIR/s.ECU"}
                                                  << "--timeout";
}

// Numbers that used to overflow, or turn a NaN into an integer, are usage
// errors (exit 2) before anything starts; a file to replay that is no
// regular file is refused without waiting in open().
void TestRecordEndToEnd::argumentsOutOfRangeAreRefused()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString empty = m_dir.filePath(QStringLiteral("empty.wirelog"));
    QVERIFY(writeAll(empty, WireLog::header(0)));
    QString why;
    const QString fifo = makeOddPath(m_dir.path(), QStringLiteral("fifo.wirelog"), OddPath::Fifo, &why);
    QVERIFY2(!fifo.isEmpty(), qPrintable(why));
    const QString device = makeOddPath(m_dir.path(), QStringLiteral("device.wirelog"), OddPath::Device, &why);
    QVERIFY2(!device.isEmpty(), qPrintable(why));
    for (QString &a : args)
        a.replace(QStringLiteral("@EMPTY"), empty)
            .replace(QStringLiteral("@FIFO"), fifo)
            .replace(QStringLiteral("@DEVICE"), device)
            .replace(QStringLiteral("@DIR"), m_dir.path());
    QProcess p;
    p.start(program, args);
    const bool ended = p.waitForFinished(10000);
    if (!ended)
        p.kill();
    QVERIFY2(ended, "it did not end: the argument was taken");
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty()); // no device offered
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestRecordEndToEnd)
#include "test_record_e2e.moc"
