// Link supervision driven tick by tick.

#include "ecutestkit.h"

#include <QtTest>

namespace {

// Counts what the window would see, and splits Tecu's output into frames.
struct LinkProbe {
    // Plain counters with no collapsing of repeats, so a test can tell one report per tick from
    // one report per loss.
    int lost = 0;
    int up = 0;
    // The callbacks hold a pointer to this probe, so it must stay in place while the Tecu can
    // still fire. Unlike a real window it does not enable events again, which is why tests set
    // EventsEnabled back to 1 themselves.
    explicit LinkProbe(Tecu &e)
    {
        e.OnLinkLost = [this] { ++lost; };
        e.OnLinkUp = [this] { ++up; };
    }
};

// What supervision sends shows which set-up state it is in: state 0 repeats the request, state 1
// the version request and state 3 the start of live data. State 2 sends nothing.
const QByteArray kRequest = pcFrame(bytes({12}));
const QByteArray kVersionRequest = pcFrame(bytes({24, 0xF0}));
const QByteArray kStartLive = pcFrame(bytes({5}));

} // namespace

// Replaces time and the serial device with an EcuRig: tick() stands for one timer beat, feed() for
// bytes from the ECU, and takeWritten() hands over what was sent since it was last called. Link
// states run from 0 to 4, and the link counts as up on the tick after state 4 is reached.
class TestEcuLink : public QObject {
    Q_OBJECT

private slots:
    void constructionDefaults();
    void silentEcuReportsLossEverySecond();
    void setupWalksMapVersionStatusLive();
    void statusBeforeVersionDoesNotAdvance();
    void liveOnlyEcuNeverComesUp();
    void lossAfter101QuietTicks();
    void stalledSetupRestartsWhenWatchdogExpires_data();
    void stalledSetupRestartsWhenWatchdogExpires();
    void closedPortStopsSupervision();
    void workerPassRunsOnlyWhenUp();
    void vanishedDeviceIsReopenedEachTick();
    void closeOnPurposeEndsReopening_data();
    void closeOnPurposeEndsReopening();
};

void TestEcuLink::constructionDefaults()
{
    Tecu e;
    QCOMPARE(e.LinkTimer->interval(), 100);
    QVERIFY(e.LinkTimer->isActive());
    QCOMPARE(e.LinkState, 0u);
    // An empty watchdog at the start is what makes the first tick report a loss straight away.
    QCOMPARE(e.LinkWatchdog, 0u);
    QCOMPARE(e.EventsEnabled, std::uint8_t{0});
    QVERIFY(!e.IsPortOpen());
    QCOMPARE(e.GetComNumber(), std::uint16_t{0});
    QCOMPARE(e.RpmDivider, std::uint8_t{1});
    QCOMPARE(e.SlavePresent, std::uint8_t{1});
    QCOMPARE(e.InjectorTestMask, std::uint8_t{255});
    QCOMPARE(e.TankHigh, std::uint16_t{1000});
    QCOMPARE(e.TankLow, std::uint16_t{10});
    QCOMPARE(e.CorrectionMap[0], std::uint8_t{32});
    QCOMPARE(e.CorrectionMap[11], std::uint8_t{32});
    QCOMPARE(e.CalSensitivity, 1u);
    QVERIFY(!e.IsCalibrationRunning());
}

void TestEcuLink::silentEcuReportsLossEverySecond()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    // Switched on so that the check after the tick shows the loss itself clearing it.
    rig.ecu.EventsEnabled = 1;
    rig.tick();
    QCOMPARE(probe.lost, 1);
    QCOMPARE(rig.ecu.EventsEnabled, std::uint8_t{0});
    QCOMPARE(rig.ecu.LinkTimer->interval(), 1000);
    QCOMPARE(rig.port->takeWritten(), kRequest);
    // Silence is reported again on each tick, not just at the change: one loss so far and three
    // more make 4.
    rig.tick(3);
    QCOMPARE(probe.lost, 4);
    QCOMPARE(rig.port->takeWritten(), kRequest + kRequest + kRequest);
    QCOMPARE(probe.up, 0);
}

void TestEcuLink::setupWalksMapVersionStatusLive()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    int settingsAnnounced = 0;
    rig.ecu.OnRpmPinSetting = [&](std::uint32_t) { ++settingsAnnounced; };
    rig.ecu.EventsEnabled = 1;

    rig.tick();
    QCOMPARE(probe.lost, 1);
    feed(rig.ecu, ecuFrame(mapPacket({})));
    QCOMPARE(rig.ecu.LinkState, 1u);
    rig.port->takeWritten();

    rig.tick(2); // the version request is repeated until answered
    QCOMPARE(rig.port->takeWritten(), kVersionRequest + kVersionRequest);
    QCOMPARE(probe.lost, 1); // the map reloaded the watchdog

    // The loss on the first tick switched events off, and with them off the announcement that
    // follows the version would not be counted.
    rig.ecu.EventsEnabled = 1;
    feed(rig.ecu, ecuFrame(versionPacket(1, 9)));
    QCOMPARE(rig.ecu.LinkState, 2u);
    QCOMPARE(settingsAnnounced, 1); // the version is followed by a re-announcement

    rig.tick();
    QVERIFY(rig.port->takeWritten().isEmpty()); // state 2 waits quietly
    feed(rig.ecu, ecuFrame(statusPacket()));
    QCOMPARE(rig.ecu.LinkState, 3u);

    rig.tick(2);
    QCOMPARE(rig.port->takeWritten(), kStartLive + kStartLive);
    // Live data moves the state to 4 but does not announce the link. That is left to the next
    // tick, which also shortens the beat to 25 ms.
    feed(rig.ecu, ecuFrame(livePacket()));
    QCOMPARE(rig.ecu.LinkState, 4u);
    QCOMPARE(probe.up, 0);
    QVERIFY(!rig.ecu.IsLinkUp());

    rig.tick();
    QCOMPARE(probe.up, 1);
    QVERIFY(rig.ecu.IsLinkUp());
    QCOMPARE(rig.ecu.LinkTimer->interval(), 25);
    rig.tick(20);
    QCOMPARE(probe.up, 1);
    QCOMPARE(probe.lost, 1);
}

void TestEcuLink::statusBeforeVersionDoesNotAdvance()
{
    EcuRig rig;
    rig.tick();
    feed(rig.ecu, ecuFrame(mapPacket({})));
    // The order is strict: in state 1 neither a status nor a live packet advances set-up, and what
    // came early is not credited when the version arrives.
    feed(rig.ecu, ecuFrame(statusPacket()));
    QCOMPARE(rig.ecu.LinkState, 1u);
    feed(rig.ecu, ecuFrame(livePacket()));
    QCOMPARE(rig.ecu.LinkState, 1u);
    feed(rig.ecu, ecuFrame(versionPacket(2, 0)));
    QCOMPARE(rig.ecu.LinkState, 2u);
}

void TestEcuLink::liveOnlyEcuNeverComesUp()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    // Each live packet refills the watchdog, so only the first tick reports a loss. Without a map
    // the state stays 0, and each of the 30 ticks sends the request again.
    for (int i = 0; i < 30; ++i) {
        rig.tick();
        feed(rig.ecu, ecuFrame(livePacket()));
    }
    QCOMPARE(probe.lost, 1);
    QCOMPARE(probe.up, 0);
    QCOMPARE(rig.port->takeWritten(), kRequest.repeated(30));
}

void TestEcuLink::lossAfter101QuietTicks()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    rig.bringUp();
    QCOMPARE(probe.up, 1);
    const int lostBefore = probe.lost;
    rig.port->takeWritten();
    // bringUp() may have used up ticks since its last packet, so the watchdog is refilled to make
    // the count exact: 100 ticks pass without a loss and the 101st reports it.
    rig.ecu.LinkWatchdog = Tecu::kWatchdogReload; // as the last packet left it
    rig.tick(100);
    QCOMPARE(probe.lost, lostBefore);
    QVERIFY(rig.ecu.IsLinkUp());
    QVERIFY(rig.port->takeWritten().isEmpty());
    rig.tick();
    QCOMPARE(probe.lost, lostBefore + 1);
    QVERIFY(!rig.ecu.IsLinkUp());
    QCOMPARE(rig.ecu.EventsEnabled, std::uint8_t{0});
    QCOMPARE(rig.ecu.LinkTimer->interval(), 1000);
    QCOMPARE(rig.port->takeWritten(), kRequest); // the next request in the same tick

    // Reconnection: the ECU answers again and exactly one link-up follows.
    feed(rig.ecu, ecuFrame(mapPacket({})));
    rig.tick();
    feed(rig.ecu, ecuFrame(versionPacket(1, 9)));
    feed(rig.ecu, ecuFrame(statusPacket()));
    rig.tick();
    feed(rig.ecu, ecuFrame(livePacket()));
    rig.tick();
    QCOMPARE(probe.up, 2);
}

void TestEcuLink::stalledSetupRestartsWhenWatchdogExpires_data()
{
    QTest::addColumn<int>("stallState");
    QTest::newRow("no version") << 1;
    QTest::newRow("no status") << 2;
    QTest::newRow("no live data") << 3;
}

void TestEcuLink::stalledSetupRestartsWhenWatchdogExpires()
{
    QFETCH(int, stallState);
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    rig.tick();
    feed(rig.ecu, ecuFrame(mapPacket({})));
    // The conditions add up, so stalling in state 3 feeds the version and then the status. Each
    // row thus goes through the earlier states as a real start would.
    if (stallState >= 2)
        feed(rig.ecu, ecuFrame(versionPacket(1, 9)));
    if (stallState >= 3)
        feed(rig.ecu, ecuFrame(statusPacket()));
    QCOMPARE(rig.ecu.LinkState, static_cast<std::uint32_t>(stallState));
    // The wait is counted in ticks, not in time. Set-up still runs on the 1000 ms beat, so a stall
    // takes about 101 s to be noticed, against about 2.5 s on a working link.
    rig.tick(100);
    QCOMPARE(probe.lost, 1);
    QCOMPARE(rig.ecu.LinkState, static_cast<std::uint32_t>(stallState));
    rig.port->takeWritten();
    rig.tick();
    QCOMPARE(probe.lost, 2);
    QCOMPARE(rig.ecu.LinkState, 0u);
    QCOMPARE(rig.port->takeWritten(), kRequest);
}

void TestEcuLink::closedPortStopsSupervision()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    rig.bringUp();
    const int lost = probe.lost;
    rig.port->close();
    rig.port->takeWritten();
    // Far more than the 101 ticks that would end a link on an open port. A deliberate close() must
    // neither report a loss nor try to reopen, unlike vanish().
    rig.tick(500);
    QCOMPARE(probe.lost, lost);
    QVERIFY(rig.port->written.isEmpty());
    QVERIFY(rig.ecu.IsLinkUp()); // state is kept while the port is closed
}

void TestEcuLink::workerPassRunsOnlyWhenUp()
{
    EcuRig rig;
    int rpm = 0;
    rig.ecu.OnRpm = [&](std::uint32_t) { ++rpm; };
    rig.ecu.EventsEnabled = 1;
    rig.tick();
    feed(rig.ecu, ecuFrame(mapPacket({})));
    rig.ecu.EventsEnabled = 1;
    // In state 1 this packet does not advance set-up, but it supplies the engine data that the
    // worker pass later turns into one OnRpm.
    feed(rig.ecu, ecuFrame(livePacket({.period21 = 20000})));
    rig.ecu.LinkState = 4; // pretend the rest of set-up happened
    rig.tick(); // link-up tick: no worker pass yet
    QCOMPARE(rpm, 0);
    rig.ecu.EventsEnabled = 1;
    rig.tick();
    QCOMPARE(rpm, 1);
}

QTEST_GUILESS_MAIN(TestEcuLink)
#include "test_ecu_link.moc"

void TestEcuLink::vanishedDeviceIsReopenedEachTick()
{
    EcuRig rig;
    LinkProbe probe(rig.ecu);
    rig.bringUp();
    QCOMPARE(rig.ecu.LinkTimer->interval(), 25);
    const int lost = probe.lost;
    // A baseline, because bringing the link up has already used open calls. The five ticks below
    // must add exactly five.
    const int opens = rig.port->openCalls;
    rig.port->takeWritten();

    // Pulled: the link is lost at once, once, and the beat is a second.
    rig.port->vanish();
    QCOMPARE(probe.lost, lost + 1);
    QVERIFY(!rig.ecu.IsLinkUp());
    QVERIFY(rig.ecu.IsReconnecting());
    QCOMPARE(rig.ecu.EventsEnabled, std::uint8_t{0});
    QCOMPARE(rig.ecu.LinkTimer->interval(), 1000);

    // While it stays away: one quiet open attempt per tick, nothing else.
    rig.tick(5);
    QCOMPARE(rig.port->openCalls, opens + 5);
    QCOMPARE(probe.lost, lost + 1);
    QVERIFY(rig.port->written.isEmpty());

    // Plugged in again: the tick that opens it starts set-up over.
    rig.port->canOpen = true;
    rig.tick();
    QVERIFY(rig.ecu.IsPortOpen());
    QVERIFY(!rig.ecu.IsReconnecting());
    QCOMPARE(rig.port->takeWritten(), kRequest);
    // The second loss comes from set-up starting over with an empty watchdog, in the same tick
    // that reopens the port and sends the request.
    QCOMPARE(probe.lost, lost + 2);
    // Reconnect time, in ticks: with an ECU that answers at once, the link
    // is up on the third tick after the one that reopened the port, each a
    // 1000 ms beat: about 3 s after the reopen.
    const int up = probe.up;
    int beatsMs = 0;
    // The interval is added before the tick because the tick can change it. The last one brings
    // the link up and sets 25 ms, so adding afterwards would give 2025 instead of 3000.
    auto beat = [&] {
        beatsMs += rig.ecu.LinkTimer->interval();
        rig.tick();
    };
    feed(rig.ecu, ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})));
    beat(); // asks for the version
    feed(rig.ecu, ecuFrame(versionPacket(1, 9)));
    feed(rig.ecu, ecuFrame(statusPacket({})));
    beat(); // asks for live data
    feed(rig.ecu, ecuFrame(livePacket({})));
    QVERIFY(!rig.ecu.IsLinkUp());
    beat();
    QVERIFY(rig.ecu.IsLinkUp());
    QCOMPARE(probe.up, up + 1);
    QCOMPARE(beatsMs, 3000);
}

void TestEcuLink::closeOnPurposeEndsReopening_data()
{
    // Three deliberate acts that must each cancel the automatic reopening, including an explicit
    // open that fails.
    QTest::addColumn<QString>("how");
    QTest::newRow("release and close") << "release";
    QTest::newRow("other port chosen") << "port";
    QTest::newRow("open fails") << "open";
}

void TestEcuLink::closeOnPurposeEndsReopening()
{
    QFETCH(QString, how);
    EcuRig rig;
    rig.bringUp();
    rig.port->vanish();
    QVERIFY(rig.ecu.IsReconnecting());
    if (how == QLatin1String("release"))
        rig.ecu.SendReleaseAndClose();
    else if (how == QLatin1String("port"))
        rig.ecu.SetPortName(QStringLiteral("fake1"));
    else
        QVERIFY(!rig.ecu.OpenPort());
    QVERIFY(!rig.ecu.IsReconnecting());
    // The device is made available again so that a leftover attempt would succeed and be noticed.
    // The baseline is taken after the action, since the "open" row makes an open call of its own.
    rig.port->canOpen = true;
    const int opens = rig.port->openCalls;
    rig.tick(3);
    QCOMPARE(rig.port->openCalls, opens);
    QVERIFY(!rig.ecu.IsPortOpen());
}
