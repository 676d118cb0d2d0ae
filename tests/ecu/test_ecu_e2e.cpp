// End to end over a real pseudo-terminal: ecusim serves the simulated ECU,
// Tecu talks to it through QSerialPort exactly as it would to a car.

#include "ecu/ecuclass_k8.h"

#include <QtTest>

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

class TestEcuEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linkSettingsLossAndRecovery();
    void monitorPrintsEventsAndReleasesOnSigterm();
    void monitorCalibratesToTheRightValue();
    void monitorMovesTheMapAtTheLimits_data();
    void monitorMovesTheMapAtTheLimits();
    void monitorFailsOnAnAbsentPort();

private:
    QString startSim(const QStringList &args = {});
    QProcess m_sim;
};

void TestEcuEndToEnd::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
}

void TestEcuEndToEnd::cleanup()
{
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        if (!m_sim.waitForFinished(3000))
            m_sim.kill();
        m_sim.waitForFinished(1000);
    }
}

QString TestEcuEndToEnd::startSim(const QStringList &args)
{
    m_sim.setProgram(QStringLiteral(ECUSIM_PATH));
    m_sim.setArguments(args);
    m_sim.setProcessChannelMode(QProcess::SeparateChannels);
    m_sim.start();
    if (!m_sim.waitForStarted(5000))
        return {};
    for (int i = 0; i < 50 && !m_sim.canReadLine(); ++i)
        m_sim.waitForReadyRead(100);
    return QString::fromLocal8Bit(m_sim.readLine()).trimmed();
}

void TestEcuEndToEnd::linkSettingsLossAndRecovery()
{
#ifdef Q_OS_UNIX
    const QString path = startSim({QStringLiteral("--seed"), QStringLiteral("5")});
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    Tecu ecu;
    QStringList events;
    int mapSensorEvents = 0;
    std::uint32_t mapSensor = 99;
    int rpmEvents = 0;
    ecu.OnLinkLost = [&] {
        if (events.isEmpty() || events.last() != QLatin1String("lost"))
            events << QStringLiteral("lost");
        ecu.EventsEnabled = 0;
    };
    ecu.OnLinkUp = [&] {
        events << QStringLiteral("up %1.%2").arg(ecu.EcuVersionMajor).arg(ecu.EcuVersionMinor);
        ecu.EventsEnabled = 1;
        ecu.FireSettingEvents();
    };
    ecu.OnMapSensorSetting = [&](std::uint32_t v) {
        ++mapSensorEvents;
        mapSensor = v;
    };
    ecu.OnRpm = [&](std::uint32_t) { ++rpmEvents; };

    ecu.SetPortName(path);
    QVERIFY(ecu.OpenPort());
    ecu.EventsEnabled = 1;

    QTRY_VERIFY_WITH_TIMEOUT(ecu.IsLinkUp(), 8000);
    QCOMPARE(events, (QStringList{"lost", "up 1.9"}));
    QCOMPARE(ecu.LinkTimer->interval(), 25);
    QTRY_VERIFY_WITH_TIMEOUT(rpmEvents > 5, 3000);
    QVERIFY(ecu.EngineSpeed > 600 && ecu.EngineSpeed < 1000);

    // A setting round trip: command -> status report -> event.
    QCOMPARE(mapSensor, 0u);
    const int before = mapSensorEvents;
    ecu.SendMapSensor(1);
    QTRY_COMPARE_WITH_TIMEOUT(mapSensor, 1u, 2000);
    QCOMPARE(mapSensorEvents, before + 1);
    QCOMPARE(ecu.MapSensor, std::uint8_t{1});

    // The simulator falls silent: link lost after about 2.5 s, once.
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(!ecu.IsLinkUp(), 5000);
    QCOMPARE(events.last(), QStringLiteral("lost"));
    QCOMPARE(ecu.LinkTimer->interval(), 1000);

    // It speaks again: exactly one more link-up, without any help.
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(ecu.IsLinkUp(), 8000);
    QCOMPARE(events, (QStringList{"lost", "up 1.9", "lost", "up 1.9"}));
#endif
}

void TestEcuEndToEnd::monitorPrintsEventsAndReleasesOnSigterm()
{
#ifdef Q_OS_UNIX
    const QString path = startSim();
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("OnRpm 7")
                                 || out.contains("OnRpm 8"), 10000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(5000));
    out += cli.readAllStandardOutput();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);

    const QList<QByteArray> lines = out.split('\n');
    // Start-up announces the constructed image (map all 32), then the link.
    QVERIFY(lines.contains("OnCorrectionMapChanged 32 32 32 32 32 32 32 32 32 32 32 32"));
    const auto firstLost = lines.indexOf("OnLinkLost");
    const auto up = lines.indexOf("OnLinkUp 1.9");
    QVERIFY(firstLost >= 0);
    QVERIFY(up > firstLost);
    QCOMPARE(lines.count("OnLinkUp 1.9"), 1);
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        QVERIFY2(words.first().startsWith("On"), line.constData());
        for (qsizetype i = 1; i < words.size() && !line.startsWith("OnLinkUp"); ++i) {
            bool ok = false;
            words[i].toLongLong(&ok);
            QVERIFY2(ok, line.constData());
        }
    }
#endif
}

void TestEcuEndToEnd::monitorCalibratesToTheRightValue()
{
#ifdef Q_OS_UNIX
    const QString path = startSim({QStringLiteral("--right-base"), QStringLiteral("53")});
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate")});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(90000));
    const QByteArray out = cli.readAllStandardOutput();
    QCOMPARE(cli.exitCode(), 0);
    const QList<QByteArray> lines = out.split('\n');
    QByteArrayList progress;
    for (const QByteArray &l : lines)
        if (l.startsWith("OnCalibrationProgress "))
            progress << l;
    QVERIFY(progress.size() > 101);
    QVERIFY(progress.last().endsWith(" 14"));
    QCOMPARE(progress.count("OnCalibrationProgress 1 0 1"), 1);
    QCOMPARE(progress.count("OnCalibrationProgress 1 100 1"), 1);
    // The ECU reported a base correction within one step of the right value.
    QByteArray lastBase;
    for (const QByteArray &l : lines)
        if (l.startsWith("OnBaseCorrectionSetting "))
            lastBase = l.mid(24);
    QVERIFY2(std::abs(lastBase.toInt() - 53) <= 1, lastBase.constData());
#endif
}

void TestEcuEndToEnd::monitorMovesTheMapAtTheLimits_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("finalMap");
    QTest::addColumn<QString>("finalFuel");
    // base correction + (map - 32) = right value
    QTest::newRow("131: map raised to 36, completes")
        << QStringList{"--base", "125", "--right-base", "131"} << 0 << 36 << "gas";
    QTest::newRow("170: map at 63, gives up, petrol")
        << QStringList{"--base", "126", "--map", "62", "--right-base", "170"} << 4 << 63 << "petrol";
}

void TestEcuEndToEnd::monitorMovesTheMapAtTheLimits()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, simArgs);
    QFETCH(int, exitCode);
    QFETCH(int, finalMap);
    QFETCH(QString, finalFuel);
    const QString path = startSim(simArgs);
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate")});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(120000));
    const QByteArray out = cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), exitCode);

    const QList<QByteArray> lines = out.split('\n');
    QByteArrayList progress;
    QByteArray lastMap;
    for (const QByteArray &l : lines) {
        if (l.startsWith("OnCalibrationProgress "))
            progress << l;
        if (l.startsWith("OnCorrectionMapChanged "))
            lastMap = l;
    }
    // The limit was met, the map moved (and came back from the ECU flat).
    QVERIFY(progress.contains("OnCalibrationProgress 7 0 7"));
    QVERIFY2(err.contains("whole correction map moved to"), err.constData());
    const QList<QByteArray> points = lastMap.split(' ').mid(1);
    QCOMPARE(points.size(), 12);
    for (const QByteArray &p : points)
        QVERIFY2(std::abs(p.toInt() - finalMap) <= (exitCode == 0 ? 1 : 0), lastMap.constData());
    if (exitCode == 0) {
        QVERIFY(progress.last().endsWith(" 14"));
        QVERIFY(!err.contains("given up"));
    } else {
        QVERIFY(!progress.last().endsWith(" 14"));
        QVERIFY2(err.contains("calibration given up"), err.constData());
    }
    // What the ECU itself ended on, once a change-back (0.3 s) has had time.
    QTest::qWait(1500);
    m_sim.terminate();
    QVERIFY(m_sim.waitForFinished(5000));
    const QByteArray simLog = m_sim.readAllStandardError();
    QVERIFY2(simLog.contains(QStringLiteral("stopped on %1").arg(finalFuel).toUtf8()), simLog.constData());
#endif
}

void TestEcuEndToEnd::monitorFailsOnAnAbsentPort()
{
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"),
                                          QStringLiteral("/dev/does-not-exist-pellamor")});
    QVERIFY(cli.waitForFinished(5000));
    QVERIFY(cli.exitCode() != 0);
    QVERIFY(cli.readAllStandardError().contains("cannot open serial port"));
    QVERIFY(cli.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestEcuEndToEnd)
#include "test_ecu_e2e.moc"
