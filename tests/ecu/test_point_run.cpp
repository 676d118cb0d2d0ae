// Several map points in one run, against the simulated engine on a driven
// clock: the order, each point's wait for its speed and its timeout, the one
// backup, a skip, and what each point moved and took. What counts is the
// map the simulated ECU holds and the commands it got.

#include "ecutestkit.h"
#include "tests/common/simport.h"

#include "ecu/pointcalibrationrun.h"
#include "sim/ecusimulator.h"

#include <QtTest>

namespace {

using Outcome = PointCalibrationRun::Outcome;

struct RunRig {
    DrivenClock clock; // the run's time and the link's beat
    Tecu ecu{clock};
    FakePort *port;
    PointCalibrationRun run{ecu};
    qint64 nowMs = 0;
    bool linkUp = false;
    int backups = 0;
    QList<int> started;            // points, as they began
    QList<QPair<int, int>> kOfN;   // (index + 1, count)
    QList<QByteArray> commands;    // every frame's payload the ECU got
    bool finished = false;

    explicit RunRig(const std::array<int, 12> &need, int rpm)
    {
        auto p = simulatedEcuPort();
        port = p.get();
        port->sim().setSeed(99);
        port->sim().setMapNeed(need);
        port->sim().setRightBaseCorrection(port->sim().settings().baseCorrection);
        port->sim().setTargetRpm(rpm);
        port->sim().onCommand = [this](const QByteArray &c) { commands << c; };
        ecu.UsePort(std::move(p));
        ecu.SetPortName(QStringLiteral("sim"));
        ecu.OpenPort();
        ecu.OnLinkUp = [this] {
            linkUp = true;
            ecu.EventsEnabled = 1;
        };
        run.beforeFirstChange = [this] {
            ++backups;
            return true;
        };
        run.onPointStarted = [this](int index, int count, int point) {
            started << point;
            kOfN << qMakePair(index + 1, count);
        };
        run.onFinished = [this] { finished = true; };
    }

    void tick()
    {
        // The ECU's side of one beat, then the beat itself: the link's
        // timer falls due at the end of it.
        const int ms = ecu.LinkTimer->interval();
        nowMs += ms;
        port->sim().advance(ms);
        port->pump();
        clock.advance(ms);
    }
    bool bringUp()
    {
        for (int i = 0; i < 40 && !linkUp; ++i)
            tick();
        // Speed up to the target, settings reported.
        for (int i = 0; i < 200; ++i)
            tick();
        return linkUp;
    }
    bool runUntil(const std::function<bool()> &done, qint64 maxMs)
    {
        const qint64 end = nowMs + maxMs;
        while (!done() && nowMs < end)
            tick();
        return done();
    }
    int step(int point) const { return int(port->sim().settings().correctionMap[std::size_t(point - 1)]) - 32; }
    int mapCommands() const
    {
        int n = 0;
        for (const QByteArray &c : commands)
            n += c.startsWith('\x0b') ? 1 : 0;
        return n;
    }
};

} // namespace

class TestPointRun : public QObject {
    Q_OBJECT

private slots:
    void parsesPoints_data();
    void parsesPoints();
    void pointsInOrderOneTimedOut();
    void skipAndStop();
    void jumpReachesTheNeed_data();
    void jumpReachesTheNeed();
};

void TestPointRun::parsesPoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("points");
    QTest::newRow("one") << "5" << true << QList<int>{5};
    QTest::newRow("range") << "2-12" << true << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QTest::newRow("list, any order, twice") << "8,3, 5,3" << true << QList<int>{3, 5, 8};
    QTest::newRow("list of ranges") << "2-4,9-10" << true << QList<int>{2, 3, 4, 9, 10};
    QTest::newRow("point 1 is the idle's") << "1-5" << false << QList<int>{};
    QTest::newRow("13") << "12,13" << false << QList<int>{};
    QTest::newRow("backwards") << "6-3" << false << QList<int>{};
    QTest::newRow("empty") << "" << false << QList<int>{};
    QTest::newRow("empty item") << "3,,4" << false << QList<int>{};
    QTest::newRow("negative") << "-3" << false << QList<int>{};
    QTest::newRow("text") << "x" << false << QList<int>{};
    QTest::newRow("open range") << "3-" << false << QList<int>{};
}

void TestPointRun::parsesPoints()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, points);
    QList<int> out{99};
    QString why;
    QCOMPARE(PointCalibrationRun::parsePoints(text, out, &why), ok);
    if (ok)
        QCOMPARE(out, points);
    else
        QVERIFY(!why.isEmpty());
}

void TestPointRun::pointsInOrderOneTimedOut()
{
    // Points 3, 4, 5 with the engine at 2000 rpm: point 3's band never comes
    // within the 10 s timeout and is skipped, point 4 is found, then point 5
    // waits until the fitter brings the engine to 2500.
    RunRig r({0, 0, 4, 6, 3, 0, 0, 0, 0, 0, 0, 0}, 2000);
    QVERIFY(r.bringUp());
    r.commands.clear();
    QVERIFY(r.run.start({3, 4, 5}, 2, 10000));
    QCOMPARE(r.started, QList<int>{3});
    QVERIFY(r.runUntil([&] { return r.run.currentPoint() == 4; }, 10500));
    QVERIFY(r.nowMs >= 10000);
    QCOMPARE(r.run.results().size(), 1);
    QCOMPARE(r.run.results()[0].outcome, Outcome::TimedOut);
    // Nothing that changes the ECU while point 3 waited.
    for (const QByteArray &c : r.commands)
        QVERIFY2(c.at(0) != 11 && c.at(0) != 2 && c.at(0) != 3, c.toHex().constData());

    QVERIFY(r.runUntil([&] { return r.run.currentPoint() == 5; }, 60000));
    QCOMPARE(r.run.results()[1].outcome, Outcome::Found);
    QVERIFY2(std::abs(r.step(4) - 6) <= 1, qPrintable(QString::number(r.step(4))));
    // Point 5 waits for its speed, within its timeout.
    r.runUntil([] { return false; }, 6000);
    QVERIFY(r.run.isRunning());
    QCOMPARE(r.run.currentPoint(), 5);
    QCOMPARE(r.run.results().size(), 2);
    r.port->sim().setTargetRpm(2500);
    QVERIFY(r.runUntil([&] { return r.finished; }, 60000));
    QVERIFY(!r.run.isRunning());
    QVERIFY2(std::abs(r.step(5) - 3) <= 1, qPrintable(QString::number(r.step(5))));

    QCOMPARE(r.started, (QList<int>{3, 4, 5}));
    QCOMPARE(r.kOfN, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const auto &res = r.run.results();
    QCOMPARE(res.size(), 3);
    QCOMPARE(res[2].outcome, Outcome::Found);
    QCOMPARE(r.run.foundCount(), 2);
    // What each moved: from the start value to the ECU's, in so many commands.
    QCOMPARE(res[0].fromValue, 32);
    QCOMPARE(res[0].toValue, 32);
    QCOMPARE(res[0].mapCommands, 0);
    QCOMPARE(res[0].ms, 0);
    QCOMPARE(res[0].waitMs, 10000);
    QCOMPARE(res[1].toValue - 32, r.step(4));
    QCOMPARE(res[2].toValue - 32, r.step(5));
    QCOMPARE(res[1].mapCommands + res[2].mapCommands, r.mapCommands());
    QVERIFY(res[1].mapCommands <= 2);
    // The time at the speed: the phases (about 20.6 s) and one settling per move.
    for (int i : {1, 2}) {
        QVERIFY2(res[i].ms >= 20000 && res[i].ms <= 20600 + res[i].mapCommands * 2300 + 600,
                 qPrintable(QString::number(res[i].ms)));
    }
    QVERIFY(res[2].waitMs >= 6000); // it waited for the speed
    // One backup for the run, though two points moved; the others as they were.
    QCOMPARE(r.backups, 1);
    for (int p : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12})
        QCOMPARE(r.step(p), 0);
    QCOMPARE(r.port->sim().settings().baseCorrection, r.port->sim().rightBaseCorrection());
}

void TestPointRun::skipAndStop()
{
    RunRig r({0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0}, 2000);
    QVERIFY(r.bringUp());
    QList<PointCalibrationRun::PointResult> ended;
    r.run.onPointEnded = [&](const PointCalibrationRun::PointResult &res) { ended << res; };
    QVERIFY(r.run.start({4, 5}, 2, 60000));
    QVERIFY(!r.run.start({4, 5})); // one run at a time
    r.runUntil([] { return false; }, 5000); // into the petrol phase
    r.commands.clear();
    r.run.skip();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].point, 4);
    QCOMPARE(ended[0].outcome, Outcome::Skipped);
    QCOMPARE(r.run.currentPoint(), 5);
    QVERIFY(r.run.isRunning());
    r.runUntil([] { return false; }, 5000);
    // Skipping sends nothing; point 5 waits for its speed meanwhile.
    for (const QByteArray &c : r.commands)
        QVERIFY2(c.at(0) != 11 && c.at(0) != 2 && c.at(0) != 3, c.toHex().constData());
    r.run.stop();
    QVERIFY(!r.run.isRunning());
    QVERIFY(!r.finished); // stopped, not finished by itself
    QCOMPARE(ended.size(), 2);
    QCOMPARE(ended[1].outcome, Outcome::Stopped);
    r.runUntil([] { return false; }, 5000);
    QCOMPARE(r.step(4), 0);
    QCOMPARE(r.step(5), 0);
    QCOMPARE(r.backups, 0);
}

// One point at its speed, the need well away from zero: one jump does it
// (the simulated engine answers a step with its full 0.032 ms).
void TestPointRun::jumpReachesTheNeed_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("need");
    QTest::newRow("+8") << 5 << 8;
    QTest::newRow("-8") << 5 << -8;
    QTest::newRow("+16") << 6 << 16;
    QTest::newRow("-31") << 6 << -31;
}

void TestPointRun::jumpReachesTheNeed()
{
    QFETCH(int, point);
    QFETCH(int, need);
    std::array<int, 12> needs{};
    needs[std::size_t(point - 1)] = need;
    RunRig r(needs, point * 500);
    QVERIFY(r.bringUp());
    QVERIFY(r.run.start({point}));
    QVERIFY(r.runUntil([&] { return r.finished; }, 120000));
    const auto res = r.run.results().value(0);
    QCOMPARE(res.outcome, Outcome::Found);
    QVERIFY2(std::abs(r.step(point) - need) <= 1, qPrintable(QString::number(r.step(point))));
    // 16 steps at most in one command: a need of 31 takes two jumps.
    QVERIFY2(res.mapCommands <= (std::abs(need) > 16 ? 3 : 2), qPrintable(QString::number(res.mapCommands)));
    // The phases, then per move 2.3 s and 0.1 s for each step of a jump.
    QVERIFY2(res.ms <= 20600 + res.mapCommands * 2300 + 100 * std::abs(need), qPrintable(QString::number(res.ms)));
}

QTEST_GUILESS_MAIN(TestPointRun)
#include "test_point_run.moc"
