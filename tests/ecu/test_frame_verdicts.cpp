// Every receiver of frames, side by side, on the same doubtful bytes: the
// link (Tecu), the recorder's kept set-up frames, the wire-log player's
// reading of the PC's requests, and the simulated ECU. The first three
// must give the link's verdict (they read frames with its codec, or take
// them from it); the simulator keeps a parser of its own, more forgiving,
// and its verdicts are shown beside them so a change to either shows.
//
// Each row wraps one frame in the same doubtful surroundings, once as the
// ECU sends it (a map packet, checksum high byte first) and once as the PC
// does (the version request, low byte first).

#include "ecu/ecuclass_k8.h"
#include "ecutestkit.h"

#include "ecu/clock.h"
#include "recording/recorder.h"
#include "sim/ecusimulator.h"
#include "recording/wirelogplayer.h"

#include <QtTest>

namespace {

enum class Shape { Whole, SwappedChecksum, Length50, Length51 };

// The frame of `payload` (padded with zeros to 50 or 51 bytes when the
// shape says so), checksum high byte first from the ECU, low first from the PC.
QByteArray shaped(QByteArray payload, Shape shape, bool fromEcu)
{
    if (shape == Shape::Length50)
        payload.append(QByteArray(50 - payload.size(), '\0'));
    if (shape == Shape::Length51)
        payload.append(QByteArray(51 - payload.size(), '\0'));
    QByteArray f = fromEcu ? ecuFrame(payload) : pcFrame(payload);
    if (shape == Shape::SwappedChecksum)
        std::swap(f[f.size() - 1], f[f.size() - 2]);
    return f;
}

QByteArray mapPayload()
{
    return mapPacket({32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43});
}

QByteArray versionRequest()
{
    return bytes({24, 0xF0});
}

struct LinkVerdict {
    bool link = false;
    bool recorder = false;
};

// The map packet's bytes into an open link with a recorder on it.
LinkVerdict linkAndRecorder(const QByteArray &wire)
{
    Tecu ecu;
    auto owned = std::make_unique<FakePort>();
    FakePort *port = owned.get();
    ecu.UsePort(std::move(owned));
    ecu.LinkTimer->stop();
    ecu.SetPortName(QStringLiteral("FAKE"));
    Recorder recorder(ecu);
    if (!ecu.OpenPort())
        return {};
    port->deliver(wire);
    return {ecu.MapDecodeCount == 1, !recorder.lastFrame(Tecu::kPacketMap).isEmpty()};
}

// The player holds at the recorded version request until the PC sends it;
// the recorded answer ("B") goes out only when it took the bytes for one.
bool playerTakes(const QByteArray &fromPc)
{
    WireLog::Recording rec;
    rec.chunks.append({0, WireLog::Direction::ToEcu, pcFrame(bytes({12}))});
    rec.chunks.append({10, WireLog::Direction::FromEcu, QByteArray("A")});
    rec.chunks.append({1000, WireLog::Direction::ToEcu, pcFrame(versionRequest())});
    rec.chunks.append({1010, WireLog::Direction::FromEcu, QByteArray("B")});
    DrivenClock clock;
    WireLogPlayer player(rec, clock);
    QByteArray out;
    player.onTransmit = [&out](const QByteArray &b) { out += b; };
    player.receiveFromPc(fromPc);
    // In the link's 25 ms steps, to well inside the 3 s the player waits
    // for a request.
    for (int ms = 0; ms < 1500; ms += 25)
        clock.advance(25);
    return out.contains('B');
}

// The simulated ECU answers a version request with the version packet.
bool simulatorTakes(const QByteArray &fromPc)
{
    EcuSimulator sim;
    QByteArray out;
    sim.onTransmit = [&out](const QByteArray &b) { out += b; };
    sim.receiveFromPc(fromPc);
    sim.advance(10);
    return out.contains(ecuFrame(bytes({24, 9, 1})).left(4));
}

} // namespace

class TestFrameVerdicts : public QObject {
    Q_OBJECT

private slots:
    void everyReceiverOnTheSameBytes_data();
    void everyReceiverOnTheSameBytes();
    void theLinkAnnouncesWhatItSentAndAccepted();
};

void TestFrameVerdicts::everyReceiverOnTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("link");      // Tecu, the recorder and the player alike
    QTest::addColumn<bool>("simulator"); // its own parser

    const QByteArray none;
    const int whole = int(Shape::Whole);
    QTest::newRow("a whole frame") << none << whole << true << true;
    // The second 00 sends the link's receiver back to hunting, where F0 is
    // nothing; the simulator takes 00 F0 after any run of 00.
    QTest::newRow("00 00 F0") << bytes({0x00}) << whole << false << true;
    QTest::newRow("00 00 00 F0") << bytes({0x00, 0x00}) << whole << true << true;
    // A length of 0 never completes: the payload state swallows the frame
    // behind it. The simulator takes the next two bytes for a checksum,
    // and so loses the frame's start as well.
    QTest::newRow("a length of 0, then the frame") << bytes({0x00, 0xF0, 0x00}) << whole << false << false;
    // ... until its index passes 98: the 100th byte ends it.
    QTest::newRow("a length of 0, 100 bytes, then the frame")
        << bytes({0x00, 0xF0, 0x00}) + QByteArray(100, '\x55') << whole << true << true;
    QTest::newRow("a length of 0, 99 bytes, then the frame")
        << bytes({0x00, 0xF0, 0x00}) + QByteArray(99, '\x55') << whole << false << true;
    QTest::newRow("checksum bytes the wrong way round") << none << int(Shape::SwappedChecksum) << false << false;
    QTest::newRow("a length of 50") << none << int(Shape::Length50) << true << true;
    QTest::newRow("a length of 51") << none << int(Shape::Length51) << false << false;
    // A frame that stops half-way is not ended by the next 00 F0: its
    // bytes count as payload.
    QTest::newRow("after half a frame") << bytes({0x00, 0xF0, 0x05, 0x0C}) << whole << false << false;
}

void TestFrameVerdicts::everyReceiverOnTheSameBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(int, shape);
    QFETCH(bool, link);
    QFETCH(bool, simulator);

    const LinkVerdict fromEcu = linkAndRecorder(before + shaped(mapPayload(), Shape(shape), true));
    QCOMPARE(fromEcu.link, link);
    QCOMPARE(fromEcu.recorder, link);

    const QByteArray fromPc = before + shaped(versionRequest(), Shape(shape), false);
    QCOMPARE(playerTakes(fromPc), link);
    QCOMPARE(simulatorTakes(fromPc), simulator);
}

// What the link announces is what went over the wire: each frame written,
// as its payload (nothing on a closed port), and each frame received whole
// with a good checksum, nothing else; ClearEvents leaves the taps alone.
void TestFrameVerdicts::theLinkAnnouncesWhatItSentAndAccepted()
{
    Tecu ecu;
    auto owned = std::make_unique<FakePort>();
    FakePort *port = owned.get();
    ecu.UsePort(std::move(owned));
    ecu.LinkTimer->stop();
    ecu.SetPortName(QStringLiteral("FAKE"));
    QList<QByteArray> sent, accepted;
    auto keep = [](QList<QByteArray> &list) {
        return [&list](const std::uint8_t *p, std::uint32_t n) {
            list << QByteArray(reinterpret_cast<const char *>(p), qsizetype(n));
        };
    };
    ecu.FrameSentTap = keep(sent);
    ecu.FrameAcceptedTap = keep(accepted);

    ecu.SendMapSensor(1); // the port is closed
    QVERIFY(sent.isEmpty());
    QVERIFY(port->written.isEmpty());

    QVERIFY(ecu.OpenPort());
    ecu.ClearEvents();
    ecu.SendRequest();
    ecu.SendCorrectionMap(); // the start map: every point 32, sent as 127 - 32
    const QByteArray map = bytes({11}) + QByteArray(12, char(95));
    QCOMPARE(port->written, pcFrame(bytes({12})) + pcFrame(map));
    QCOMPARE(sent, (QList<QByteArray>{bytes({12}), map}));

    QByteArray swapped = ecuFrame(versionPacket(1, 8));
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    // (The swapped frame ends in 00, which the 0x55 takes back out of sync.)
    port->deliver(swapped + bytes({0x55}) + ecuFrame(versionPacket(1, 9)) + ecuFrame(statusPacket()));
    QCOMPARE(accepted, (QList<QByteArray>{versionPacket(1, 9), statusPacket()}));
}

QTEST_GUILESS_MAIN(TestFrameVerdicts)
#include "test_frame_verdicts.moc"
