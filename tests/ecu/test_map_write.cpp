// Writing the map as one decision (the map adaptation's Apply): the frame
// that reaches the simulated ECU, and what counts as confirmed: the ECU's
// next map report holding the map sent; an ECU that goes silent is asked
// once, and the write ends with the link; without a link nothing goes out.

#include "ecu/ecuclass_k8.h"
#include "ecu/mapwrite.h"
#include "tests/common/pcframes.h"
#include "tests/common/simport.h"

#include <QSignalSpy>
#include <QtTest>

class TestMapWrite : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
};

void TestMapWrite::outcomes_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<int>("point5");  // the value written at point 5
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests"); // map requests [12] after the write
    QTest::newRow("confirmed") << "answers" << 40 << int(MapWrite::Result::Verified) << 0;
    QTest::newRow("keeps another value") << "answers" << 200 << int(MapWrite::Result::Mismatch) << 0;
    // Asked once after 1.5 s; the link counts as lost after 100 ticks of
    // silence and asks for the map itself then (the second request).
    QTest::newRow("silent: asked once, then the link goes") << "silent" << 40 << int(MapWrite::Result::LinkDown) << 2;
    QTest::newRow("no link") << "none" << 40 << int(MapWrite::Result::LinkDown) << 0;
}

void TestMapWrite::outcomes()
{
    QFETCH(QString, ecu);
    QFETCH(int, point5);
    QFETCH(int, result);
    QFETCH(int, requests);

    DrivenClock clock; // the link's beat and the write's polls
    Tecu link(clock);
    auto owned = simulatedEcuPort();
    FakePort *port = owned.get();
    QByteArray &wire = port->written;
    link.UsePort(std::move(owned));
    link.SetPortName(QStringLiteral("sim"));
    link.OnLinkUp = [&link] { link.EventsEnabled = 1; };
    QVERIFY(link.OpenPort());
    // The ECU moves on in 5 ms steps; the link ticks and the write polls
    // on the clock, each on its own beat.
    auto step = [&](int ms) {
        for (int t = 0; t < ms; t += 5) {
            port->sim().advance(5);
            port->pump();
            clock.advance(5);
        }
    };
    if (ecu != QLatin1String("none")) {
        for (int i = 0; i < 400 && !link.IsLinkUp(); ++i)
            step(25);
        QVERIFY(link.IsLinkUp());
        step(500);
    }
    if (ecu == QLatin1String("silent"))
        port->sim().setFault(EcuSimulator::Fault::Silence);

    std::array<std::uint8_t, 12> map{};
    map.fill(32);
    map[4] = std::uint8_t(point5);
    MapWrite write(link);
    QSignalSpy finished(&write, &MapWrite::finished);
    wire.clear();
    write.start(map);
    for (int i = 0; i < 1000 && !write.isDone(); ++i)
        step(MapWrite::kPollMs);
    QVERIFY(write.isDone());
    QCOMPARE(int(write.result()), result);
    QCOMPARE(finished.count(), 1);

    PcFrameSplitter frames;
    int mapFrames = 0, requestFrames = 0;
    for (const QByteArray &f : frames.take(wire)) {
        if (quint8(f.at(0)) == 11) {
            ++mapFrames;
            QCOMPARE(f.size(), 13);
            QCOMPARE(quint8(f.at(5)), quint8(127 - point5)); // point 5 as 127 minus the value
            QCOMPARE(quint8(f.at(1)), quint8(127 - 32));
        }
        if (quint8(f.at(0)) == 12)
            ++requestFrames;
    }
    QCOMPARE(mapFrames, ecu == QLatin1String("none") ? 0 : 1);
    QCOMPARE(requestFrames, requests);
    if (result == int(MapWrite::Result::Verified))
        QCOMPARE(write.reported(), map);
}

QTEST_MAIN(TestMapWrite)
#include "test_map_write.moc"
