// Writing the map as one decision (the map adaptation's Apply): the frame
// that reaches the simulated ECU, and what counts as confirmed: the ECU's
// next map report holding the map sent; an ECU that goes silent is asked
// once, and the write ends with the link; without a link nothing goes out.
//
// Kept, as the map editor writes: the map frames on the wire and when they
// go, and the map the simulated ECU holds at the end; an edit the ECU does
// not report back goes again, an edit made while the link is down goes out
// when it is back, and the newest edit is the one that does.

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
    void kept_data();
    void kept();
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

using D = MapWrite::Delivery;

void TestMapWrite::kept_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<int>>("frames");   // point 5 of each map frame sent, in order
    QTest::addColumn<QList<int>>("framesMs"); // when each went, from the first edit; -1: not fixed
    QTest::addColumn<QList<int>>("told");     // deliveries, in order
    QTest::addColumn<int>("ecuPoint5");       // the simulated ECU's point 5 at the end
    QTest::addColumn<bool>("keptAtEnd");
    const auto t = [](std::initializer_list<D> ds) {
        QList<int> l;
        for (D d : ds)
            l << int(d);
        return l;
    };
    QTest::newRow("reported back") << "confirmed" << QList<int>{40} << QList<int>{0}
                                   << t({D::Waiting, D::Confirmed}) << 40 << false;
    // Takes it, never says so: twice more 3 s apart, then kept.
    QTest::newRow("never reported: sent twice more, then kept")
        << "unreported" << QList<int>{40, 40, 40} << QList<int>{0, 3000, 6000}
        << t({D::Waiting, D::Resending, D::Resending, D::Kept}) << 40 << true;
    // Each report holds another map: waited past, not a verdict.
    QTest::newRow("reports another map: sent twice more, then kept")
        << "other" << QList<int>{200, 200, 200} << QList<int>{0, 3000, 6000}
        << t({D::Waiting, D::Resending, D::Resending, D::Kept}) << 0 << true;
    // The frame goes out into the silence; again when the ECU answers.
    QTest::newRow("made while the link is down: sent when it is back")
        << "down" << QList<int>{40, 40} << QList<int>{0, -1} << t({D::Kept, D::Waiting, D::ConfirmedLate}) << 40
        << false;
    QTest::newRow("a newer edit replaces the kept one")
        << "newer" << QList<int>{40, 45, 45} << QList<int>{0, 5, -1}
        << t({D::Kept, D::Kept, D::Waiting, D::ConfirmedLate}) << 45 << false;
    // Sent, the ECU goes silent; the link is lost before the 3 s are over.
    QTest::newRow("waiting when the link goes: sent again when it is back")
        << "lost" << QList<int>{40, 40} << QList<int>{0, -1} << t({D::Waiting, D::Kept, D::Waiting, D::ConfirmedLate})
        << 40 << false;
    // Nothing to keep it for: not sent again when an ECU answers.
    QTest::newRow("refused before any ECU answered")
        << "refused" << QList<int>{40} << QList<int>{0} << t({D::Refused}) << 32 << false;
}

void TestMapWrite::kept()
{
    QFETCH(QString, scenario);
    QFETCH(QList<int>, frames);
    QFETCH(QList<int>, framesMs);
    QFETCH(QList<int>, told);
    QFETCH(int, ecuPoint5);
    QFETCH(bool, keptAtEnd);

    DrivenClock clock;
    Tecu link(clock);
    auto owned = simulatedEcuPort();
    FakePort *port = owned.get();
    EcuSimulator &sim = port->sim();
    link.UsePort(std::move(owned));
    link.SetPortName(QStringLiteral("sim"));
    MapWrite write(link);
    QList<int> deliveries;
    QObject::connect(&write, &MapWrite::delivery, [&](MapWrite::Delivery d) { deliveries << int(d); });
    // The owner passes on the link's events, as the window does.
    link.OnLinkUp = [&] {
        link.EventsEnabled = 1;
        write.linkBack();
    };
    link.OnLinkLost = [&] { write.linkLost(); };
    link.OnCorrectionMapChanged = [&] { write.reportSeen(); };

    // Map frames as they leave, with the clock's time.
    PcFrameSplitter splitter;
    QList<int> sent, sentMs;
    qsizetype seen = 0;
    qint64 t0 = -1;
    auto collect = [&] {
        for (const QByteArray &f : splitter.take(port->written.mid(seen))) {
            if (quint8(f.at(0)) == 11) {
                QCOMPARE(f.size(), 13);
                sent << int(quint8(127 - quint8(f.at(5)))); // as MapWrite was handed it
                sentMs << int(clock.nowMs() - t0);
            }
        }
        seen = port->written.size();
    };
    auto step = [&](int ms) {
        for (int t = 0; t < ms; t += 5) {
            sim.advance(5);
            port->pump();
            clock.advance(5);
            if (t0 >= 0)
                collect();
        }
    };
    auto edit = [&](int point5) {
        MapWrite::Map map{};
        map.fill(32);
        map[4] = std::uint8_t(point5);
        if (t0 < 0)
            t0 = clock.nowMs();
        write.send(map, scenario != QLatin1String("refused"));
        collect();
    };
    auto runUntil = [&](auto done, int ms) {
        for (int t = 0; t < ms && !done(); t += 25)
            step(25);
        return done();
    };

    if (scenario == QLatin1String("refused"))
        sim.setFault(EcuSimulator::Fault::Silence);
    QVERIFY(link.OpenPort());
    if (scenario != QLatin1String("refused")) {
        QVERIFY(runUntil([&] { return link.IsLinkUp(); }, 10000));
        step(500);
    }
    seen = port->written.size();

    if (scenario == QLatin1String("confirmed") || scenario == QLatin1String("unreported")
        || scenario == QLatin1String("other")) {
        if (scenario == QLatin1String("unreported"))
            sim.setFault(EcuSimulator::Fault::MapUnreported);
        edit(scenario == QLatin1String("other") ? 200 : 40);
        step(10000);
    } else if (scenario == QLatin1String("down") || scenario == QLatin1String("newer")) {
        sim.setFault(EcuSimulator::Fault::Silence);
        QVERIFY(runUntil([&] { return !link.IsLinkUp(); }, 10000));
        seen = port->written.size();
        edit(40);
        if (scenario == QLatin1String("newer")) {
            step(5);
            edit(45);
        }
        step(1000);
        QVERIFY(write.kept().has_value());
        sim.setFault(EcuSimulator::Fault::Silence, false);
        QVERIFY(runUntil([&] { return link.IsLinkUp(); }, 10000));
        step(4000);
    } else if (scenario == QLatin1String("lost")) {
        edit(40);
        sim.setFault(EcuSimulator::Fault::Silence);
        QVERIFY(runUntil([&] { return !link.IsLinkUp(); }, 10000));
        QVERIFY(clock.nowMs() - t0 < MapWrite::kKeptReportMs); // lost before any resend
        sim.setFault(EcuSimulator::Fault::Silence, false);
        QVERIFY(runUntil([&] { return link.IsLinkUp(); }, 10000));
        step(4000);
    } else { // refused
        edit(40);
        sim.setFault(EcuSimulator::Fault::Silence, false);
        QVERIFY(runUntil([&] { return link.IsLinkUp(); }, 10000));
        step(4000);
    }

    QCOMPARE(sent, frames);
    QCOMPARE(sentMs.size(), framesMs.size());
    for (int i = 0; i < framesMs.size(); ++i) {
        if (framesMs.at(i) >= 0)
            QCOMPARE(sentMs.at(i), framesMs.at(i));
    }
    QCOMPARE(deliveries, told);
    QCOMPARE(int(sim.settings().correctionMap[4]), ecuPoint5);
    QCOMPARE(write.kept().has_value(), keptAtEnd);
    QVERIFY(!write.isWaiting());
}

QTEST_MAIN(TestMapWrite)
#include "test_map_write.moc"
