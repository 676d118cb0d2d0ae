// The point calibration's state table, one worker pass (25 ms) at a time:
// the image is set by hand and every frame Tecu writes is read back.

#include "ecutestkit.h"

#include "ecu/pointcalibration.h"

#include <QtTest>

namespace {

struct Report {
    std::uint32_t state, count, code;
};

struct Frame {
    int code;
    QByteArray payload;
};

struct PointRig : EcuRig {
    PointCalibration pc{ecu};
    QList<Report> reports;
    QList<PointCalibration::Result> results;
    int backups = 0;
    int framesAtBackup = -1;
    bool backupWrites = true; // false: the backup fails
    QList<Frame> frames;

    static constexpr std::array<int, 12> kMap{40, 38, 36, 34, 33, 32, 31, 30, 29, 28, 27, 26};

    PointRig()
    {
        bringUp();
        feed(ecu, ecuFrame(mapPacket(kMap)));
        pc.onProgress = [this](std::uint32_t s, std::uint32_t c, std::uint32_t code) { reports.append({s, c, code}); };
        pc.onFinished = [this](PointCalibration::Result r) { results << r; };
        pc.beforeFirstChange = [this] {
            ++backups;
            framesAtBackup = sent().size();
            return backupWrites;
        };
        port->takeWritten();
        ecu.EngineSpeed = 1500;
        ecu.InjectionTime[0] = 300;
    }

    // Frames written so far (kept), decoded.
    QList<Frame> sent()
    {
        const QByteArray w = port->takeWritten();
        for (int at = 0; at + 3 < w.size();) {
            const int n = static_cast<std::uint8_t>(w[at + 2]);
            frames.append({static_cast<std::uint8_t>(w[at + 3]), w.mid(at + 3, n)});
            at += 3 + n + 2;
        }
        return frames;
    }
    QList<int> sentCodes()
    {
        QList<int> out;
        for (const Frame &f : sent())
            out << f.code;
        return out;
    }
    // The ECU's live frame for the speed and cylinder-1 time the test set in
    // the image: a time t needs 2.5 t raw 4 us units (rounded up, the
    // decoder rounds down), a speed r the period word 10 x 3000000 / r.
    QByteArray liveFrame() const
    {
        LiveValues v;
        v.raw[0] = (int(ecu.InjectionTime[0]) * 5 + 1) / 2;
        const int rpm = int(ecu.EngineSpeed);
        v.period19 = v.period21 = rpm == 0 ? 0 : 10 * (3000000 / rpm);
        return ecuFrame(livePacket(v));
    }
    // Worker passes, through Tecu's own pass (the hook), not step() directly,
    // each after a live frame as a speaking ECU gives one per tick; while
    // `silent` none comes and the image keeps the last frame's values.
    // The period cannot say every speed (6150 rpm is 6147 or 6160 on the
    // wire): the speed the test set is kept, the frame still counts as new.
    bool silent = false;
    void passes(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (!silent) {
                const std::uint32_t rpm = ecu.EngineSpeed;
                feed(ecu, liveFrame());
                ecu.EngineSpeed = rpm;
            }
            ecu.PublishLive();
        }
    }
    QList<std::uint32_t> codes() const
    {
        QList<std::uint32_t> out;
        for (const auto &r : reports)
            out << r.code;
        return out;
    }
    // Runs the petrol phase (101 samples, steady) up to the gas wait.
    void throughPetrol()
    {
        passes(1 + 5 * 101 + 1); // begin, samples, steadiness test
    }
    void throughGasWait()
    {
        passes(1 + 300);       // change-over requested, wait
        ecu.RunningOnGas = 1;
        passes(1);             // the wait's last pass: gas reported
    }
    void throughGasSamples(int gasTime)
    {
        ecu.InjectionTime[0] = gasTime;
        passes(9);
    }
    void throughSettle(int steps = 1) { passes(int(PointCalibration::settlePasses(steps))); }
};

} // namespace

class TestPointCalibration : public QObject {
    Q_OBJECT

private slots:
    void startRefused_data();
    void startRefused();
    void runFindsThePoint_data();
    void runFindsThePoint();
    void holdsOutsideTheBand_data();
    void holdsOutsideTheBand();
    void limitsEndOnPetrol_data();
    void limitsEndOnPetrol();
    void jumpsByWhatWasMeasured_data();
    void jumpsByWhatWasMeasured();
    void holdsWhileTheEcuIsSilent_data();
    void holdsWhileTheEcuIsSilent();
    void stopSendsNothing();
    void failedBackupSendsNoMap();
};

void TestPointCalibration::startRefused_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("idleRunning");
    QTest::addColumn<bool>("ok");
    QTest::newRow("point 1 (idle's)") << 1 << false << false;
    QTest::newRow("point 13") << 13 << false << false;
    QTest::newRow("point 2") << 2 << false << true;
    QTest::newRow("point 12") << 12 << false << true;
    QTest::newRow("idle calibration running") << 5 << true << false;
}

void TestPointCalibration::startRefused()
{
    QFETCH(int, point);
    QFETCH(bool, idleRunning);
    QFETCH(bool, ok);
    PointRig r;
    r.ecu.SetCalibrationRun(idleRunning);
    QCOMPARE(r.pc.start(point), ok);
    QCOMPARE(r.pc.isRunning(), ok);
    if (ok)
        QVERIFY(!r.pc.start(point)); // once at a time
}

void TestPointCalibration::runFindsThePoint_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("firstGas");  // gas time after the change-over
    QTest::addColumn<int>("moved");     // the point's value after the one move
    // A step is 3.2 units of 0.01 ms: 3 units off is one step, 6 are two.
    QTest::newRow("point 3, gas longer by a step: up one") << 3 << 303 << 37;
    QTest::newRow("point 3, gas shorter by a step: down one") << 3 << 297 << 35;
    QTest::newRow("point 3, gas longer by two steps: up two") << 3 << 306 << 38;
    QTest::newRow("point 3, gas shorter by two steps: down two") << 3 << 294 << 34;
    QTest::newRow("point 12, gas longer: up") << 12 << 306 << 28;
}

void TestPointCalibration::runFindsThePoint()
{
    QFETCH(int, point);
    QFETCH(int, firstGas);
    QFETCH(int, moved);
    PointRig r;
    r.ecu.EngineSpeed = std::uint32_t(point * 500 + 150); // the band's edge is in
    QVERIFY(r.pc.start(point));
    r.throughPetrol();
    QCOMPARE(r.pc.petrolAverage(), 300u);
    QCOMPARE(r.sentCodes(), QList<int>{2}); // to gas
    r.throughGasWait();
    r.throughGasSamples(firstGas);
    // Gas average, then the compare moves the point at once.
    r.passes(1);
    const QList<std::uint32_t> codes = r.codes();
    QCOMPARE(codes.count(1u), 101);
    const bool up = moved > PointRig::kMap[std::size_t(point - 1)];
    QCOMPARE(codes.mid(codes.size() - 4),
             (QList<std::uint32_t>{3, 5, up ? 8u : 12u, up ? 9u : 13u}));
    // The whole map goes out, only point K changed; no base correction (15).
    const QList<Frame> frames = r.sent();
    QCOMPARE(frames.size(), 3); // to gas, 26 after the gas average, the map; no 15
    QCOMPARE(frames[1].code, 26);
    QCOMPARE(frames[2].code, 11);
    QByteArray expected(1, char(11));
    for (int i = 0; i < 12; ++i)
        expected.append(static_cast<char>(127 - (i == point - 1 ? moved : PointRig::kMap[std::size_t(i)])));
    QCOMPARE(frames[2].payload, expected);
    QCOMPARE(r.backups, 1);
    QCOMPARE(r.framesAtBackup, 2); // before the map went out
    QCOMPARE(r.pc.state(), PointCalibration::kStateSettle);

    // Settling: 2 s (80 passes), 100 ms more per step beyond the first,
    // without a sample or a report.
    const int settle = 80 + 4 * (std::abs(moved - PointRig::kMap[std::size_t(point - 1)]) - 1);
    QCOMPARE(int(PointCalibration::settlePasses(moved - PointRig::kMap[std::size_t(point - 1)])), settle);
    const int before = int(r.reports.size());
    r.passes(settle - 1);
    QCOMPARE(int(r.reports.size()), before);
    QCOMPARE(r.pc.state(), PointCalibration::kStateSettle);
    r.passes(1);
    // Equal now: nine equal compare passes end the run on gas.
    r.throughGasSamples(300);
    r.passes(8);
    QVERIFY(r.pc.isRunning());
    QVERIFY(r.results.isEmpty());
    r.passes(1);
    QVERIFY(!r.pc.isRunning());
    QCOMPARE(r.codes().last(), 14u);
    QCOMPARE(r.results, QList<PointCalibration::Result>{PointCalibration::Result::Found});
    QCOMPARE(r.sentCodes(), (QList<int>{2, 26, 11, 26})); // no petrol request: stays on gas
    QCOMPARE(r.backups, 1);
    r.passes(50);
    QCOMPARE(r.sentCodes().size(), 4);
}

// Where the run is when the speed leaves the band, and where it goes on.
void TestPointCalibration::holdsOutsideTheBand_data()
{
    QTest::addColumn<int>("phase");        // 1 petrol sampling, 4 gas wait, 6 gas sampling, 7 compare, 8 settle
    QTest::addColumn<int>("outSpeed");
    QTest::addColumn<int>("stateAfter");   // state once back in the band
    QTest::newRow("petrol sampling, above") << 1 << 1651 << 1;
    QTest::newRow("petrol sampling, below") << 1 << 1349 << 1;
    QTest::newRow("gas wait") << 4 << 800 << 4;
    QTest::newRow("gas sampling") << 6 << 2000 << 8;
    QTest::newRow("compare (equal so far)") << 7 << 1651 << 8;
    QTest::newRow("settling") << 8 << 0 << 8;
}

void TestPointCalibration::holdsOutsideTheBand()
{
    QFETCH(int, phase);
    QFETCH(int, outSpeed);
    QFETCH(int, stateAfter);
    PointRig r;
    QVERIFY(r.pc.start(3));
    if (phase == 1) {
        r.passes(1 + 5 * 40);
    } else {
        r.throughPetrol();
        if (phase == 4) {
            r.passes(1 + 100);
        } else {
            r.throughGasWait();
            if (phase == 6) {
                r.ecu.InjectionTime[0] = 306;
                r.passes(4);
            } else if (phase == 7) {
                r.throughGasSamples(300);
                r.passes(4); // four of the nine equal passes
            } else {
                r.throughGasSamples(306);
                r.passes(1 + 30); // moved, 30 passes into settling
            }
        }
    }
    QCOMPARE(int(r.pc.state()), phase);
    const std::uint32_t count = r.pc.sampleCount();
    const int moves = r.pc.moves();
    const int sentBefore = r.sentCodes().size();
    const int reportsBefore = int(r.reports.size());

    r.ecu.EngineSpeed = std::uint32_t(outSpeed);
    r.ecu.RunningOnGas = phase == 4 ? 0 : r.ecu.RunningOnGas; // a wait would otherwise end
    r.passes(400);
    // One report says so; nothing else: no sample, no move, no frame.
    QCOMPARE(int(r.reports.size()), reportsBefore + 1);
    QCOMPARE(r.reports.last().code, PointCalibration::kCodeHold);
    QVERIFY(r.pc.isHolding());
    QCOMPARE(int(r.pc.state()), phase);
    QCOMPARE(r.pc.sampleCount(), count);
    QCOMPARE(r.pc.moves(), moves);
    QCOMPARE(r.sentCodes().size(), sentBefore);
    QVERIFY(r.pc.isRunning());

    // Back in the band: it says so and goes on by itself.
    r.ecu.EngineSpeed = 1480;
    if (phase == 4)
        r.ecu.RunningOnGas = 1;
    r.passes(1);
    QCOMPARE(int(r.reports.size()), reportsBefore + 2);
    QCOMPARE(r.reports.last().code, PointCalibration::kCodeResume);
    QVERIFY(!r.pc.isHolding());
    QCOMPARE(int(r.pc.state()), stateAfter);
    if (phase == 1) {
        // Sampling goes on from the same sample.
        r.passes(4);
        QCOMPARE(r.pc.sampleCount(), count + 1);
        QCOMPARE(r.reports.last().code, 1u);
    }
    // Whatever the phase, the run then finishes: equal gas and petrol.
    r.ecu.InjectionTime[0] = 300;
    r.ecu.RunningOnGas = 1;
    for (int i = 0; i < 2000 && r.pc.isRunning(); ++i)
        r.passes(1);
    QVERIFY(!r.pc.isRunning());
    QCOMPARE(r.results.value(0), PointCalibration::Result::Found);
    // Only the point under calibration may have moved (in the settling case, once).
    for (int i = 0; i < 12; ++i) {
        if (i != 2)
            QCOMPARE(int(r.ecu.CorrectionMap[std::size_t(i)]), PointRig::kMap[std::size_t(i)]);
    }
    QCOMPARE(int(r.ecu.CorrectionMap[2]), PointRig::kMap[2] + r.pc.moves());
}

void TestPointCalibration::limitsEndOnPetrol_data()
{
    QTest::addColumn<int>("value");    // point 5's value
    QTest::addColumn<int>("gas");      // gas time (petrol 300)
    QTest::addColumn<int>("code");     // 0: moved, else the limit's code
    QTest::addColumn<int>("to");       // where it moved
    QTest::newRow("63, gas longer: limit") << 63 << 306 << 7 << 63;
    QTest::newRow("above 63 (as reported), gas longer: limit") << 70 << 306 << 7 << 70;
    QTest::newRow("0, gas shorter: limit") << 0 << 294 << 11 << 0;
    QTest::newRow("62, gas longer by two: moves to 63") << 62 << 306 << 0 << 63;
    QTest::newRow("1, gas shorter by two: moves to 0") << 1 << 294 << 0 << 0;
    QTest::newRow("63, gas shorter by two: moves down two") << 63 << 294 << 0 << 61;
    QTest::newRow("70, gas shorter by two: moves down two") << 70 << 294 << 0 << 68;
}

void TestPointCalibration::limitsEndOnPetrol()
{
    QFETCH(int, value);
    QFETCH(int, gas);
    QFETCH(int, code);
    QFETCH(int, to);
    PointRig r;
    std::array<int, 12> map = PointRig::kMap;
    map[4] = value;
    feed(r.ecu, ecuFrame(mapPacket(map)));
    r.ecu.EngineSpeed = 2500;
    QVERIFY(r.pc.start(5));
    r.throughPetrol();
    r.throughGasWait();
    r.throughGasSamples(gas);
    r.passes(1);
    if (code == 0) {
        QCOMPARE(r.codes().last(), gas > 300 ? 9u : 13u);
        QCOMPARE(int(r.ecu.CorrectionMap[4]), to);
        QCOMPARE(r.sentCodes().last(), 11);
        return;
    }
    QCOMPARE(r.codes().last(), std::uint32_t(code));
    QCOMPARE(r.backups, 0);
    QCOMPARE(int(r.ecu.CorrectionMap[4]), value);
    // 200 ms (8 passes) later three petrol requests, then the run is over;
    // the speed no longer matters.
    r.ecu.EngineSpeed = 800;
    r.passes(7);
    QCOMPARE(r.sentCodes(), (QList<int>{2, 26}));
    QVERIFY(r.pc.isRunning());
    r.passes(1);
    QCOMPARE(r.sentCodes(), (QList<int>{2, 26, 3, 3, 3}));
    QVERIFY(!r.pc.isRunning());
    QCOMPARE(r.results, QList<PointCalibration::Result>{PointCalibration::Result::LimitReached});
    r.passes(20);
    QCOMPARE(r.sentCodes().size(), 5);
}

// One gas average after another (petrol 300); what each map command sent
// did to point 5, read from the frames on the wire.
void TestPointCalibration::jumpsByWhatWasMeasured_data()
{
    QTest::addColumn<int>("value");          // point 5 at the start
    QTest::addColumn<QList<int>>("gas");     // the gas average after the change-over and after each move
    QTest::addColumn<QList<int>>("moves");   // each map command's change of point 5
    QTest::addColumn<int>("endCode");        // 14 found, 7 or 11 at the map's end
    // 26 units = 8.1 steps of 3.2: one jump of 8, then equal.
    QTest::newRow("exact") << 32 << QList<int>{326, 300} << QList<int>{8} << 14;
    QTest::newRow("exact, down") << 32 << QList<int>{274, 300} << QList<int>{-8} << 14;
    // The jump went one step past: one single step back.
    QTest::newRow("overshoot by one") << 32 << QList<int>{326, 297, 300} << QList<int>{8, -1} << 14;
    // The engine gave 2 units a step (16 of 26): 10 units left are 5 of its steps.
    QTest::newRow("short: again with the gain measured") << 32 << QList<int>{326, 310, 300} << QList<int>{8, 5} << 14;
    // 31 steps off: 16 at most at once, then the rest.
    QTest::newRow("beyond 16") << 32 << QList<int>{399, 348, 300} << QList<int>{16, 15} << 14;
    QTest::newRow("beyond 16, down") << 40 << QList<int>{201, 252, 300} << QList<int>{-16, -15} << 14;
    // Into the limit: 8 wanted, 3 left to 63; still longer there: given up.
    QTest::newRow("into the limit at 63") << 60 << QList<int>{326, 316} << QList<int>{3} << 7;
    QTest::newRow("into the limit at 0") << 4 << QList<int>{274, 290} << QList<int>{-4} << 11;
    // A jump that changed nothing gives no gain to believe: the step's own is kept.
    QTest::newRow("no answer to a jump") << 32 << QList<int>{326, 326, 300} << QList<int>{8, 8} << 14;
    // Never more than four jumps: then single steps, whatever is read.
    QTest::newRow("four jumps at most") << 0 << QList<int>{326, 326, 326, 326, 326, 300}
                                       << QList<int>{8, 8, 8, 8, 1} << 14;
}

void TestPointCalibration::jumpsByWhatWasMeasured()
{
    QFETCH(int, value);
    QFETCH(QList<int>, gas);
    QFETCH(QList<int>, moves);
    QFETCH(int, endCode);
    PointRig r;
    std::array<int, 12> map = PointRig::kMap;
    map[4] = value;
    feed(r.ecu, ecuFrame(mapPacket(map)));
    r.ecu.EngineSpeed = 2500;
    QVERIFY(r.pc.start(5));
    r.throughPetrol();
    r.throughGasWait();
    for (int i = 0; i < gas.size(); ++i) {
        r.throughGasSamples(gas[i]);
        r.passes(1); // the compare
        if (i + 1 < gas.size())
            r.throughSettle(moves.value(i, 1));
    }
    r.passes(8 + 8); // nine equal passes, or the give-up's 200 ms
    QVERIFY(!r.pc.isRunning());
    QCOMPARE(r.codes().contains(14u), endCode == 14);
    QCOMPARE(r.codes().contains(std::uint32_t(endCode)), true);

    // Each map command, as the ECU gets it: point 5 only, by the step wanted.
    QList<int> sentMoves;
    int last = value;
    for (const Frame &f : r.sent()) {
        if (f.code != 11)
            continue;
        for (int i = 0; i < 12; ++i) {
            if (i != 4)
                QCOMPARE(127 - int(static_cast<std::uint8_t>(f.payload[i + 1])), map[std::size_t(i)]);
        }
        const int now = 127 - int(static_cast<std::uint8_t>(f.payload[5]));
        sentMoves << now - last;
        last = now;
    }
    QCOMPARE(sentMoves, moves);
    QCOMPARE(r.pc.mapCommands(), int(moves.size()));
    int net = 0;
    for (int m : moves)
        net += m;
    QCOMPARE(r.pc.moves(), net);
    QCOMPARE(r.pc.lastMove(), moves.last());
    // One report pair per map command, a jump as one move.
    const QList<std::uint32_t> codes = r.codes();
    QCOMPARE(int(codes.count(9u) + codes.count(13u)), int(moves.size()));
    QCOMPARE(r.backups, 1);
    // At the map's end the car goes back on petrol (three requests), not after a find.
    QCOMPARE(r.sentCodes().count(3), endCode == 14 ? 0 : 3);
}

// The ECU falls silent for 2 s (80 passes) mid-run: its last frame carries
// a time the run must not go on sampling (a spike, or the gas time from
// before the last move had settled). Petrol and gas times of 300 are right.
void TestPointCalibration::holdsWhileTheEcuIsSilent_data()
{
    QTest::addColumn<int>("phase");     // 1 petrol sampling, 6 gas sampling, 8 settle
    QTest::addColumn<int>("lastTime");  // cylinder 1 in the last frame before the silence
    QTest::addColumn<int>("endValue");  // point 3 when the run has found it
    QTest::addColumn<int>("maps");      // map commands in the whole run
    // One sample of 330 (still steady) leaves the average at 300; the frozen
    // 330 taken for the rest of the silence (16 samples) would give 304 and
    // move the point down.
    QTest::newRow("mid petrol average") << 1 << 330 << 36 << 0;
    // One gas sample of 310 among nine averages 301; the frozen 310 taken
    // for the rest of the nine would move the point up.
    QTest::newRow("mid gas average") << 6 << 310 << 36 << 0;
    // Moved up two for a gas time of 306; the ECU went silent before its
    // trim followed. Settling out in the silence and sampling the frozen
    // 306 would move the point again, into a line nobody hears.
    QTest::newRow("mid settle") << 8 << 306 << 38 << 1;
}

void TestPointCalibration::holdsWhileTheEcuIsSilent()
{
    QFETCH(int, phase);
    QFETCH(int, lastTime);
    QFETCH(int, endValue);
    QFETCH(int, maps);
    PointRig r;
    QVERIFY(r.pc.start(3));
    if (phase == 1) {
        r.passes(1 + 5 * 40);
    } else {
        r.throughPetrol();
        r.throughGasWait();
        if (phase == 6) {
            r.ecu.InjectionTime[0] = 300;
            r.passes(4);
        } else {
            r.throughGasSamples(306);
            r.passes(1 + 30); // moved up two, 30 passes into settling
        }
    }
    r.ecu.InjectionTime[0] = lastTime;
    r.passes(1); // the last frame
    QCOMPARE(int(r.pc.state()), phase);

    const int sentBefore = r.sentCodes().size();
    const std::uint32_t countBefore = r.pc.sampleCount();
    r.silent = true;
    // 300 ms of grace: the last frame gives the petrol sample it was due to
    // give, and only that one (no second sample from the same frame).
    r.passes(int(Tecu::kLiveStalePasses));
    const int reports = int(r.reports.size());
    const std::uint32_t count = r.pc.sampleCount();
    QCOMPARE(count, countBefore + (phase == 1 ? 1u : 0u));
    r.passes(80 - int(Tecu::kLiveStalePasses));
    // Held: no report, no sample, nothing on the wire, the same state.
    QCOMPARE(int(r.reports.size()), reports);
    QCOMPARE(r.pc.sampleCount(), count);
    QCOMPARE(int(r.pc.state()), phase);
    QCOMPARE(r.sentCodes().size(), sentBefore);
    QVERIFY(r.pc.isRunning());
    QVERIFY(!r.pc.isHolding()); // not the band's hold: no code 20 either
    QVERIFY(!r.codes().contains(PointCalibration::kCodeHold));

    // Speaking again, the right time: it goes on and finds the point.
    r.silent = false;
    r.ecu.InjectionTime[0] = 300;
    r.ecu.RunningOnGas = 1;
    for (int i = 0; i < 3000 && r.pc.isRunning(); ++i)
        r.passes(1);
    QCOMPARE(r.results, QList<PointCalibration::Result>{PointCalibration::Result::Found});
    QCOMPARE(int(r.ecu.CorrectionMap[2]), endValue);
    QCOMPARE(int(r.sentCodes().count(11)), maps);
    QCOMPARE(r.pc.mapCommands(), maps);
    QCOMPARE(r.backups, maps > 0 ? 1 : 0);
    QCOMPARE(r.pc.petrolAverage(), 300u);
    QCOMPARE(r.pc.sensitivity(), 2u); // the spike left the petrol samples steady
}

void TestPointCalibration::stopSendsNothing()
{
    PointRig r;
    QVERIFY(r.pc.start(3));
    r.throughPetrol();
    r.throughGasWait();
    r.throughGasSamples(306);
    r.passes(1 + 10); // moved, settling
    const int sent = r.sentCodes().size();
    const int reports = int(r.reports.size());
    r.pc.stop();
    QVERIFY(!r.pc.isRunning());
    r.passes(500);
    QCOMPARE(r.sentCodes().size(), sent);
    QCOMPARE(int(r.reports.size()), reports);
    QVERIFY(r.results.isEmpty());
    // A new run starts afresh at state 0.
    QVERIFY(r.pc.start(3));
    r.passes(1);
    QCOMPARE(r.reports.last().code, 0u);
}

void TestPointCalibration::failedBackupSendsNoMap()
{
    PointRig r;
    r.backupWrites = false;
    r.ecu.EngineSpeed = 1500;
    QVERIFY(r.pc.start(3));
    r.throughPetrol();
    r.throughGasWait();
    r.throughGasSamples(320); // gas longer: the point would move up
    r.passes(1);
    QCOMPARE(r.backups, 1);
    QVERIFY(!r.pc.isRunning());
    QVERIFY(!r.sentCodes().contains(11)); // the map never went out
    QCOMPARE(int(r.ecu.CorrectionMap[2]), PointRig::kMap[2]);
    // Nothing may say the point moved: no map went out.
    QVERIFY(!r.codes().contains(PointCalibration::kCodeMovedUp));
    QVERIFY(!r.codes().contains(PointCalibration::kCodeMovedDown));
    r.passes(50);
    QVERIFY(!r.sentCodes().contains(11));
}

QTEST_GUILESS_MAIN(TestPointCalibration)
#include "test_point_calibration.moc"
