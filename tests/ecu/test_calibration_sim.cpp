// Full calibration runs against the simulated ECU, in simulated time: every
// link tick advances the simulator by the tick's interval, so a run of
// several minutes of engine time takes well under a second.

#include "ecutestkit.h"
#include "tests/common/simport.h"

#include "ecu/calibrationlistener.h"
#include "sim/ecusimulator.h"

#include <QtTest>

namespace {

// pass is the rig's count of link-up ticks at the moment of the report. tick() raises the count
// before it calls LinkTick(), so two reports from the same step carry the same number and
// differences between reports are whole engine passes.
struct Report {
    std::uint32_t state, count, code;
    long pass;
};

struct SimCalRig {
    DrivenClock clock; // the link's beat and the listener's waits
    Tecu ecu{clock};
    FakePort *port;
    QList<Report> reports;
    long passes = 0;
    bool linkUp = false;
    // What the calibration page and the CLI do at the limits: move the map
    // or give up and go back to petrol. Its clock runs with the link ticks.
    CalibrationListener listener{ecu};
    QList<CalibrationListener::Decision> decisions;

    explicit SimCalRig(int rightBase, std::initializer_list<EcuSimulator::Fault> faults = {})
    {
        auto p = simulatedEcuPort();
        port = p.get();
        port->sim().setSeed(1234);
        port->sim().setRightBaseCorrection(rightBase);
        for (auto f : faults)
            port->sim().setFault(f);
        ecu.UsePort(std::move(p));
        ecu.SetPortName(QStringLiteral("sim"));
        ecu.OpenPort();
        ecu.OnLinkUp = [this] {
            linkUp = true;
            ecu.EventsEnabled = 1;
        };
        ecu.OnLinkLost = [this] { ecu.EventsEnabled = 0; };
        ecu.OnCalibrationProgress = [this](std::uint32_t s, std::uint32_t c, std::uint32_t code) {
            reports.append({s, c, code, passes});
            const auto d = listener.onProgress(code);
            if (d != CalibrationListener::Decision::None)
                decisions << d;
        };
    }

    void tick()
    {
        // The ECU's side of one beat, then the clock: the listener's waits
        // that fall in it, and the link's tick at its end.
        const int ms = ecu.LinkTimer->interval();
        port->sim().advance(ms);
        port->pump();
        if (ecu.IsLinkUp())
            ++passes;
        clock.advance(ms);
    }

    bool bringUp()
    {
        for (int i = 0; i < 20 && !linkUp; ++i)
            tick();
        return linkUp;
    }

    // The bound is in link-up passes, not ticks. It ends the loop for runs that do not finish by
    // themselves, such as one with refused gas. Such a run is still switched on afterwards, so the
    // engine goes on stepping through the 80 closing ticks as well.
    void calibrate(long maxPasses)
    {
        ecu.SetCalSensitivity(2);
        ecu.SetCalibrationRun(true);
        const long end = passes + maxPasses;
        while (ecu.IsCalibrationRunning() && passes < end)
            tick();
        // Let the last commands land and be reported back.
        for (int i = 0; i < 80; ++i)
            tick();
    }

    QList<std::uint32_t> codes() const
    {
        QList<std::uint32_t> out;
        for (const auto &r : reports)
            out << r.code;
        return out;
    }
};

} // namespace

// The report codes used below: 0 starts a petrol attempt, 1 is one petrol sample, 2 a failed
// attempt at the widest tolerance, 3 the change-over to gas, 4 gas still refused after a wait, 5 a
// gas average, 9 and 13 a finished move up or down, 14 a completed run.
class TestCalibrationSim : public QObject {
    Q_OBJECT

private slots:
    void runConvergesOnTheRightValue_data();
    void runConvergesOnTheRightValue();
    void runReachesItThroughMapMoves_data();
    void runReachesItThroughMapMoves();
    void runGivesUpBeyondTheMap_data();
    void runGivesUpBeyondTheMap();
    void refusedGasRepeatsCode4Every301Passes();
    void unsteadyPetrolWidensTheTolerance();
};

void TestCalibrationSim::runConvergesOnTheRightValue_data()
{
    QTest::addColumn<int>("right");
    QTest::newRow("57 (above the start)") << 57;
    QTest::newRow("30 (below the start)") << 30;
    QTest::newRow("50 (already right)") << 50;
}

void TestCalibrationSim::runConvergesOnTheRightValue()
{
    QFETCH(int, right);
    SimCalRig rig(right);
    QVERIFY(rig.bringUp());
    rig.calibrate(20000);

    QVERIFY2(!rig.ecu.IsCalibrationRunning(), "run did not finish");
    QCOMPARE(rig.codes().last(), 14u);
    const int reached = rig.port->sim().settings().baseCorrection;
    QVERIFY2(std::abs(reached - right) <= 1,
             qPrintable(QStringLiteral("ECU base correction %1, right value %2").arg(reached).arg(right)));
    QCOMPARE(int(rig.ecu.BaseCorrection), reached);
    QVERIFY(rig.port->sim().runningOnGas()); // a completed run leaves the car on gas

    // The phases show in the pass numbers of the reports.
    QCOMPARE(rig.codes().count(1), 101);
    const auto first = [&](std::uint32_t code) {
        for (const auto &r : rig.reports)
            if (r.code == code)
                return r.pass;
        return -1L;
    };
    const long start = first(0);
    QCOMPARE(first(3) - start, 507L);    // 505 passes of petrol sampling, test, change-over
    QCOMPARE(first(5) - first(3), 310L); // 301-pass wait, 9 gas samples
    // Each measure-and-move cycle takes 10 passes.
    long previous = -1;
    for (const auto &r : rig.reports) {
        if (r.code == 9 || r.code == 13) {
            if (previous >= 0)
                QCOMPARE(r.pass - previous, 10L);
            previous = r.pass;
        }
    }
}

void TestCalibrationSim::runReachesItThroughMapMoves_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("map");
    QTest::addColumn<uint>("limitCode");
    // base correction + (map - 32) = right value
    QTest::newRow("140: base at 127, map raised to 45") << 140 << 127 << 45 << 7u;
    // The highest right value within reach: 127 + 63 - 32 = 158.
    QTest::newRow("158: base at 127, map raised to the top, 63") << 158 << 127 << 63 << 7u;
    QTest::newRow("-15: base at 0, map lowered to 17") << -15 << 0 << 17 << 11u;
    // The lowest right value within reach: 0 + 0 - 32 = -32.
    QTest::newRow("-32: base at 0, map lowered to the bottom, 0") << -32 << 0 << 0 << 11u;
}

void TestCalibrationSim::runReachesItThroughMapMoves()
{
    QFETCH(int, right);
    QFETCH(int, base);
    QFETCH(int, map);
    QFETCH(uint, limitCode);
    SimCalRig rig(right);
    QVERIFY(rig.bringUp());
    rig.calibrate(60000);

    QVERIFY2(!rig.ecu.IsCalibrationRunning(), "run did not finish");
    QCOMPARE(rig.codes().last(), 14u);
    QVERIFY(!rig.decisions.contains(CalibrationListener::Decision::GaveUp));
    QVERIFY(rig.codes().contains(limitCode));
    const auto &s = rig.port->sim().settings();
    const int point = s.correctionMap[0];
    for (std::uint8_t v : s.correctionMap)
        QCOMPARE(int(v), point); // moved flat
    QVERIFY2(std::abs(s.baseCorrection + point - 32 - right) <= 1,
             qPrintable(QStringLiteral("base %1 map %2").arg(s.baseCorrection).arg(point)));
    QVERIFY2(std::abs(point - map) <= 1, qPrintable(QString::number(point)));
    QCOMPARE(s.baseCorrection, base);
    // The ECU's map came back into the image after each move.
    QCOMPARE(int(rig.ecu.CorrectionMap[0]), point);
    QVERIFY(rig.port->sim().runningOnGas());
    QVERIFY(!rig.ecu.CalPaused);
}

void TestCalibrationSim::runGivesUpBeyondTheMap_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<uint>("limitCode");
    QTest::addColumn<int>("limitValue");
    QTest::addColumn<int>("mapValue");
    // One past what the map can make up: 127 + 63 - 32 = 158, so 159 is out of reach. The next row
    // does the same at the bottom, where -32 is the last value that works.
    QTest::newRow("right value above 127 + 31") << 159 << 7u << 127 << 63;
    QTest::newRow("right value below 0 - 32") << -33 << 11u << 0 << 0;
}

void TestCalibrationSim::runGivesUpBeyondTheMap()
{
    QFETCH(int, right);
    QFETCH(uint, limitCode);
    QFETCH(int, limitValue);
    QFETCH(int, mapValue);
    SimCalRig rig(right);
    QVERIFY(rig.bringUp());
    rig.calibrate(60000);
    QVERIFY(!rig.ecu.IsCalibrationRunning());
    QVERIFY(!rig.ecu.CalPaused);
    QVERIFY(!rig.listener.isBusy());
    const auto codes = rig.codes();
    QVERIFY(codes.contains(limitCode));
    QVERIFY(!codes.contains(14));
    QCOMPARE(rig.decisions.last(), CalibrationListener::Decision::GaveUp);
    QCOMPARE(rig.decisions.count(CalibrationListener::Decision::GaveUp), 1);
    // The step that met the limit still reports its move (9 or 13), then nothing.
    QCOMPARE(codes.last(), limitCode == 7 ? 9u : 13u);
    QCOMPARE(rig.port->sim().settings().baseCorrection, limitValue);
    for (std::uint8_t v : rig.port->sim().settings().correctionMap)
        QCOMPARE(int(v), mapValue);
    QVERIFY(!rig.port->sim().runningOnGas()); // back on petrol
}

void TestCalibrationSim::refusedGasRepeatsCode4Every301Passes()
{
    SimCalRig rig(57, {EcuSimulator::Fault::RefusesGas});
    QVERIFY(rig.bringUp());
    // 507 passes lead from code 0 to code 3, one more covers the starting step, and four waits of
    // 301 follow. The fourth code 4 falls at the very end of that, so the check below asks for
    // three.
    rig.calibrate(507 + 1 + 301 * 4);
    QList<long> at;
    for (const auto &r : rig.reports)
        if (r.code == 4)
            at << r.pass;
    QVERIFY(at.size() >= 3);
    for (int i = 1; i < at.size(); ++i)
        QCOMPARE(at[i] - at[i - 1], 301L);
    QVERIFY(!rig.codes().contains(5)); // never got to measure on gas
}

void TestCalibrationSim::unsteadyPetrolWidensTheTolerance()
{
    SimCalRig rig(57, {EcuSimulator::Fault::EngineStopped});
    QVERIFY(rig.bringUp());
    rig.calibrate(507 * 15);
    QCOMPARE(rig.ecu.CalSensitivity, 15u);
    QVERIFY(rig.codes().contains(2));
    QVERIFY(!rig.codes().contains(3));
    QVERIFY(!rig.port->sim().runningOnGas());
}

QTEST_GUILESS_MAIN(TestCalibrationSim)
#include "test_calibration_sim.moc"
