// The automatic calibration engine, driven step by step.

#include "ecutestkit.h"

#include <QtTest>

#include <atomic>
#include <new>

// Counts heap allocations so a test can show that a run allocates nothing.
static std::atomic<long> g_allocations{0};
// Replaces the program's global allocator, so memory taken inside Qt code that comes through
// operator new can be counted too, not only this file's own. The default array form calls this one
// and needs no twin. The counter is atomic because another thread may allocate at the same time.
void *operator new(std::size_t n)
{
    // A request for zero bytes must still give a non-null pointer, which malloc(0) does not
    // promise, hence at least one byte.
    ++g_allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the malloc above must go back through free, so both the plain and the sized delete
// are replaced along with new.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

struct Report {
    std::uint32_t state, count, code;
    bool operator==(const Report &o) const { return state == o.state && count == o.count && code == o.code; }
};

// A Tecu whose calibration listener records every report.
struct CalRig : EcuRig {
    QList<Report> reports;
    // Optional second hook, called inside CalibrationStep once the report is in the list. A test
    // can use it to read the engine's fields in the middle of a step, or to stop the run from
    // there.
    std::function<void(const Report &)> also;

    CalRig()
    {
        ecu.OnCalibrationProgress = [this](std::uint32_t s, std::uint32_t c, std::uint32_t code) {
            reports.append({s, c, code});
            if (also)
                also(reports.last());
        };
    }
    QList<std::uint32_t> codes() const
    {
        QList<std::uint32_t> out;
        for (const auto &r : reports)
            out << r.code;
        return out;
    }
    // Calls the engine directly, with no link tick and no live frame in between, so n is exactly
    // the number of passes the engine sees.
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            ecu.CalibrationStep();
    }
    // Frames Tecu wrote since the last call, as payload code bytes.
    QList<int> sentCodes()
    {
        // Walks the written bytes frame by frame: two leading bytes, a length n, n payload bytes,
        // two trailing bytes. A frame with a one-byte payload is 3 + 1 + 2 = 6 bytes, so the next
        // one starts at offset 6. Taking the bytes empties the port, so each call covers only what
        // was written since the last.
        QList<int> out;
        const QByteArray w = port->takeWritten();
        for (int at = 0; at + 3 < w.size();) {
            // The cast to unsigned keeps a length of 128 or more from turning negative and sending
            // the walk backwards.
            const int n = static_cast<std::uint8_t>(w[at + 2]);
            out << static_cast<std::uint8_t>(w[at + 3]);
            at += 3 + n + 2;
        }
        return out;
    }
};

} // namespace

// Many tests start in the middle of a run by writing CalState and the averages straight into the
// Tecu. The states they meet: 0 begins an attempt, 2 judges the petrol samples, 3 asks for gas, 4
// waits for it, 7 compares the averages, and a move of the base correction goes back to 5 for a
// new gas measurement.
class TestEcuCalibration : public QObject {
    Q_OBJECT

private slots:
    void decidesOnlyOnFreshFrames();
    void sensitivityClamp_data();
    void sensitivityClamp();
    void pausedRunChangesNothing();
    void steadiness_data();
    void steadiness();
    void engineStoppedWalksSensitivityTo15();
    void petrolRequestedOnEveryStepWhileOnGas();
    void phaseTiming();
    void refusedGasReportsCode4Every301Passes();
    void compare_data();
    void compare();
    void nineEqualPassesComplete();
    void listenerStoppingInsideCode7();
    void stepsOnlyWhileLinkUpAndEnabled();
    void runAllocatesNothing();
};

void TestEcuCalibration::sensitivityClamp_data()
{
    QTest::addColumn<uint>("in");
    QTest::addColumn<uint>("out");
    QTest::newRow("0 -> 1") << 0u << 1u;
    QTest::newRow("1") << 1u << 1u;
    QTest::newRow("15") << 15u << 15u;
    QTest::newRow("16 -> 15") << 16u << 15u;
}

void TestEcuCalibration::sensitivityClamp()
{
    QFETCH(uint, in);
    QFETCH(uint, out);
    Tecu e;
    e.SetCalSensitivity(in);
    QCOMPARE(e.CalSensitivity, out);
}

void TestEcuCalibration::pausedRunChangesNothing()
{
    CalRig rig;
    rig.ecu.CalPaused = true;
    rig.ecu.SetCalibrationRun(true);
    rig.steps(3);
    // A paused step still tells the listener, with code 99, but leaves the state where it was and
    // sends nothing.
    QCOMPARE(rig.codes(), (QList<std::uint32_t>{99, 99, 99}));
    QCOMPARE(rig.ecu.CalState, 0u);
    QVERIFY(rig.port->written.isEmpty());
    rig.ecu.CalPaused = false;
    rig.steps(1);
    // The first step after the pause is the one the run would have begun with: it reports state 0
    // and leaves the engine in state 1.
    QCOMPARE(rig.reports.last(), (Report{0, 0, 0}));
    QCOMPARE(rig.ecu.CalState, 1u);
}

// Rows give the 100 samples that count (sample 100 is ignored) as
// "value x count" groups.
void TestEcuCalibration::steadiness_data()
{
    QTest::addColumn<QList<int>>("groups"); // value, count, value, count...
    QTest::addColumn<uint>("sensitivity");
    QTest::addColumn<bool>("steady");
    QTest::newRow("all 350") << QList<int>{350, 100} << 2u << true;
    QTest::newRow("all equal to s") << QList<int>{2, 100} << 2u << true;
    QTest::newRow("all below s") << QList<int>{1, 100} << 2u << false;
    QTest::newRow("all 10000") << QList<int>{10000, 100} << 15u << true;
    // The lower bound alone would let this through, as 10 * (0 + 15) is above 9 * 0. Samples that
    // are all zero must fail even at the widest tolerance.
    QTest::newRow("engine stopped") << QList<int>{0, 100} << 15u << false;
    // avg 100, s 1: upper bound 11 * 100 >= 10 * (max - 1)
    QTest::newRow("upper tie passes") << QList<int>{111, 1, 99, 11, 100, 88} << 1u << true;
    // 10 * (112 - 1) = 1110 is more than 1100. The 99s in these two rows only bring the sum back
    // to 10000, so that the average stays at 100.
    QTest::newRow("above upper bound") << QList<int>{112, 1, 99, 12, 100, 87} << 1u << false;
    // lower bound 10 * (min + 1) > 9 * 100: a tie fails
    QTest::newRow("lower tie fails") << QList<int>{89, 1, 111, 1, 100, 98} << 1u << false;
    // 10 * (90 + 1) = 910 is above 900.
    QTest::newRow("just above lower bound") << QList<int>{90, 1, 110, 1, 100, 98} << 1u << true;
    // The same samples as in the lower tie, now at s 2: 10 * (89 + 2) = 910 clears 900, and 10 *
    // (111 - 2) = 1090 stays within 1100.
    QTest::newRow("wider tolerance") << QList<int>{89, 1, 111, 1, 100, 98} << 2u << true;
}

void TestEcuCalibration::steadiness()
{
    QFETCH(QList<int>, groups);
    QFETCH(uint, sensitivity);
    QFETCH(bool, steady);
    CalRig rig;
    int at = 0;
    for (int g = 0; g + 1 < groups.size(); g += 2)
        for (int k = 0; k < groups[g + 1]; ++k)
            rig.ecu.CalSamples[static_cast<std::size_t>(at++)] = static_cast<std::uint32_t>(groups[g]);
    // Guards the rows themselves: the counts of a row must add up to 100, or the average would not
    // be the one it was worked out for.
    QCOMPARE(at, 100);
    rig.ecu.CalSamples[100] = 60000; // never part of the test
    rig.ecu.SetCalibrationRun(true);
    // State 2 is the steadiness test, so a single step gives the verdict on the samples just
    // written.
    rig.ecu.CalState = 2;
    rig.ecu.CalSensitivity = sensitivity;
    rig.steps(1);
    // A steady result moves on to state 3 and sends command 2, the request for gas. An unsteady
    // one sends nothing and starts over from state 0 with the sensitivity one higher, held at 15.
    QCOMPARE(rig.ecu.CalState, steady ? 3u : 0u);
    QCOMPARE(rig.sentCodes(), steady ? QList<int>{2} : QList<int>{});
    QCOMPARE(rig.ecu.CalSensitivity, steady ? sensitivity : std::min(sensitivity + 1, 15u));
}

void TestEcuCalibration::engineStoppedWalksSensitivityTo15()
{
    CalRig rig;
    rig.ecu.InjectionTime.fill(0);
    rig.ecu.SetCalSensitivity(2);
    QList<std::uint32_t> sensitivityAtAttempt;
    QList<int> code2AfterAttempt;
    rig.also = [&](const Report &r) {
        // Code 0 opens each attempt, so the list's size is the number of the attempt under way. A
        // code 2 that arrives later is filed under the attempt whose test has just failed.
        if (r.code == 0)
            sensitivityAtAttempt << rig.ecu.CalSensitivity;
        if (r.code == 2)
            code2AfterAttempt << int(sensitivityAtAttempt.size());
    };
    rig.ecu.SetCalibrationRun(true);
    // The loop ends as attempt 17 opens, when 16 tests have failed. That is why the last code 2
    // belongs to attempt 16.
    while (sensitivityAtAttempt.size() < 17)
        rig.steps(1);
    // Attempt k+1 starts after k failed tests: 2, 3, ... 15, then 15 for good.
    QList<std::uint32_t> expected;
    for (std::uint32_t s = 2; s <= 15; ++s)
        expected << s;
    expected << 15 << 15 << 15;
    QCOMPARE(sensitivityAtAttempt, expected);
    // The 14th failed test is the first to report 2, and every later one does.
    QCOMPARE(code2AfterAttempt, (QList<int>{14, 15, 16}));
    QVERIFY(!rig.sentCodes().contains(2)); // never switched to gas
}

void TestEcuCalibration::petrolRequestedOnEveryStepWhileOnGas()
{
    CalRig rig;
    rig.ecu.RunningOnGas = 1;
    rig.ecu.SetCalibrationRun(true);
    rig.steps(1); // state 0
    // Drops whatever the first step wrote, so that only the sampling steps are counted.
    rig.port->takeWritten();
    rig.steps(7);
    // Seven steps, seven petrol requests: the list is the value 3 repeated seven times. No ECU
    // answers here, so the flag stays at gas until the test clears it.
    QCOMPARE(rig.sentCodes(), QList<int>(7, 3));
    rig.ecu.RunningOnGas = 0;
    rig.steps(3);
    QVERIFY(rig.sentCodes().isEmpty());
}

void TestEcuCalibration::phaseTiming()
{
    CalRig rig;
    rig.ecu.InjectionTime[0] = 350;
    rig.ecu.SetCalSensitivity(2);
    QMap<std::uint32_t, int> firstStepOfCode;
    QList<int> sampleSteps;
    int step = 0;
    rig.also = [&](const Report &r) {
        if (!firstStepOfCode.contains(r.code))
            firstStepOfCode[r.code] = step;
        if (r.code == 1)
            sampleSteps << step;
    };
    rig.ecu.SetCalibrationRun(true);
    auto run = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Counted before the step, because the listener runs inside it and must note the
            // number of the current step. The first step is 1.
            ++step;
            rig.ecu.CalibrationStep();
            if (rig.ecu.CalState == 4 && rig.ecu.CalWaitCounter == 150)
                rig.ecu.RunningOnGas = 1; // the ECU changes over mid-wait
        }
    };
    run(820);
    QCOMPARE(firstStepOfCode.value(0), 1);
    QCOMPARE(sampleSteps.size(), 101);
    QCOMPARE(sampleSteps.first(), 6);   // one sample every 5 passes
    QCOMPARE(sampleSteps.last(), 506);  // 505 passes of petrol sampling
    // The first report is code 0, so entries 1 to 101 are the samples. Their count runs from 0 to
    // 100, and sample k falls on step 6 + 5k.
    QCOMPARE(rig.reports[1].count, 0u);
    QCOMPARE(rig.reports[101].count, 100u);
    QCOMPARE(firstStepOfCode.value(3), 508); // steady test at 507, then state 3
    const auto code3 = std::find_if(rig.reports.begin(), rig.reports.end(), [](const Report &r) { return r.code == 3; });
    QVERIFY(code3 != rig.reports.end());
    QCOMPARE(code3->state, 4u); // reported after the state moved on
    // Code 3 comes on step 508, the wait fills steps 509 to 809, and the nine gas samples fill 810
    // to 818. The change-over halfway through does not shorten the wait.
    QCOMPARE(firstStepOfCode.value(5), 818); // 301-pass wait, 9 gas samples
    QCOMPARE(rig.ecu.CalPetrolAverage, 350u);
    QCOMPARE(rig.ecu.CalGasAverage, 350u);
    // After the gas average: the code-26 frame.
    QVERIFY(rig.sentCodes().contains(26));
}

void TestEcuCalibration::refusedGasReportsCode4Every301Passes()
{
    CalRig rig;
    rig.ecu.SetCalibrationRun(true);
    rig.ecu.CalState = 3;
    rig.steps(1);
    QCOMPARE(rig.reports.last(), (Report{4, 0, 3}));
    rig.port->takeWritten();
    // One pass short of the full wait, so nothing may be reported yet.
    rig.steps(300);
    QCOMPARE(rig.codes(), QList<std::uint32_t>{3});
    rig.steps(1);
    QCOMPARE(rig.codes(), (QList<std::uint32_t>{3, 4}));
    // Each time the wait runs out on petrol, gas is requested again and the engine stays in state
    // 4 for another round. It does not give up by itself.
    QCOMPARE(rig.sentCodes(), QList<int>{2});
    rig.steps(301);
    QCOMPARE(rig.codes(), (QList<std::uint32_t>{3, 4, 4}));
    QCOMPARE(rig.ecu.CalState, 4u);
}

void TestEcuCalibration::compare_data()
{
    QTest::addColumn<uint>("sensitivity");
    QTest::addColumn<uint>("petrol");
    QTest::addColumn<uint>("gas");
    QTest::addColumn<int>("base");
    QTest::addColumn<QList<std::uint32_t>>("codes");
    QTest::addColumn<int>("sentBase"); // -1: nothing sent
    // The averages are compared after whole-number division by the sensitivity: 401 / 2 and 400 /
    // 2 are both 200, while 400 / 2 = 200 and 399 / 2 = 199 in the next row differ.
    QTest::newRow("401/400 equal at s 2") << 2u << 401u << 400u << 50 << QList<std::uint32_t>{} << -1;
    QTest::newRow("400/399 gas shorter") << 2u << 400u << 399u << 50 << QList<std::uint32_t>{12, 13} << 49;
    QTest::newRow("gas longer, base 50") << 2u << 400u << 420u << 50 << QList<std::uint32_t>{8, 9} << 51;
    QTest::newRow("gas longer, base 80") << 2u << 400u << 420u << 80 << QList<std::uint32_t>{8, 9} << 81;
    // Gas longer raises the correction by one. The report before the move is 8 up to base 80 and 6
    // from 81 on; at 127 code 7 is added and the value stays put, but it is still sent.
    QTest::newRow("gas longer, base 81") << 2u << 400u << 420u << 81 << QList<std::uint32_t>{6, 9} << 82;
    QTest::newRow("gas longer, base 127") << 2u << 400u << 420u << 127 << QList<std::uint32_t>{6, 7, 9} << 127;
    QTest::newRow("gas shorter, base 5") << 2u << 400u << 380u << 5 << QList<std::uint32_t>{12, 13} << 4;
    // The mirror case: gas shorter lowers the correction by one, with 12 down to base 5 and 10
    // from 4 on. At 0 code 11 is added and 0 is sent again.
    QTest::newRow("gas shorter, base 4") << 2u << 400u << 380u << 4 << QList<std::uint32_t>{10, 13} << 3;
    QTest::newRow("gas shorter, base 0") << 2u << 400u << 380u << 0 << QList<std::uint32_t>{10, 11, 13} << 0;
    // 450 / 15 and 464 / 15 are both 30, so a difference of 14 goes unseen.
    QTest::newRow("quantum 15 hides 14") << 15u << 450u << 464u << 50 << QList<std::uint32_t>{} << -1;
}

void TestEcuCalibration::compare()
{
    QFETCH(uint, sensitivity);
    QFETCH(uint, petrol);
    QFETCH(uint, gas);
    QFETCH(int, base);
    QFETCH(QList<std::uint32_t>, codes);
    QFETCH(int, sentBase);
    CalRig rig;
    rig.ecu.SetCalibrationRun(true);
    rig.ecu.CalState = 7;
    rig.ecu.CalSensitivity = sensitivity;
    rig.ecu.CalPetrolAverage = petrol;
    rig.ecu.CalGasAverage = gas;
    rig.ecu.BaseCorrection = static_cast<std::uint8_t>(base);
    // Both counters start above zero so that their reset by a move can be seen. An equal result
    // counts on from 3 to 4 instead.
    rig.ecu.CalEqualCounter = 3;
    rig.ecu.CalWaitCounter = 9;
    rig.steps(1);
    QCOMPARE(rig.codes(), codes);
    for (const auto &r : rig.reports)
        QCOMPARE(r.state, 7u);
    const QByteArray w = rig.port->takeWritten();
    if (sentBase < 0) {
        QVERIFY(w.isEmpty());
        QCOMPARE(rig.ecu.CalState, 7u);
        QCOMPARE(rig.ecu.CalEqualCounter, 4u);
    } else {
        // The command carries the correction reversed, as 127 minus the value: 51 goes out as 76,
        // 127 as 0 and 0 as 127.
        QCOMPARE(w, pcFrame(bytes({15, 127 - sentBase})));
        QCOMPARE(rig.ecu.CalState, 5u);
        QCOMPARE(rig.ecu.CalEqualCounter, 0u);
        QCOMPARE(rig.ecu.CalWaitCounter, 0u);
    }
}

void TestEcuCalibration::nineEqualPassesComplete()
{
    CalRig rig;
    rig.ecu.RunningOnGas = 1;
    rig.ecu.SetCalibrationRun(true);
    rig.ecu.CalState = 7;
    rig.ecu.CalSensitivity = 2;
    rig.ecu.CalPetrolAverage = rig.ecu.CalGasAverage = 350;
    // Equal passes are silent until the ninth in a row, which reports 14 and ends the run.
    rig.steps(8);
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.ecu.IsCalibrationRunning());
    rig.steps(1);
    QCOMPARE(rig.codes(), QList<std::uint32_t>{14});
    QVERIFY(!rig.ecu.IsCalibrationRunning());
    QVERIFY(rig.port->written.isEmpty()); // no fuel-mode command: stays on gas

    // Without a listener the run still ends.
    Tecu bare;
    bare.SetCalibrationRun(true);
    bare.CalState = 7;
    bare.CalPetrolAverage = bare.CalGasAverage = 350;
    for (int i = 0; i < 9; ++i)
        bare.CalibrationStep();
    QVERIFY(!bare.IsCalibrationRunning());
}

void TestEcuCalibration::listenerStoppingInsideCode7()
{
    CalRig rig;
    rig.bringUp();
    // The stop arrives while the compare step is still at work. That step finishes, with its
    // report 9 and its one frame for 127, and no later pass adds anything.
    rig.also = [&](const Report &r) {
        if (r.code == 7)
            rig.ecu.SetCalibrationRun(false);
    };
    rig.ecu.SetCalibrationRun(true);
    rig.ecu.CalState = 7;
    rig.ecu.CalSensitivity = 2;
    rig.ecu.CalPetrolAverage = 300;
    rig.ecu.CalGasAverage = 400;
    rig.ecu.BaseCorrection = 127;
    // Clears the traffic from bringing the link up, so that the frame checked below stands alone.
    rig.port->takeWritten();
    rig.tick(20); // worker passes
    QCOMPARE(rig.codes(), (QList<std::uint32_t>{6, 7, 9}));
    QCOMPARE(rig.port->takeWritten(), pcFrame(bytes({15, 0})));
}

void TestEcuCalibration::stepsOnlyWhileLinkUpAndEnabled()
{
    CalRig rig;
    rig.bringUp();
    rig.ecu.SetCalibrationRun(true);
    rig.tick();
    QCOMPARE(rig.codes(), QList<std::uint32_t>{0});
    rig.ecu.EventsEnabled = 0;
    rig.tick(10);
    // Ten passes that reached the engine would have brought sample reports, as the first sample
    // comes on step 6.
    QCOMPARE(rig.reports.size(), 1);
    const auto divider = rig.ecu.CalPassDivider;
    rig.ecu.EventsEnabled = 1;
    rig.tick(1);
    QCOMPARE(rig.ecu.CalPassDivider, divider + 1); // carries on where it was
}

namespace {
// Swallows writes without touching the heap.
class QuietPort : public FakePort {
public:
    // Keeps a byte count instead of the data, so that the port adds nothing to the allocations
    // being counted.
    bool write(const std::uint8_t *, std::size_t count) override
    {
        bytesWritten += count;
        return true;
    }
    std::size_t bytesWritten = 0;
};
} // namespace

void TestEcuCalibration::runAllocatesNothing()
{
    Tecu e;
    auto p = std::make_unique<QuietPort>();
    // Ownership passes to the Tecu in UsePort; this pointer is only for reading the byte count and
    // is valid as long as e lives.
    QuietPort *port = p.get();
    e.UsePort(std::move(p));
    e.LinkTimer->stop();
    e.SetPortName(QStringLiteral("quiet"));
    e.OpenPort();
    std::uint32_t last = 0;
    e.OnCalibrationProgress = [&last](std::uint32_t, std::uint32_t, std::uint32_t code) { last = code; };
    e.InjectionTime[0] = 350;
    e.RunningOnGas = 1;
    e.BaseCorrection = 40;
    e.SetCalSensitivity(2);
    e.SetCalibrationRun(true);
    // Read after the setup, whose own allocations do not matter, so the difference covers the
    // steps alone.
    const long before = g_allocations.load();
    for (int i = 0; i < 2000; ++i) {
        e.CalibrationStep();
        // From the gas samples on, 380 / 2 = 190 against 350 / 2 = 175 makes every compare a move.
        // At ten passes a cycle, 2000 steps are enough to climb from 40 to 127, so the limit
        // reports are covered as well.
        if (e.CalState == 6)
            e.InjectionTime[0] = 380; // gas time longer: moves follow
    }
    QCOMPARE(g_allocations.load() - before, 0L);
    // Shows that the run did send commands; without any, the allocation check would prove little.
    QVERIFY(port->bytesWritten > 0);
    QCOMPARE(last, 9u);
}

void TestEcuCalibration::decidesOnlyOnFreshFrames()
{
    // Through the worker pass, as the link runs it: a live frame before
    // each pass while the ECU speaks, none while it is silent.
    CalRig rig;
    rig.bringUp();
    rig.ecu.SetCalSensitivity(2);
    rig.ecu.SetCalibrationRun(true);
    LiveValues live; // steady 3.50 ms petrol
    int pass = 0;
    auto passes = [&](int n, bool frames) {
        for (int i = 0; i < n; ++i, ++pass) {
            if (frames)
                feed(rig.ecu, ecuFrame(livePacket(live)));
            rig.ecu.PublishLive();
        }
    };
    passes(50, true);
    const std::uint32_t samples = rig.ecu.CalSampleCount;
    // Samples fall on passes 6, 11 and so on up to 46, which makes nine.
    QVERIFY(samples >= 9);
    // Silent: the last frame that came may still give its one sample, then
    // none from the frozen image.
    rig.reports.clear();
    // If the silence went unnoticed, 40 passes would give eight more samples of the same old
    // value.
    passes(40, false);
    QVERIFY(rig.ecu.CalSampleCount <= samples + 1);
    QVERIFY(rig.codes().count(1u) <= 1);
    // Speaking again: sampling goes on where it was.
    passes(10, true);
    QVERIFY(rig.ecu.CalSampleCount > samples);

    // On to the compare loop, the ECU's gas times 0.1 ms longer: moves.
    rig.ecu.RunningOnGas = 1;
    live.raw[0] = 900;
    // One pass at a time, so the loop stops right on the move and the silence begins at the start
    // of a fresh cycle. The limit of 2000 only keeps a run that never moves from hanging the test.
    for (int i = 0; i < 2000 && !rig.codes().contains(9u); ++i)
        passes(1, true);
    QVERIFY(rig.codes().contains(9u)); // a move was made while it spoke
    rig.port->takeWritten();
    rig.reports.clear();
    // Silent for 2 s: within 300 ms the run holds; no move goes into the line.
    passes(80, false);
    QVERIFY(rig.codes().count(9u) <= 1);
    int movesAfterHold = 0;
    // Command 15 is the one that sets the base correction, so these are the moves that really went
    // out. At ten passes a cycle, an engine that did not hold would send eight in these 80 passes.
    for (int code : rig.sentCodes())
        movesAfterHold += code == 15 ? 1 : 0;
    // At most the cycle under way when the last frame came (9 gas passes
    // fit in the 12-pass grace), never one per cycle for 2 s.
    QVERIFY2(movesAfterHold <= 1, qPrintable(QString::number(movesAfterHold)));
    rig.reports.clear();
    passes(40, false);
    QVERIFY(rig.reports.isEmpty()); // held: nothing at all
}

QTEST_GUILESS_MAIN(TestEcuCalibration)
#include "test_ecu_calibration.moc"
