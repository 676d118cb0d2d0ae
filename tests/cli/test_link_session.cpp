// pellamor-cli's run against the ECU (Cli::EcuLinkSession) on a DrivenClock:
// its poll, the --timeout for the link and the release at the end all pass
// as driven time, so a 30 s timeout is checked to the millisecond in a
// moment. What the ECU is sent is read off the link's frames as they leave;
// the expected frames come from the protocol (release = command 6, twice,
// 100 ms apart).

#include "cli/clicommon.h"
#include "ecu/clock.h"
#include "sim/simbyteport.h"
#include "tests/common/fakeport.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int kRelease = 6;
constexpr int kStepMs = 5;
constexpr int kGiveUpMs = 120000; // driven; a run that is still going then has hung

struct SentFrame {
    qint64 ms;
    int code;
};

// A link session on a port the test hands it; linkReady() ends the run
// with exit code 0 at once, as a command with nothing to do would.
class DrivenLinkRun : public Cli::EcuLinkSession {
public:
    DrivenLinkRun(QCoreApplication &app, DrivenClock &clock, std::unique_ptr<BytePort> port, int timeoutMs)
        : EcuLinkSession(app, QStringLiteral("DEMO"), timeoutMs, clock)
    {
        m_ecu.UsePort(std::move(port));
        m_ecu.FrameSentTap = [this, &clock](const std::uint8_t *payload, std::uint32_t length) {
            if (length > 0)
                sent.append({clock.nowMs(), payload[0]});
        };
    }

    int run()
    {
        if (!openPort())
            return -1;
        return waitForLink();
    }

    Tecu &ecu() { return m_ecu; }

    qint64 readyMs = -1;
    QList<SentFrame> sent;

private:
    void linkReady() override
    {
        readyMs = m_clock.nowMs();
        finish(0);
    }
    void interrupted() override { finish(kInterrupted); }
};

// Runs the session's event loop with the driven clock moved on by kStepMs
// at each pass; returns its exit code and when it ended (driven ms).
std::pair<int, qint64> runDriven(DrivenLinkRun &run, DrivenClock &clock)
{
    QTimer driver; // the test's own pace, not the program's
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (clock.nowMs() >= kGiveUpMs) {
            QCoreApplication::exit(-99);
            return;
        }
        clock.advance(kStepMs);
    });
    driver.start(0);
    const int code = run.run();
    return {code, clock.nowMs()};
}

QList<qint64> releaseTimes(const QList<SentFrame> &sent)
{
    QList<qint64> times;
    for (const SentFrame &f : sent) {
        if (f.code == kRelease)
            times << f.ms;
    }
    return times;
}

} // namespace

class TestLinkSession : public QObject {
    Q_OBJECT

private slots:
    void endsOnTime_data();
    void endsOnTime();
};

void TestLinkSession::endsOnTime_data()
{
    QTest::addColumn<QString>("ecu");       // "demo": the simulated ECU; "silent": nothing answers
    QTest::addColumn<int>("timeoutMs");     // --timeout
    QTest::addColumn<int>("vanishAtMs");    // the adapter is pulled then; -1: never
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("ready");        // the command got to act
    QTest::addColumn<int>("releasedAtMs");  // first release frame; -1: none at all (port gone)
    QTest::addColumn<int>("endedByMs");     // the loop has ended by then

    // The link comes up within its first seconds; the command acts, and
    // the release follows at once: 6, 100 ms, 6 and close.
    QTest::newRow("demo ECU, command acts") << "demo" << 30000 << -1 << 0 << true << -2 << 10000;
    // Nothing answers: exit 3 exactly at the timeout, the ECU released all the same.
    QTest::newRow("silent, 30 s timeout") << "silent" << 30000 << -1 << 3 << false << 30000 << 30100 + kStepMs;
    QTest::newRow("silent, 2 s timeout") << "silent" << 2000 << -1 << 3 << false << 2000 << 2100 + kStepMs;
    // The adapter goes away: the next poll (10 ms) sees the closed port,
    // exit 3, nothing more sent and no wait for a release that cannot go.
    QTest::newRow("adapter pulled at 2.5 s") << "silent" << 30000 << 2500 << 3 << false << -1 << 2500 + 10 + kStepMs;
}

void TestLinkSession::endsOnTime()
{
    QFETCH(QString, ecu);
    QFETCH(int, timeoutMs);
    QFETCH(int, vanishAtMs);
    QFETCH(int, exitCode);
    QFETCH(bool, ready);
    QFETCH(int, releasedAtMs);
    QFETCH(int, endedByMs);

    DrivenClock clock;
    std::unique_ptr<BytePort> port;
    FakePort *fake = nullptr;
    if (ecu == QLatin1String("demo")) {
        auto demo = std::make_unique<SimBytePort>(clock);
        demo->simulator().setRealTimeInterval(kStepMs);
        port = std::move(demo);
    } else {
        auto silent = std::make_unique<FakePort>();
        fake = silent.get();
        port = std::move(silent);
    }
    DrivenLinkRun run(*QCoreApplication::instance(), clock, std::move(port), timeoutMs);
    if (vanishAtMs >= 0)
        clock.schedule(vanishAtMs, [fake] { fake->vanish(); });

    const auto [code, endedMs] = runDriven(run, clock);
    QCOMPARE(code, exitCode);
    QVERIFY2(endedMs <= endedByMs, qPrintable(QStringLiteral("ended at %1 ms").arg(endedMs)));
    QCOMPARE(run.readyMs >= 0, ready);
    QVERIFY(!run.ecu().IsPortOpen());

    const QList<qint64> released = releaseTimes(run.sent);
    if (releasedAtMs == -1) {
        QVERIFY2(released.isEmpty(), "a release frame on a port that is gone");
        return;
    }
    QCOMPARE(released.size(), 2);
    // The demo row's release follows the command's act at once.
    const qint64 first = releasedAtMs == -2 ? run.readyMs : releasedAtMs;
    QCOMPARE(released.at(0), first);
    QCOMPARE(released.at(1), first + EcuSession::kReleaseGapMs);
    // Nothing after the second release: the port closed with it.
    QCOMPARE(run.sent.last().code, kRelease);
    QVERIFY(!run.sent.isEmpty() && run.sent.size() >= 3); // the link's own requests before
}

QTEST_GUILESS_MAIN(TestLinkSession)
#include "test_link_session.moc"
