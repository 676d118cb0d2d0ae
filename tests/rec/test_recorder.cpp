// The recorder's files as a spreadsheet or the player will see them: the
// CSV's bytes, the wire log's bytes, and what is left after a full disk.

#include "tests/common/mounts.h"
#include "tests/common/testfiles.h"
#include "../ecu/ecutestkit.h"

#include "ecu/recorder.h"
#include "ecu/wirelog.h"
#include "sim/replaybyteport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void csvHeaderAndOneRowPerChangedTick();
    void unitsAndDotDecimals_data();
    void unitsAndDotDecimals();
    void wireLogTapsBothDirections();
    void recordingStartedLinkUpBeginsWithSetUpFrames();
    void wireLogWriterRoundTrip();
    void readerRejects_data();
    void readerRejects();
    void startFailsCleanlyOnDevFull();
    void fullDiskStopsAndKeepsWhatWasWritten();
    void replayPortBringsTheLinkUpAndIgnoresCommands();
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
    QVERIFY2(failure.contains(QLatin1String("full")), qPrintable(failure));
    rig.recorder.stop();

    // What was written is there: a header and whole rows up to the last
    // flush that fitted (a row cut by the full disk can only be the last).
    const QList<QByteArray> lines = csvLines(dir.filePath(QStringLiteral("full.csv")));
    QVERIFY(lines.size() > 100);
    QVERIFY(lines[0].startsWith("time_s,rpm,"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].trimmed().split(',').size(), Recorder::csvColumns().size());
    // The wire log keeps its whole blocks; one cut by the disk is reported.
    WireLog::Recording rec;
    const bool readable = WireLog::read(dir.filePath(QStringLiteral("full.wirelog")), rec, &error);
    QVERIFY2(readable || error.contains(QLatin1String("truncated")), qPrintable(error));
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

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
