// The clock everything waits on: the driven clock's order and times, and
// ClockTimer on both clocks.
#include "ecu/clock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void drivenClockRunsCallsInTimeOrder();
    void drivenClockCallsScheduledFromACallback();
    void drivenClockAdvancedFromACallbackNeverGoesBack();
    void cancelForgetsOnlyThatCall();
    void timerOnDrivenClockKeepsItsBeat_data();
    void timerOnDrivenClockKeepsItsBeat();
    void timerStoppedFromItsOwnSlot();
    void timerMovedBetweenClocks();
    void remainingTimeCountsDown();
    void timerOnSystemClockFires();
    void singleShotRunsOnceUnlessItsContextWent();
};

void TestClock::drivenClockRunsCallsInTimeOrder()
{
    DrivenClock c(1000);
    QList<QPair<char, qint64>> seen;
    c.schedule(30, [&] { seen.append({'c', c.nowMs()}); });
    c.schedule(10, [&] { seen.append({'a', c.nowMs()}); });
    c.schedule(10, [&] { seen.append({'b', c.nowMs()}); }); // same time: scheduling order
    c.schedule(-5, [&] { seen.append({'z', c.nowMs()}); }); // overdue: runs first, at now
    QCOMPARE(c.nextDueMs(), 1000);
    c.advance(29);
    QCOMPARE(seen, (QList<QPair<char, qint64>>{{'z', 1000}, {'a', 1010}, {'b', 1010}}));
    QCOMPARE(c.nowMs(), 1029);
    QCOMPARE(c.pending(), 1);
    c.advance(1);
    QCOMPARE(seen.last(), (QPair<char, qint64>{'c', 1030}));
    QCOMPARE(c.pending(), 0);
    QCOMPARE(c.nextDueMs(), -1);
}

void TestClock::drivenClockCallsScheduledFromACallback()
{
    DrivenClock c;
    QList<qint64> at;
    std::function<void()> again = [&] {
        at.append(c.nowMs());
        if (at.size() < 4)
            c.schedule(7, again);
    };
    c.schedule(7, again);
    c.advance(100);
    QCOMPARE(at, (QList<qint64>{7, 14, 21, 28}));
    QCOMPARE(c.nowMs(), 100);

    // A call for "now" made during a callback waits for what is already due.
    QString order;
    c.schedule(0, [&] { order += 'a'; c.schedule(0, [&] { order += 'c'; }); });
    c.schedule(0, [&] { order += 'b'; });
    c.runDue();
    QCOMPARE(order, QStringLiteral("abc"));
}

void TestClock::drivenClockAdvancedFromACallbackNeverGoesBack()
{
    // A callback that waits in a nested loop of its own (a modal dialog
    // over a driven window) moves the clock on from inside advance().
    DrivenClock c;
    QList<QPair<char, qint64>> seen;
    c.schedule(10, [&] {
        seen.append({'a', c.nowMs()});
        c.advance(500); // runs what falls due meanwhile
        seen.append({'b', c.nowMs()});
    });
    c.schedule(20, [&] { seen.append({'n', c.nowMs()}); });
    c.schedule(600, [&] { seen.append({'z', c.nowMs()}); });
    c.advance(50);
    QCOMPARE(seen, (QList<QPair<char, qint64>>{{'a', 10}, {'n', 20}, {'b', 510}}));
    QCOMPARE(c.nowMs(), 510); // not back to 50
    c.advance(90);
    QCOMPARE(seen.last(), (QPair<char, qint64>{'z', 600}));
    QCOMPARE(c.nowMs(), 600);
}

void TestClock::cancelForgetsOnlyThatCall()
{
    DrivenClock c;
    int a = 0, b = 0;
    const auto ia = c.schedule(5, [&] { ++a; });
    c.schedule(5, [&] { ++b; });
    c.cancel(ia);
    c.cancel(ia);    // twice: ignored
    c.cancel(9999);  // never given: ignored
    c.advance(10);
    QCOMPARE(a, 0);
    QCOMPARE(b, 1);

    // A callback that cancels a later one at the same time.
    Clock::Id later = 0;
    int ran = 0;
    c.schedule(1, [&] { c.cancel(later); });
    later = c.schedule(1, [&] { ++ran; });
    c.advance(1);
    QCOMPARE(ran, 0);
}

void TestClock::timerOnDrivenClockKeepsItsBeat_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("advanceBy");   // in steps of this size
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("fires");
    QTest::newRow("25 ms link tick, 1 s in 1 ms steps") << 25 << false << 1 << 1000 << 40;
    QTest::newRow("25 ms, 1 s in one step") << 25 << false << 1000 << 1000 << 40;
    QTest::newRow("25 ms, 1 s in 7 ms steps") << 25 << false << 7 << 1001 << 40;
    QTest::newRow("1 s watchdog, 100 s") << 1000 << false << 250 << 100000 << 100;
    QTest::newRow("single shot fires once") << 100 << true << 10 << 1000 << 1;
    QTest::newRow("single shot not yet due") << 100 << true << 33 << 99 << 0;
}

void TestClock::timerOnDrivenClockKeepsItsBeat()
{
    QFETCH(int, interval);
    QFETCH(bool, single);
    QFETCH(int, advanceBy);
    QFETCH(int, total);
    QFETCH(int, fires);
    DrivenClock c;
    ClockTimer t(c);
    t.setSingleShot(single);
    QList<qint64> at;
    connect(&t, &ClockTimer::timeout, [&] { at.append(c.nowMs()); });
    t.start(interval);
    QVERIFY(t.isActive());
    for (int done = 0; done < total; done += advanceBy)
        c.advance(std::min(advanceBy, total - done));
    QCOMPARE(at.size(), fires);
    for (int i = 0; i < at.size(); ++i)
        QCOMPARE(at[i], qint64(interval) * (i + 1));
    QCOMPARE(t.isActive(), !single || fires == 0);
}

void TestClock::timerStoppedFromItsOwnSlot()
{
    DrivenClock c;
    ClockTimer t(c);
    int n = 0;
    connect(&t, &ClockTimer::timeout, [&] {
        if (++n == 3)
            t.stop();
    });
    t.start(10);
    c.advance(1000);
    QCOMPARE(n, 3);
    QVERIFY(!t.isActive());
    QCOMPARE(c.pending(), 0);

    // Restarted: counts from the restart, not from the old beat.
    c.advance(5);
    t.start();
    c.advance(10);
    QCOMPARE(n, 4);

    // Destroyed while armed: nothing left on the clock.
    {
        ClockTimer gone(c);
        gone.start(50);
        QCOMPARE(c.pending(), 2);
    }
    QCOMPARE(c.pending(), 1);
}

void TestClock::timerMovedBetweenClocks()
{
    DrivenClock a, b;
    ClockTimer t(a);
    int n = 0;
    connect(&t, &ClockTimer::timeout, [&] { ++n; });
    t.start(10);
    t.setClock(b);
    QCOMPARE(a.pending(), 0);
    a.advance(100);
    QCOMPARE(n, 0);
    b.advance(100);
    QCOMPARE(n, 10);
    t.setInterval(50); // a running timer takes a new interval from now
    b.advance(100);
    QCOMPARE(n, 12);
}

void TestClock::remainingTimeCountsDown()
{
    DrivenClock c;
    ClockTimer t(c);
    QCOMPARE(t.remainingTime(), -1); // not started
    t.start(100);
    QCOMPARE(t.remainingTime(), 100);
    c.advance(30);
    QCOMPARE(t.remainingTime(), 70);
    c.advance(70); // fired: a repeating timer counts its next period
    QCOMPARE(t.remainingTime(), 100);
    t.setSingleShot(true);
    t.start(40);
    c.advance(40);
    QCOMPARE(t.remainingTime(), -1);
    t.start(40);
    t.stop();
    QCOMPARE(t.remainingTime(), -1);

    ClockTimer s; // the system clock: QTimer's own answer
    QCOMPARE(s.remainingTime(), -1);
    s.setTimerType(Qt::PreciseTimer); // a coarse one may be rounded past its interval
    s.start(60000);
    QVERIFY(s.remainingTime() > 59000 && s.remainingTime() <= 60000);
}

void TestClock::timerOnSystemClockFires()
{
    ClockTimer t;
    QVERIFY(t.clock().realTime());
    QSignalSpy spy(&t, &ClockTimer::timeout);
    t.setSingleShot(true);
    QElapsedTimer e;
    e.start();
    t.start(30);
    QVERIFY(spy.wait(2000));
    QVERIFY(e.elapsed() >= 25);
    QVERIFY(!t.isActive());

    int calls = 0;
    Clock &s = Clock::system();
    const auto gone = s.schedule(10, [&] { calls += 100; });
    s.schedule(20, [&] { calls += 1; });
    s.cancel(gone);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
    QVERIFY(s.nowMs() >= 0);
}

void TestClock::singleShotRunsOnceUnlessItsContextWent()
{
    DrivenClock c(500);
    QList<QPair<char, qint64>> seen;
    auto context = std::make_unique<QObject>();
    QObject other;
    ClockTimer::singleShot(c, 40, context.get(), [&] { seen.append({'a', c.nowMs()}); });
    ClockTimer::singleShot(c, 40, &other, [&] { seen.append({'b', c.nowMs()}); });
    // 0 ms: not inside this call, but at the clock's next chance.
    ClockTimer::singleShot(c, 0, &other, [&] { seen.append({'z', c.nowMs()}); });
    QVERIFY(seen.isEmpty());
    c.runDue();
    QCOMPARE(seen, (QList<QPair<char, qint64>>{{'z', 500}}));
    context.reset(); // its call goes with it
    c.advance(1000);
    QCOMPARE(seen, (QList<QPair<char, qint64>>{{'z', 500}, {'b', 540}}));
    QCOMPARE(c.pending(), 0);

    // On the system clock: once, after the time, and not at all once its
    // context is gone.
    int calls = 0;
    auto gone = std::make_unique<QObject>();
    QElapsedTimer e;
    e.start();
    ClockTimer::singleShot(Clock::system(), 10, gone.get(), [&] { calls += 100; });
    ClockTimer::singleShot(Clock::system(), 30, &other, [&] { calls += 1; });
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
    QVERIFY(e.elapsed() >= 25);
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
