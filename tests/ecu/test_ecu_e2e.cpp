// End to end over a real pseudo-terminal: ecusim serves the simulated ECU,
// Tecu talks to it through QSerialPort exactly as it would to a car.

#include "tests/common/pcframes.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/procstats.h"
#include "../common/ptyfarend.h"
#include "tests/common/ptysim.h"

#include "ecu/ecuclass_k8.h"

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {


} // namespace

// Exercises the link and the command-line monitor from outside, judging them by events, exit codes
// and the bytes on the line. The first test drives a Tecu inside this process, while the others
// start a program with QProcess and read its output. Where a test needs an ECU that answers, it
// comes from m_sim, which the slots share and cleanup() stops, or from a local PtySim; a local
// PtyFarEnd serves where the raw frames matter. Tests that disturb a link first wait for a sign
// that it works, because a signal or a silence sent too early would test start-up instead.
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
    void monitorReleasesTwiceOnTheWire_data();
    void monitorReleasesTwiceOnTheWire();
    void argumentEdges_data();
    void argumentEdges();
    void monitorComesBackAfterUnplug();
    void calibrationHoldsWhileTheEcuIsSilent();

private:
    EcuSimProcess m_sim;
};

void TestEcuEndToEnd::init()
{
#ifndef Q_OS_UNIX
    // QSKIP in init() ends the current test function before its body runs, so the empty bodies
    // left by the #ifdefs do not count as passes elsewhere.
    QSKIP("needs pseudo-terminals");
#endif
}

void TestEcuEndToEnd::cleanup()
{
    // QtTest runs this after a failed test as well, which matters because a failing QVERIFY
    // returns from the middle of a test with the simulator still running.
    m_sim.stop();
}

void TestEcuEndToEnd::linkSettingsLossAndRecovery()
{
#ifdef Q_OS_UNIX
    const QString path = m_sim.startSim({QStringLiteral("--seed"), QStringLiteral("5")});
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    Tecu ecu;
    QStringList events;
    int mapSensorEvents = 0;
    // Starts at a value the test does not expect, so the later comparison with 0 also proves that
    // a setting event arrived.
    std::uint32_t mapSensor = 99;
    int rpmEvents = 0;
    // A loss is reported on each supervision tick while the ECU stays silent. Collapsing repeats
    // keeps the event list independent of how many ticks pass before the answer comes.
    ecu.OnLinkLost = [&] {
        if (events.isEmpty() || events.last() != QLatin1String("lost"))
            events << QStringLiteral("lost");
        ecu.EventsEnabled = 0;
    };
    // Events were switched off by the loss, so they have to be enabled before FireSettingEvents()
    // for the handlers below to hear the current settings.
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
    // The leading "lost" is normal: the first tick runs before the ECU has answered anything, and
    // that counts as a loss.
    QCOMPARE(events, (QStringList{"lost", "up 1.9"}));
    QCOMPARE(ecu.LinkTimer->interval(), 25);
    QTRY_VERIFY_WITH_TIMEOUT(rpmEvents > 5, 3000);
    QVERIFY(ecu.EngineSpeed > 600 && ecu.EngineSpeed < 1000);

    // A setting round trip: command -> status report -> event.
    QCOMPARE(mapSensor, 0u);
    // Taken after the link-up announcements, so the difference counts what the command alone
    // caused. A second event for the same change would fail the check below.
    const int before = mapSensorEvents;
    ecu.SendMapSensor(1);
    // mapSensor is written only by the event handler, so this waits for the ECU's report to come
    // back and not merely for the command to be sent.
    QTRY_COMPARE_WITH_TIMEOUT(mapSensor, 1u, 2000);
    QCOMPARE(mapSensorEvents, before + 1);
    QCOMPARE(ecu.MapSensor, std::uint8_t{1});

    // The simulator falls silent: link lost after about 2.5 s, once.
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    // With the 25 ms beat of a working link, 101 quiet ticks make 2525 ms, so the limit leaves
    // about twice the time needed.
    QTRY_VERIFY_WITH_TIMEOUT(!ecu.IsLinkUp(), 5000);
    QCOMPARE(events.last(), QStringLiteral("lost"));
    QCOMPARE(ecu.LinkTimer->interval(), 1000);

    // It speaks again: exactly one more link-up, without any help.
    ::kill(static_cast<pid_t>(m_sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(ecu.IsLinkUp(), 8000);
    // Comparing the whole list also catches an extra link-up or a brief drop in between, which
    // looking at the last entry would miss.
    QCOMPARE(events, (QStringList{"lost", "up 1.9", "lost", "up 1.9"}));
#endif
}

void TestEcuEndToEnd::monitorPrintsEventsAndReleasesOnSigterm()
{
#ifdef Q_OS_UNIX
    const QString path = m_sim.startSim();
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    // Each poll appends to out before searching it, so text split between two reads is still
    // found. The second test reuses what the first has just read. Both are prefix matches, so
    // "OnRpm 7" accepts 780 as well as 7.
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("OnRpm 7")
                                 || out.contains("OnRpm 8"), 10000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(5000));
    out += cli.readAllStandardOutput();
    // A process killed by an unhandled SIGTERM would show as CrashExit. NormalExit with code 0
    // therefore shows that the monitor handled the signal and shut down by itself.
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
    // Holds the output to a form that scripts can parse: a name starting with "On", then integers
    // separated by single spaces. A doubled space yields an empty word, which fails to convert.
    // OnLinkUp is exempt because its "1.9" is no integer.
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
    const QString path = m_sim.startSim({QStringLiteral("--right-base"), QStringLiteral("53")});
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate")});
    QVERIFY(cli.waitForStarted(5000));
    // No signal is sent here: with --calibrate the monitor has to end by itself when the run is
    // over.
    QVERIFY(cli.waitForFinished(90000));
    const QByteArray out = cli.readAllStandardOutput();
    QCOMPARE(cli.exitCode(), 0);
    const QList<QByteArray> lines = out.split('\n');
    QByteArrayList progress;
    for (const QByteArray &l : lines)
        if (l.startsWith("OnCalibrationProgress "))
            progress << l;
    QVERIFY(progress.size() > 101);
    // A completed run closes with 14, and the limit tests below use the same mark to tell
    // completion from giving up. The space in the pattern keeps a number such as 114 from
    // matching.
    QVERIFY(progress.last().endsWith(" 14"));
    // Counting instead of searching makes a repeated line fail too, not just a missing one.
    QCOMPARE(progress.count("OnCalibrationProgress 1 0 1"), 1);
    QCOMPARE(progress.count("OnCalibrationProgress 1 100 1"), 1);
    // The ECU reported a base correction within one step of the right value.
    QByteArray lastBase;
    // The prefix with its space is 24 characters long, so mid(24) leaves just the number. Later
    // lines overwrite earlier ones, which leaves the final report. If none came, toInt() on the
    // empty array gives 0, and 53 away from the target fails the check.
    for (const QByteArray &l : lines)
        if (l.startsWith("OnBaseCorrectionSetting "))
            lastBase = l.mid(24);
    QVERIFY2(std::abs(lastBase.toInt() - 53) <= 1, lastBase.constData());
#endif
}

void TestEcuEndToEnd::monitorMovesTheMapAtTheLimits_data()
{
    // The rows fix both outcomes at the limit. For 131 the sum works out with the map at 36 and a
    // base correction of 127, since 127 + (36 - 32) = 131.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("finalMap");
    QTest::addColumn<QString>("finalFuel");
    // base correction + (map - 32) = right value
    QTest::newRow("131: map raised to 36, completes")
        << QStringList{"--base", "125", "--right-base", "131"} << 0 << 36 << "gas";
    // Even with the map at 63 the base correction would have to be 139, as 139 + (63 - 32) = 170.
    // The run is expected to give up with exit code 4 and leave the car on petrol.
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
    const QString path = m_sim.startSim(simArgs);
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
    // mid(1) drops the event name and leaves the points. If no map line was seen, the list is
    // empty and the size check fails before the loop could pass without testing anything.
    const QList<QByteArray> points = lastMap.split(' ').mid(1);
    QCOMPARE(points.size(), 12);
    // A completed run may settle one step to either side, so 35 to 37 pass for 36. A run that gave
    // up must have the map exactly at 63.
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
    // The simulator's "stopped on" line is looked for after it has been told to stop, so its log
    // is read once the process has finished. cleanup() still calls stop() afterwards.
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
    // An open that fails must not be preceded by start-up events on standard output, where a
    // script would take them for a session that had begun.
    QVERIFY(cli.readAllStandardOutput().isEmpty());
}

void TestEcuEndToEnd::monitorReleasesTwiceOnTheWire_data()
{
    // Covers the three ways a run can end, which must all leave the same two release frames on the
    // line.
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("sig"); // 0: none, the run ends by itself
    QTest::newRow("SIGTERM") << QStringList() << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << QStringList() << int(SIGINT);
    QTest::newRow("--duration 2") << QStringList{"--duration", "2"} << 0;
}

void TestEcuEndToEnd::monitorReleasesTwiceOnTheWire()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, extra);
    QFETCH(int, sig);
    PtyFarEnd ecu;
    QVERIFY(ecu.open());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), QStringList{QStringLiteral("monitor"), QStringLiteral("--port"), ecu.path()} + extra);
    QVERIFY(cli.waitForStarted(5000));
    // Seeing a request frame proves that the monitor has opened the port and begun supervising. A
    // signal sent before that could end it with nothing to release.
    QTRY_VERIFY_WITH_TIMEOUT(ecu.count(kRequestFrame) >= 1, 10000);
    if (sig != 0)
        ::kill(static_cast<pid_t>(cli.processId()), sig);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);

    // The last bytes may be read from the terminal after the process has exited, hence the wait.
    // It also guarantees two entries for times.at(1) below, since a failed comparison returns
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(ecu.count(kReleaseFrame), 2, 2000);
    const QVector<qint64> times = ecu.frameTimes(kReleaseFrame);
    const qint64 gap = times.at(1) - times.at(0);
    QVERIFY2(gap >= kReleaseGapMinMs && gap <= kReleaseGapMaxMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    // Nothing may follow the second release, because a later frame could take hold of the ECU
    // again.
    QVERIFY(ecu.bytes().endsWith(kReleaseFrame));
#endif
}

void TestEcuEndToEnd::argumentEdges_data()
{
    // "{pty}" stands for a device that opens, so that every check after
    // the open is reached too.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    const QString cli = QStringLiteral(CLI_PATH);
    const QString sim = QStringLiteral(ECUSIM_PATH);
    const QStringList mon{"monitor", "--port", "{pty}"};

    QTest::newRow("cli --help") << cli << QStringList{"--help"} << 0;
    QTest::newRow("cli --version") << cli << QStringList{"--version"} << 0;
    QTest::newRow("cli short run") << cli << mon + QStringList{"--duration", "0.3"} << 0;
    QTest::newRow("cli unknown option") << cli << mon + QStringList{"--bogus"} << 2;
    QTest::newRow("cli unknown command") << cli << QStringList{"watch", "--port", "{pty}"} << 2;
    QTest::newRow("cli no command") << cli << QStringList() << 2;
    QTest::newRow("cli no port") << cli << QStringList{"monitor"} << 2;
    QTest::newRow("cli port without value") << cli << QStringList{"monitor", "--port"} << 2;
    // Covers numbers that parse but cannot be used, as well as text that does not parse. Taken as
    // seconds, 3e6 is 3,000,000,000 ms, more than a signed 32-bit count holds, and 1e-9 rounds to
    // no milliseconds at all.
    for (const char *bad : {"3e6", "inf", "-inf", "nan", "0", "-1", "1e-9", "abc", ""})
        QTest::newRow(qPrintable(QStringLiteral("cli --duration '%1'").arg(QLatin1String(bad))))
            << cli << mon + QStringList{"--duration", QString::fromLatin1(bad)} << 2;
    QTest::newRow("cli absent port") << cli << QStringList{"monitor", "--port", "/dev/does-not-exist-pellamor"} << 3;
    // Both arguments are bad here. Code 2 and not 3 shows that the duration is checked before the
    // port is tried.
    QTest::newRow("cli bad duration and absent port")
        << cli << QStringList{"monitor", "--port", "/dev/does-not-exist-pellamor", "--duration", "inf"} << 2;

    QTest::newRow("ecusim --help") << sim << QStringList{"--help"} << 0;
    QTest::newRow("ecusim unknown option") << sim << QStringList{"--bogus"} << 2;
    for (const char *bad : {"3e6", "inf", "nan", "-1", "x"})
        QTest::newRow(qPrintable(QStringLiteral("ecusim --silent-after '%1'").arg(QLatin1String(bad))))
            << sim << QStringList{"--silent-after", QString::fromLatin1(bad)} << 2;
    // -1 and 60001 are out of range, while "x" and the empty string are no numbers. A known fault
    // is passed along so that the silence length is what gets refused.
    for (const char *bad : {"-1", "60001", "x", ""})
        QTest::newRow(qPrintable(QStringLiteral("ecusim --silence-ms '%1'").arg(QLatin1String(bad))))
            << sim << QStringList{"--fault", "silent-mid-upload", "--silence-ms", QString::fromLatin1(bad)} << 2;
    QTest::newRow("ecusim --resume-after inf")
        << sim << QStringList{"--silent-after", "1", "--resume-after", "inf"} << 2;
    QTest::newRow("ecusim unknown fault") << sim << QStringList{"--fault", "nonsense"} << 2;
}

void TestEcuEndToEnd::argumentEdges()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    PtyFarEnd ecu;
    QVERIFY(ecu.open());
    // Rows without the placeholder pass through unchanged, so the terminal can be opened for each
    // row alike.
    args.replaceInStrings(QStringLiteral("{pty}"), ecu.path());
    QProcess p;
    p.start(program, args);
    QVERIFY(p.waitForStarted(5000));
    // A value that is accepted and then ignored would keep it running.
    const bool ended = p.waitForFinished(8000);
    // The process is killed and reaped before the assertion, which returns from the test when it
    // fails.
    if (!ended) {
        p.kill();
        p.waitForFinished(2000);
    }
    QVERIFY2(ended, "still running");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QByteArray err = p.readAllStandardError();
    if (exitCode == 2)
        QVERIFY2(!err.isEmpty(), "a usage error says what is wrong");
    // A rejected command line must be refused before the monitor writes to the port, even when the
    // port itself could be opened.
    if (exitCode == 2 && program == QLatin1String(CLI_PATH))
        QCOMPARE(ecu.bytes(), QByteArray()); // nothing reached the ECU
#endif
}

void TestEcuEndToEnd::monitorComesBackAfterUnplug()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link gives the simulator a name that stays the same over a restart, as a device name
    // does when an adapter is plugged in again.
    const QString link = dir.filePath(QStringLiteral("ttyECU"));
    QVERIFY(!m_sim.startSim({QStringLiteral("--link"), link}).isEmpty());
    QVERIFY(QFileInfo::exists(link));

    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), link});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("OnLinkUp 1.9"), 20000);

    // The adapter is pulled: the ECU's end of the line disappears.
    QVERIFY(pullAdapter(m_sim, link));
    // Start-up has already printed an OnLinkLost, so the search begins at the latest OnLinkUp. In
    // "OnLinkLost, OnLinkUp 1.9, OnLinkLost" only the last entry counts as the unplugging.
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).mid(out.lastIndexOf("OnLinkUp")).contains("OnLinkLost"), 5000);
    QTest::qWait(500);
    QCOMPARE(deletedFiles(cli.processId()), QStringList());
    // The CPU it uses while unplugged is the fault matrix's "pulled" row
    // (rusage of the whole run); here only that it waits on.
    QCOMPARE(cli.state(), QProcess::Running);

    // Plugged in again under the same name: the link comes back by itself.
    out += cli.readAllStandardOutput();
    // Output still waiting is drained first, so whatever lies beyond this offset was read after
    // the unplugged phase. Without the mark, the first link-up would satisfy the wait below at
    // once.
    const qsizetype mark = out.size();
    QVERIFY(!m_sim.startSim({QStringLiteral("--link"), link}).isEmpty());
    QElapsedTimer clock;
    clock.start();
    // About 3 s (a reopen on the next 1 s beat, then set-up); the bound is
    // for a loaded machine running sanitizer builds.
    QTRY_VERIFY2_WITH_TIMEOUT((out += cli.readAllStandardOutput()).mid(mark).contains("OnLinkUp 1.9"),
                              out.right(300).constData(), 60000);
    qInfo("re-plug to link-up: %.1f s", double(clock.elapsed()) / 1000.0);

    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(5000));
    QCOMPARE(cli.exitCode(), 0);
#else
    QSKIP("reads /proc");
#endif
}

// The main function needs just the class declaration, so a test slot may be defined below it. The
// .moc include at the end is needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestEcuEndToEnd)
void TestEcuEndToEnd::calibrationHoldsWhileTheEcuIsSilent()
{
#ifdef Q_OS_UNIX
    // The simulated ECU in this process, so the line is watched whatever
    // the ECU hears: silent for 2 s right after the calibration's first move.
    PtySim far;
    far.ecu.setSeed(3);
    far.ecu.setRightBaseCorrection(57); // from 50: seven moves up
    QVERIFY(far.start());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), far.path(),
                                          QStringLiteral("--calibrate"), QStringLiteral("--no-backup")});
    QVERIFY(cli.waitForStarted(5000));
    // Builds the frame that sets a given base correction, to be looked up on the line. The second
    // byte counts down from 127, so 51 is sent as 15, 76.
    auto move = [](int value) {
        QByteArray payload;
        payload.append(char(15)).append(char(127 - value));
        return EcuSimulator::frameFromPc(payload);
    };
    QTRY_VERIFY_WITH_TIMEOUT(far.line.count(move(51)) >= 1, 60000);
    far.ecu.setFault(EcuSimulator::Fault::Silence);
    // Read from the line's own clock, so that it can be compared directly with the frame times
    // below.
    const qint64 silentFrom = far.line.now();
    // qWait() keeps the event loop of this process running during the silence, which a plain sleep
    // would not.
    QTest::qWait(2000);
    const qint64 silentTo = far.line.now();
    far.ecu.setFault(EcuSimulator::Fault::Silence, false);
    // Within 300 ms of the last frame the run holds: at most the move of
    // the cycle under way reaches the line, none for the rest of the silence.
    int movesWhileSilent = 0;
    // The range runs past the target of 57, so that an overshoot during the silence is counted
    // too. Frames in the first 500 ms are ignored, which covers the 300 ms before the hold and the
    // cycle under way.
    for (int value = 51; value <= 60; ++value) {
        for (qint64 t : far.line.frameTimes(move(value)))
            movesWhileSilent += (t > silentFrom + 500 && t < silentTo) ? 1 : 0;
    }
    QCOMPARE(movesWhileSilent, 0);
    // Speaking again: the run goes on and ends on the right value.
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 60000);
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(std::abs(far.ecu.settings().baseCorrection - 57) <= 1);
#endif
}

#include "test_ecu_e2e.moc"
