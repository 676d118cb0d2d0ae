// The listener's decisions at the base-correction limits, seen on the wire:
// which frames leave, in which order, how far apart, and that the engine
// takes no step while a map move is under way. The listener's clock and the
// link ticks are driven together, 25 ms at a time.

#include "ecutestkit.h"
#include "tests/common/pcframes.h"

#include "ecu/calibrationlistener.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

struct SentFrame {
    qint64 atMs;
    QByteArray payload;
};

// Records each frame's payload with the time it was written.
class TimedPort : public FakePort {
public:
    std::function<qint64()> clock;
    QList<SentFrame> frames;

    bool write(const std::uint8_t *data, std::size_t count) override
    {
        FakePort::write(data, count);
        const QByteArray b(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
        // Tecu writes one whole frame per call: 00 F0 N payload lo hi.
        const QList<QByteArray> p = pcPayloads(b);
        if (p.size() == 1 && b.size() == 5 + p.first().size())
            frames.append({clock ? clock() : 0, p.first()});
        else
            frames.append({clock ? clock() : 0, QByteArray("?") + b});
        return true;
    }
};

struct Report {
    qint64 atMs;
    std::uint32_t code;
};

// A linked Tecu on a timed port, a listener on a driven clock, and the
// engine placed in its compare state with the gas time longer (or shorter).
struct ListenerRig {
    DrivenClock driven;
    Clock &clock; // the driven one unless the rig was given another
    Tecu ecu;
    TimedPort *port;
    CalibrationListener listener;
    QList<Report> reports;
    QList<CalibrationListener::Decision> decisions;
    QList<CalibrationListener::Decision> finished;

    ListenerRig(int baseCorrection, const std::array<int, 12> &map, Clock *onClock = nullptr)
        : clock(onClock ? *onClock : driven)
        , ecu(clock)
        , listener(ecu)
    {
        auto p = std::make_unique<TimedPort>();
        port = p.get();
        port->clock = [this] { return clock.nowMs(); };
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop(); // the link ticks in run(), with live data
        ecu.SetPortName(QStringLiteral("fake0"));
        ecu.OpenPort();
        listener.onFinished = [this](CalibrationListener::Decision d) { finished << d; };

        ecu.LinkTick();
        feed(ecu, ecuFrame(mapPacket(map)));
        ecu.LinkTick();
        feed(ecu, ecuFrame(versionPacket(1, 9)));
        StatusValues status;
        status.baseCorrection = baseCorrection;
        feed(ecu, ecuFrame(statusPacket(status)));
        ecu.LinkTick();
        feed(ecu, ecuFrame(livePacket()));
        ecu.LinkTick();
        ecu.EventsEnabled = 1;
        ecu.LinkTick();
        feed(ecu, ecuFrame(statusPacket(status)));
        port->frames.clear();

        ecu.OnCalibrationProgress = [this](std::uint32_t, std::uint32_t, std::uint32_t code) {
            reports.append({listener.nowMs(), code});
            const auto d = listener.onProgress(code);
            if (d != CalibrationListener::Decision::None)
                decisions << d;
        };
    }

    // The engine at its compare step, with the gas time longer or shorter.
    void armCompare(bool gasLonger)
    {
        ecu.SetCalSensitivity(2);
        ecu.SetCalibrationRun(true);
        ecu.CalState = 7;
        ecu.CalPetrolAverage = 350;
        ecu.CalGasAverage = gasLonger ? 400 : 300;
    }

    // Listener clock and link ticks together; live data keeps the link up.
    void run(int ms)
    {
        for (int t = 0; t < ms; t += Tecu::kIntervalUpMs) {
            driven.advance(Tecu::kIntervalUpMs);
            feed(ecu, ecuFrame(livePacket()));
            ecu.LinkTick();
        }
    }

    QList<std::uint32_t> codesBetween(qint64 from, qint64 to) const
    {
        QList<std::uint32_t> out;
        for (const auto &r : reports)
            if (r.atMs >= from && r.atMs < to)
                out << r.code;
        return out;
    }
};

QByteArray mapFrame(int value)
{
    QByteArray p(13, static_cast<char>(127 - value));
    p[0] = 11;
    return p;
}

} // namespace

class TestCalibrationListener : public QObject {
    Q_OBJECT

private slots:
    void mapMoveOnTheWire_data();
    void mapMoveOnTheWire();
    void giveUpOnTheWire_data();
    void giveUpOnTheWire();
    void otherCodesDecideNothing_data();
    void otherCodesDecideNothing();
    void pauseClickedDuringAMoveTakesEffectAfterIt();
    void stopDuringAMoveStillSendsButLeavesTheFlags();
    void cancelDropsWhatIsPending();
    void shutdownSendsAPendingPetrolRequestAtOnce_data();
    void shutdownSendsAPendingPetrolRequestAtOnce();
    void runsOnRealTimers();
};

void TestCalibrationListener::mapMoveOnTheWire_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("gasLonger");
    QTest::addColumn<int>("point1");
    QTest::addColumn<int>("moved");
    QTest::addColumn<uint>("limitCode");
    QTest::newRow("raise 62 -> 63") << 127 << true << 62 << 63 << 7u;
    QTest::newRow("raise 32 -> 33") << 127 << true << 32 << 33 << 7u;
    QTest::newRow("lower 1 -> 0") << 0 << false << 1 << 0 << 11u;
    QTest::newRow("lower 40 -> 39") << 0 << false << 40 << 39 << 11u;
}

void TestCalibrationListener::mapMoveOnTheWire()
{
    QFETCH(int, base);
    QFETCH(bool, gasLonger);
    QFETCH(int, point1);
    QFETCH(int, moved);
    QFETCH(uint, limitCode);
    // Other points differ from point 1: the moved map is flat all the same.
    ListenerRig rig(base, {point1, 20, 25, 30, 35, 40, 45, 50, 55, 60, 10, 5});
    rig.armCompare(gasLonger);

    rig.run(25); // the compare step meets the limit
    const qint64 t0 = rig.reports.last().atMs;
    QCOMPARE(rig.decisions.size(), 1);
    QCOMPARE(rig.decisions.first(), limitCode == 7 ? CalibrationListener::Decision::MapRaised
                                                   : CalibrationListener::Decision::MapLowered);
    const QList<std::uint32_t> limitStep =
        limitCode == 7 ? QList<std::uint32_t>{6, 7, 9} : QList<std::uint32_t>{10, 11, 13};
    QCOMPARE(rig.codesBetween(t0, t0 + 1), limitStep);
    for (std::uint8_t v : rig.ecu.CorrectionMap)
        QCOMPARE(int(v), moved);
    QVERIFY(rig.ecu.CalPaused);
    QVERIFY(rig.listener.holdsPause());

    rig.run(1000);

    // On the wire: the engine's own base-correction frame in the limit step,
    // then the map 200 ms later, the request 200 ms after that, and nothing
    // from the engine in between.
    QCOMPARE(rig.port->frames.size() >= 3, true);
    const auto &f = rig.port->frames;
    QCOMPARE(f[0].payload, bytes({15, limitCode == 7 ? 0 : 127}));
    QCOMPARE(f[0].atMs, t0);
    QCOMPARE(f[1].payload, mapFrame(moved));
    QCOMPARE(f[1].atMs, t0 + 200);
    QCOMPARE(f[2].payload, bytes({12}));
    QCOMPARE(f[2].atMs, t0 + 400);
    // The run went on after the move: the next gas average's frame (code 26)
    // comes 9 passes after the pause was lifted at t0 + 600.
    QVERIFY(f.size() >= 4);
    QCOMPARE(f[3].payload, bytes({26}));
    QVERIFY(f[3].atMs > t0 + 600);

    // While the move ran, the engine only reported its pause.
    const auto during = rig.codesBetween(t0 + 1, t0 + 600);
    QVERIFY(!during.isEmpty());
    QCOMPARE(during.count(99u), during.size());
    QVERIFY(!rig.codesBetween(t0 + 600, t0 + 2000).contains(99u));
    QVERIFY(!rig.ecu.CalPaused);
    QVERIFY(rig.ecu.IsCalibrationRunning());
    QVERIFY(!rig.listener.isBusy());
    QCOMPARE(rig.finished, QList<CalibrationListener::Decision>{rig.decisions.first()});
}

void TestCalibrationListener::giveUpOnTheWire_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("gasLonger");
    QTest::addColumn<int>("point1");
    QTest::addColumn<uint>("limitCode");
    QTest::newRow("raise beyond 63") << 127 << true << 63 << 7u;
    QTest::newRow("lower below 0") << 0 << false << 0 << 11u;
}

void TestCalibrationListener::giveUpOnTheWire()
{
    QFETCH(int, base);
    QFETCH(bool, gasLonger);
    QFETCH(int, point1);
    QFETCH(uint, limitCode);
    const std::array<int, 12> map{point1, 20, 25, 30, 35, 40, 45, 50, 55, 60, 10, 5};
    ListenerRig rig(base, map);
    rig.armCompare(gasLonger);

    rig.run(25);
    const qint64 t0 = rig.reports.last().atMs;
    QCOMPARE(rig.decisions, QList<CalibrationListener::Decision>{CalibrationListener::Decision::GaveUp});
    // The run is over at once; the step still reports its move, then nothing.
    QVERIFY(!rig.ecu.IsCalibrationRunning());
    QVERIFY(!rig.ecu.CalPaused);
    QCOMPARE(rig.reports.last().code, limitCode == 7 ? 9u : 13u);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(int(rig.ecu.CorrectionMap[static_cast<std::size_t>(i)]), map[static_cast<std::size_t>(i)]);

    const qsizetype reportsAtGiveUp = rig.reports.size();
    rig.run(1000);
    QCOMPARE(rig.reports.size(), reportsAtGiveUp);

    // The limit step's base-correction frame, then petrol three times, 200 ms later.
    const auto &f = rig.port->frames;
    QCOMPARE(f.size(), 4);
    QCOMPARE(f[0].payload, bytes({15, limitCode == 7 ? 0 : 127}));
    QCOMPARE(f[0].atMs, t0);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(f[i].payload, bytes({3}));
        QCOMPARE(f[i].atMs, t0 + 200);
    }
    QCOMPARE(rig.finished, QList<CalibrationListener::Decision>{CalibrationListener::Decision::GaveUp});
}

void TestCalibrationListener::otherCodesDecideNothing_data()
{
    QTest::addColumn<uint>("code");
    for (uint c : {0u, 1u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u, 99u})
        QTest::newRow(qPrintable(QString::number(c))) << c;
}

void TestCalibrationListener::otherCodesDecideNothing()
{
    QFETCH(uint, code);
    ListenerRig rig(127, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63});
    rig.ecu.SetCalibrationRun(true);
    QCOMPARE(rig.listener.onProgress(code), CalibrationListener::Decision::None);
    rig.run(1000);
    QVERIFY(rig.port->frames.isEmpty());
    QVERIFY(rig.ecu.IsCalibrationRunning());
    QVERIFY(!rig.listener.isBusy());
}

void TestCalibrationListener::pauseClickedDuringAMoveTakesEffectAfterIt()
{
    ListenerRig rig(127, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32});
    rig.armCompare(true);
    rig.run(25);
    rig.run(100);
    QVERIFY(rig.listener.holdsPause());
    rig.listener.setPauseAfterMove(true); // the fitter pressed Pause
    rig.run(1000);
    QVERIFY(rig.ecu.CalPaused);
    QVERIFY(rig.ecu.IsCalibrationRunning());
    // Map and request still went out as planned, and the engine stayed paused.
    QCOMPARE(rig.port->frames.size(), 3);
    QCOMPARE(rig.port->frames[1].payload, mapFrame(33));
    QCOMPARE(rig.reports.last().code, 99u);
}

void TestCalibrationListener::stopDuringAMoveStillSendsButLeavesTheFlags()
{
    ListenerRig rig(127, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32});
    rig.armCompare(true);
    rig.run(25);
    const qint64 t0 = rig.reports.last().atMs;
    rig.run(100);
    // The page's stop: run off, pause off, listener released.
    rig.ecu.SetCalibrationRun(false);
    rig.ecu.CalPaused = false;
    rig.listener.release();
    // A new start that waits paused must not be undone by the old move.
    rig.ecu.SetCalibrationRun(true);
    rig.ecu.CalPaused = true;
    rig.run(1000);
    QVERIFY(rig.ecu.CalPaused);
    const auto &f = rig.port->frames;
    QCOMPARE(f.size(), 3);
    QCOMPARE(f[1].payload, mapFrame(33));
    QCOMPARE(f[1].atMs, t0 + 200);
    QCOMPARE(f[2].payload, bytes({12}));
    QCOMPARE(f[2].atMs, t0 + 400);
}

void TestCalibrationListener::cancelDropsWhatIsPending()
{
    ListenerRig rig(127, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63});
    rig.armCompare(true);
    rig.run(25);
    QVERIFY(rig.listener.isBusy());
    rig.listener.cancel();
    rig.run(1000);
    QCOMPARE(rig.port->frames.size(), 1); // only the engine's own base-correction frame
    QVERIFY(rig.finished.isEmpty());
    QVERIFY(!rig.listener.isBusy());
}

void TestCalibrationListener::shutdownSendsAPendingPetrolRequestAtOnce_data()
{
    QTest::addColumn<int>("point1");
    QTest::addColumn<int>("petrolFrames");
    QTest::newRow("give-up pending: petrol now") << 63 << 3;
    QTest::newRow("map move pending: dropped") << 40 << 0;
}

void TestCalibrationListener::shutdownSendsAPendingPetrolRequestAtOnce()
{
    QFETCH(int, point1);
    QFETCH(int, petrolFrames);
    ListenerRig rig(127, {point1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    rig.armCompare(true);
    rig.run(25);
    rig.driven.advance(50);
    const qint64 closedAt = rig.listener.nowMs();
    rig.port->frames.clear();
    rig.listener.shutdown();
    QVERIFY(!rig.listener.isBusy());
    QCOMPARE(rig.port->frames.size(), petrolFrames);
    for (const auto &f : rig.port->frames) {
        QCOMPARE(f.payload, bytes({3}));
        QCOMPARE(f.atMs, closedAt);
    }
    rig.driven.advance(1000);
    QCOMPARE(rig.port->frames.size(), petrolFrames);
    rig.listener.shutdown(); // a second close does nothing more
    QCOMPARE(rig.port->frames.size(), petrolFrames);
}

void TestCalibrationListener::runsOnRealTimers()
{
    // Same sequence on the event loop's timers: order and spacing hold, and
    // the loop keeps turning while it waits.
    ListenerRig rig(127, {40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, &Clock::system());
    QElapsedTimer clock;
    clock.start();
    rig.port->clock = [&clock] { return clock.elapsed(); };
    rig.ecu.SetCalibrationRun(true);
    QCOMPARE(rig.listener.onProgress(7), CalibrationListener::Decision::MapRaised);
    QVERIFY(rig.ecu.CalPaused);
    int loopTurns = 0;
    QTimer turns;
    connect(&turns, &QTimer::timeout, [&] { ++loopTurns; });
    turns.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.listener.isBusy(), 10000);
    QVERIFY(!rig.ecu.CalPaused);
    const auto &f = rig.port->frames;
    QCOMPARE(f.size(), 2);
    QCOMPARE(f[0].payload, mapFrame(41));
    QCOMPARE(f[1].payload, bytes({12}));
    QVERIFY2(f[0].atMs >= 190, qPrintable(QString::number(f[0].atMs)));
    QVERIFY2(f[1].atMs - f[0].atMs >= 190, qPrintable(QString::number(f[1].atMs - f[0].atMs)));
    QVERIFY(loopTurns > 5);
}

QTEST_GUILESS_MAIN(TestCalibrationListener)
#include "test_calibration_listener.moc"
