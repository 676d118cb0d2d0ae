// Tests of the simulated ECU (sim/): the protocol it speaks, its engine and
// calibration model, its fault modes, SimBytePort and the ecusim program.
// Time is driven with advance(); only SimBytePort and ecusim use real time.

#include "framereader.h"
#include "tests/common/simport.h"
#include "ecu/ecuclass_k8.h"
#include "sim/ecusimulator.h"
#include "sim/simbyteport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <initializer_list>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Fault = EcuSimulator::Fault;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

int u8(const QByteArray &p, int at)
{
    return static_cast<std::uint8_t>(p.at(at));
}

int le16(const QByteArray &p, int at)
{
    return u8(p, at) | (u8(p, at + 1) << 8);
}

// The PC side of the bench: writes command frames, reads every frame back.
struct Bench {
    EcuSimulator sim;
    FrameReader reader;
    QByteArray raw;

    explicit Bench(std::uint32_t seed = 1)
    {
        sim.setSeed(seed);
        sim.onTransmit = [this](const QByteArray &b) {
            raw += b;
            reader.feed(b);
        };
    }
    void send(const QByteArray &payload) { sim.receiveFromPc(EcuSimulator::frameFromPc(payload)); }
    void send(std::initializer_list<int> payload) { send(bytes(payload)); }
    // What the PC's link set-up does: version request, then start live.
    void connect()
    {
        send({24, 240});
        send({5});
    }
    QList<QByteArray> take()
    {
        QList<QByteArray> f = reader.frames;
        reader.frames.clear();
        return f;
    }
    static QList<QByteArray> only(const QList<QByteArray> &frames, int code)
    {
        QList<QByteArray> out;
        for (const QByteArray &f : frames) {
            if (!f.isEmpty() && u8(f, 0) == code)
                out.append(f);
        }
        return out;
    }
    QByteArray lastStatus()
    {
        const QList<QByteArray> s = only(take(), EcuSimulator::kPacketStatus);
        return s.isEmpty() ? QByteArray() : s.last();
    }
};

// Cylinder-1 time as the PC's image holds it (Tecu): floor(raw * 2 / 5).
int time1(const QByteArray &live)
{
    return le16(live, 3) * 2 / 5;
}

// Mean cylinder-1 time over the live packets of the next `ms` milliseconds.
double meanTime1(Bench &b, int ms)
{
    b.take();
    b.sim.advance(ms);
    const QList<QByteArray> live = Bench::only(b.take(), EcuSimulator::kPacketLive);
    double sum = 0;
    for (const QByteArray &f : live)
        sum += time1(f);
    return live.isEmpty() ? -1 : sum / live.size();
}

void switchToGas(Bench &b)
{
    b.send({2});
    b.sim.advance(EcuSimulator::kChangeOverToGasMs + 500);
    b.take();
}

// The program's own calibration engine (Tecu) on the bench's simulator:
// the link comes up over a driven clock, then one engine pass per 25 ms
// link tick. Stops, as the calibration page does, on codes 7, 11 and 14.
struct Calibration {
    Calibration(Bench &bench, unsigned s) : b(bench), sensitivity(s)
    {
        auto p = simulatedEcuPort(b.sim);
        port = p.get();
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop();
        ecu.SetPortName(QStringLiteral("bench"));
        ecu.OpenPort();
        ecu.OnLinkUp = [this] { ecu.EventsEnabled = 1; };
        ecu.OnLinkLost = [this] { ecu.EventsEnabled = 0; };
        ecu.OnCalibrationProgress = [this](std::uint32_t, std::uint32_t, std::uint32_t code) { report(int(code)); };
        for (int i = 0; i < 40 && !ecu.IsLinkUp(); ++i)
            tick();
    }

    Bench &b;
    unsigned sensitivity;
    Tecu ecu;
    FakePort *port = nullptr;
    QList<int> codes;
    int moves = 0;
    bool running = true;

    void report(int code)
    {
        codes << code;
        if (code == 9 || code == 13) // after each base correction sent
            ++moves;
        if (code == 7 || code == 11 || code == 14)
            running = false;
    }

    void tick()
    {
        b.sim.advance(ecu.LinkTimer->interval());
        port->pump();
        ecu.LinkTick();
    }

    void run(int maxPasses)
    {
        if (!ecu.IsLinkUp()) {
            running = false;
            return;
        }
        ecu.SetCalSensitivity(sensitivity);
        ecu.SetCalibrationRun(true);
        for (int i = 0; i < maxPasses && running && ecu.IsCalibrationRunning(); ++i)
            tick();
        running = running && ecu.IsCalibrationRunning();
        sensitivity = ecu.CalSensitivity;
        // Let the last commands land.
        for (int i = 0; i < 80; ++i)
            tick();
    }
};

} // namespace

class TestSim : public QObject {
    Q_OBJECT

private slots:
    // ---- Frames and requests ----
    void mapReply();
    void versionReply_data();
    void versionReply();
    void checksumHighByteFirst();
    void receiver_data();
    void receiver();
    void unknownCodesIgnored();
    // ---- Streaming ----
    void nothingUnasked();
    void statusAfterVersionRequest();
    void streamingStartsOnCode5AndStopsOnCode6();
    // ---- Settings ----
    void settingReflected_data();
    void settingReflected();
    void mapSendUpdatesMap();
    void commandsSeenWhole();
    void storeAndRecall();
    void busyFirst_data();
    void busyFirst();
    // ---- Engine ----
    void fuelChangeAfterDelay();
    void changeBackWithFastChange();
    void injectorTest();
    void liveValuesPlausible();
    void rpmFollowsDividerAndPin_data();
    void rpmFollowsDividerAndPin();
    void temperatureWarmsUp();
    // ---- Calibration model ----
    void gasTimeAroundRightValue_data();
    void gasTimeAroundRightValue();
    void idleMapPointShiftsRightValue();
    void settlingLag();
    void calibrationConverges_data();
    void calibrationConverges();
    void calibrationLimits_data();
    void calibrationLimits();
    void unsteadyPetrolFailsSteadiness_data();
    void unsteadyPetrolFailsSteadiness();
    // ---- Rev range ----
    void interpolation_data();
    void interpolation();
    void heldSpeedOnTheWire_data();
    void heldSpeedOnTheWire();
    void speedFollowsTargetWithLag();
    void gasTimeFollowsNeedWithLag();
    void driveProfileFollowed();
    void fitterDriveMovesOnWhenACalibrationEnds();
    void loadRaisesThePetrolTime_data();
    void loadRaisesThePetrolTime();
    void startsOnGasOnceWarm();
    void roadProfileCoversThePoints();
    void driveProfileText_data();
    void driveProfileText();
    void driveProfileFile();
    // ---- Faults ----
    void faultNames();
    void silence();
    void silentMidUpload();
    void mapChatter();
    void mapUnreported();
    void slowStatus();
    void noise();
    void badChecksum();
    void noVersion();
    void staysBusy();
    void refusesGas();
    void noSlave();
    void deterministicForSeed();
    void engineNoiseFollowsTheSeed();
    // ---- SimBytePort ----
    void simBytePortDeliversQueued();
    void simBytePortOpenClose();
    // ---- ecusim ----
    void ecusimOverPty();
    void ecusimOptions();
};

// ---- Frames and requests ----------------------------------------------------

void TestSim::mapReply()
{
    Bench b;
    b.send({12});
    const QList<QByteArray> f = b.take();
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0], bytes({12, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95})); // 127 - 32
}

void TestSim::versionReply_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::newRow("default 1.9") << -1 << -1;
    QTest::newRow("2.13") << 2 << 13;
}

void TestSim::versionReply()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    Bench b;
    if (major >= 0)
        b.sim.setVersion(major, minor);
    else
        major = 1, minor = 9;
    b.send({24, 240});
    const QList<QByteArray> f = b.take();
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0], bytes({24, minor, major}));

    b.send({24, 0}); // not the version request
    QVERIFY(b.take().isEmpty());
}

void TestSim::checksumHighByteFirst()
{
    Bench b;
    b.send({24, 240});
    // N 3 + 24 + 9 + 1 = 37 = 0x0025, high byte first.
    QCOMPARE(b.raw, bytes({0x00, 0xF0, 0x03, 24, 9, 1, 0x00, 0x25}));
    QCOMPARE(EcuSimulator::frameFromPc(bytes({12})), bytes({0x00, 0xF0, 0x01, 0x0C, 0x0D, 0x00}));
    QCOMPARE(EcuSimulator::frameFromPc(bytes({10, 'w'})), bytes({0x00, 0xF0, 0x02, 0x0A, 0x77, 0x83, 0x00}));
    QCOMPARE(EcuSimulator::frameToPc(bytes({4})), bytes({0x00, 0xF0, 0x01, 0x04, 0x00, 0x05}));
}

void TestSim::receiver_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("gapMs"); // time between chunks
    QTest::addColumn<bool>("answered");
    const QByteArray req = EcuSimulator::frameFromPc(bytes({12}));
    QList<QByteArray> oneByOne;
    for (char c : req)
        oneByOne << QByteArray(1, c);
    QTest::newRow("whole") << QList<QByteArray>{req} << 0 << true;
    QTest::newRow("byte by byte") << oneByOne << 1 << true;
    QTest::newRow("split") << QList<QByteArray>{req.left(2), req.mid(2, 3), req.mid(5)} << 10 << true;
    QTest::newRow("garbage first") << QList<QByteArray>{bytes({0x37, 0xF0, 0x00, 0x99}), req} << 0 << true;
    QTest::newRow("00 00 F0 tolerated") << QList<QByteArray>{QByteArray(1, '\0') + req} << 0 << true;
    QTest::newRow("checksum high first") << QList<QByteArray>{bytes({0x00, 0xF0, 0x01, 0x0C, 0x00, 0x0D})} << 0 << false;
    QTest::newRow("wrong checksum") << QList<QByteArray>{bytes({0x00, 0xF0, 0x01, 0x0C, 0x0E, 0x00})} << 0 << false;
    QTest::newRow("length 51") << QList<QByteArray>{bytes({0x00, 0xF0, 51, 0x0C, 0x0D, 0x00})} << 0 << false;
    QTest::newRow("stalled frame, then a good one")
        << QList<QByteArray>{bytes({0x00, 0xF0, 0x05, 0x0C}), req} << 200 << true;
    QTest::newRow("too slow") << QList<QByteArray>{req.left(4), req.mid(4)} << 200 << false;
}

void TestSim::receiver()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, gapMs);
    QFETCH(bool, answered);
    Bench b;
    for (const QByteArray &c : chunks) {
        b.sim.receiveFromPc(c);
        b.sim.advance(gapMs);
    }
    QCOMPARE(Bench::only(b.take(), EcuSimulator::kPacketMap).size(), answered ? 1 : 0);
}

void TestSim::unknownCodesIgnored()
{
    Bench b;
    for (int code : {0, 1, 4, 20, 22, 25, 27, 99, 255})
        b.send({code, 1, 2});
    b.sim.advance(1000);
    QVERIFY(b.raw.isEmpty());
    QCOMPARE(b.sim.settings(), EcuSimulator::Settings{});
}

// ---- Streaming --------------------------------------------------------------

void TestSim::nothingUnasked()
{
    Bench b;
    b.sim.advance(5000);
    QVERIFY(b.raw.isEmpty());
}

void TestSim::statusAfterVersionRequest()
{
    // The PC's set-up waits for a status packet after the version
    // and only then sends code 5: status comes, live data does not.
    Bench b;
    b.send({24, 240});
    b.take();
    b.sim.advance(1000);
    const QList<QByteArray> f = b.take();
    QVERIFY(Bench::only(f, EcuSimulator::kPacketLive).isEmpty());
    const int status = Bench::only(f, EcuSimulator::kPacketStatus).size();
    QVERIFY2(status >= 9 && status <= 11, qPrintable(QString::number(status)));
}

void TestSim::streamingStartsOnCode5AndStopsOnCode6()
{
    Bench b;
    b.send({5});
    b.sim.advance(2000);
    QList<QByteArray> f = b.take();
    const int live = Bench::only(f, EcuSimulator::kPacketLive).size();
    const int status = Bench::only(f, EcuSimulator::kPacketStatus).size();
    QVERIFY2(live >= 2000 / 35 && live <= 2000 / 20, qPrintable(QString::number(live)));
    QVERIFY2(status >= 19 && status <= 21, qPrintable(QString::number(status)));
    for (const QByteArray &p : Bench::only(f, EcuSimulator::kPacketLive))
        QCOMPARE(p.size(), 27);
    for (const QByteArray &p : Bench::only(f, EcuSimulator::kPacketStatus))
        QCOMPARE(p.size(), 19);

    b.send({6});
    b.sim.advance(2000);
    QVERIFY(b.take().isEmpty());

    b.send({5});
    b.sim.advance(200);
    QVERIFY(!Bench::only(b.take(), EcuSimulator::kPacketLive).isEmpty());
}

// ---- Settings -----------------------------------------------------------------

void TestSim::settingReflected_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");  // 1 or 2 bytes (little-endian)
    QTest::addColumn<int>("mask");  // applied to a one-byte field
    QTest::addColumn<int>("expected");
    QTest::newRow("base correction 40") << bytes({15, 87}) << 1 << 1 << 0xFF << 87;
    QTest::newRow("base correction byte 200 -> 0") << bytes({15, 200}) << 1 << 1 << 0xFF << 127;
    QTest::newRow("injector protection") << bytes({17, 3}) << 2 << 1 << 0xFF << 3;
    QTest::newRow("rpm divider 4") << bytes({14, 4}) << 3 << 1 << 0xFF << 4;
    QTest::newRow("rpm divider 9 refused") << bytes({14, 9}) << 3 << 1 << 0xFF << 1;
    QTest::newRow("change-over temp") << bytes({7, 44}) << 4 << 1 << 0xFF << 44;
    QTest::newRow("tank high") << bytes({13, 132, 3, 10, 0}) << 5 << 2 << 0 << 900;
    QTest::newRow("tank low") << bytes({13, 132, 3, 10, 0}) << 7 << 2 << 0 << 10;
    QTest::newRow("injector test cyl 3 to gas") << bytes({16, 4, 1}) << 9 << 1 << 0xFF << 0xFB;
    QTest::newRow("injector enables") << bytes({18, 0x0F}) << 10 << 1 << 0xFF << 0x0F;
    QTest::newRow("min gas pressure") << bytes({8, 44, 1}) << 15 << 2 << 0 << 300;
    QTest::newRow("change-over rpm") << bytes({9, 7}) << 17 << 1 << 0xFF << 7;
    QTest::newRow("change-over rpm 12 refused") << bytes({9, 12}) << 17 << 1 << 0xFF << 3;
    QTest::newRow("rpm pin") << bytes({19, 1}) << 18 << 1 << 0x02 << 0x02;
    QTest::newRow("map sensor") << bytes({21, 1}) << 18 << 1 << 0x20 << 0x20;
    QTest::newRow("fast change") << bytes({23, 1}) << 18 << 1 << 0x80 << 0x80;
}

void TestSim::settingReflected()
{
    QFETCH(QByteArray, command);
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, mask);
    QFETCH(int, expected);
    Bench b;
    b.connect();
    b.sim.advance(300);
    b.take();
    b.send(command);
    // Acknowledged at once by a status packet that reports the new value...
    QList<QByteArray> now = b.take();
    QCOMPARE(now.size(), 1);
    QCOMPARE(u8(now[0], 0), int(EcuSimulator::kPacketStatus));
    // ...and by every status packet after it.
    b.sim.advance(250);
    const QByteArray later = b.lastStatus();
    for (const QByteArray &s : {now[0], later}) {
        QCOMPARE(s.size(), 19);
        const int value = size == 2 ? le16(s, offset) : (u8(s, offset) & mask);
        QCOMPARE(value, expected);
    }
}

// ecusim --log-commands shows what arrived: whole frames only, however
// the bytes were chunked; a frame with a bad checksum is not a command.
void TestSim::commandsSeenWhole()
{
    Bench b;
    QList<QByteArray> seen;
    b.sim.onCommand = [&](const QByteArray &payload) { seen << payload; };
    const QByteArray frame = EcuSimulator::frameFromPc(bytes({21, 1}));
    for (char c : frame)
        b.sim.receiveFromPc(QByteArray(1, c));
    QByteArray bad = EcuSimulator::frameFromPc(bytes({23, 1}));
    bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) ^ 0x55);
    b.sim.receiveFromPc(bad + EcuSimulator::frameFromPc(bytes({13, 132, 3, 10, 0})));
    QCOMPARE(seen, (QList<QByteArray>{bytes({21, 1}), bytes({13, 132, 3, 10, 0})}));
    QVERIFY(b.sim.settings().mapSensor);
    QVERIFY(!b.sim.settings().fastChange);
}

void TestSim::mapSendUpdatesMap()
{
    Bench b;
    QByteArray cmd = bytes({11});
    for (int i = 0; i < 12; ++i)
        cmd.append(static_cast<char>(127 - (20 + i))); // points 20..31
    QByteArray expected = bytes({12});
    for (int i = 0; i < 12; ++i)
        expected.append(static_cast<char>(127 - (20 + i)));
    b.send(cmd);
    b.sim.advance(500);
    // Reported back unasked once the ECU is no longer busy: busy, map, status.
    const QList<QByteArray> answer = b.take();
    QCOMPARE(Bench::only(answer, EcuSimulator::kPacketMap), QList<QByteArray>{expected});
    QCOMPARE(answer.size(), 3);
    QCOMPARE(u8(answer.value(0), 0), int(EcuSimulator::kPacketBusy));
    QCOMPARE(u8(answer.value(1), 0), int(EcuSimulator::kPacketMap));
    QCOMPARE(u8(answer.value(2), 0), int(EcuSimulator::kPacketStatus));
    b.send({12});
    QCOMPARE(b.take().value(0), expected);
    QCOMPARE(int(b.sim.settings().correctionMap[0]), 20);
}

void TestSim::storeAndRecall()
{
    Bench b;
    b.connect();
    b.send({15, 127 - 40});
    b.send({10, 'w'});
    b.sim.advance(500);
    b.send({15, 127 - 90});
    b.send({7, 60});
    b.sim.advance(200);
    QCOMPARE(127 - u8(b.lastStatus(), 1), 90);
    QCOMPARE(b.sim.storedSettings().baseCorrection, 40);

    b.send({10, 'r'});
    b.sim.advance(500);
    const QList<QByteArray> f = b.take();
    QVERIFY(!Bench::only(f, EcuSimulator::kPacketMap).isEmpty()); // recall reports the map too
    const QByteArray s = Bench::only(f, EcuSimulator::kPacketStatus).last();
    QCOMPARE(127 - u8(s, 1), 40);
    QCOMPARE(u8(s, 4), 35);

    b.send({10, 'x'}); // neither store nor recall
    QVERIFY(b.take().isEmpty());
}

void TestSim::busyFirst_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("busy");
    QByteArray map = bytes({11});
    map.append(QByteArray(12, char(95)));
    QTest::newRow("store") << bytes({10, 'w'}) << true;
    QTest::newRow("recall") << bytes({10, 'r'}) << true;
    QTest::newRow("map") << map << true;
    QTest::newRow("change-over temp") << bytes({7, 40}) << false;
    QTest::newRow("base correction") << bytes({15, 70}) << false;
}

void TestSim::busyFirst()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, busy);
    Bench b;
    b.connect();
    b.sim.advance(300);
    b.take();
    b.send(command);
    QList<QByteArray> f = b.take();
    QCOMPARE(f.size(), 1);
    QCOMPARE(u8(f[0], 0), busy ? int(EcuSimulator::kPacketBusy) : int(EcuSimulator::kPacketStatus));
    if (!busy)
        return;
    QVERIFY(b.sim.busy());
    // Quiet while busy, then a packet that clears the PC's busy flag, within
    // well under the upload's 10 s limit.
    qint64 waited = 0;
    while (b.reader.frames.isEmpty() && waited < 1000) {
        b.sim.advance(5);
        waited += 5;
    }
    f = b.take();
    QVERIFY(!f.isEmpty());
    const int code = u8(f[0], 0);
    QVERIFY2(code == EcuSimulator::kPacketStatus || code == EcuSimulator::kPacketMap, qPrintable(QString::number(code)));
    QVERIFY(waited >= 50);
    QVERIFY(!b.sim.busy());
    b.sim.advance(200);
    QVERIFY(!Bench::only(b.take(), EcuSimulator::kPacketLive).isEmpty()); // streaming again
}

// ---- Engine ---------------------------------------------------------------

void TestSim::fuelChangeAfterDelay()
{
    Bench b;
    b.connect();
    b.sim.advance(300);
    QByteArray s = b.lastStatus();
    QCOMPARE(u8(s, 18) & 1, 0);
    QCOMPARE(u8(s, 9), 255); // all cylinders on petrol, as the PC's default

    b.send({2});
    b.sim.advance(EcuSimulator::kChangeOverToGasMs - 100);
    QCOMPARE(u8(b.lastStatus(), 18) & 1, 0);
    b.sim.advance(200);
    s = b.lastStatus();
    QCOMPARE(u8(s, 18) & 1, 1);
    QCOMPARE(u8(s, 9), 0); // all cylinders on gas
    b.sim.advance(100);
    QCOMPARE(u8(Bench::only(b.take(), EcuSimulator::kPacketLive).last(), 1), 0xFF); // lamps lit

    b.send({3});
    b.sim.advance(EcuSimulator::kChangeBackMs - 50);
    QCOMPARE(u8(b.lastStatus(), 18) & 1, 1);
    b.sim.advance(150);
    s = b.lastStatus();
    QCOMPARE(u8(s, 18) & 1, 0);
    QCOMPARE(u8(s, 9), 255);
    b.sim.advance(100);
    QCOMPARE(u8(Bench::only(b.take(), EcuSimulator::kPacketLive).last(), 1), 0);

    // Petrol asked for while the change-over is pending cancels it.
    b.send({2});
    b.sim.advance(500);
    b.send({3});
    b.sim.advance(3000);
    QCOMPARE(u8(b.lastStatus(), 18) & 1, 0);
}

void TestSim::changeBackWithFastChange()
{
    Bench b;
    b.connect();
    b.send({23, 1});
    switchToGas(b);
    b.send({3});
    b.sim.advance(EcuSimulator::kTickMs);
    QVERIFY(!b.sim.runningOnGas());
}

void TestSim::injectorTest()
{
    Bench b;
    b.connect();
    // On petrol no cylinder injects gas, even one the test put back on gas.
    b.send({16, 1, 1});
    QCOMPARE(u8(b.lastStatus(), 9), 0xFE);
    b.sim.advance(100);
    QCOMPARE(u8(Bench::only(b.take(), EcuSimulator::kPacketLive).last(), 1), 0x00);
    switchToGas(b);
    b.send({16, 1, 0}); // cylinder 1 back to petrol
    QCOMPARE(u8(b.lastStatus(), 9), 0x01);
    b.sim.advance(100);
    QCOMPARE(u8(Bench::only(b.take(), EcuSimulator::kPacketLive).last(), 1), 0xFE);
    b.send({16, 1, 1}); // and to gas again
    QCOMPARE(u8(b.lastStatus(), 9), 0x00);
    b.send({16, 0x30, 0});
    QCOMPARE(u8(b.lastStatus(), 9), 0x30);
    // A disabled gas injector keeps its cylinder on petrol, lamp unlit.
    b.send({18, 0x7F});
    b.sim.advance(100);
    QCOMPARE(u8(Bench::only(b.take(), EcuSimulator::kPacketLive).last(), 1), 0x7F & ~0x30);
}

void TestSim::liveValuesPlausible()
{
    Bench b;
    b.connect();
    b.sim.advance(3000);
    const QList<QByteArray> f = b.take();
    const QList<QByteArray> live = Bench::only(f, EcuSimulator::kPacketLive);
    QVERIFY(live.size() > 50);
    int lambdaMin = 1000, lambdaMax = 0;
    for (const QByteArray &p : live) {
        for (int k = 0; k < 8; ++k) {
            const int t = le16(p, 3 + 2 * k) * 2 / 5; // 0.01 ms
            QVERIFY2(t >= 300 && t <= 400, qPrintable(QString("cyl %1 time %2").arg(k + 1).arg(t)));
        }
        const int rpm = 3000000 / (le16(p, 21) / 10);
        QVERIFY2(rpm >= 760 && rpm <= 840, qPrintable(QString::number(rpm)));
        QCOMPARE(le16(p, 19), le16(p, 21));
        lambdaMin = std::min(lambdaMin, le16(p, 23));
        lambdaMax = std::max(lambdaMax, le16(p, 23));
        QVERIFY(le16(p, 23) <= 186);
        const int aboveMin = le16(p, 25) - 112;
        QVERIFY2(aboveMin * 0.00448 >= 1.0 && aboveMin * 0.00448 <= 1.2, qPrintable(QString::number(aboveMin)));
        QCOMPARE(u8(p, 1), 0); // on petrol: no gas lamps
    }
    QVERIFY2(lambdaMin < 30 && lambdaMax > 150, qPrintable(QString("%1..%2").arg(lambdaMin).arg(lambdaMax)));
    // Swings: count crossings of the middle, a few per second.
    int crossings = 0;
    for (int i = 1; i < live.size(); ++i)
        crossings += (le16(live[i - 1], 23) < 92) != (le16(live[i], 23) < 92);
    QVERIFY2(crossings >= 3 * 2 && crossings <= 3 * 8, qPrintable(QString::number(crossings)));

    for (const QByteArray &s : Bench::only(f, EcuSimulator::kPacketStatus)) {
        QVERIFY(le16(s, 13) > 300 && le16(s, 13) < 800); // tank voltage mid-range
        QCOMPARE(u8(s, 18) & 0x10, 0x10);                 // slave present
    }
}

void TestSim::rpmFollowsDividerAndPin_data()
{
    QTest::addColumn<int>("divider");
    QTest::addColumn<int>("pin");
    QTest::newRow("divider 1") << 1 << 0;
    QTest::newRow("divider 4, pin 1") << 4 << 1;
    QTest::newRow("divider 8") << 8 << 0;
}

void TestSim::rpmFollowsDividerAndPin()
{
    QFETCH(int, divider);
    QFETCH(int, pin);
    Bench b;
    b.connect();
    b.send({14, divider});
    b.send({19, pin});
    b.sim.advance(500);
    const QByteArray p = Bench::only(b.take(), EcuSimulator::kPacketLive).last();
    const int word = le16(p, pin ? 19 : 21) / 10;
    QVERIFY(word > 0 && word <= 6552);
    const int rpm = 3000000 / word / divider; // Tecu::RpmFromPeriod
    QVERIFY2(rpm >= 760 && rpm <= 840, qPrintable(QString::number(rpm)));
}

void TestSim::temperatureWarmsUp()
{
    Bench b;
    b.connect();
    b.sim.advance(200);
    const int cold = static_cast<std::int16_t>(le16(b.lastStatus(), 11));
    QVERIFY2(cold >= 1400 && cold <= 1700, qPrintable(QString::number(cold)));
    b.sim.advance(60000);
    const int warm = static_cast<std::int16_t>(le16(b.lastStatus(), 11));
    QVERIFY2(warm >= 6000 && warm <= 7100, qPrintable(QString::number(warm)));
    b.sim.advance(120000);
    const int hot = static_cast<std::int16_t>(le16(b.lastStatus(), 11));
    QVERIFY2(hot >= 6900 && hot <= 7100, qPrintable(QString::number(hot)));
}

// ---- Calibration model ------------------------------------------------------

void TestSim::gasTimeAroundRightValue_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("offset"); // base correction - right
    QTest::newRow("at right") << 57 << 0;
    QTest::newRow("one below") << 57 << -1;
    QTest::newRow("one above") << 57 << 1;
    QTest::newRow("five below") << 57 << -5;
    QTest::newRow("ten above") << 57 << 10;
    QTest::newRow("right 10, at right") << 10 << 0;
    QTest::newRow("right 120, two below") << 120 << -2;
}

void TestSim::gasTimeAroundRightValue()
{
    QFETCH(int, right);
    QFETCH(int, offset);
    Bench b;
    b.sim.setRightBaseCorrection(right);
    b.connect();
    b.sim.advance(500);
    const double petrol = meanTime1(b, 3000);
    QVERIFY(petrol >= 349 && petrol <= 352); // steady idle, 3.50 ms
    b.send({15, 127 - (right + offset)});
    switchToGas(b);
    const double gas = meanTime1(b, 3000);
    const double diff = gas - petrol;
    const double perStep = EcuSimulator::kRawPerCorrectionStep * 0.4; // 3.2 x 10 us
    // Below the right value too little gas: the time grows (the calibration then
    // raises the base correction); each step moves it by more than 2.
    QVERIFY2(std::abs(diff - (-offset) * perStep) < 0.6, qPrintable(QString("diff %1").arg(diff)));
    if (offset == 0)
        QVERIFY(std::abs(diff) < 0.5);
    else
        QVERIFY(std::abs(diff) > 2.0);
}

void TestSim::idleMapPointShiftsRightValue()
{
    // Raising the idle map point (index 1, 1000 rpm) by 3 steps enriches as
    // much as 3 steps of base correction.
    Bench b;
    b.sim.setRightBaseCorrection(57);
    QByteArray map = bytes({11});
    for (int i = 0; i < 12; ++i)
        map.append(static_cast<char>(127 - (i == EcuSimulator::kIdleMapIndex ? 35 : 32)));
    b.send(map);
    b.connect();
    b.send({15, 127 - 54});
    b.sim.advance(500);
    const double petrol = meanTime1(b, 2000);
    switchToGas(b);
    QVERIFY(std::abs(meanTime1(b, 2000) - petrol) < 0.5);
}

void TestSim::settlingLag()
{
    Bench b;
    b.sim.setRightBaseCorrection(57);
    b.connect();
    b.send({15, 127 - 57});
    switchToGas(b);
    const double settled = meanTime1(b, 1000);
    b.send({15, 127 - 56}); // one step below: the time grows by 3.2
    b.take();
    b.sim.advance(400);
    const QList<QByteArray> live = Bench::only(b.take(), EcuSimulator::kPacketLive);
    QVERIFY(live.size() >= 10);
    // Not at once, but within 8 frames (well inside the calibration's 9 gas passes).
    QVERIFY2(time1(live[0]) < settled + 3.0, qPrintable(QString::number(time1(live[0]))));
    int settledAt = -1;
    for (int i = 0; i < live.size() && settledAt < 0; ++i) {
        bool all = true;
        for (int j = i; j < live.size(); ++j)
            all = all && time1(live[j]) >= settled + 2.0;
        if (all)
            settledAt = i;
    }
    QVERIFY2(settledAt >= 1 && settledAt <= 8, qPrintable(QString::number(settledAt)));
}

void TestSim::calibrationConverges_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("start");
    QTest::addColumn<unsigned>("sensitivity");
    QTest::newRow("57 from 50") << 57 << 50 << 2u;
    QTest::newRow("57 from 70") << 57 << 70 << 2u;
    QTest::newRow("57 from 57") << 57 << 57 << 2u;
    QTest::newRow("20 from 100") << 20 << 100 << 2u;
    QTest::newRow("110 from 5") << 110 << 5 << 2u;
    QTest::newRow("57 from 45, sensitivity 1") << 57 << 45 << 1u;
    QTest::newRow("0 from 3") << 0 << 3 << 2u;
    QTest::newRow("127 from 120") << 127 << 120 << 2u;
}

void TestSim::calibrationConverges()
{
    QFETCH(int, right);
    QFETCH(int, start);
    QFETCH(unsigned, sensitivity);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        Bench b(seed);
        b.sim.setRightBaseCorrection(right);
        b.connect();
        b.send({15, 127 - start});
        b.sim.advance(500);
        Calibration cal{b, sensitivity};
        cal.run(20000);
        const QString info = QString("seed %1 codes %2").arg(seed).arg(cal.codes.size());
        QVERIFY2(!cal.running && cal.codes.last() == 14, qPrintable(info));
        QCOMPARE(b.sim.settings().baseCorrection, right);
        QVERIFY(b.sim.runningOnGas()); // the car stays on gas
        // Straight there: at sensitivity 2 (every run the window starts) at most one
        // step back and forth; at 1 (exact equality) a few more.
        const int slack = sensitivity >= 2 ? 2 : 6;
        QVERIFY2(cal.moves <= std::abs(right - start) + slack, qPrintable(QString("moves %1").arg(cal.moves)));
        QVERIFY(!cal.codes.contains(2)); // petrol was steady first time
        QVERIFY(!cal.codes.contains(4)); // and gas came at the first request
    }
}

void TestSim::calibrationLimits_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("limitCode");
    QTest::addColumn<int>("limitValue");
    QTest::newRow("right above 127") << 140 << 7 << 127;
    QTest::newRow("right below 0") << -6 << 11 << 0;
}

void TestSim::calibrationLimits()
{
    QFETCH(int, right);
    QFETCH(int, limitCode);
    QFETCH(int, limitValue);
    Bench b;
    b.sim.setRightBaseCorrection(right);
    b.connect();
    b.send({15, 127 - (limitValue == 0 ? 4 : 122)});
    Calibration cal{b, 2};
    cal.run(20000);
    QVERIFY(!cal.running);
    QVERIFY(cal.codes.contains(limitCode));
    QVERIFY(!cal.codes.contains(14));
    QCOMPARE(b.sim.settings().baseCorrection, limitValue);
}

void TestSim::unsteadyPetrolFailsSteadiness_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("unsteady petrol") << int(Fault::UnsteadyPetrol);
    QTest::newRow("engine stopped") << int(Fault::EngineStopped);
}

void TestSim::unsteadyPetrolFailsSteadiness()
{
    QFETCH(int, fault);
    Bench b;
    b.sim.setFault(static_cast<Fault>(fault));
    b.connect();
    Calibration cal{b, 2};
    cal.run(505 * 15);
    QCOMPARE(cal.sensitivity, 15u);
    QVERIFY(cal.codes.contains(2)); // unsteady even at the loosest tolerance
    QVERIFY(!cal.codes.contains(3)); // never switched to gas
}

// ---- Rev range --------------------------------------------------------------

namespace {

// Engine speed as the PC computes it from a live packet (divider 1, pin 0).
int rpmOf(const QByteArray &live)
{
    const int period = le16(live, 21) / 10;
    return period == 0 ? 0 : 3000000 / period;
}

} // namespace

void TestSim::interpolation_data()
{
    QTest::addColumn<double>("rpm");
    QTest::addColumn<double>("expected");
    // Points 1..12 at 500..6000 rpm carry 10, 20, ..., 120.
    QTest::newRow("below point 1") << 300.0 << 10.0;
    QTest::newRow("on point 1") << 500.0 << 10.0;
    QTest::newRow("half-way 1..2") << 750.0 << 15.0;
    QTest::newRow("on point 3") << 1500.0 << 30.0;
    QTest::newRow("a fifth past point 7") << 3600.0 << 72.0;
    QTest::newRow("on point 12") << 6000.0 << 120.0;
    QTest::newRow("above point 12") << 6900.0 << 120.0;
}

void TestSim::interpolation()
{
    QFETCH(double, rpm);
    QFETCH(double, expected);
    std::array<double, 12> points{};
    for (int i = 0; i < 12; ++i)
        points[std::size_t(i)] = 10.0 * (i + 1);
    QCOMPARE(EcuSimulator::interpolatePoints(points, rpm), expected);
}

void TestSim::heldSpeedOnTheWire_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("1500") << 1500;
    QTest::newRow("3000") << 3000;
    QTest::newRow("6000") << 6000;
}

void TestSim::heldSpeedOnTheWire()
{
    QFETCH(int, target);
    Bench b;
    b.sim.setTargetRpm(target);
    b.connect();
    b.sim.advance(6000); // about 7 time constants
    b.take();
    b.sim.advance(10000);
    const QList<QByteArray> live = Bench::only(b.take(), EcuSimulator::kPacketLive);
    QVERIFY(live.size() > 200);
    int lo = INT_MAX, hi = 0;
    double sum = 0, petrol = 0;
    for (const QByteArray &f : live) {
        lo = std::min(lo, rpmOf(f));
        hi = std::max(hi, rpmOf(f));
        sum += rpmOf(f);
        petrol += time1(f);
    }
    const double mean = sum / live.size();
    // Held within +-2 %, but not dead still: it wobbles by at least +-0.8 %.
    QVERIFY2(std::abs(mean - target) < 0.005 * target, qPrintable(QString::number(mean)));
    QVERIFY2(lo >= 0.98 * target && hi <= 1.02 * target, qPrintable(QStringLiteral("%1..%2").arg(lo).arg(hi)));
    QVERIFY2(hi - lo >= 0.016 * target, qPrintable(QStringLiteral("%1..%2").arg(lo).arg(hi)));
    // Petrol time on the no-load curve (0.01 ms units), and shorter than at idle.
    const double expected = 100.0 * EcuSimulator::petrolTimeMs(target);
    QVERIFY2(std::abs(petrol / live.size() - expected) < 1.5, qPrintable(QString::number(petrol / live.size())));
    QVERIFY(expected < 340);
}

void TestSim::speedFollowsTargetWithLag()
{
    Bench b;
    b.connect();
    b.sim.advance(1000);
    b.sim.setTargetRpm(3000);
    b.take();
    // One time constant (0.8 s): about 63 % of the way from 800 to 3000.
    b.sim.advance(EcuSimulator::kSpeedTimeConstantMs);
    QVERIFY2(std::abs(b.sim.meanRpm() - (800 + 0.632 * 2200)) < 40, qPrintable(QString::number(b.sim.meanRpm())));
    const QList<QByteArray> live = Bench::only(b.take(), EcuSimulator::kPacketLive);
    QVERIFY(!live.isEmpty());
    // The frames climb: the first is near idle, the last well above it.
    QVERIFY2(rpmOf(live.first()) < 1000, qPrintable(QString::number(rpmOf(live.first()))));
    QVERIFY2(rpmOf(live.last()) > 2000, qPrintable(QString::number(rpmOf(live.last()))));
}

void TestSim::gasTimeFollowsNeedWithLag()
{
    Bench b;
    // Points 3..5 on a straight line, so the speed's wobble around point 4
    // averages out (at a kink it would bias the mean mixture a little).
    b.sim.setMapNeed({0, 0, 0, -3, -6, 0, 0, 0, 0, 0, 0, 0});
    b.sim.setRightBaseCorrection(50); // base correction 50 is right: the map alone matters
    b.sim.setTargetRpm(2000);         // point 4, need -3
    b.connect();
    b.sim.advance(6000);
    const double petrol = meanTime1(b, 4000);
    switchToGas(b);
    b.sim.advance(5000);
    // Too much gas by 3 steps: the gas time is 3 x 3.2 (0.01 ms) shorter.
    const double gas = meanTime1(b, 4000);
    QVERIFY2(std::abs((gas - petrol) - (-3 * 3.2)) < 1.2, qPrintable(QStringLiteral("%1 %2").arg(gas).arg(petrol)));

    // Point 4 one step down (map value 31) and the need met: the trim goes
    // back to 0 through a lag of 0.7 s, not at once.
    std::array<int, 12> map{32, 32, 32, 29, 32, 32, 32, 32, 32, 32, 32, 32};
    QByteArray cmd(1, char(11));
    for (int v : map)
        cmd.append(static_cast<char>(127 - v));
    const double before = b.sim.trimRaw();
    QVERIFY2(std::abs(before - (-24)) < 3, qPrintable(QString::number(before)));
    b.send(cmd);
    b.sim.advance(EcuSimulator::kRangeTrimTimeConstantMs);
    const double afterOneTau = b.sim.trimRaw();
    // About 63 % of the way to 0 after one time constant (the speed wobble
    // moves the target by a little).
    QVERIFY2(afterOneTau > before * 0.5 && afterOneTau < before * 0.25, qPrintable(QString::number(afterOneTau)));
    b.sim.advance(4000);
    QVERIFY2(std::abs(b.sim.trimRaw()) < 1.0, qPrintable(QString::number(b.sim.trimRaw())));
}

void TestSim::driveProfileFollowed()
{
    Bench b;
    b.sim.setDriveProfile({{0, 800}, {2, 2500}, {10, 1500}});
    b.connect();
    b.sim.advance(1900);
    QCOMPARE(b.sim.targetRpm(), 800);
    b.sim.advance(200);
    QCOMPARE(b.sim.targetRpm(), 2500);
    b.sim.advance(6000);
    QVERIFY(std::abs(b.sim.meanRpm() - 2500) < 25);
    b.sim.advance(8000);
    QCOMPARE(b.sim.targetRpm(), 1500);
    QVERIFY(std::abs(b.sim.meanRpm() - 1500) < 25);

    // The workshop profile: idle, then 1500 .. 4000 held 75 s each, then idle.
    const auto w = EcuSimulator::workshopProfile();
    QCOMPARE(w.front().rpm, EcuSimulator::kIdleRpm);
    QList<int> steps;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        steps << w[i].rpm;
        QCOMPARE(w[i + 1].seconds - w[i].seconds, 75.0);
    }
    QCOMPARE(steps, (QList<int>{1500, 2000, 2500, 3000, 3500, 4000}));
    QCOMPARE(w.back().rpm, EcuSimulator::kIdleRpm);
}

// The fitter drive: each speed held until a calibration has finished at it
// (a gas average, 26, with no correction after it), or for two minutes.
void TestSim::fitterDriveMovesOnWhenACalibrationEnds()
{
    Bench b;
    b.sim.setFitterDrive();
    b.connect();
    QCOMPARE(b.sim.targetRpm(), EcuSimulator::kIdleRpm);
    const QByteArray gasAverage(1, char(26));
    QByteArray map(1, char(11));
    for (int i = 0; i < 12; ++i)
        map.append(static_cast<char>(127 - 32));
    QByteArray base(1, char(15));
    base.append(static_cast<char>(127 - 50));
    // A move after the average: the calibration goes on, the speed stays.
    b.send(gasAverage);
    b.sim.advance(25);
    b.send(base);
    b.sim.advance(EcuSimulator::kFitterReadMs * 3);
    QCOMPARE(b.sim.targetRpm(), EcuSimulator::kIdleRpm);
    // An average nothing follows: on to point 2's speed once it is read.
    b.send(gasAverage);
    b.sim.advance(EcuSimulator::kFitterReadMs - 50);
    QCOMPARE(b.sim.targetRpm(), EcuSimulator::kIdleRpm);
    b.sim.advance(100);
    QCOMPARE(b.sim.targetRpm(), 1000);
    // An average sent before the engine is at the new speed does not count.
    b.send(gasAverage);
    b.sim.advance(EcuSimulator::kFitterReadMs + 50);
    QCOMPARE(b.sim.targetRpm(), 1000);
    b.sim.advance(3000);
    QVERIFY(std::abs(b.sim.meanRpm() - 1000) < 25);
    b.send(gasAverage);
    b.sim.advance(25);
    b.send(map);
    b.sim.advance(2000);
    QCOMPARE(b.sim.targetRpm(), 1000);
    b.send(gasAverage);
    b.sim.advance(EcuSimulator::kFitterReadMs + 50);
    QCOMPARE(b.sim.targetRpm(), 1500);
    // Nobody calibrating: two minutes at each speed, up to 6000, then idle for good.
    QList<int> speeds{1500};
    for (int i = 0; i < 12; ++i) {
        b.sim.advance(EcuSimulator::kFitterMaxHoldMs);
        speeds << b.sim.targetRpm();
    }
    QCOMPARE(speeds, (QList<int>{1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 800, 800, 800}));
    // A speed set by hand ends the drive.
    b.sim.setFitterDrive();
    b.sim.setTargetRpm(3000);
    QVERIFY(!b.sim.fitterDrive());
    b.sim.advance(EcuSimulator::kFitterMaxHoldMs + 100);
    QCOMPARE(b.sim.targetRpm(), 3000);
}

void TestSim::loadRaisesThePetrolTime_data()
{
    QTest::addColumn<int>("rpm");
    QTest::addColumn<double>("load");
    QTest::addColumn<double>("expectedMs"); // -1: the no-load curve; 0: cut

    QTest::newRow("no load given: the no-load curve") << 2500 << EcuSimulator::kNoLoad << -1.0;
    QTest::newRow("2500 rpm, load 0.5: 4.5 ms more") << 2500 << 0.5 << 4.5;
    QTest::newRow("2500 rpm, full load: 9 ms more") << 2500 << 1.0 << 9.0;
    QTest::newRow("2500 rpm, no load: overrun cut") << 2500 << 0.0 << 0.0;
    QTest::newRow("1200 rpm, no load: no cut below 1500") << 1200 << 0.0 << -1.0;
}

// At one speed the petrol time rises with the load (the foot's wobble of
// +-0.03 averages out over whole seconds); with no load above 1500 rpm the
// petrol ECU cuts the fuel and every cylinder reports 0, also on gas.
void TestSim::loadRaisesThePetrolTime()
{
    QFETCH(int, rpm);
    QFETCH(double, load);
    QFETCH(double, expectedMs);
    for (bool gas : {false, true}) {
        Bench b;
        b.sim.setDriveProfile({{0, rpm, load}});
        b.connect();
        if (gas)
            switchToGas(b);
        b.sim.advance(8000);
        const double mean = meanTime1(b, 9200); // four swings of the foot
        const double noLoad = 100.0 * EcuSimulator::petrolTimeMs(rpm);
        const double want = expectedMs < 0 ? noLoad : expectedMs == 0 ? 0.0 : noLoad + 100.0 * expectedMs;
        // On gas the base correction is not the right one: the trim adds
        // its steps (8 raw units, 3.2 hundredths of a ms, each).
        const double trim = gas && want > 0 ? b.sim.trimRaw() * 0.4 : 0.0;
        QVERIFY2(std::abs(mean - want - trim) < 3, qPrintable(QStringLiteral("%1 on %2, want %3").arg(mean).arg(gas).arg(want + trim)));
        QCOMPARE(b.sim.overrunCut(), expectedMs == 0);
    }
}

// Set to gas before a cold start: the ECU changes over by itself once the
// reducer reaches the change-over temperature (35 degrees C, about 9 s after
// a start at 15), and only then; the fitter can go back to petrol after.
void TestSim::startsOnGasOnceWarm()
{
    Bench b;
    b.sim.setDriveProfile(EcuSimulator::roadProfile());
    b.sim.setStartOnGas(true);
    b.connect();
    while (b.sim.temperatureCenti() < 3400)
        b.sim.advance(100);
    QVERIFY(!b.sim.runningOnGas());
    while (b.sim.temperatureCenti() < 3500)
        b.sim.advance(5);
    b.sim.advance(EcuSimulator::kChangeOverToGasMs - 10);
    QVERIFY(!b.sim.runningOnGas());
    b.sim.advance(20);
    QVERIFY(b.sim.runningOnGas());
    QVERIFY2(b.sim.nowMs() > 9000 && b.sim.nowMs() < 12000, qPrintable(QString::number(b.sim.nowMs())));
    b.send({3});
    b.sim.advance(EcuSimulator::kChangeBackMs + 100);
    QVERIFY(!b.sim.runningOnGas());
    b.sim.advance(5000);
    QVERIFY(!b.sim.runningOnGas()); // once only
}

// The road: about five minutes, 1000 .. 4500 rpm (map points 2 to 9) each at
// two loads, with overrun cuts on the way, starting and ending at idle.
void TestSim::roadProfileCoversThePoints()
{
    const auto road = EcuSimulator::roadProfile();
    const double seconds = EcuSimulator::profileSeconds(road);
    QVERIFY2(seconds > 270 && seconds < 330, qPrintable(QString::number(seconds)));
    QCOMPARE(road.front().rpm, EcuSimulator::kIdleRpm);
    QCOMPARE(road.back().rpm, EcuSimulator::kIdleRpm);
    QSet<int> points;
    QMap<int, QSet<double>> loads;
    int cuts = 0;
    for (const auto &p : road) {
        if (p.load == 0 && p.rpm > EcuSimulator::kOverrunCutRpm)
            ++cuts;
        else if (p.rpm % 500 == 0 && p.rpm >= 1000)
            points << p.rpm / 500;
        loads[p.rpm] << p.load;
        QVERIFY(p.load >= 0 && p.load <= 1);
    }
    QCOMPARE(points, (QSet<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(cuts >= 3);
    for (int rpm = 1000; rpm <= 4500; rpm += 250)
        QVERIFY2(loads.value(rpm).size() >= 2, qPrintable(QString::number(rpm)));
}

void TestSim::driveProfileText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("points"); // -1: refused
    QTest::newRow("two lines") << QByteArray("0,800\n5.5,2000\n") << 2;
    QTest::newRow("comments, blanks, CRLF") << QByteArray("# t,rpm\r\n\r\n0, 900\r\n 3 ,1500\r\n") << 2;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("only comments") << QByteArray("# nothing\n") << -1;
    QTest::newRow("with loads") << QByteArray("0,800,0.1\n10,2000,1\n20,2500,0\n") << 3;
    QTest::newRow("four fields") << QByteArray("0,800,1,2\n") << -1;
    QTest::newRow("load above 1") << QByteArray("0,800,1.01\n") << -1;
    QTest::newRow("negative load") << QByteArray("0,800,-0.1\n") << -1;
    QTest::newRow("nan load") << QByteArray("0,800,nan\n") << -1;
    QTest::newRow("load not a number") << QByteArray("0,800,full\n") << -1;
    QTest::newRow("time goes back") << QByteArray("5,800\n4,900\n") << -1;
    QTest::newRow("negative time") << QByteArray("-1,800\n") << -1;
    QTest::newRow("nan time") << QByteArray("nan,800\n") << -1;
    QTest::newRow("inf time") << QByteArray("inf,800\n") << -1;
    QTest::newRow("rpm too low") << QByteArray("0,499\n") << -1;
    QTest::newRow("rpm too high") << QByteArray("0,7001\n") << -1;
    QTest::newRow("rpm not whole") << QByteArray("0,1500.5\n") << -1;
    QTest::newRow("too many lines") << QByteArray("0,800\n").repeated(EcuSimulator::kMaxProfileLines + 1) << -1;
}

void TestSim::driveProfileText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, points);
    EcuSimulator::DriveProfile profile{{1, 1000}};
    QString why;
    const bool ok = EcuSimulator::parseDriveProfile(text, profile, &why);
    QCOMPARE(ok, points >= 0);
    if (ok)
        QCOMPARE(int(profile.size()), points);
    if (!ok) {
        QVERIFY2(why.startsWith(QLatin1String("line ")), qPrintable(why));
        QCOMPARE(int(profile.size()), 1); // untouched
    }
}

void TestSim::driveProfileFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EcuSimulator::DriveProfile profile;
    QString why;
    const QString good = dir.filePath(QStringLiteral("good.csv"));
    {
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0,800\n10,3000\n");
    }
    QVERIFY2(EcuSimulator::readDriveProfile(good, profile, &why), qPrintable(why));
    QCOMPARE(profile, (EcuSimulator::DriveProfile{{0, 800}, {10, 3000}}));

    QVERIFY(!EcuSimulator::readDriveProfile(dir.path(), profile, &why)); // a folder
    QVERIFY(why.contains(QLatin1String("not a regular file")));
    QVERIFY(!EcuSimulator::readDriveProfile(dir.filePath(QStringLiteral("missing")), profile, &why));
    const QString big = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("# padding padding padding\n").repeated(3000));
    }
    QVERIFY(!EcuSimulator::readDriveProfile(big, profile, &why));
    QVERIFY(why.contains(QLatin1String("more than the 65536")));
#ifdef Q_OS_UNIX
    // A FIFO with no writer would block open(): refused before opening.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!EcuSimulator::readDriveProfile(fifo, profile, &why));
#endif
    QCOMPARE(profile, (EcuSimulator::DriveProfile{{0, 800}, {10, 3000}})); // kept from the good read
}

// ---- Faults -----------------------------------------------------------------

void TestSim::faultNames()
{
    QCOMPARE(EcuSimulator::faultNames().size(), EcuSimulator::kFaultCount);
    for (int i = 0; i < EcuSimulator::kFaultCount; ++i) {
        const auto f = static_cast<Fault>(i);
        QCOMPARE(EcuSimulator::faultFromName(EcuSimulator::faultName(f)), std::optional<Fault>(f));
    }
    QCOMPARE(EcuSimulator::faultFromName("BadChecksum"), std::optional<Fault>(Fault::BadChecksum));
    QCOMPARE(EcuSimulator::faultFromName("stays_busy"), std::optional<Fault>(Fault::StaysBusy));
    QVERIFY(!EcuSimulator::faultFromName("gremlins"));
}

void TestSim::silence()
{
    Bench b;
    b.connect();
    b.sim.advance(200);
    b.sim.setFault(Fault::Silence);
    b.take();
    b.raw.clear();
    b.send({12});
    b.send({15, 0});
    b.sim.advance(3000);
    QVERIFY(b.raw.isEmpty());
    QCOMPARE(b.sim.settings().baseCorrection, 50); // not heard either

    b.sim.setFault(Fault::Silence, false); // the link comes back as it was
    b.sim.advance(200);
    QVERIFY(!Bench::only(b.take(), EcuSimulator::kPacketLive).isEmpty());
    b.send({12});
    QCOMPARE(Bench::only(b.take(), EcuSimulator::kPacketMap).size(), 1);
}

void TestSim::silentMidUpload()
{
    Bench b;
    b.sim.setSilenceMs(2000);
    b.sim.setFault(Fault::SilentMidUpload);
    b.connect();
    b.sim.advance(200);
    b.send({15, 127 - 60}); // before the trigger: heard
    QCOMPARE(b.sim.settings().baseCorrection, 60);
    b.take();
    b.raw.clear();
    // The change-over temperature command and all that follows for 2 s are
    // lost, and nothing comes back meanwhile.
    b.send({7, 45});
    b.sim.advance(100);
    b.send({14, 3});
    b.sim.advance(1850);
    QVERIFY(b.raw.isEmpty());
    QCOMPARE(b.sim.settings().changeOverTemp, 35);
    QCOMPARE(b.sim.settings().rpmDivider, 1);
    b.sim.advance(100); // 2 s are over: it speaks and hears again, streaming as before
    QVERIFY(!Bench::only(b.take(), EcuSimulator::kPacketLive).isEmpty());
    b.send({7, 45});
    QCOMPARE(b.sim.settings().changeOverTemp, 45); // it fires once per switching on
    b.sim.setFault(Fault::SilentMidUpload, false);
    b.sim.setFault(Fault::SilentMidUpload);
    b.send({7, 46});
    QCOMPARE(b.sim.settings().changeOverTemp, 45);
}

void TestSim::mapChatter()
{
    Bench b;
    b.connect();
    b.sim.advance(100);
    b.take();
    b.sim.setFault(Fault::MapChatter);
    b.sim.advance(2000);
    const QList<QByteArray> maps = Bench::only(b.take(), EcuSimulator::kPacketMap);
    // Every 0.5 s from its next tick on: 4 in 2 s.
    QCOMPARE(maps.size(), 2000 / EcuSimulator::kMapChatterMs);
    b.sim.setFault(Fault::MapChatter, false);
    b.sim.advance(2000);
    QVERIFY(Bench::only(b.take(), EcuSimulator::kPacketMap).isEmpty());
}

void TestSim::mapUnreported()
{
    Bench b;
    b.sim.setFault(Fault::MapUnreported);
    b.connect();
    b.sim.advance(100);
    b.take();
    b.send({12}); // before any map command: reported, so a link can set itself up
    QCOMPARE(Bench::only(b.take(), EcuSimulator::kPacketMap).size(), 1);
    QByteArray map(13, char(127 - 40));
    map[0] = 11;
    b.send(map);
    b.sim.advance(500);
    b.send({12});
    b.sim.advance(500);
    const QList<QByteArray> after = b.take();
    // Kept, never reported: not after its busy time, not when asked; the
    // rest of the ECU goes on.
    QVERIFY(Bench::only(after, EcuSimulator::kPacketMap).isEmpty());
    QVERIFY(!Bench::only(after, EcuSimulator::kPacketLive).isEmpty());
    QCOMPARE(int(b.sim.settings().correctionMap[0]), 40);
    b.sim.setFault(Fault::MapUnreported, false);
    b.send({12});
    QCOMPARE(Bench::only(b.take(), EcuSimulator::kPacketMap).size(), 1);
}

void TestSim::slowStatus()
{
    Bench b;
    b.sim.setFault(Fault::SlowStatus);
    b.connect();
    b.sim.advance(10);
    b.take();
    b.send({13, 900 & 0xFF, 900 >> 8, 50, 0}); // no status right after it
    QVERIFY(Bench::only(b.take(), EcuSimulator::kPacketStatus).isEmpty());
    QCOMPARE(b.sim.settings().tankHigh, 900); // carried out all the same
    b.sim.advance(3000);
    const QList<QByteArray> status = Bench::only(b.take(), EcuSimulator::kPacketStatus);
    QCOMPARE(status.size(), 3); // once a second
    QCOMPARE(le16(status.last(), 5), 900);
    QCOMPARE(le16(status.last(), 7), 50);
}

void TestSim::noise()
{
    Bench clean(7), noisy(7);
    noisy.sim.setFault(Fault::Noise);
    for (Bench *b : {&clean, &noisy}) {
        b->connect();
        b->sim.advance(5000);
    }
    const QList<QByteArray> c = clean.take(), n = noisy.take();
    const int cleanLive = Bench::only(c, EcuSimulator::kPacketLive).size();
    const int noisyLive = Bench::only(n, EcuSimulator::kPacketLive).size();
    qsizetype frameBytes = 0;
    for (const QByteArray &f : n)
        frameBytes += f.size() + 5;
    QVERIFY2(noisy.raw.size() > frameBytes + 100, "noise bytes between the frames");
    // Noise never breaks a frame for the program's receiver...
    QCOMPARE(noisy.reader.badChecksums, 0);
    QVERIFY2(noisyLive >= cleanLive * 9 / 10, qPrintable(QString("%1 of %2").arg(noisyLive).arg(cleanLive)));
    // ...and never forms one: every frame decoded is one the ECU meant.
    for (const QByteArray &f : n) {
        const int code = u8(f, 0);
        QVERIFY(code == EcuSimulator::kPacketLive || code == EcuSimulator::kPacketStatus
                || code == EcuSimulator::kPacketVersion);
    }
}

void TestSim::badChecksum()
{
    Bench b;
    b.sim.setFault(Fault::BadChecksum);
    b.send({12});
    b.connect();
    b.sim.advance(1000);
    QVERIFY(b.take().isEmpty());
    QVERIFY(b.reader.badChecksums > 20);
    b.sim.setFault(Fault::BadChecksum, false);
    b.sim.advance(200);
    QVERIFY(!b.take().isEmpty());
}

void TestSim::noVersion()
{
    Bench b;
    b.sim.setFault(Fault::NoVersion);
    b.send({12});
    QCOMPARE(Bench::only(b.take(), EcuSimulator::kPacketMap).size(), 1);
    b.send({24, 240});
    b.sim.advance(2000);
    QVERIFY(b.take().isEmpty()); // no version, and no status stream either
}

void TestSim::staysBusy()
{
    Bench b;
    b.connect();
    b.sim.advance(200);
    b.sim.setFault(Fault::StaysBusy);
    b.take();
    b.send({15, 0});
    b.send({12});
    QList<QByteArray> f = b.take();
    QCOMPARE(f.size(), 2);
    for (const QByteArray &p : f)
        QCOMPARE(u8(p, 0), int(EcuSimulator::kPacketBusy));
    b.sim.advance(1000);
    f = b.take();
    QVERIFY(f.size() >= 9);
    for (const QByteArray &p : f)
        QCOMPARE(u8(p, 0), int(EcuSimulator::kPacketBusy));
    QCOMPARE(b.sim.settings().baseCorrection, 50); // the command was not carried out
}

void TestSim::refusesGas()
{
    Bench b;
    b.sim.setFault(Fault::RefusesGas);
    b.connect();
    b.send({2});
    b.sim.advance(10000);
    QCOMPARE(u8(b.lastStatus(), 18) & 1, 0);
    b.sim.setFault(Fault::RefusesGas, false);
    switchToGas(b);
    QVERIFY(b.sim.runningOnGas());
}

void TestSim::noSlave()
{
    Bench b;
    b.sim.setFault(Fault::NoSlave);
    b.connect();
    switchToGas(b);
    b.sim.advance(200);
    const QList<QByteArray> f = b.take();
    QCOMPARE(u8(Bench::only(f, EcuSimulator::kPacketStatus).last(), 18) & 0x10, 0);
    const QByteArray live = Bench::only(f, EcuSimulator::kPacketLive).last();
    QCOMPARE(u8(live, 1), 0x0F);
    for (int k = 0; k < 8; ++k)
        QCOMPARE(le16(live, 3 + 2 * k) > 0, k < 4);
}

void TestSim::deterministicForSeed()
{
    auto run = [](std::uint32_t seed) {
        Bench b(seed);
        b.sim.setFault(Fault::Noise);
        b.connect();
        b.send({2});
        b.sim.advance(3000);
        return b.raw;
    };
    QCOMPARE(run(42), run(42));
    QVERIFY(run(42) != run(43));

    // Chunking of advance() does not matter.
    Bench a(5), c(5);
    a.connect();
    c.connect();
    a.sim.advance(1000);
    for (int i = 0; i < 1000; i += 7)
        c.sim.advance(std::min(7, 1000 - i));
    QCOMPARE(a.raw, c.raw);
}

// The engine's own noise comes from the seed as well: at idle, cylinder 1's
// petrol time is drawn anew for each live frame, so the same seed gives the
// same times and another seed other ones. (The frames' spacing is drawn
// too, so comparing whole streams would not show an engine deaf to the seed.)
void TestSim::engineNoiseFollowsTheSeed()
{
    auto petrolTimes = [](std::uint32_t seed) {
        Bench b(seed);
        b.connect();
        b.sim.advance(2000);
        QList<int> raw;
        for (const QByteArray &f : Bench::only(b.take(), EcuSimulator::kPacketLive))
            raw << le16(f, 3);
        return raw.mid(0, 50);
    };
    const QList<int> first = petrolTimes(42);
    QCOMPARE(first.size(), 50);
    QCOMPARE(petrolTimes(42), first);
    QVERIFY(petrolTimes(43) != first);
}

// ---- SimBytePort ----------------------------------------------------------

void TestSim::simBytePortDeliversQueued()
{
    SimBytePort port;
    QCOMPARE(port.portName(), QString("DEMO"));
    int calls = 0;
    bool insideWrite = false, reentered = false;
    FrameReader reader;
    port.onDataAvailable = [&](std::uint16_t count) {
        ++calls;
        reentered = reentered || insideWrite;
        std::uint8_t byte;
        for (int i = 0; i < count; ++i) {
            QVERIFY(port.takeByte(byte));
            reader.feedByte(byte);
        }
    };
    QVERIFY(port.open());
    QVERIFY(port.isOpen());
    QVERIFY(port.simulator().isRunning());
    const QByteArray req = EcuSimulator::frameFromPc(bytes({12}));
    insideWrite = true;
    QVERIFY(port.write(reinterpret_cast<const std::uint8_t *>(req.constData()), req.size()));
    insideWrite = false;
    QCOMPARE(calls, 0); // never from inside write()
    QTRY_COMPARE_WITH_TIMEOUT(reader.frames.size(), 1, 2000);
    QCOMPARE(u8(reader.frames[0], 0), int(EcuSimulator::kPacketMap));
    QVERIFY(!reentered);

    // Real time: a connected session streams live data at 20..35 ms.
    const QByteArray start = EcuSimulator::frameFromPc(bytes({24, 240})) + EcuSimulator::frameFromPc(bytes({5}));
    port.write(reinterpret_cast<const std::uint8_t *>(start.constData()), start.size());
    reader.frames.clear();
    QTest::qWait(1000);
    const int live = Bench::only(reader.frames, EcuSimulator::kPacketLive).size();
    QVERIFY2(live >= 20 && live <= 55, qPrintable(QString::number(live)));
    std::uint8_t byte;
    QVERIFY(!port.takeByte(byte));
}

void TestSim::simBytePortOpenClose()
{
    SimBytePort port;
    int calls = 0;
    port.onDataAvailable = [&](std::uint16_t) { ++calls; };
    const QByteArray req = EcuSimulator::frameFromPc(bytes({12}));
    const auto *data = reinterpret_cast<const std::uint8_t *>(req.constData());
    QVERIFY(!port.isOpen());
    QVERIFY(!port.write(data, req.size()));
    QVERIFY(port.open());
    QVERIFY(port.write(data, req.size()));
    port.close(); // before the queued notification: nothing is announced
    QVERIFY(!port.isOpen());
    QVERIFY(!port.simulator().isRunning());
    QTest::qWait(50);
    QCOMPARE(calls, 0);
    std::uint8_t byte;
    QVERIFY(!port.takeByte(byte));

    QVERIFY(port.open());
    QVERIFY(port.write(data, req.size()));
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
    QCOMPARE(port.bytesAvailable(), qsizetype(18));
    port.flushInput();
    QCOMPARE(port.bytesAvailable(), qsizetype(0));
    port.setPortName("DEMO2");
    QCOMPARE(port.portName(), QString("DEMO2"));
}

// ---- ecusim -----------------------------------------------------------------

void TestSim::ecusimOverPty()
{
#if defined(Q_OS_UNIX) && defined(ECUSIM_PATH)
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("ecu");
    QProcess proc;
    proc.start(QStringLiteral(ECUSIM_PATH), {"--seed", "3", "--right-base", "60", "--link", link});
    QVERIFY(proc.waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    while (!proc.canReadLine() && t.elapsed() < 5000)
        proc.waitForReadyRead(100);
    const QString path = QString::fromLocal8Bit(proc.readLine()).trimmed();
    QVERIFY2(path.startsWith("/dev/"), qPrintable(path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    const QByteArray req = EcuSimulator::frameFromPc(bytes({12}));
    QCOMPARE(::write(fd, req.constData(), req.size()), ssize_t(req.size()));
    FrameReader reader;
    t.restart();
    while (reader.frames.isEmpty() && t.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                reader.feed(QByteArray(buf, n));
        }
    }
    ::close(fd);
    QCOMPARE(reader.frames.size(), 1);
    QCOMPARE(reader.frames[0], bytes({12, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95}));

    proc.terminate(); // SIGTERM: a clean exit, link removed
    QVERIFY(proc.waitForFinished(5000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
#else
    QSKIP("ecusim needs POSIX pseudo-terminals");
#endif
}

void TestSim::ecusimOptions()
{
#if defined(Q_OS_UNIX) && defined(ECUSIM_PATH)
    QProcess help;
    help.start(QStringLiteral(ECUSIM_PATH), {"--help"});
    QVERIFY(help.waitForFinished(5000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *word : {"--fault", "--right-base", "--seed", "--silent-after", "--resume-after", "--link", "stays-busy"})
        QVERIFY2(text.contains(word), word);

    QProcess bad;
    bad.start(QStringLiteral(ECUSIM_PATH), {"--fault", "gremlins"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardOutput().isEmpty());

    // The rev-range options refuse what they cannot take before any pty is made.
    for (const char *word : {"--rpm", "--drive", "--map-need"})
        QVERIFY2(text.contains(word), word);
    const QList<QStringList> refused{
        {"--rpm", "99999"},
        {"--rpm", "fast"},
        {"--rpm", "1500", "--drive", "workshop"},
        {"--drive", "/nonexistent/profile.csv"},
        {"--drive", "/dev/null"}, // not a regular file
        {"--map-need", "1,2,3"},
        {"--map-need", "0,0,0,0,0,0,0,0,0,0,0,32"},
    };
    for (const QStringList &args : refused) {
        QProcess p;
        p.start(QStringLiteral(ECUSIM_PATH), args);
        QVERIFY(p.waitForFinished(5000));
        QVERIFY2(p.exitCode() == 2, qPrintable(args.join(QLatin1Char(' '))));
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
#else
    QSKIP("ecusim needs POSIX pseudo-terminals");
#endif
}

QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
