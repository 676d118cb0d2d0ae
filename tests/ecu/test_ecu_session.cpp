// The session both front ends run around a link: the release at the end,
// the wait for the ECU's first settings report after link-up, the store's
// wait and the backups. Time is a DrivenClock; what the ECU receives is read
// off the fake port, the expected frames built by hand from the protocol.

#include "ecutestkit.h"

#include "ecu/clock.h"
#include "ecu/ecusession.h"
#include "files/backuphistory.h"
#include "files/settingsrecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The release command (6) as the PC frames it: 00 F0, length 1, 6, checksum low then high.
const QByteArray kRelease = bytes({0x00, 0xF0, 0x01, 0x06, 0x07, 0x00});
// Store (10 with 119 = 'w').
const QByteArray kStore = bytes({0x00, 0xF0, 0x02, 0x0A, 0x77, 0x83, 0x00});

struct SessionRig : EcuRig {
    DrivenClock clock;
    EcuSession session{ecu, clock};
    // The wire written so far, and at which clock time each write ended up there.
    QList<QPair<qint64, QByteArray>> writes;

    void collect()
    {
        const QByteArray w = port->takeWritten();
        if (!w.isEmpty())
            writes << qMakePair(clock.nowMs(), w);
    }
    // Moves time in 1 ms steps, noting when each write happened.
    void run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            clock.advance(1);
            collect();
        }
    }
};

} // namespace

class TestEcuSession : public QObject {
    Q_OBJECT

private slots:
    void releaseSendsTwoFramesApart_data();
    void releaseSendsTwoFramesApart();
    void releaseMayEndTheSession();
    void settingsReportedSinceLinkUp_data();
    void settingsReportedSinceLinkUp();
    void storeWaitsForTheEcu_data();
    void storeWaitsForTheEcu();
    void backupHoldsWhatTheEcuReported();
    void backupIntoAnUnwritableFolderSaysWhy();
};

void TestEcuSession::releaseSendsTwoFramesApart_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("vanishInGap");
    QTest::addColumn<QList<qint64>>("releaseTimes"); // ms after the call
    QTest::addColumn<qint64>("doneAt");              // -1: at once, from inside the call
    QTest::newRow("open port") << true << false << QList<qint64>{0, 100} << qint64(100);
    QTest::newRow("port closed: nothing sent") << false << false << QList<qint64>{} << qint64(-1);
    // The adapter pulled between the two frames: the second one has
    // nowhere to go, and the session still ends.
    QTest::newRow("port gone in the gap") << true << true << QList<qint64>{0} << qint64(100);
}

void TestEcuSession::releaseSendsTwoFramesApart()
{
    QFETCH(bool, portOpen);
    QFETCH(bool, vanishInGap);
    QFETCH(QList<qint64>, releaseTimes);
    QFETCH(qint64, doneAt);
    SessionRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    if (!portOpen)
        rig.port->vanish();
    bool eventAfter = false;
    rig.ecu.OnRpm = [&](std::uint32_t) { eventAfter = true; };
    qint64 done = -2;
    bool inside = true;
    rig.session.release([&] { done = inside ? -1 : rig.clock.nowMs(); });
    inside = false;
    rig.collect();
    QVERIFY(rig.session.isReleasing());
    // Nothing reaches the front end any more.
    QCOMPARE(rig.ecu.EventsEnabled, std::uint8_t(0));
    QVERIFY(!rig.ecu.OnRpm);
    if (vanishInGap) {
        rig.run(50);
        rig.port->vanish();
    }
    rig.run(300);
    // A second release asked for meanwhile changes nothing.
    rig.session.release([&] { done = -3; });
    rig.run(200);

    QList<qint64> times;
    QByteArray wire;
    for (const auto &w : rig.writes) {
        wire += w.second;
        for (qsizetype at = w.second.indexOf(kRelease); at >= 0; at = w.second.indexOf(kRelease, at + 1))
            times << w.first;
    }
    QCOMPARE(times, releaseTimes);
    QCOMPARE(wire, kRelease.repeated(releaseTimes.size())); // and nothing else
    QCOMPARE(done, doneAt);
    QVERIFY(!rig.ecu.IsPortOpen());
    QVERIFY(!eventAfter);
}

void TestEcuSession::releaseMayEndTheSession()
{
    // The window lets go of its session once the port is closed, from the
    // release's own end: the second frame is out first, and nothing runs
    // on the session afterwards (ASan would see it).
    EcuRig rig;
    DrivenClock clock;
    rig.bringUp();
    rig.port->takeWritten();
    auto session = std::make_unique<EcuSession>(rig.ecu, clock);
    int ended = 0;
    session->release([&] {
        ++ended;
        session.reset();
    });
    clock.advance(EcuSession::kReleaseGapMs);
    QCOMPARE(ended, 1);
    QVERIFY(!session);
    QCOMPARE(rig.port->takeWritten(), kRelease + kRelease);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(1000);
    QCOMPARE(ended, 1);
}

void TestEcuSession::settingsReportedSinceLinkUp_data()
{
    // What happens between link-up and the looks of the poll, and when the
    // session is told the image holds the ECU's settings.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("reported");
    QTest::newRow("status report") << "status" << true;
    QTest::newRow("only live data") << "live" << false;
    // Busy carries no settings.
    QTest::newRow("busy") << "busy" << false;
    // The link goes before the report: the poll gives up; the next
    // link-up arms it again.
    QTest::newRow("link lost") << "lost" << false;
    // A status packet too short for its layout is no report.
    QTest::newRow("short status") << "short" << false;
}

void TestEcuSession::settingsReportedSinceLinkUp()
{
    QFETCH(QString, after);
    QFETCH(bool, reported);
    SessionRig rig;
    QVERIFY(!rig.session.settingsReported()); // never before a link-up
    rig.bringUp();
    QVERIFY(rig.ecu.IsLinkUp());
    rig.session.noteLinkUp();
    // The status packet of the set-up came before link-up: it does not count.
    QVERIFY(!rig.session.settingsReported());
    int calls = 0;
    rig.session.whenSettingsReported(10, [&] { ++calls; });
    rig.clock.advance(30);
    QCOMPARE(calls, 0);
    QVERIFY(rig.session.isWaitingForSettings());

    StatusValues status;
    status.baseCorrection = 71;
    if (after == QLatin1String("status"))
        feed(rig.ecu, ecuFrame(statusPacket(status)));
    else if (after == QLatin1String("live"))
        feed(rig.ecu, ecuFrame(livePacket()));
    else if (after == QLatin1String("busy"))
        feed(rig.ecu, ecuFrame(bytes({4})));
    else if (after == QLatin1String("short"))
        feed(rig.ecu, ecuFrame(statusPacket(status).left(10)));
    else
        rig.tick(int(Tecu::kWatchdogReload) + 1);
    rig.clock.advance(10);
    QCOMPARE(rig.session.settingsReported(), reported);
    QCOMPARE(calls, reported ? 1 : 0);
    if (reported)
        QCOMPARE(rig.ecu.BaseCorrection, std::uint32_t(71));
    // Once only, and the poll ends either way but for the cases still waiting.
    feed(rig.ecu, ecuFrame(statusPacket(status)));
    rig.clock.advance(100);
    QCOMPARE(calls, (reported || after != QLatin1String("lost")) ? 1 : 0);
    QVERIFY(!rig.session.isWaitingForSettings());
    if (after == QLatin1String("lost"))
        QVERIFY(!rig.session.settingsReported());
}

void TestEcuSession::storeWaitsForTheEcu_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<qint64>("doneAfterMs"); // since the wait began, to the poll
    // Busy while it writes, then its status: answered at the next poll.
    QTest::newRow("busy then status") << "busy,status" << true << qint64(EcuSession::kStorePollMs * 3);
    // Still busy after its status: not done until it says otherwise.
    QTest::newRow("status then busy") << "status,busy" << false << qint64(EcuSession::kStoreAnswerMs);
    QTest::newRow("silent") << "" << false << qint64(EcuSession::kStoreAnswerMs);
    QTest::newRow("link lost") << "lost" << false << qint64(EcuSession::kStorePollMs * 3);
}

void TestEcuSession::storeWaitsForTheEcu()
{
    QFETCH(QString, ecu);
    QFETCH(bool, answered);
    QFETCH(qint64, doneAfterMs);
    SessionRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    rig.session.sendStore();
    QCOMPARE(rig.port->takeWritten(), kStore);
    QVERIFY(!rig.session.storeAnswered());
    const qint64 start = rig.clock.nowMs();
    qint64 doneAt = -1;
    bool result = !answered;
    rig.session.waitForStoreAnswer([&](bool ok) {
        doneAt = rig.clock.nowMs() - start;
        result = ok;
    });
    // What the ECU does comes between the second and third poll.
    rig.clock.advance(EcuSession::kStorePollMs * 2 + 10);
    for (const QString &step : ecu.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("busy"))
            feed(rig.ecu, ecuFrame(bytes({4})));
        else if (step == QLatin1String("status"))
            feed(rig.ecu, ecuFrame(statusPacket()));
        else
            rig.tick(int(Tecu::kWatchdogReload) + 1);
    }
    rig.clock.advance(EcuSession::kStoreAnswerMs + 500);
    QCOMPARE(result, answered);
    QCOMPARE(doneAt, doneAfterMs);
}

void TestEcuSession::backupHoldsWhatTheEcuReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SessionRig rig;
    StatusValues status;
    status.baseCorrection = 44;
    status.divider = 3;
    status.tankHigh = 812;
    rig.bringUp(status);
    rig.session.noteLinkUp();
    feed(rig.ecu, ecuFrame(mapPacket({30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41})));
    feed(rig.ecu, ecuFrame(statusPacket(status)));
    QVERIFY(rig.session.settingsReported());
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 20, 30));
    const EcuSession::Backup b = rig.session.backupNow(dir.path(), BackupHistory::Action::BeforeUpload, when);
    QVERIFY2(b.ok(), qPrintable(b.error));
    QCOMPARE(b.datedLater, 0);
    QFile f(b.path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray record = f.readAll();
    QCOMPARE(SettingsRecord::Validate(record), SettingsRecord::Validity::Valid);
    const EcuSettings s = SettingsRecord::Decode(record);
    QCOMPARE(s.BaseCorrection, std::uint32_t(44));
    QCOMPARE(s.RpmDivider, std::uint32_t(3));
    QCOMPARE(s.TankHigh, std::uint32_t(812));
    QCOMPARE(int(s.CorrectionMap[0]), 30);
    QCOMPARE(int(s.CorrectionMap[11]), 41);
    BackupHistory::Entry entry;
    QVERIFY(BackupHistory::parseName(QFileInfo(b.path).fileName(), &entry));
    QCOMPARE(entry.action, BackupHistory::Action::BeforeUpload);
    QCOMPARE(entry.versionMajor, 1);
    QCOMPARE(entry.versionMinor, 9);
    // The same on the history's worker.
    BackupHistory history(dir.path());
    bool ok = false;
    QString path;
    rig.session.backupThen(history, BackupHistory::Action::BeforeRecall, [&](bool good, const QString &p) {
        ok = good;
        path = p;
    });
    QVERIFY(history.waitForIdle(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!path.isEmpty(), 5000);
    QVERIFY(ok);
    QFile g(path);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), record);
}

void TestEcuSession::backupIntoAnUnwritableFolderSaysWhy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the folder should be.
    const QString notAFolder = dir.filePath(QStringLiteral("history"));
    QFile f(notAFolder);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    SessionRig rig;
    rig.bringUp();
    const EcuSession::Backup b = rig.session.backupNow(notAFolder, BackupHistory::Action::BeforeCalibration);
    QVERIFY(!b.ok());
    QVERIFY(!b.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestEcuSession)
#include "test_ecu_session.moc"
