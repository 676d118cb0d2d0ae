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
    // Worker passes, through Tecu's own pass (the hook), not step() directly.
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            ecu.PublishLive();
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
    void throughSettle() { passes(int(PointCalibration::kSettlePasses)); }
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
    QTest::newRow("point 3, gas longer: up") << 3 << 306 << 37;
    QTest::newRow("point 3, gas shorter: down") << 3 << 294 << 35;
    QTest::newRow("point 12, gas longer: up") << 12 << 306 << 27;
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

    // Settling: 80 passes without a sample or a report.
    const int before = int(r.reports.size());
    r.passes(int(PointCalibration::kSettlePasses) - 1);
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
    QTest::newRow("63, gas longer: limit") << 63 << 306 << 7;
    QTest::newRow("above 63 (as reported), gas longer: limit") << 70 << 306 << 7;
    QTest::newRow("0, gas shorter: limit") << 0 << 294 << 11;
    QTest::newRow("62, gas longer: moves to 63") << 62 << 306 << 0;
    QTest::newRow("1, gas shorter: moves to 0") << 1 << 294 << 0;
    QTest::newRow("63, gas shorter: moves down") << 63 << 294 << 0;
}

void TestPointCalibration::limitsEndOnPetrol()
{
    QFETCH(int, value);
    QFETCH(int, gas);
    QFETCH(int, code);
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
        QCOMPARE(int(r.ecu.CorrectionMap[4]), value + (gas > 300 ? 1 : -1));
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
    r.passes(50);
    QVERIFY(!r.sentCodes().contains(11));
}

QTEST_GUILESS_MAIN(TestPointCalibration)
#include "test_point_calibration.moc"
