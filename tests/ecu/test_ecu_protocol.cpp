// Frame codec, packet decoding, event interface and command encodings.

#include "ecutestkit.h"

#include <QtTest>

#include <functional>
#include <random>

using Command = std::function<void(Tecu &)>;
// Qt needs this to keep a std::function in a test table: QTest::addColumn and QFETCH both look
// values up by meta type. It has to stand at namespace scope, after the alias and before the first
// addColumn<Command>.
Q_DECLARE_METATYPE(Command)

class TestEcuProtocol : public QObject {
    Q_OBJECT

private slots:
    // ---- sending ----
    void commandEncodings_data();
    // Qt Test calls the slot with the same name plus _data first, then runs this one once per row
    // it added. A renamed test therefore needs its _data partner renamed too, or it runs without a
    // table and QFETCH fails.
    void commandEncodings();
    void frameBytes_data();
    void frameBytes();
    void closedPortSendsNothing();
    void releaseAndCloseClosesAfterSending();

    // ---- receiving ----
    void receiver_data();
    void receiver();
    void chunkedDeliveryMatchesByteByByte();
    void bytesDroppedWhileFramePending();
    void idleResetAbandonsHalfFrame_data();
    void idleResetAbandonsHalfFrame();
    void takeFailureFlushesBothBuffers();
    void shortPacketsHaveNoEffect_data();
    void shortPacketsHaveNoEffect();
    void randomStreamNeverBreaksTheReceiver();

    // ---- image and events ----
    void rpmFromPeriod_data();
    void rpmFromPeriod();
    void telemetryDecoding();
    void telemetryUsesPeriodWordOfRpmPin();
    void cylinderStatusDropToZeroIsNotAnnounced();
    void publishLiveAnnouncesChangedValuesOnce();
    void publishLiveKeepsFlagsWhileDisabled();
    void statusEventsInOrderAndOnlyOnChange();
    void statusIgnoredWhileEventsDisabled();
    void mapDecodingAndAnnouncement();
    void tankLevel_data();
    void tankLevel();
    void fireSettingEventsOrder();
    void clearEventsEmptiesSlotsKeepsFlag();
    void handlerMayRewireItsOwnSlot();
    void dispatchWatchdogAndBusy_data();
    void dispatchWatchdogAndBusy();
};

// ---------------------------------------------------------------------------

void TestEcuProtocol::commandEncodings_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing may be sent

    // The Command parameter turns each lambda into the exact type of the column. Streaming a bare
    // lambda into the row would store the closure's own type, which does not match the column. A
    // {} for p becomes an empty byte array, which stands for "refused, nothing sent".
    auto row = [](const char *name, Command c, QByteArray p) { QTest::newRow(name) << c << p; };
    row("gas", [](Tecu &e) { e.SendFuelMode(true); }, bytes({2}));
    row("petrol", [](Tecu &e) { e.SendFuelMode(false); }, bytes({3}));
    row("start live", [](Tecu &e) { e.SendStartLive(); }, bytes({5}));
    row("release", [](Tecu &e) { e.SendRelease(); }, bytes({6}));
    // Both ends of the range are refused: 0 and 1020 send nothing, while 1019 still goes out. Only
    // the low byte travels, so 300 = 256 + 44 is sent as 44 and 1019 = 3 * 256 + 251 as 251.
    row("change-over temp 0", [](Tecu &e) { e.SendChangeOverTemp(0); }, {});
    row("change-over temp 1020", [](Tecu &e) { e.SendChangeOverTemp(1020); }, {});
    row("change-over temp 300", [](Tecu &e) { e.SendChangeOverTemp(300); }, bytes({7, 44}));
    row("change-over temp 1019", [](Tecu &e) { e.SendChangeOverTemp(1019); }, bytes({7, 251}));
    // This value keeps both bytes, low one first: 300 = 1 * 256 + 44 gives 44, 1.
    row("min pressure 300", [](Tecu &e) { e.SendMinGasPressure(300); }, bytes({8, 44, 1}));
    row("change-over rpm 11", [](Tecu &e) { e.SendChangeOverRpm(11); }, bytes({9, 11}));
    // 11 is the last value passed through. 12 is still sent, but as 0, unlike the temperature,
    // where an out-of-range value suppresses the frame.
    row("change-over rpm 12", [](Tecu &e) { e.SendChangeOverRpm(12); }, bytes({9, 0}));
    row("store", [](Tecu &e) { e.SendStoreSettings(); }, bytes({10, 119}));
    row("recall", [](Tecu &e) { e.SendRecallSettings(); }, bytes({10, 114}));
    // Map entries are sent inverted as 127 - value, so 32 becomes 95. The ramp row repeats this
    // with twelve different values, 0 to 110, so a reversed or shifted entry order would show up.
    row("map all 32", [](Tecu &e) { e.CorrectionMap.fill(32); e.SendCorrectionMap(); },
        bytes({11, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95}));
    row("map ramp", [](Tecu &e) { for (int i = 0; i < 12; ++i) e.CorrectionMap[i] = static_cast<std::uint8_t>(i * 10); e.SendCorrectionMap(); },
        bytes({11, 127, 117, 107, 97, 87, 77, 67, 57, 47, 37, 27, 17}));
    row("request", [](Tecu &e) { e.SendRequest(); }, bytes({12}));
    row("tank high 1023", [](Tecu &e) { e.SendTankHigh(1023); }, {});
    row("tank high 0", [](Tecu &e) { e.SendTankHigh(0); }, {});
    // Both calibration points share packet 13, high point first and each low byte first. Sending
    // one point takes the other from its field, so that field has to be current beforehand: 900 =
    // 3 * 256 + 132 and the stored 10 give 132, 3, 10, 0.
    row("tank high 900", [](Tecu &e) { e.TankLow = 10; e.SendTankHigh(900); }, bytes({13, 132, 3, 10, 0}));
    row("tank low 5", [](Tecu &e) { e.TankHigh = 1000; e.SendTankLow(5); }, bytes({13, 232, 3, 5, 0}));
    row("tank low 1023", [](Tecu &e) { e.SendTankLow(1023); }, {});
    // Dividers 1 to 8 are the accepted range as tested at its edges: 0 and 9 produce no frame, 8
    // does.
    row("divider 0", [](Tecu &e) { e.SendRpmDivider(0); }, {});
    row("divider 9", [](Tecu &e) { e.SendRpmDivider(9); }, {});
    row("divider 8", [](Tecu &e) { e.SendRpmDivider(8); }, bytes({14, 8}));
    // Base correction is inverted like a map entry, so 40 goes out as 127 - 40 = 87. Out-of-range
    // input is still sent: -1 gives the byte that 0 would give, and 128 the byte that 127 would
    // give.
    row("base correction -1", [](Tecu &e) { e.SendBaseCorrection(static_cast<std::uint32_t>(-1)); }, bytes({15, 127}));
    row("base correction 128", [](Tecu &e) { e.SendBaseCorrection(128); }, bytes({15, 0}));
    row("base correction 40", [](Tecu &e) { e.SendBaseCorrection(40); }, bytes({15, 87}));
    row("injector test cyl 3", [](Tecu &e) { e.SendInjectorTest(4, 1); }, bytes({16, 4, 1}));
    row("protection", [](Tecu &e) { e.SendInjectorProtection(3); }, bytes({17, 3}));
    row("enables", [](Tecu &e) { e.SendInjectorEnables(0xA5); }, bytes({18, 0xA5}));
    // The pin setting is reduced to a flag: the non-zero argument 5 is sent as 1.
    row("rpm pin 5", [](Tecu &e) { e.SendRpmPin(5); }, bytes({19, 1}));
    row("rpm pin 0", [](Tecu &e) { e.SendRpmPin(0); }, bytes({19, 0}));
    row("map sensor", [](Tecu &e) { e.SendMapSensor(1); }, bytes({21, 1}));
    row("fast change", [](Tecu &e) { e.SendFastChange(1); }, bytes({23, 1}));
}

void TestEcuProtocol::commandEncodings()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, payload);
    // A new rig per row keeps fields set by one command, such as TankLow or the map, from leaking
    // into the next row.
    EcuRig rig;
    command(rig.ecu);
    // A refused command is compared with no bytes at all, not with a frame around an empty
    // payload. The expected frame comes from the kit's pcFrame, so a framing mistake shared with
    // the codec would pass here; frameBytes compares against literal bytes for that reason.
    QCOMPARE(rig.port->takeWritten(), payload.isEmpty() ? QByteArray() : pcFrame(payload));
}

void TestEcuProtocol::frameBytes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("frame");
    // The checksum is the sum of the length and the payload bytes, without the 00 F0 header: 1 +
    // 12 = 13 gives 0D 00, low byte first. The store row works the same way: 2 + 10 + 119 = 131 =
    // 0x83.
    QTest::newRow("request") << Command([](Tecu &e) { e.SendRequest(); }) << bytes({0x00, 0xF0, 0x01, 0x0C, 0x0D, 0x00});
    QTest::newRow("store") << Command([](Tecu &e) { e.SendStoreSettings(); })
                           << bytes({0x00, 0xF0, 0x02, 0x0A, 0x77, 0x83, 0x00});
    // 13 + 11 + 12 * 127 = 0x060C: the high byte goes second.
    QTest::newRow("map sum > 255") << Command([](Tecu &e) { e.CorrectionMap.fill(0); e.SendCorrectionMap(); })
                                   << (bytes({0x00, 0xF0, 13, 11}) + QByteArray(12, char(127)) + bytes({0x0C, 0x06}));
}

void TestEcuProtocol::frameBytes()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, frame);
    EcuRig rig;
    command(rig.ecu);
    QCOMPARE(rig.port->takeWritten().toHex(' '), frame.toHex(' '));
}

void TestEcuProtocol::closedPortSendsNothing()
{
    EcuRig rig;
    rig.port->close();
    rig.ecu.SendRequest();
    rig.ecu.SendStoreSettings();
    // Release-and-close has to cope with a port that is closed already: it writes nothing and
    // leaves the port closed.
    rig.ecu.SendReleaseAndClose();
    QVERIFY(rig.port->written.isEmpty());
    QVERIFY(!rig.ecu.IsPortOpen());
}

void TestEcuProtocol::releaseAndCloseClosesAfterSending()
{
    EcuRig rig;
    rig.ecu.SendReleaseAndClose();
    // Finding the release frame in the written bytes fixes the order of the two steps. Closing
    // first would lose it, because a closed port sends nothing.
    QCOMPARE(rig.port->takeWritten(), pcFrame(bytes({6})));
    QVERIFY(!rig.ecu.IsPortOpen());
}

// ---------------------------------------------------------------------------

// Each row feeds a stream; a busy packet that gets through sets EcuBusy.
void TestEcuProtocol::receiver_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("accepted");

    // The checksum is 1 + 4 = 5 here, but its high byte comes first. That is the reverse of the
    // frames the PC sends, so the two directions cannot share one checksum layout.
    const QByteArray busy = bytes({0x00, 0xF0, 0x01, 0x04, 0x00, 0x05});
    QTest::newRow("checksum high first") << busy << true;
    QTest::newRow("checksum low first") << bytes({0x00, 0xF0, 0x01, 0x04, 0x05, 0x00}) << false;
    QTest::newRow("wrong checksum") << bytes({0x00, 0xF0, 0x01, 0x04, 0x00, 0x06}) << false;
    // A 00 that arrives where F0 is expected sends the receiver back to hunting and is not itself
    // taken as a new start. With 00 00 F0 both zeros are used up before F0 arrives. With 00 00 00
    // F0 the first two cancel out and the third one starts the frame.
    QTest::newRow("00 00 F0 does not sync") << (bytes({0x00}) + busy) << false;
    QTest::newRow("00 00 00 F0 syncs") << (bytes({0x00, 0x00}) + busy) << true;
    QTest::newRow("noise before") << (bytes({0x13, 0xF0, 0xFF, 0x07}) + busy) << true;
    // One code byte plus 49 fillers make exactly 50, the longest payload accepted. The row also
    // shows that a busy packet may carry extra bytes after its code.
    QTest::newRow("length 50 accepted") << ecuFrame(bytes({4}) + QByteArray(49, '\x11')) << true;
    {
        // The bytes left over from the rejected frame are hunted through as noise. They hold no
        // 00, since the fillers are 0x11 and the checksum is 51 + 4 + 50 * 17 = 905 = 0x0389, so
        // they cannot swallow the 00 that opens the busy frame behind them.
        QByteArray f = ecuFrame(bytes({4}) + QByteArray(50, '\x11'));
        QTest::newRow("length 51 rejected") << f << false;
        // After a rejected length the receiver hunts again and finds the next frame.
        QTest::newRow("resync after length 51") << (f + busy) << true;
    }
    QTest::newRow("bad frame then good") << (bytes({0x00, 0xF0, 0x01, 0x04, 0x00, 0x06}) + busy) << true;
}

void TestEcuProtocol::receiver()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, accepted);
    EcuRig rig;
    feed(rig.ecu, stream);
    QCOMPARE(rig.ecu.EcuBusy == 1, accepted);
    // The pending flag has to be down again after accepted and rejected streams alike. If it
    // stayed set, bytes arriving later would be dropped, as bytesDroppedWhileFramePending shows.
    QCOMPARE(rig.ecu.FramePending, std::uint8_t{0});
}

void TestEcuProtocol::chunkedDeliveryMatchesByteByByte()
{
    // Two good frames with two stray bytes between them. When the whole stream arrives in one
    // chunk, the first frame has to be decoded before the bytes of the second are looked at, or
    // they would be dropped while the first is pending.
    const QByteArray stream = ecuFrame(versionPacket(2, 7)) + bytes({0x55, 0x13}) + ecuFrame(bytes({4}));
    // The size is cast to int because all elements of the braced list must have one type. Chunk
    // sizes that do not divide the stream evenly are fine, as mid() shortens the last piece.
    for (int chunk : {1, 2, 3, 5, 7, static_cast<int>(stream.size())}) {
        EcuRig rig;
        // Tests that expect a version packet to be stored put the link in state 1 first.
        rig.ecu.LinkState = 1;
        for (int at = 0; at < stream.size(); at += chunk)
            rig.port->deliver(stream.mid(at, chunk));
        QCOMPARE(rig.ecu.EcuVersionMajor, std::uint8_t{2});
        QCOMPARE(rig.ecu.EcuVersionMinor, std::uint8_t{7});
        QCOMPARE(rig.ecu.EcuBusy, std::uint8_t{1});
        QVERIFY(rig.port->rx.isEmpty());
    }
}

void TestEcuProtocol::bytesDroppedWhileFramePending()
{
    EcuRig rig;
    // The flag is raised by hand to hold the receiver in a state that normal decoding leaves at
    // once.
    rig.ecu.FramePending = 1;
    rig.port->deliver(ecuFrame(bytes({4})));
    QVERIFY(rig.port->rx.isEmpty()); // taken from the port...
    QCOMPARE(rig.ecu.EcuBusy, std::uint8_t{0}); // ...but never decoded
    QCOMPARE(rig.ecu.RxState, 0u);
}

void TestEcuProtocol::idleResetAbandonsHalfFrame_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("completes");
    QTest::newRow("10 ticks: frame goes on") << 10 << true;
    QTest::newRow("11 ticks: frame abandoned") << 11 << false;
}

void TestEcuProtocol::idleResetAbandonsHalfFrame()
{
    QFETCH(int, ticks);
    QFETCH(bool, completes);
    EcuRig rig;
    rig.ecu.LinkState = 1;
    // A value far above the tick counts used here, so that the outcome depends on the idle reset
    // alone.
    rig.ecu.LinkWatchdog = 1000;
    const QByteArray frame = ecuFrame(versionPacket(3, 4));
    // The cut falls after 00 F0, the length and the packet code, so the receiver is inside the
    // payload when the ticks start. If the frame is abandoned, the tail 03 04 00 22 is only noise:
    // its 00 is followed by 22, not F0, and the receiver is hunting again before the next full
    // frame.
    feed(rig.ecu, frame.left(4));
    rig.tick(ticks);
    feed(rig.ecu, frame.mid(4));
    QCOMPARE(rig.ecu.EcuVersionMajor == 3, completes);
    if (!completes) {
        // The next 00 F0 starts a new frame.
        feed(rig.ecu, frame);
        QCOMPARE(rig.ecu.EcuVersionMajor, std::uint8_t{3});
    }
}

void TestEcuProtocol::takeFailureFlushesBothBuffers()
{
    EcuRig rig;
    rig.port->failTake = true;
    rig.port->rx = ecuFrame(bytes({4}));
    // The buffer is filled and the callback invoked by hand, so the failing read happens exactly
    // once and each flush counter must read 1.
    rig.port->onDataAvailable(static_cast<std::uint16_t>(rig.port->rx.size()));
    QCOMPARE(rig.port->inputFlushes, 1);
    QCOMPARE(rig.port->outputFlushes, 1);
    QCOMPARE(rig.ecu.EcuBusy, std::uint8_t{0});
}

// A frame shorter than its packet's layout must change nothing at all.
void TestEcuProtocol::shortPacketsHaveNoEffect_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Each payload is cut short but gets a valid checksum, so it passes the receiver and it is the
    // decoder's own length check that has to reject it.
    QTest::newRow("map 12 bytes") << mapPacket({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).left(12);
    QTest::newRow("version 2 bytes") << bytes({24, 9});
    QTest::newRow("live 26 bytes") << livePacket().left(26);
    QTest::newRow("status 18 bytes") << statusPacket().left(18);
    QTest::newRow("status code only") << bytes({26});
}

void TestEcuProtocol::shortPacketsHaveNoEffect()
{
    QFETCH(QByteArray, payload);
    EcuRig rig;
    rig.bringUp();
    // Poison the receive buffer with a full frame of another kind first, so
    // stale bytes would show if a decoder read past the short payload.
    feed(rig.ecu, ecuFrame(statusPacket({.baseCorrection = 3, .flags = 0x91})));
    // These are set after the status frame, which would itself reload the watchdog and clear the
    // busy flag. Both values differ from what an accepted packet leaves, so the checks below also
    // prove that a short packet does not count as a sign of life.
    rig.ecu.LinkWatchdog = 7;
    rig.ecu.EcuBusy = 1;
    const auto map = rig.ecu.CorrectionMap;
    const auto base = rig.ecu.BaseCorrection;
    const auto rpm = rig.ecu.EngineSpeed;
    const auto state = rig.ecu.LinkState;
    feed(rig.ecu, ecuFrame(payload));
    QCOMPARE(rig.ecu.LinkWatchdog, 7u);
    QCOMPARE(rig.ecu.EcuBusy, std::uint8_t{1});
    QVERIFY(rig.ecu.CorrectionMap == map);
    QCOMPARE(rig.ecu.BaseCorrection, base);
    QCOMPARE(rig.ecu.EngineSpeed, rpm);
    QCOMPARE(rig.ecu.LinkState, state);
    // Version 1 comes from bringUp. The two-byte version packet carries 9, so a decoder that
    // stored the first byte before checking the length would be caught here.
    QCOMPARE(rig.ecu.EcuVersionMajor, std::uint8_t{1});
}

void TestEcuProtocol::randomStreamNeverBreaksTheReceiver()
{
    // Noise, truncated frames, wrong checksums, lengths above 50 and short
    // packets, mixed with good frames. Run under AddressSanitizer in CI.
    std::mt19937 rng(20261215);
    auto byte = [&] { return static_cast<char>(rng() & 0xFF); };
    EcuRig rig;
    rig.bringUp();
    int events = 0;
    rig.ecu.OnRpm = [&](std::uint32_t) { ++events; };
    rig.ecu.OnTemperature = [&](std::int32_t) { ++events; };
    rig.ecu.OnCorrectionMapChanged = [&] { ++events; };

    QByteArray stream;
    for (int i = 0; i < 20000; ++i) {
        switch (rng() % 8) {
        case 0: for (int k = 0; k < 8; ++k) stream.append(byte()); break;
        case 1: stream += ecuFrame(livePacket({.lambda = int(rng() % 200)})); break;
        case 2: stream += ecuFrame(statusPacket({.temperature = int(rng() % 9000)})).left(int(rng() % 25)); break;
        // The XOR value is 1 to 255 and never 0, so one byte is sure to change. It can hit the
        // header, the length, the payload or the checksum.
        case 3: { QByteArray f = ecuFrame(livePacket()); f[int(rng() % f.size())] ^= char(1 + rng() % 255); stream += f; break; }
        case 4: stream += bytes({0x00, 0xF0, int(51 + rng() % 205)}); break;
        // Random contents under a real packet code and a correct checksum. With 1 to 30 bytes
        // these get through to the decoders, both too short and long enough, which plain noise
        // would hardly ever do.
        case 5: { QByteArray p(int(1 + rng() % 30), '\0'); for (auto &c : p) c = byte(); p[0] = char(QList<int>{4, 12, 24, 25, 26}[int(rng() % 5)]); stream += ecuFrame(p); break; }
        // A zero length followed by up to 119 bytes of 01, to exercise the lower edge of the
        // length check.
        case 6: stream += bytes({0x00, 0xF0, 0x00}) + QByteArray(int(rng() % 120), '\x01'); break;
        default: stream += ecuFrame(mapPacket({int(rng() % 128), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})); break;
        }
    }
    // The step and the piece length are drawn separately, so pieces overlap or leave gaps. With a
    // step of 10 and a length of 4, six bytes are lost; the other way round, six are delivered
    // twice. Even the good frames are thus often damaged at the seams.
    for (int at = 0; at < stream.size(); at += 1 + int(rng() % 64)) {
        rig.port->deliver(stream.mid(at, 1 + int(rng() % 64)));
        if (rng() % 50 == 0)
            rig.ecu.LinkTick();
        // Restored after each chunk, so that a tick or a random packet cannot shut events off or
        // move the link state and leave the rest of the stream untested.
        rig.ecu.EventsEnabled = 1;
        rig.ecu.LinkState = 5;
    }
    QVERIFY(rig.ecu.RxIndex <= 99);
    QVERIFY(rig.ecu.RxLength <= Tecu::kMaxRxLength);
    // Guards against an empty success: if every frame were thrown away the bounds above would hold
    // too, so at least some packets must have reached a handler.
    QVERIFY(events > 0);

    // Whatever state the noise left, 11 quiet ticks and a good frame recover.
    rig.tick(11);
    rig.ecu.LinkState = 1;
    feed(rig.ecu, ecuFrame(versionPacket(7, 3)));
    QCOMPARE(rig.ecu.EcuVersionMajor, std::uint8_t{7});
    QCOMPARE(rig.ecu.EcuVersionMinor, std::uint8_t{3});
}

// ---------------------------------------------------------------------------

void TestEcuProtocol::rpmFromPeriod_data()
{
    QTest::addColumn<uint>("period");
    QTest::addColumn<int>("divider");
    QTest::addColumn<uint>("rpm");
    // The rows follow 3000000 / (period * divider), rounded down: 6552 gives 457.8, hence 457.
    QTest::newRow("3000 -> 1000 rpm") << 3000u << 1 << 1000u;
    QTest::newRow("divider 2") << 3000u << 2 << 500u;
    // Divider 0 and period 0 give 0 rpm instead of dividing by zero.
    QTest::newRow("divider 0") << 3000u << 0 << 0u;
    QTest::newRow("zero period") << 0u << 1 << 0u;
    QTest::newRow("6552 highest") << 6552u << 1 << 457u;
    // 6553 would still work out at 457 rpm, so the 0 comes from a cut-off on the period and not
    // from rounding.
    QTest::newRow("6553 too slow") << 6553u << 1 << 0u;
    QTest::newRow("1 fastest") << 1u << 1 << 3000000u;
}

void TestEcuProtocol::rpmFromPeriod()
{
    QFETCH(uint, period);
    QFETCH(int, divider);
    QFETCH(uint, rpm);
    Tecu ecu;
    ecu.RpmDivider = static_cast<std::uint8_t>(divider);
    QCOMPARE(ecu.RpmFromPeriod(period), rpm);
}

void TestEcuProtocol::telemetryDecoding()
{
    EcuRig rig;
    LiveValues v;
    v.raw = {2500, 875, 1, 2, 3, 4, 5, 65535};
    // Period words count in tenths of the period RpmFromPeriod takes: 30000 / 10 = 3000, which is
    // 1000 rpm.
    v.period21 = 30000;
    v.lambda = 121;
    v.pressure = 1023;
    v.status = 0x81;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    // A reference and not a copy, so the checks after the second packet see the updated fields.
    const Tecu &e = rig.ecu;
    QCOMPARE(e.EngineSpeed, 1000u);
    QCOMPARE(e.InjectionTime[0], 1000); // 2500 * 0.4
    QCOMPARE(e.InjectionTime[1], 350);
    QCOMPARE(e.InjectionTime[2], 0);    // 0.4 truncated
    QCOMPARE(e.InjectionTime[3], 0);
    QCOMPARE(e.InjectionTime[4], 1);
    QCOMPARE(e.InjectionTime[7], 26214);
    QCOMPARE(e.CylinderStatus, std::uint8_t{0x81});
    QCOMPARE(e.Lambda, std::uint16_t{121});
    QCOMPARE(e.GasPressure, std::uint16_t{1023});
    // Period words below 10 make 0 rpm.
    v.period21 = 9;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    QCOMPARE(e.EngineSpeed, 0u);
}

void TestEcuProtocol::telemetryUsesPeriodWordOfRpmPin()
{
    EcuRig rig;
    LiveValues v;
    v.period19 = 60000; // 500 rpm
    v.period21 = 30000; // 1000 rpm
    feed(rig.ecu, ecuFrame(livePacket(v)));
    QCOMPARE(rig.ecu.EngineSpeed, 1000u);
    // The same packet is fed again, so only the pin setting can change the result: pin 0 reads
    // period21 and pin 1 reads period19. The setting is applied at decoding time, so a new pin or
    // divider shows with the next live packet.
    rig.ecu.RpmPin = 1;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    QCOMPARE(rig.ecu.EngineSpeed, 500u);
    rig.ecu.RpmDivider = 0;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    QCOMPARE(rig.ecu.EngineSpeed, 0u);
}

void TestEcuProtocol::cylinderStatusDropToZeroIsNotAnnounced()
{
    EcuRig rig;
    rig.bringUp({}, {.status = 5});
    QList<quint32> seen;
    rig.ecu.OnCylinderStatus = [&](std::uint32_t v) { seen << v; };
    feed(rig.ecu, ecuFrame(livePacket({.status = 0})));
    rig.tick();
    QCOMPARE(rig.ecu.CylinderStatus, std::uint8_t{0});
    QVERIFY(seen.isEmpty());
    // FireSettingEvents reports current values whether they changed or not. Until it runs, a
    // listener still holds the 5 from bring-up although the field is already 0.
    rig.ecu.FireSettingEvents();
    QCOMPARE(seen, QList<quint32>{0});
}

void TestEcuProtocol::publishLiveAnnouncesChangedValuesOnce()
{
    EcuRig rig;
    rig.bringUp();
    QStringList seen;
    rig.ecu.OnRpm = [&](std::uint32_t v) { seen << QStringLiteral("rpm %1").arg(v); };
    rig.ecu.OnInjectionTime = [&](std::uint32_t v) { seen << QStringLiteral("t1 %1").arg(v); };
    rig.ecu.OnCylinderTime3 = [&](std::uint32_t v) { seen << QStringLiteral("t3 %1").arg(v); };
    rig.ecu.OnLambda = [&](std::uint32_t v) { seen << QStringLiteral("lambda %1").arg(v); };
    rig.ecu.OnGasPressure = [&](std::uint32_t v) { seen << QStringLiteral("p %1").arg(v); };

    // Three packets inside one tick: only the latest values, once each.
    LiveValues v;
    v.raw[2] = 1000;
    v.lambda = 10;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    v.lambda = 20;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    v.period21 = 30000;
    feed(rig.ecu, ecuFrame(livePacket(v)));
    rig.tick();
    // Order follows the fixed sequence of events, not arrival: rpm changed in the last packet and
    // is still reported first. The third cylinder time (1000 * 0.4 = 400) changed only in the
    // first packet, so later packets with an equal value must not clear its flag. OnInjectionTime
    // and OnGasPressure are connected but silent because their values stayed the same.
    QCOMPARE(seen, (QStringList{"rpm 1000", "t3 400", "lambda 20"}));
    seen.clear();
    rig.tick();
    QVERIFY(seen.isEmpty());
    QVERIFY(std::all_of(rig.ecu.LiveChanged.begin(), rig.ecu.LiveChanged.end(), [](auto f) { return f == 0; }));
}

void TestEcuProtocol::publishLiveKeepsFlagsWhileDisabled()
{
    EcuRig rig;
    rig.bringUp();
    int rpmEvents = 0;
    rig.ecu.OnRpm = [&](std::uint32_t) { ++rpmEvents; };
    // Live packets are decoded even with events off. The change flag stays up until a tick with
    // events on delivers it, so the update is late but not lost.
    rig.ecu.EventsEnabled = 0;
    feed(rig.ecu, ecuFrame(livePacket({.period21 = 20000})));
    rig.tick();
    QCOMPARE(rpmEvents, 0);
    QCOMPARE(rig.ecu.LiveChanged[Tecu::LiveRpm], std::uint8_t{1});
    rig.ecu.EventsEnabled = 1;
    rig.tick();
    QCOMPARE(rpmEvents, 1);
}

void TestEcuProtocol::statusEventsInOrderAndOnlyOnChange()
{
    EcuRig rig;
    rig.bringUp();
    QStringList seen;
    // The inner lambda outlives the call to rec, so it captures the pointer n by value; a
    // reference to the parameter would dangle. The list is captured by reference because it
    // belongs to the test.
    auto rec = [&](const char *n) { return [&seen, n](std::uint32_t v) { seen << QStringLiteral("%1=%2").arg(n).arg(v); }; };
    Tecu &e = rig.ecu;
    e.OnSlaveEcuPresence = rec("slave");
    e.OnChangeOverTempSetting = rec("cotemp");
    // Temperature has its own handler because its argument is signed: -550 has to arrive as a
    // negative number.
    e.OnTemperature = [&](std::int32_t v) { seen << QStringLiteral("temp=%1").arg(v); };
    // Reading the mask inside the handler shows that the tank level is computed before the voltage
    // is announced.
    e.OnTankVoltage = [&](std::uint32_t v) { seen << QStringLiteral("tankv=%1 mask=%2").arg(v).arg(e.TankLevelMask); };
    e.OnRpmDividerSetting = rec("div");
    e.OnTankHighSetting = rec("high");
    e.OnTankLowSetting = rec("low");
    e.OnBaseCorrectionSetting = rec("base");
    e.OnInjectorProtectionSetting = rec("prot");
    e.OnInjectorTestState = rec("test");
    e.OnInjectorEnables = rec("enables");
    e.OnMinGasPressureSetting = rec("minp");
    e.OnChangeOverRpmSetting = rec("corpm");
    e.OnFuelMode = rec("gas");
    e.OnRpmPinSetting = rec("pin");
    e.OnMapSensorSetting = rec("mapsensor");
    e.OnFastChangeSetting = rec("fast");

    StatusValues s{.baseCorrection = 60, .protection = 1, .divider = 2, .changeOverTemp = 35,
                   .tankHigh = 900, .tankLow = 20, .testMask = 0xFE, .enableMask = 0xFF,
                   .temperature = -550, .tankVoltage = 700, .minPressure = 120,
                   .changeOverRpm = 3, .flags = 0x01 | 0x02 | 0x20 | 0x80};
    // The tank voltage comes before the new calibration points, so its level
    // is computed with the old ones (1000/10): level 3.
    feed(e, ecuFrame(statusPacket(s)));
    // No tick is needed: status values are announced while the packet is decoded, unlike live
    // values, which wait for the next tick. A status value falling to zero is announced too, as
    // slave=0 shows.
    QCOMPARE(seen, (QStringList{"slave=0", "cotemp=35", "temp=-550", "tankv=700 mask=2040", "div=2",
                                "high=900", "low=20", "base=60", "prot=1", "test=254", "enables=255",
                                "minp=120", "corpm=3", "gas=1", "pin=1", "mapsensor=1", "fast=1"}));
    seen.clear();
    feed(e, ecuFrame(statusPacket(s)));
    QVERIFY(seen.isEmpty());
    s.temperature = 7000;
    feed(e, ecuFrame(statusPacket(s)));
    QCOMPARE(seen, QStringList{"temp=7000"});
}

void TestEcuProtocol::statusIgnoredWhileEventsDisabled()
{
    EcuRig rig;
    rig.bringUp();
    rig.ecu.EventsEnabled = 0;
    const auto before = rig.ecu.BaseCorrection;
    feed(rig.ecu, ecuFrame(statusPacket({.baseCorrection = 99, .flags = 0x01})));
    QCOMPARE(rig.ecu.BaseCorrection, before);
    QCOMPARE(rig.ecu.RunningOnGas, std::uint8_t{0});
    // The contents are discarded but the packet still proves that the ECU is alive, so the
    // watchdog is reloaded.
    QCOMPARE(rig.ecu.LinkWatchdog, Tecu::kWatchdogReload);
}

void TestEcuProtocol::mapDecodingAndAnnouncement()
{
    EcuRig rig;
    int events = 0;
    rig.ecu.OnCorrectionMapChanged = [&] { ++events; };
    // mapPacket takes map values and inverts them for the wire, so p[0] is the packet code and
    // p[1] the first entry. The last value 127 travels as 0 and decodes to 127 again.
    QByteArray p = mapPacket({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 127});
    p[1] = static_cast<char>(0x85); // top bit ignored: 127 - 5
    feed(rig.ecu, ecuFrame(p));
    QCOMPARE(rig.ecu.CorrectionMap[0], std::uint8_t{122});
    QCOMPARE(rig.ecu.CorrectionMap[11], std::uint8_t{127});
    QCOMPARE(events, 0); // events disabled: stored, not announced
    rig.ecu.EventsEnabled = 1;
    rig.ecu.FireSettingEvents();
    QCOMPARE(events, 1);
    feed(rig.ecu, ecuFrame(p));
    // The second packet is identical to the first and is announced all the same: the map event
    // means "a map arrived", not "the map changed".
    QCOMPARE(events, 2);
}

void TestEcuProtocol::tankLevel_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<uint>("mask");
    // The mask is 255 shifted left by the level: level 2 gives 1020, level 4 gives 4080. The rows
    // fit a level of 4 * (voltage - low) / (high - low), rounded to nearest: 4 * 490 / 990 = 1.98,
    // so 2.
    QTest::newRow("example: level 2") << 1000 << 10 << 500 << 1020u;
    QTest::newRow("full") << 1000 << 10 << 1023 << 4080u;
    QTest::newRow("empty") << 1000 << 10 << 23 << 255u;
    // 0 - 10 wraps to a huge unsigned number, so the level comes out far above 4 and is then
    // treated as 0.
    QTest::newRow("negative n wraps: level 0") << 100 << 10 << 0 << 255u;
    // Both differences wrap modulo 2^32, so their ratio is close to 1.
    QTest::newRow("high below low") << 10 << 1000 << 500 << 4080u;
    // 4 * 33 / 10 is about 13. A level beyond 4 falls to 0 and is not held at 4, so calibration
    // points that lie close together can make a high voltage read as empty.
    QTest::newRow("above 4 counts as 0") << 1000 << 990 << 1023 << 255u;
}

void TestEcuProtocol::tankLevel()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, voltage);
    QFETCH(uint, mask);
    Tecu e;
    e.TankHigh = static_cast<std::uint16_t>(high);
    e.TankLow = static_cast<std::uint16_t>(low);
    e.TankVoltage = static_cast<std::uint16_t>(voltage);
    e.ComputeTankLevel();
    QCOMPARE(e.GetTankLevelMask(), mask);

    // Equal calibration points leave the mask as it was.
    e.TankLow = e.TankHigh;
    // The voltage is changed as well, so an unchanged mask shows that the calculation was skipped.
    // With equal points the difference to divide by would be zero.
    e.TankVoltage = static_cast<std::uint16_t>(1023 - voltage);
    e.ComputeTankLevel();
    QCOMPARE(e.GetTankLevelMask(), mask);
}

void TestEcuProtocol::fireSettingEventsOrder()
{
    Tecu e;
    QStringList seen;
    auto rec = [&](const char *n) { return [&seen, n](std::uint32_t) { seen << n; }; };
    e.OnRpmPinSetting = rec("OnRpmPinSetting");
    e.OnRpm = rec("OnRpm");
    e.OnInjectionTime = rec("OnInjectionTime");
    e.OnCylinderTime2 = rec("OnCylinderTime2");
    e.OnCylinderTime8 = rec("OnCylinderTime8");
    e.OnCylinderStatus = rec("OnCylinderStatus");
    e.OnFuelMode = rec("OnFuelMode");
    e.OnLambda = rec("OnLambda");
    e.OnChangeOverTempSetting = rec("OnChangeOverTempSetting");
    e.OnTemperature = [&](std::int32_t) { seen << "OnTemperature"; };
    e.OnTankVoltage = rec("OnTankVoltage");
    e.OnRpmDividerSetting = rec("OnRpmDividerSetting");
    e.OnTankHighSetting = rec("OnTankHighSetting");
    e.OnTankLowSetting = rec("OnTankLowSetting");
    e.OnBaseCorrectionSetting = rec("OnBaseCorrectionSetting");
    e.OnInjectorProtectionSetting = rec("OnInjectorProtectionSetting");
    e.OnInjectorTestState = rec("OnInjectorTestState");
    e.OnCorrectionMapChanged = [&] { seen << "OnCorrectionMapChanged"; };
    e.OnInjectorEnables = rec("OnInjectorEnables");
    e.OnSlaveEcuPresence = rec("OnSlaveEcuPresence");
    e.OnMinGasPressureSetting = rec("OnMinGasPressureSetting");
    e.OnMapSensorSetting = rec("OnMapSensorSetting");
    e.OnFastChangeSetting = rec("OnFastChangeSetting");
    e.OnGasPressure = rec("OnGasPressure");
    e.OnChangeOverRpmSetting = rec("OnChangeOverRpmSetting");
    // The two link handlers are connected only to show that they stay silent: neither name is in
    // the expected list. Cylinder times 3 to 7 have no handler at all, so empty slots in the
    // middle of the sequence must be skipped.
    e.OnLinkUp = [&] { seen << "OnLinkUp"; };
    e.OnLinkLost = [&] { seen << "OnLinkLost"; };

    e.FireSettingEvents();
    QVERIFY(seen.isEmpty()); // events disabled at construction
    e.EventsEnabled = 1;
    e.FireSettingEvents();
    QCOMPARE(seen, (QStringList{"OnRpmPinSetting", "OnRpm", "OnInjectionTime", "OnCylinderTime2",
                                "OnCylinderTime8", "OnCylinderStatus", "OnFuelMode", "OnLambda",
                                "OnChangeOverTempSetting", "OnTemperature", "OnTankVoltage",
                                "OnRpmDividerSetting", "OnTankHighSetting", "OnTankLowSetting",
                                "OnBaseCorrectionSetting", "OnInjectorProtectionSetting",
                                "OnInjectorTestState", "OnCorrectionMapChanged", "OnInjectorEnables",
                                "OnSlaveEcuPresence", "OnMinGasPressureSetting", "OnMapSensorSetting",
                                "OnFastChangeSetting", "OnGasPressure", "OnChangeOverRpmSetting"}));
}

void TestEcuProtocol::clearEventsEmptiesSlotsKeepsFlag()
{
    Tecu e;
    int calls = 0;
    e.OnRpm = [&](std::uint32_t) { ++calls; };
    e.OnLinkLost = [&] { ++calls; };
    e.EventsEnabled = 1;
    e.ClearEvents();
    // Clearing the handlers leaves event delivery switched on, so handlers connected afterwards
    // work without enabling it again.
    QCOMPARE(e.EventsEnabled, std::uint8_t{1});
    QVERIFY(!e.OnRpm);
    QVERIFY(!e.OnLinkLost);
    e.FireSettingEvents(); // empty slots: nothing happens, nothing breaks
    QCOMPARE(calls, 0);
}

void TestEcuProtocol::handlerMayRewireItsOwnSlot()
{
    EcuRig rig;
    rig.bringUp();
    int calls = 0;
    std::string tail(200, 'x'); // a capture too big for small-buffer storage
    // tail is captured by value so that it lives inside the closure. The caller has to keep its
    // own copy of the function while it runs; otherwise ClearEvents would free the closure and the
    // size check below would read destroyed memory.
    rig.ecu.OnLambda = [&, tail](std::uint32_t) {
        ++calls;
        rig.ecu.ClearEvents(); // destroys the slot that is running
        // A failing QCOMPARE returns from the lambda only, not from the test, although Qt still
        // records the failure.
        QCOMPARE(tail.size(), std::size_t{200});
    };
    feed(rig.ecu, ecuFrame(livePacket({.lambda = 33})));
    rig.tick();
    QCOMPARE(calls, 1);
}

void TestEcuProtocol::dispatchWatchdogAndBusy_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<int>("busyAfter");
    QTest::newRow("busy") << bytes({4}) << true << 1;
    QTest::newRow("map") << mapPacket({}) << true << 0;
    // The version packet is the odd one out: it clears the busy flag but does not reload the
    // watchdog. An unknown code changes neither.
    QTest::newRow("version") << versionPacket(1, 2) << false << 0;
    QTest::newRow("live") << livePacket() << true << 0;
    QTest::newRow("status") << statusPacket() << true << 0;
    QTest::newRow("unknown code") << bytes({99, 1, 2}) << false << 1;
}

void TestEcuProtocol::dispatchWatchdogAndBusy()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, reloads);
    QFETCH(int, busyAfter);
    EcuRig rig;
    // Both start values differ from their usual results, so a row that expects no reload or a kept
    // busy flag cannot be confused with a default.
    rig.ecu.LinkWatchdog = 5;
    rig.ecu.EcuBusy = 1;
    feed(rig.ecu, ecuFrame(payload));
    QCOMPARE(rig.ecu.LinkWatchdog, reloads ? Tecu::kWatchdogReload : 5u);
    QCOMPARE(int(rig.ecu.EcuBusy), busyAfter);
}

// The GUI-less main creates only a QCoreApplication, so the test runs without a display. The moc
// output is included at the very end because the Q_OBJECT class is defined in this source and must
// be complete before that code is compiled.
QTEST_GUILESS_MAIN(TestEcuProtocol)
#include "test_ecu_protocol.moc"
