// The recorder's files as a spreadsheet or the player will see them: the
// CSV's bytes, the wire log's bytes, and what is left after a full disk.

#include "tests/common/mounts.h"
#include "tests/common/oddpaths.h"
#include "tests/common/simport.h"
#include "tests/common/testfiles.h"
#include "../ecu/ecutestkit.h"

#include "cli/eventmonitor.h"
#include "ecu/recorder.h"
#include "files/wirelog.h"
#include "sim/replaybyteport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

QList<QByteArray> csvLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString cell(const QByteArray &line, const QString &column)
{
    const int at = int(Recorder::csvColumns().indexOf(column));
    return QString::fromLatin1(line.trimmed().split(',').value(at));
}

// Brings the link up the way the ECU does: map, version, status, live.
void linkUp(Tecu &ecu, FakePort &port)
{
    QVERIFY(ecu.OpenPort());
    ecu.LinkTick();
    port.deliver(ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})));
    ecu.LinkTick();
    port.deliver(ecuFrame(versionPacket(1, 9)));
    port.deliver(ecuFrame(statusPacket()));
    ecu.LinkTick();
    port.deliver(ecuFrame(livePacket()));
    ecu.LinkTick();
    QVERIFY(ecu.IsLinkUp());
}

struct Rig {
    Tecu ecu;
    FakePort *port = nullptr;
    Recorder recorder{ecu};
    qint64 now = 0;
    Rig()
    {
        auto p = std::make_unique<FakePort>();
        port = p.get();
        ecu.UsePort(std::move(p));
        ecu.SetPortName(QStringLiteral("FAKE"));
        recorder.useTimers = false;
        recorder.clock = [this] { return now; };
    }
};

// Wire-log pieces built by hand, so a test can say things our writer never
// would: a record, a block with any claimed plain size, a whole file.
QByteArray varint(quint64 v)
{
    QByteArray out;
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
    return out;
}

QByteArray record(int direction, quint64 deltaMs, const QByteArray &bytes)
{
    return char(direction) + varint(deltaMs) + varint(quint64(bytes.size())) + bytes;
}

QByteArray blockClaiming(const QByteArray &plain, quint32 claimed, const QByteArray &trailing = {})
{
    QByteArray z = qCompress(plain, 9) + trailing; // big-endian plain length, then zlib
    z[0] = char(claimed >> 24);
    z[1] = char(claimed >> 16);
    z[2] = char(claimed >> 8);
    z[3] = char(claimed);
    QByteArray block(4, '\0');
    qToLittleEndian<quint32>(quint32(z.size()), reinterpret_cast<uchar *>(block.data()));
    return block + z;
}

QByteArray blockOf(const QByteArray &plain)
{
    return blockClaiming(plain, quint32(plain.size()));
}

// Runs read on a thread and waits at most 5 s; a read still inside open()
// on a FIFO is let go by opening the FIFO's other end.
bool readWithin5s(const QString &path, bool &ok, QString &error)
{
    std::atomic<bool> done{false};
    WireLog::Recording rec;
    std::thread reader([&] {
        ok = WireLog::read(path, rec, &error);
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QThread::msleep(10);
    const bool inTime = done;
#ifdef Q_OS_UNIX
    if (!inTime) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
#endif
    reader.join();
    return inTime;
}

// What Tecu announces, as `pellamor-cli monitor` prints it, each line after
// the driven time (ms) of the link tick that announced it.
struct EventLines {
    QStringList lines;
    qint64 now = 0;
    EventMonitor monitor;
    explicit EventLines(Tecu &ecu)
        : monitor(ecu, [this](const QString &line) { lines << QString::number(now) + QLatin1Char(' ') + line; })
    {
    }
    qsizetype count(const QString &start) const
    {
        return std::count_if(lines.begin(), lines.end(), [&](const QString &l) {
            return l.section(QLatin1Char(' '), 1).startsWith(start);
        });
    }
};

// A session of the simulated ECU through Tecu on a driven clock, recorded:
// each step advances the simulator by the link timer's interval, hands its
// bytes to the link, ticks the link, then the recorder. `script` acts at
// given times, the link being up from about 3 s ("gas": the fitter switches
// to gas at 4 s; "silence": the ECU says nothing from 4 s to 8 s; "noise":
// random bytes between frames; "revs": a drive up to 3000 rpm and back).
struct DrivenRecording {
    Tecu ecu;
    FakePort *port;
    EventLines events{ecu};
    Recorder recorder{ecu};

    DrivenRecording(std::uint32_t seed, const QString &script)
    {
        auto p = simulatedEcuPort();
        port = p.get();
        port->sim().setSeed(seed);
        port->sim().setSettings(EcuSimulator::otherFitting());
        if (script == QLatin1String("noise"))
            port->sim().setFault(EcuSimulator::Fault::Noise);
        if (script == QLatin1String("revs"))
            port->sim().setDriveProfile({{0, 800}, {1, 3000}, {4, 1500}, {6, 800}});
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop();
        ecu.SetPortName(QStringLiteral("sim"));
        recorder.useTimers = false;
        recorder.clock = [this] { return events.now; };
    }

    bool run(const QString &base, qint64 durationMs, const QString &script, QString *error)
    {
        if (!recorder.start(base, error))
            return false;
        if (!ecu.OpenPort()) {
            *error = QStringLiteral("the simulator's port did not open");
            return false;
        }
        events.monitor.start();
        while (events.now < durationMs) {
            const int step = ecu.LinkTimer->interval();
            const qint64 was = events.now;
            events.now += step;
            auto reached = [&](qint64 ms) { return was < ms && events.now >= ms; };
            if (script == QLatin1String("silence") && reached(4000))
                port->sim().setFault(EcuSimulator::Fault::Silence);
            if (script == QLatin1String("silence") && reached(8000))
                port->sim().setFault(EcuSimulator::Fault::Silence, false);
            port->sim().advance(step);
            port->pump();
            ecu.LinkTick();
            if (script == QLatin1String("gas") && reached(4000))
                ecu.SendFuelMode(true);
            recorder.tick();
            if (events.now / Recorder::kFlushMs != was / Recorder::kFlushMs && !recorder.flush()) {
                *error = recorder.lastError();
                return false;
            }
        }
        recorder.stop();
        *error = recorder.lastError();
        return error->isEmpty();
    }
};

// The wire log played into a fresh Tecu on the same driven ticks: the
// player's clock moves with the link's, and what it sends is handed over
// before each tick, as the simulator's was.
struct DrivenReplay {
    Tecu ecu;
    ReplayBytePort *port;
    EventLines events{ecu};
    bool finished = false;

    explicit DrivenReplay(WireLog::Recording recording)
    {
        auto p = std::make_unique<ReplayBytePort>(std::move(recording));
        port = p.get();
        port->player().setDrivenClock(true);
        port->onFinished = [this] { finished = true; };
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop();
    }

    // Runs the link, its port opened. A program busy elsewhere at
    // `lateAtMs` misses that one link tick, and with it the set-up request it
    // would have sent; returns how late that made it.
    qint64 run(qint64 durationMs, qint64 lateAtMs = -1)
    {
        events.monitor.start();
        qint64 late = 0;
        while (events.now < durationMs + late) {
            const int step = ecu.LinkTimer->interval();
            events.now += step;
            port->player().advance(step);
            // The port hands the player's bytes on through the event loop:
            // only those queued hand-overs run here, no timer.
            QCoreApplication::sendPostedEvents();
            if (lateAtMs >= 0 && late == 0 && events.now >= lateAtMs) {
                late = step;
                continue;
            }
            ecu.LinkTick();
        }
        return late;
    }
};

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void csvHeaderAndOneRowPerChangedTick();
    void unitsAndDotDecimals_data();
    void unitsAndDotDecimals();
    void everySettingsColumnFromItsOwnField();
    void wireLogTapsBothDirections();
    void recordingStartedLinkUpBeginsWithSetUpFrames();
    void wireLogWriterRoundTrip();
    void readerRejects_data();
    void readerRejects();
    void readerBounds_data();
    void readerBounds();
    void readerOpensRegularFilesOnly_data();
    void readerOpensRegularFilesOnly();
    void writerSplitsABurstIntoReadableBlocks();
    void startFailsCleanlyOnDevFull();
    void failedStartLeavesOldFilesAlone_data();
    void failedStartLeavesOldFilesAlone();
    void fullDiskAtStartLeavesOldFilesAlone();
    void recordingStopsWhenItsFilesGo_data();
    void recordingStopsWhenItsFilesGo();
    void fullDiskStopsAndKeepsWhatWasWritten();
    void replayPortBringsTheLinkUpAndIgnoresCommands();
    void replayOnADrivenClockAnnouncesTheSameEvents_data();
    void replayOnADrivenClockAnnouncesTheSameEvents();
    void playerSteering_data();
    void playerSteering();
};

void TestRecorder::csvHeaderAndOneRowPerChangedTick()
{
    QTemporaryDir dir;
    Rig rig;
    QString error;
    QVERIFY2(rig.recorder.start(dir.filePath(QStringLiteral("drive")), &error), qPrintable(error));
    QVERIFY(rig.ecu.OpenPort());

    LiveValues v;
    rig.now = 25;
    rig.recorder.tick(); // nothing new
    rig.port->deliver(ecuFrame(livePacket(v)));
    rig.now = 50;
    rig.recorder.tick(); // row
    rig.now = 75;
    rig.port->deliver(ecuFrame(livePacket(v))); // same values again
    rig.recorder.tick();
    v.lambda = 120;
    rig.port->deliver(ecuFrame(livePacket(v)));
    v.lambda = 60; // two packets within one tick: the later one counts
    rig.port->deliver(ecuFrame(livePacket(v)));
    rig.now = 100;
    rig.recorder.tick(); // row
    rig.now = 125;
    rig.recorder.tick();
    rig.recorder.stop();
    rig.recorder.stop(); // a second stop changes nothing

    const QList<QByteArray> lines = csvLines(dir.filePath(QStringLiteral("drive.csv")));
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("time_s,rpm,petrol_ms,gas_ms_1,gas_ms_2,gas_ms_3,gas_ms_4,gas_ms_5,gas_ms_6,gas_ms_7,"
                                "gas_ms_8,lambda_v,pressure_bar,reducer_c,fuel,"));
    for (const QByteArray &line : lines)
        QVERIFY2(line.endsWith('\r'), "CRLF line ends, as spreadsheets expect");
    QCOMPARE(cell(lines[1], QStringLiteral("time_s")), QStringLiteral("0.000"));
    QCOMPARE(cell(lines[2], QStringLiteral("time_s")), QStringLiteral("0.050"));
    QCOMPARE(cell(lines[3], QStringLiteral("time_s")), QStringLiteral("0.100"));
    QCOMPARE(cell(lines[3], QStringLiteral("lambda_v")), QStringLiteral("0.323")); // 60 / 186
    for (const QByteArray &line : lines)
        QCOMPARE(line.trimmed().split(',').size(), Recorder::csvColumns().size());
    QCOMPARE(rig.recorder.rowsWritten(), 3);
}

void TestRecorder::unitsAndDotDecimals_data()
{
    QTest::addColumn<bool>("onGas");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");
    // Image: 812 rpm, cylinder times 3.51 / 4.02 ms, lambda 93 counts,
    // pressure 250 counts, 21.57 degC, tank 512 counts, min pressure 112.
    QTest::newRow("rpm whole") << false << "rpm" << "812";
    QTest::newRow("petrol ms on petrol") << false << "petrol_ms" << "3.51";
    QTest::newRow("no gas time on petrol") << false << "gas_ms_1" << "";
    QTest::newRow("gas ms on gas") << true << "gas_ms_2" << "4.02";
    QTest::newRow("no petrol time on gas") << true << "petrol_ms" << "";
    QTest::newRow("lambda volts") << false << "lambda_v" << "0.500";
    QTest::newRow("pressure bar") << false << "pressure_bar" << "1.120";
    QTest::newRow("reducer degC") << false << "reducer_c" << "21.57";
    QTest::newRow("negative degC") << true << "reducer_c" << "-5.25";
    QTest::newRow("fuel petrol") << false << "fuel" << "petrol";
    QTest::newRow("fuel gas") << true << "fuel" << "gas";
    QTest::newRow("tank volts") << false << "tank_v" << "2.502";
    QTest::newRow("min pressure bar") << false << "min_pressure_bar" << "0.502";
    QTest::newRow("map point") << false << "map_3000rpm" << "40";
    QTest::newRow("base correction") << false << "base_correction" << "57";
}

void TestRecorder::unitsAndDotDecimals()
{
    QFETCH(bool, onGas);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    // A comma-decimal locale must not leak into the file.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Tecu e;
    e.EngineSpeed = 812;
    e.InjectionTime = {351, 402, 350, 350, 0, 0, 0, 0};
    e.Lambda = 93;
    e.GasPressure = 250;
    e.Temperature = onGas ? -525 : 2157;
    e.RunningOnGas = onGas ? 1 : 0;
    e.TankVoltage = 512;
    e.MinGasPressure = 112;
    e.CorrectionMap[5] = 40;
    e.BaseCorrection = 57;
    const QString row = QStringLiteral("0.000,") + Recorder::csvValues(e);
    QLocale::setDefault(saved);
    QCOMPARE(cell(row.toLatin1(), column), expected);
}

// Every settings column of recorded rows against what the ECU reported,
// with every field set to a value no other field has (and the flags in
// patterns no two share over the rows), so a column filled from another
// field cannot pass. Expected cells worked out by hand from the packets.
void TestRecorder::everySettingsColumnFromItsOwnField()
{
    QTemporaryDir dir;
    Rig rig;
    QString error;
    QVERIFY2(rig.recorder.start(dir.filePath(QStringLiteral("drive")), &error), qPrintable(error));
    linkUp(rig.ecu, *rig.port);
    rig.ecu.EventsEnabled = 1; // the window's switch: settings are decoded from now on

    StatusValues s;
    s.baseCorrection = 71;
    s.protection = 9;
    s.divider = 3;
    s.changeOverTemp = 44;
    s.tankHigh = 812;
    s.tankLow = 213;
    s.testMask = 0x05;
    s.enableMask = 0x3C;
    s.minPressure = 150;
    s.changeOverRpm = 6;
    // Bits: 1 rpm pin, 5 map sensor, 7 fast change, 4 slave ECU (petrol).
    const int flags[3] = {0x02 | 0x10, 0x20 | 0x10, 0x80};
    rig.port->deliver(ecuFrame(mapPacket({20, 22, 24, 26, 28, 30, 33, 35, 37, 39, 41, 43})));
    LiveValues v;
    for (int row = 0; row < 3; ++row) {
        s.flags = flags[row];
        rig.port->deliver(ecuFrame(statusPacket(s)));
        v.lambda = 50 + row; // a live change: one row per tick
        rig.port->deliver(ecuFrame(livePacket(v)));
        rig.now += 25;
        rig.recorder.tick();
    }
    rig.recorder.stop();

    QList<QByteArray> lines = csvLines(dir.filePath(QStringLiteral("drive.csv")));
    // The header, a row from the link-up, then one row per report above.
    QVERIFY(lines.size() >= 4);
    lines = lines.mid(lines.size() - 4);
    lines.removeFirst();
    lines.prepend(QByteArray());
    const QList<std::pair<QString, QString>> same{
        {"base_correction", "71"},      {"change_over_rpm_item", "6"}, {"change_over_c", "44"},
        {"min_pressure_bar", "0.672"},  {"rpm_divider", "3"},          {"injector_enables", "60"},
        {"injectors_on_petrol", "5"},   {"injector_protection", "9"},  {"tank_high_v", "3.969"},
        {"tank_low_v", "1.041"},        {"map_500rpm", "20"},          {"map_1000rpm", "22"},
        {"map_1500rpm", "24"},          {"map_2000rpm", "26"},         {"map_2500rpm", "28"},
        {"map_3000rpm", "30"},          {"map_3500rpm", "33"},         {"map_4000rpm", "35"},
        {"map_4500rpm", "37"},          {"map_5000rpm", "39"},         {"map_5500rpm", "41"},
        {"map_6000rpm", "43"}};
    for (int row = 1; row <= 3; ++row) {
        for (const auto &[column, expected] : same)
            QVERIFY2(cell(lines[row], column) == expected,
                     qPrintable(QStringLiteral("row %1, %2: %3, not %4").arg(row).arg(column, cell(lines[row], column), expected)));
    }
    const QList<std::pair<QString, QStringList>> flagColumns{{"rpm_pin", {"1", "0", "0"}},
                                                             {"map_sensor", {"0", "1", "0"}},
                                                             {"fast_change", {"0", "0", "1"}},
                                                             {"slave_ecu", {"1", "1", "0"}},
                                                             {"fuel", {"petrol", "petrol", "petrol"}}};
    for (const auto &[column, expected] : flagColumns) {
        QStringList got;
        for (int row = 1; row <= 3; ++row)
            got << cell(lines[row], column);
        QCOMPARE(got, expected);
    }
}

void TestRecorder::wireLogTapsBothDirections()
{
    QTemporaryDir dir;
    Rig rig;
    QString error;
    QVERIFY(rig.ecu.OpenPort());
    QVERIFY(rig.recorder.start(dir.filePath(QStringLiteral("w")), &error));
    rig.now = 7;
    rig.ecu.SendRequest();
    rig.now = 12;
    const QByteArray answer = ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}));
    rig.port->deliver(answer.left(5));
    rig.now = 13;
    rig.port->deliver(answer.mid(5));
    rig.recorder.stop();

    WireLog::Recording rec;
    QVERIFY2(WireLog::read(dir.filePath(QStringLiteral("w.wirelog")), rec, &error), qPrintable(error));
    QCOMPARE(rec.chunks.size(), 3);
    QCOMPARE(rec.chunks[0].direction, WireLog::Direction::ToEcu);
    QCOMPARE(rec.chunks[0].ms, 7);
    QCOMPARE(rec.chunks[0].bytes, rig.port->written);
    QCOMPARE(rec.chunks[1].direction, WireLog::Direction::FromEcu);
    QCOMPARE(rec.chunks[1].ms, 12);
    QCOMPARE(rec.chunks[1].bytes + rec.chunks[2].bytes, answer);
    QCOMPARE(rec.chunks[2].ms, 13);
    QVERIFY(qAbs(rec.startEpochMs - QDateTime::currentMSecsSinceEpoch()) < 60000);
}

void TestRecorder::recordingStartedLinkUpBeginsWithSetUpFrames()
{
    QTemporaryDir dir;
    Rig rig;
    linkUp(rig.ecu, *rig.port);
    QString error;
    QVERIFY(rig.recorder.start(dir.filePath(QStringLiteral("mid")), &error));
    rig.recorder.stop();
    WireLog::Recording rec;
    QVERIFY2(WireLog::read(dir.filePath(QStringLiteral("mid.wirelog")), rec, &error), qPrintable(error));
    QCOMPARE(rec.chunks.size(), 1);
    QCOMPARE(rec.chunks[0].ms, 0);
    QCOMPARE(rec.chunks[0].bytes, ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}))
                                      + ecuFrame(versionPacket(1, 9)) + ecuFrame(statusPacket())
                                      + ecuFrame(livePacket()));
}

void TestRecorder::wireLogWriterRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rt.wirelog"));
    WireLogWriter w;
    QString error;
    QVERIFY(w.open(path, 1234567890123, &error));
    const QByteArray big(70000, 'x'); // more than one record holds
    auto add = [&](qint64 ms, WireLog::Direction d, const QByteArray &b) {
        w.add(ms, d, reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size()));
    };
    add(0, WireLog::Direction::ToEcu, QByteArray::fromHex("00F0010C0D00"));
    add(3, WireLog::Direction::FromEcu, QByteArray("ab"));
    add(3, WireLog::Direction::FromEcu, QByteArray("cd")); // same ms and direction: one run
    QVERIFY(w.flush(&error));
    add(400000, WireLog::Direction::FromEcu, big); // a long gap, several varint bytes
    add(400001, WireLog::Direction::ToEcu, QByteArray("z"));
    QVERIFY(w.close(&error));

    WireLog::Recording rec;
    QVERIFY2(WireLog::read(path, rec, &error), qPrintable(error));
    QCOMPARE(rec.startEpochMs, 1234567890123);
    QByteArray fromEcu;
    for (const auto &c : rec.chunks) {
        if (c.direction == WireLog::Direction::FromEcu && c.ms == 400000)
            fromEcu += c.bytes;
    }
    QCOMPARE(fromEcu, big);
    QCOMPARE(rec.chunks[1].bytes, QByteArray("abcd"));
    QCOMPARE(rec.chunks[1].ms, 3);
    QCOMPARE(rec.chunks.constLast().bytes, QByteArray("z"));
    QCOMPARE(rec.durationMs(), 400001);
}

void TestRecorder::readerRejects_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    QByteArray good;
    {
        QTemporaryDir dir;
        WireLogWriter w;
        QVERIFY(w.open(dir.filePath(QStringLiteral("g")), 0, nullptr));
        const QByteArray frame = ecuFrame(livePacket());
        for (int i = 0; i < 50; ++i) {
            w.add(i * 25, WireLog::Direction::FromEcu, reinterpret_cast<const std::uint8_t *>(frame.constData()),
                  std::size_t(frame.size()));
            if (i % 10 == 9)
                QVERIFY(w.flush(nullptr));
        }
        QVERIFY(w.close(nullptr));
        good = readAll(dir.filePath(QStringLiteral("g")));
    }
    QByteArray newer = good;
    newer[8] = 2;
    QByteArray corrupt = good;
    corrupt[good.size() - 3] = char(corrupt.at(good.size() - 3) ^ 0x55);
    QByteArray hugeBlock = good.left(WireLog::kHeaderSize) + QByteArray::fromHex("ffffff7f") + QByteArray(100, 'q');

    QTest::newRow("empty file") << QByteArray() << "not a wire log";
    QTest::newRow("a zip file") << QByteArray("PK\x03\x04 some archive", 17) << "not a wire log";
    QTest::newRow("a CSV") << QByteArray("time_s,rpm\r\n0.000,800\r\n") << "not a wire log";
    QTest::newRow("header cut") << good.left(12) << "truncated";
    QTest::newRow("block size cut") << good.left(WireLog::kHeaderSize + 2) << "truncated";
    QTest::newRow("last block cut") << good.left(good.size() - 7) << "truncated";
    QTest::newRow("newer version") << newer << "version 2";
    QTest::newRow("corrupt block") << corrupt << "corrupt";
    QTest::newRow("absurd block size") << hugeBlock << "corrupt";
}

void TestRecorder::readerRejects()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    WireLog::Recording rec;
    QString error;
    QVERIFY(!WireLog::parse(data, rec, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestRecorder::readerBounds_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QByteArray head = WireLog::header(0);
    const QByteArray one = record(1, 5, "x");
    QByteArray tiny; // 1 MiB of one-byte records: a few KB packed
    while (tiny.size() < (1 << 20))
        tiny += record(1, 0, "x");

    QTest::newRow("a block claims 2 GiB of records") << head + blockClaiming(one, 0x7fffffff) << "claims 2147483647 bytes";
    QTest::newRow("a block claims more than a block holds")
        << head + blockClaiming(one, WireLog::kMaxPlainBlockSize + 1) << "claims";
    QTest::newRow("1 MiB of one-byte records in one block") << head + blockOf(tiny) << "claims";
    QTest::newRow("a block unpacks to more than it claims") << head + blockClaiming(tiny, 64) << "does not decode";
    QTest::newRow("bytes after the packed records") << head + blockClaiming(one, quint32(one.size()), "junk")
                                                    << "does not decode";
    QTest::newRow("a clock past its limit")
        << head + blockOf(record(1, quint64(1) << 40, "a") + record(1, quint64(1) << 40, "b")) << "clock";
}

// Files the reader must refuse without unpacking what they claim: a block's
// plain size is checked before anything is allocated, and no block may
// unpack to more than it said.
void TestRecorder::readerBounds()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crafted.wirelog"));
    QVERIFY(writeAll(path, data));
    WireLog::Recording rec;
    QString error;
    QVERIFY2(!WireLog::read(path, rec, &error), qPrintable(QStringLiteral("accepted, %1 records").arg(rec.chunks.size())));
    QVERIFY2(error.contains(QLatin1String("corrupt wire log")) && error.contains(message), qPrintable(error));
    QVERIFY(error.startsWith(path));
    QVERIFY(!WireLog::parse(data, rec, &error)); // the same from memory
}

void TestRecorder::readerOpensRegularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("a FIFO nobody writes") << "fifo" << "it is a FIFO";
    QTest::newRow("a folder") << "folder" << "it is a folder";
    QTest::newRow("/dev/zero") << "device" << "it is a device";
}

void TestRecorder::readerOpensRegularFilesOnly()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs and devices");
#else
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const std::optional<OddPath> odd = oddPathNamed(kind);
    QVERIFY(odd);
    QString why;
    const QString path = makeOddPath(dir.path(), QStringLiteral("drive.wirelog"), *odd, &why);
    QVERIFY2(!path.isEmpty(), qPrintable(why));
    bool ok = true;
    QString error;
    QVERIFY2(readWithin5s(path, ok, error), "the reader waited in open()");
    QVERIFY(!ok);
    QVERIFY2(error.contains(message) && error.contains(path), qPrintable(error));
#endif
}

void TestRecorder::writerSplitsABurstIntoReadableBlocks()
{
    // A burst far beyond the line's pace (a pseudo-terminal flooding) in one
    // flush: more than one block may hold, so the writer cuts it, and the
    // reader takes every byte back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("burst.wirelog"));
    WireLogWriter w;
    QVERIFY(w.open(path, 0, nullptr));
    QByteArray sent;
    for (int ms = 0; ms < 4000; ++ms) {
        QByteArray b(200, char('a' + ms % 26));
        sent += b;
        w.add(ms, WireLog::Direction::FromEcu, reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size()));
    }
    QVERIFY(w.close(nullptr));
    WireLog::Recording rec;
    QString error;
    QVERIFY2(WireLog::read(path, rec, &error), qPrintable(error));
    QByteArray back;
    for (const auto &c : rec.chunks)
        back += c.bytes;
    QCOMPARE(back, sent);
    QCOMPARE(rec.durationMs(), 3999);
}

void TestRecorder::startFailsCleanlyOnDevFull()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /dev/full");
#else
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("d.wirelog"))));
    Rig rig;
    QString error;
    QVERIFY(!rig.recorder.start(dir.filePath(QStringLiteral("d")), &error));
    QVERIFY2(error.contains(QLatin1String("d.wirelog")), qPrintable(error));
    QVERIFY(!rig.recorder.isRecording());
#endif
}

void TestRecorder::failedStartLeavesOldFilesAlone_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::newRow("the wire log's name is a folder") << ".wirelog";
    QTest::newRow("the CSV's name is a folder") << ".csv";
}

// A recording that cannot start changes nothing: the other file of the
// pair keeps its bytes, and nothing new is left in the folder.
void TestRecorder::failedStartLeavesOldFilesAlone()
{
    QFETCH(QString, inTheWay);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("old"));
    const QString other = base + (inTheWay == QLatin1String(".csv") ? Recorder::wireLogSuffix() : Recorder::csvSuffix());
    QVERIFY(QDir().mkpath(base + inTheWay));
    QVERIFY(writeAll(other, "the old recording\r\n"));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Rig rig;
    QString error;
    QVERIFY(!rig.recorder.start(base, &error));
    QVERIFY(!rig.recorder.isRecording());
    QCOMPARE(readAll(other), QByteArray("the old recording\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY2(error.contains(base + inTheWay) && error.contains(QLatin1String("folder")), qPrintable(error));
}

void TestRecorder::fullDiskAtStartLeavesOldFilesAlone()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a tmpfs");
#else
    QTemporaryDir dir;
    WriteBlocker small;
    if (!small.mountTmpfs(dir.path(), 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString base = dir.filePath(QStringLiteral("old"));
    QVERIFY(writeAll(base + Recorder::csvSuffix(), "old csv\r\n"));
    QVERIFY(writeAll(base + Recorder::wireLogSuffix(), "old wire log"));
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Rig rig;
    QString error;
    QVERIFY(!rig.recorder.start(base, &error));
    QVERIFY2(error.contains(QLatin1String("No space left on device")), qPrintable(error));
    QCOMPARE(readAll(base + Recorder::csvSuffix()), QByteArray("old csv\r\n"));
    QCOMPARE(readAll(base + Recorder::wireLogSuffix()), QByteArray("old wire log"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
#endif
}

void TestRecorder::recordingStopsWhenItsFilesGo_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("its folder removed") << "folder" << "is gone";
    QTest::newRow("the CSV deleted") << "csv" << "is gone";
    QTest::newRow("the wire log replaced") << "wirelog" << "was replaced";
}

// Writing on into files nobody can reach any more would end in "recorded
// 9 s" and nothing on the disk: the recording notices, stops and says so.
void TestRecorder::recordingStopsWhenItsFilesGo()
{
#ifdef Q_OS_WIN
    QSKIP("Windows refuses to delete, move or replace a file that is open for writing");
#endif
    QFETCH(QString, what);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("drives"));
    QVERIFY(QDir().mkpath(folder));
    const QString base = folder + QStringLiteral("/r");
    Rig rig;
    QVERIFY(rig.ecu.OpenPort());
    QStringList failures;
    rig.recorder.onFailed = [&](const QString &m) { failures << m; };
    QString error;
    QVERIFY2(rig.recorder.start(base, &error), qPrintable(error));
    LiveValues v;
    auto second = [&](int s) {
        for (int i = 0; i < 40; ++i) {
            v.lambda = (s * 40 + i) % 200;
            rig.port->deliver(ecuFrame(livePacket(v)));
            rig.now += Recorder::kTickMs;
            rig.recorder.tick();
        }
        rig.recorder.flush();
    };
    second(0);
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (what == QLatin1String("csv")) {
        QVERIFY(QFile::remove(base + Recorder::csvSuffix()));
    } else {
        // Renamed over it in one step: the writer thread may look at any
        // moment, and a remove-then-write would first show the file gone.
        const QString other = folder + QStringLiteral("/other");
        QVERIFY(writeAll(other, "someone else's file"));
        QVERIFY(std::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(base + Recorder::wireLogSuffix()).constData())
                == 0);
    }
    // The writer thread notices at its next write; the next flush reports.
    QElapsedTimer t;
    t.start();
    for (int s = 1; rig.recorder.isRecording() && t.elapsed() < 5000; ++s) {
        second(s);
        QThread::msleep(20);
    }
    QVERIFY2(!rig.recorder.isRecording(), "the recording went on into files that are gone");
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(message) && failures.first().contains(base), qPrintable(failures.first()));
    QCOMPARE(rig.recorder.lastError(), failures.first());
    QVERIFY(rig.recorder.filesGone()); // the window then says nothing is kept
}

void TestRecorder::fullDiskStopsAndKeepsWhatWasWritten()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a tmpfs");
#else
    QTemporaryDir dir;
    WriteBlocker small;
    if (!small.mountTmpfs(dir.path(), 64))
        QSKIP("cannot mount a small tmpfs here (needs root)");

    Rig rig;
    QVERIFY(rig.ecu.OpenPort());
    QString error, failure;
    int failures = 0;
    rig.recorder.onFailed = [&](const QString &m) {
        failure = m;
        ++failures;
    };
    QVERIFY2(rig.recorder.start(dir.filePath(QStringLiteral("full")), &error), qPrintable(error));
    LiveValues v;
    int ticks = 0;
    // Changing values every tick until the disk is full (64 KiB takes a
    // few hundred seconds of recorded time; driven, it takes a moment).
    while (rig.recorder.isRecording() && ticks < 200000) {
        v.lambda = (ticks * 37) % 200;
        v.pressure = 200 + (ticks * 13) % 97;
        rig.port->deliver(ecuFrame(livePacket(v)));
        rig.now += Recorder::kTickMs;
        rig.recorder.tick();
        if (++ticks % 40 == 0)
            rig.recorder.flush();
    }
    QVERIFY2(!rig.recorder.isRecording(), "the recording stops when the disk is full");
    QCOMPARE(failures, 1);
    // The disk's own reason, not "Unknown error" (a short write sets none).
    QVERIFY2(failure.contains(QLatin1String("No space left on device")) && failure.contains(QLatin1String("full.")),
             qPrintable(failure));
    QVERIFY(!rig.recorder.filesGone());
    rig.recorder.stop();

    // What was written is there: a header and whole rows up to the last
    // flush that fitted; a write the disk cut is taken back, so the CSV
    // ends on a whole row and the wire log on a whole block.
    const QByteArray csv = readAll(dir.filePath(QStringLiteral("full.csv")));
    QVERIFY(csv.endsWith("\r\n"));
    const QList<QByteArray> lines = csvLines(dir.filePath(QStringLiteral("full.csv")));
    QVERIFY(lines.size() > 100);
    QVERIFY(lines[0].startsWith("time_s,rpm,"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].trimmed().split(',').size(), Recorder::csvColumns().size());
    WireLog::Recording rec;
    QVERIFY2(WireLog::read(dir.filePath(QStringLiteral("full.wirelog")), rec, &error), qPrintable(error));
    QVERIFY(rec.durationMs() > 0);
#endif
}

void TestRecorder::replayPortBringsTheLinkUpAndIgnoresCommands()
{
    // Record a link set-up and some live data, then play it into a new Tecu.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("p"));
    {
        Rig rig;
        QString error;
        QVERIFY(rig.recorder.start(base, &error));
        linkUp(rig.ecu, *rig.port);
        LiveValues v;
        v.lambda = 140;
        rig.now = 40;
        rig.port->deliver(ecuFrame(livePacket(v)));
        // Settings are taken from status packets once the link is up: a
        // second after the start of live data (the link-up tick) and more.
        StatusValues s;
        s.baseCorrection = 77;
        rig.now = 2000;
        rig.port->deliver(ecuFrame(statusPacket(s)));
        rig.recorder.stop();
    }
    WireLog::Recording rec;
    QString error;
    QVERIFY2(WireLog::read(base + Recorder::wireLogSuffix(), rec, &error), qPrintable(error));

    Tecu ecu;
    ecu.OnLinkUp = [&] { ecu.EventsEnabled = 1; }; // as the window does
    auto port = std::make_unique<ReplayBytePort>(rec);
    ReplayBytePort *replay = port.get();
    bool finished = false;
    replay->onFinished = [&] { finished = true; };
    ecu.UsePort(std::move(port));
    QCOMPARE(ecu.PortName(), QStringLiteral("REPLAY"));
    QVERIFY(ecu.OpenPort());
    QTRY_VERIFY_WITH_TIMEOUT(ecu.IsLinkUp(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(ecu.Lambda, std::uint16_t(140), 5000);
    // A command goes nowhere: the recorded ECU keeps what it reported.
    ecu.SendBaseCorrection(10);
    QTRY_COMPARE_WITH_TIMEOUT(ecu.BaseCorrection, std::uint8_t(77), 5000);
    QVERIFY(replay->player().receivedFromPc() > 0);
}

void TestRecorder::replayOnADrivenClockAnnouncesTheSameEvents_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("replayLateAtMs");
    QTest::newRow("idle, the other fitting") << 7 << "" << 6000 << -1;
    QTest::newRow("a drive up to 3000 rpm") << 11 << "revs" << 8000 << -1;
    // The recorded fuel command is not sent again, and playback must not
    // wait for it.
    QTest::newRow("the fitter switches to gas") << 3 << "gas" << 8000 << -1;
    // The link is lost and set up again mid-drive: playback keeps step with
    // the new set-up requests.
    QTest::newRow("the ECU falls silent for 4 s") << 5 << "silence" << 14000 << -1;
    QTest::newRow("noise between frames") << 9 << "noise" << 6000 << -1;
    // The replaying program asks for the version a tick (1 s) later than the
    // recorded one did: playback waits for the request and goes on from it,
    // so the same drive follows, that much later.
    QTest::newRow("the replaying program asks late") << 7 << "" << 6000 << 1100;
    QTest::newRow("it asks late for the live data") << 7 << "" << 6000 << 2100;
}

// Recorded and replayed on the same driven ticks, a drive must come out as
// the very same events, value for value, tick for tick: link-up, settings,
// the map and every live value. (In real time a value that lasted one packet
// can fall between two 25 ms ticks in one run and not in the other, so only
// a driven clock can demand this.)
void TestRecorder::replayOnADrivenClockAnnouncesTheSameEvents()
{
    QFETCH(int, seed);
    QFETCH(QString, script);
    QFETCH(int, durationMs);
    QFETCH(int, replayLateAtMs);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("driven"));
    QStringList recorded;
    {
        DrivenRecording session(std::uint32_t(seed), script);
        QString error;
        QVERIFY2(session.run(base, durationMs, script, &error), qPrintable(error));
        recorded = session.events.lines;
        // The drive is worth comparing: the link came up (and, after the
        // silence, came up again), the recorded ECU's own settings and many
        // live values were announced. A link opened down is announced lost
        // at its first tick, and at every tick that finds the ECU silent.
        QStringList story, expectedStory{QStringLiteral("OnLinkLost"), QStringLiteral("OnLinkUp 1.9")};
        for (const QString &l : recorded) {
            const QString event = l.section(QLatin1Char(' '), 1);
            if (event.startsWith(QLatin1String("OnLink")) && (story.isEmpty() || story.constLast() != event))
                story << event;
        }
        if (script == QLatin1String("silence"))
            expectedStory += expectedStory;
        QCOMPARE(story, expectedStory);
        QVERIFY(session.events.count(QStringLiteral("OnBaseCorrectionSetting 71")) > 0);
        QVERIFY(session.events.count(QStringLiteral("OnLambda ")) > 40);
        if (script == QLatin1String("gas"))
            QVERIFY(session.events.count(QStringLiteral("OnFuelMode 1")) > 0);
        if (script == QLatin1String("revs"))
            QVERIFY(session.events.count(QStringLiteral("OnRpm 2")) > 0);
    }
    WireLog::Recording rec;
    QString error;
    QVERIFY2(WireLog::read(base + Recorder::wireLogSuffix(), rec, &error), qPrintable(error));

    DrivenReplay replay(rec);
    QVERIFY(replay.ecu.OpenPort());
    const qint64 late = replay.run(durationMs, replayLateAtMs);
    QCOMPARE(late > 0, replayLateAtMs >= 0);
    // Told on the recording's clock: a late program's events, from the tick
    // it missed on, are as much later.
    QStringList replayed;
    for (const QString &l : std::as_const(replay.events.lines)) {
        const qint64 at = l.section(QLatin1Char(' '), 0, 0).toLongLong();
        replayed << (late > 0 && at >= replayLateAtMs ? QString::number(at - late) + QLatin1Char(' ') + l.section(QLatin1Char(' '), 1)
                                                      : l);
    }
    QCOMPARE(replayed, recorded);
    QVERIFY2(replay.finished, "the replay did not reach the end of the wire log");
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"

// Pause, seek and speed on a drive of eleven ECU chunks, one every 100 ms,
// each carrying its own time: what goes out after each step, and when.
void TestRecorder::playerSteering_data()
{
    QTest::addColumn<QString>("steps"); // "a N" advance, "p" pause, "r" resume, "s N" seek, "x N" speed
    QTest::addColumn<QString>("sent");  // chunk times sent, in order
    QTest::addColumn<qint64>("position");

    QTest::newRow("plain") << "a 250" << "0,100,200" << qint64(250);
    QTest::newRow("pause holds") << "a 250;p;a 500" << "0,100,200" << qint64(250);
    QTest::newRow("resume goes on from the same time") << "a 250;p;a 500;r;a 60" << "0,100,200,300" << qint64(310);
    QTest::newRow("seek forward skips") << "a 150;s 700;a 120" << "0,100,700,800" << qint64(820);
    QTest::newRow("seek back repeats") << "a 350;s 100;a 20" << "0,100,200,300,100" << qint64(120);
    QTest::newRow("seek while paused") << "a 50;p;s 500;a 300;r;a 0" << "0,500" << qint64(500);
    QTest::newRow("seek past the end is the end") << "a 50;s 99999;a 0" << "0,1000" << qint64(1000);
    QTest::newRow("speed keeps the position") << "a 250;x 10;a 10" << "0,100,200,300" << qint64(350);
    QTest::newRow("speed back to 1") << "a 100;x 5;a 100;x 1;a 100" << "0,100,200,300,400,500,600,700" << qint64(700);
}

void TestRecorder::playerSteering()
{
    QFETCH(QString, steps);
    QFETCH(QString, sent);
    QFETCH(qint64, position);

    WireLog::Recording rec;
    for (int ms = 0; ms <= 1000; ms += 100)
        rec.chunks.append({ms, WireLog::Direction::FromEcu, QByteArray::number(ms) + ','});
    WireLogPlayer player(rec);
    player.setDrivenClock(true);
    QByteArray out;
    player.onTransmit = [&out](const QByteArray &b) { out += b; };
    player.start();
    for (const QString &step : steps.split(QLatin1Char(';'))) {
        const QString op = step.section(QLatin1Char(' '), 0, 0);
        const qint64 n = step.section(QLatin1Char(' '), 1, 1).toLongLong();
        if (op == QLatin1String("a"))
            player.advance(int(n));
        else if (op == QLatin1String("p"))
            player.pause();
        else if (op == QLatin1String("r"))
            player.resume();
        else if (op == QLatin1String("s"))
            player.seek(n);
        else if (op == QLatin1String("x"))
            player.setSpeed(double(n));
    }
    out.chop(1);
    QCOMPARE(QString::fromLatin1(out), sent);
    QCOMPARE(player.positionMs(), position);
}
