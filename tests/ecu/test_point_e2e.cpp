// Point calibration end to end: ecusim holds a speed with a hidden need per
// map point, pellamor-cli calibrates one point over a real pseudo-terminal.
// What counts is what reached the simulated ECU: the commands it logged and
// the map it holds when it stops.

#include "files/settingsrecord.h"
#include "tests/common/ecusimprocess.h"

#include <QtTest>
#include <csignal>
#include <algorithm>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The map steps ecusim reports when it stops ("map steps 0,0,3,...").
QList<int> finalSteps(const QByteArray &err)
{
    QList<int> out;
    for (const QByteArray &line : err.split('\n')) {
        const int at = line.indexOf("map steps ");
        if (at < 0)
            continue;
        out.clear();
        for (const QByteArray &v : line.mid(at + 10).trimmed().split(','))
            out << v.toInt();
    }
    return out;
}

// Payloads of the commands ecusim logged ("ecusim: command 0b 5f ...").
QList<QByteArray> commands(const QByteArray &err)
{
    QList<QByteArray> out;
    for (const QByteArray &line : err.split('\n')) {
        const int at = line.indexOf("command ");
        if (line.startsWith("ecusim: ") && at >= 0)
            out << QByteArray::fromHex(line.mid(at + 8).trimmed().replace(' ', ""));
    }
    return out;
}

QList<int> steps(const QString &csv)
{
    QList<int> out;
    for (const QString &v : csv.split(QLatin1Char(',')))
        out << v.toInt();
    return out;
}

} // namespace

class TestPointEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void calibratesOnePoint_data();
    void calibratesOnePoint();
    void speedNeverInBand();
    void severalPointsOneSkipped();
    void aSignalInterruptsACalibration_data();
    void aSignalInterruptsACalibration();
    void aSignalInTheGiveUpWaitStillPutsTheCarOnPetrol();
    void twoPointsMovedOneBackup();
    void holdsWhileTheEcuIsSilent_data();
    void holdsWhileTheEcuIsSilent();

private:
    EcuSimProcess m_sim;
};

void TestPointEndToEnd::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
}

void TestPointEndToEnd::cleanup()
{
    m_sim.stop();
}

void TestPointEndToEnd::calibratesOnePoint_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("rpm");
    QTest::addColumn<QString>("map");   // starting map values
    QTest::addColumn<QString>("need");  // hidden need, steps
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("expected");  // the point's final step
    QTest::addColumn<QString>("fuel");  // ecusim's fuel when it stops
    // Short tags: each row runs as its own ctest entry (test_point_e2e_up...).
    // Point 4 at 2000 rpm, need +3.
    QTest::newRow("up") << 4 << "2000" << "32" << "0,0,0,3,0,0,0,0,0,0,0,0" << 0 << 3 << "gas";
    // Point 6 at 3000 rpm, need -2, its neighbours different.
    QTest::newRow("down") << 6 << "3000" << "32" << "0,0,0,0,4,-2,5,0,0,0,0,0" << 0 << -2 << "gas";
    // Eight steps either way: one jump.
    QTest::newRow("up8") << 5 << "2500" << "32" << "0,0,0,0,8,0,0,0,0,0,0,0" << 0 << 8 << "gas";
    QTest::newRow("down8") << 5 << "2500" << "32" << "0,0,0,0,-8,0,0,0,0,0,0,0" << 0 << -8 << "gas";
    // Point 7 already at 63 with a need beyond it.
    QTest::newRow("limit")
        << 7 << "3500" << "32,32,32,32,32,32,63,32,32,32,32,32" << "0,0,0,0,0,0,31,0,0,0,0,0" << 4 << 31
        << "petrol";
}

void TestPointEndToEnd::calibratesOnePoint()
{
#ifdef Q_OS_UNIX
    QFETCH(int, point);
    QFETCH(QString, rpm);
    QFETCH(QString, map);
    QFETCH(QString, need);
    QFETCH(int, exitCode);
    QFETCH(int, expected);
    QFETCH(QString, fuel);
    // The limit row: the right value lies 6 steps above what the map can hold
    // (base correction 6 below right), so point 7 at 63 is still too little.
    QStringList simArgs{"--rpm", rpm, "--map", map, "--map-need", need, "--log-commands", "--seed", "7"};
    if (exitCode == 4)
        simArgs << QStringList{"--base", "51"};
    const QString path = m_sim.startSim(simArgs);
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QString::number(point)});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(150000));
    const QByteArray out = cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == exitCode, err.constData());

    QByteArrayList progress;
    for (const QByteArray &l : out.split('\n'))
        if (l.startsWith("OnCalibrationProgress "))
            progress << l;
    QCOMPARE(progress.count("OnCalibrationProgress 1 0 1"), 1);
    QVERIFY(progress.last().endsWith(exitCode == 0 ? " 14" : " 7"));
    // Each move noted on stderr.
    const int moves = int(err.count("map point " + QByteArray::number(point) + " raised")
                          + err.count("map point " + QByteArray::number(point) + " lowered"));

    // The change back to petrol takes the ECU 0.3 s after the request.
    QTest::qWait(1000);
    m_sim.stop();
    const QByteArray simErr = m_sim.readAllStandardError();
    // The ECU's own map: point K within one step of its need, every other
    // point as it started.
    const QList<int> start = map.contains(QLatin1Char(',')) ? steps(map) : QList<int>(12, map.toInt());
    const QList<int> final = finalSteps(simErr);
    QCOMPARE(final.size(), 12);
    for (int i = 0; i < 12; ++i) {
        if (i == point - 1)
            QVERIFY2(std::abs(final[i] - expected) <= 1, qPrintable(QString::number(final[i])));
        else
            QCOMPARE(final[i], start[i] - 32);
    }
    QVERIFY2(simErr.contains("stopped on " + fuel.toLatin1()), simErr.right(300).constData());
    // On the wire: no base-correction command; every map sent changes point K only.
    int mapsSent = 0;
    for (const QByteArray &c : commands(simErr)) {
        QVERIFY(!c.startsWith('\x0f'));
        if (!c.startsWith('\x0b'))
            continue;
        ++mapsSent;
        QCOMPARE(c.size(), 13);
        for (int i = 0; i < 12; ++i) {
            if (i != point - 1)
                QCOMPARE(127 - int(static_cast<std::uint8_t>(c[i + 1])), start[i]);
        }
    }
    QCOMPARE(mapsSent, moves);
    // A move goes as far as was measured: one map command, and at most one
    // single step after it.
    if (exitCode == 0 && expected != 0)
        QVERIFY2(moves >= 1 && moves <= 2, qPrintable(QString::number(moves)));
    if (std::abs(expected) == 8) {
        const QByteArray first = expected > 0 ? "map point 5 raised by 8 to step +8 (value 40)"
                                              : "map point 5 lowered by 8 to step -8 (value 24)";
        QVERIFY2(err.contains(first), err.constData());
    }
    // The run's summary: what moved, in how many moves, how long it took.
    if (exitCode == 0) {
        QVERIFY2(err.contains("point calibration: 1 of 1 point calibrated in "), err.constData());
        QVERIFY2(err.contains(QStringLiteral("  point %1: step 0 -> ").arg(point).toLatin1()), err.constData());
    }
    // One backup went into the history before the first change, none without one.
    int backups = 0;
    QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        backups += it.next().contains(QLatin1String("before-calibration")) ? 1 : 0;
    QCOMPARE(backups, moves > 0 ? 1 : 0);
#endif
}

void TestPointEndToEnd::speedNeverInBand()
{
#ifdef Q_OS_UNIX
    // The default engine idles at 800 rpm: point 3's band (1350..1650) never comes.
    const QString path = m_sim.startSim({"--log-commands"});
    QVERIFY(!path.isEmpty());
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QStringLiteral("3"),
                                          QStringLiteral("--timeout"), QStringLiteral("3")});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(20000));
    const QByteArray err = cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 9);
    QVERIFY2(err.contains("never came into 1500 rpm (1350..1650)"), err.constData());
    m_sim.stop();
    // Nothing changed: no map, no base correction, no fuel command.
    for (const QByteArray &c : commands(m_sim.readAllStandardError())) {
        const int code = static_cast<std::uint8_t>(c.at(0));
        QVERIFY2(code != 11 && code != 15 && code != 2 && code != 3, c.toHex().constData());
    }

    // Bad arguments never reach the port.
    for (const QStringList &args : QList<QStringList>{{"--calibrate-point", "1"},
                                                      {"--calibrate-point", "13"},
                                                      {"--calibrate-point", "x"},
                                                      {"--calibrate-point", "2-13"},
                                                      {"--calibrate-point", "6-3"},
                                                      {"--calibrate-point", "3,,4"},
                                                      {"--calibrate-point", "3", "--sensitivity", "16"},
                                                      {"--calibrate-point", "3", "--calibrate"},
                                                      {"--sensitivity", "2"}}) {
        QProcess bad;
        bad.start(QStringLiteral(CLI_PATH), QStringList{"monitor", "--port", "/nonexistent/tty"} + args);
        QVERIFY(bad.waitForFinished(5000));
        QVERIFY2(bad.exitCode() == 2, qPrintable(args.join(QLatin1Char(' '))));
    }
#endif
}

void TestPointEndToEnd::severalPointsOneSkipped()
{
#ifdef Q_OS_UNIX
    // The engine held at 2000 rpm: point 4 (2000) is found, point 5 (2500)
    // never comes within its 3 s and is skipped; points in order.
    const QString path = m_sim.startSim({"--rpm", "2000", "--map-need", "0,0,0,5,3,0,0,0,0,0,0,0", "--log-commands",
                                         "--seed", "7"});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QStringLiteral("5,4"),
                                          QStringLiteral("--timeout"), QStringLiteral("3")});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(90000));
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0, err.constData());
    const qsizetype first = err.indexOf("map point 4 (1 of 2), hold the engine at 2000 rpm (1850..2150)");
    const qsizetype second = err.indexOf("map point 5 (2 of 2), hold the engine at 2500 rpm (2350..2650)");
    QVERIFY2(first >= 0 && second > first, err.constData());
    QVERIFY2(err.contains("never came into 2500 rpm (2350..2650) within 3 s"), err.constData());
    QVERIFY2(err.contains("point 5 skipped, nothing changed"), err.constData());
    QVERIFY2(err.contains("point calibration: 1 of 2 points calibrated in "), err.constData());
    QVERIFY2(err.contains("  point 5: skipped, the engine speed never came into 2500 rpm (2350..2650) within 3.0 s"),
             err.constData());

    // Then no point's speed at all: nothing changes, exit 9.
    QProcess none;
    none.setProcessEnvironment(env);
    none.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                           QStringLiteral("--calibrate-point"), QStringLiteral("9-10"),
                                           QStringLiteral("--timeout"), QStringLiteral("2")});
    QVERIFY(none.waitForStarted(5000));
    QVERIFY(none.waitForFinished(30000));
    const QByteArray noneErr = none.readAllStandardError();
    QVERIFY2(none.exitCode() == 9, noneErr.constData());
    QVERIFY2(noneErr.contains("point calibration: 0 of 2 points calibrated in "), noneErr.constData());
    QVERIFY2(noneErr.contains("point 9 skipped") && noneErr.contains("point 10 skipped"), noneErr.constData());

    QTest::qWait(500);
    m_sim.stop();
    const QList<int> final = finalSteps(m_sim.readAllStandardError());
    QCOMPARE(final.size(), 12);
    for (int i = 0; i < 12; ++i) {
        if (i == 3)
            QVERIFY2(std::abs(final[i] - 5) <= 1, qPrintable(QString::number(final[i])));
        else
            QCOMPARE(final[i], 0);
    }
    // The summary's line for point 4 gives where it went.
    const QString where = final[3] > 0 ? QStringLiteral("+%1").arg(final[3]) : QString::number(final[3]);
    QVERIFY2(err.contains(QStringLiteral("  point 4: step 0 -> %1").arg(where).toLatin1()), err.constData());
    // One backup for the run, before its first change.
    int backups = 0;
    QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        backups += it.next().contains(QLatin1String("before-calibration")) ? 1 : 0;
    QCOMPARE(backups, 1);
#endif
}

void TestPointEndToEnd::aSignalInterruptsACalibration_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<QByteArray>("waitFor"); // on stderr, before the signal
    QTest::addColumn<int>("sig");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("point run, SIGTERM after a move")
        << QStringList{"--rpm", "2000", "--map-need", "0,0,0,3,0,0,0,0,0,0,0,0"}
        << QStringList{"--calibrate-point", "4"} << QByteArray("map point 4 raised") << int(SIGTERM)
        << QByteArray("point calibration interrupted: map point 4 left at step ");
    QTest::newRow("idle run, SIGINT in the petrol phase")
        << QStringList{} << QStringList{"--calibrate", "--no-backup"} << QByteArray() << int(SIGINT)
        << QByteArray("calibration interrupted: base correction left at 50, map point 1 at 32; the car is on petrol");
}

void TestPointEndToEnd::aSignalInterruptsACalibration()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(QByteArray, waitFor);
    QFETCH(int, sig);
    QFETCH(QByteArray, says);
    const QString path = m_sim.startSim(simArgs + QStringList{"--seed", "7"});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), QStringList{QStringLiteral("monitor"), QStringLiteral("--port"), path} + cliArgs);
    QVERIFY(cli.waitForStarted(5000));
    QByteArray err, out;
    // The run is under way: a move made, or petrol samples being taken.
    QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError(), out += cli.readAllStandardOutput(),
                              waitFor.isEmpty() ? out.contains("OnCalibrationProgress 1 10 1") : err.contains(waitFor)),
                             90000);
    ::kill(static_cast<pid_t>(cli.processId()), sig);
    QVERIFY(cli.waitForFinished(10000));
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 130);
    const QList<QByteArray> lines = err.split('\n');
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.contains("interrupted"); }), 1);
    QVERIFY2(err.contains(says), err.right(400).constData());
    QVERIFY2(err.contains("the car is on "), err.right(400).constData());
#endif
}

void TestPointEndToEnd::aSignalInTheGiveUpWaitStillPutsTheCarOnPetrol()
{
#ifdef Q_OS_UNIX
    // Point 7 at 63 with a need beyond it: the first compare gives up, and
    // 200 ms later three petrol requests are due. SIGTERM lands in that wait.
    const QString path = m_sim.startSim({"--rpm", "3500", "--map", "32,32,32,32,32,32,63,32,32,32,32,32", "--map-need",
                                         "0,0,0,0,0,0,31,0,0,0,0,0", "--base", "51", "--log-commands", "--seed", "7"});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QStringLiteral("7")});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput(), out.contains(" 7\n")), 120000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(10000));
    const QByteArray err = cli.readAllStandardError();
    // Caught in the wait (130) or just after it (4): either way the car is
    // sent back to petrol before the ECU is let go.
    QVERIFY2(cli.exitCode() == 130 || cli.exitCode() == 4, err.constData());
    QTest::qWait(500);
    m_sim.stop();
    QList<int> codes;
    for (const QByteArray &c : commands(m_sim.readAllStandardError()))
        codes << static_cast<std::uint8_t>(c.at(0));
    QVERIFY(codes.size() >= 5);
    QCOMPARE(codes.mid(codes.size() - 5), (QList<int>{3, 3, 3, 6, 6}));
    if (cli.exitCode() == 130)
        QVERIFY2(err.contains("petrol requested"), err.constData());
#endif
}

void TestPointEndToEnd::twoPointsMovedOneBackup()
{
#ifdef Q_OS_UNIX
    // The engine held at 2000 rpm for 32 s, then at 2500: points 4 and 5
    // both move (needs +3 and -4), each in its turn.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString drive = data.filePath(QStringLiteral("drive.txt"));
    {
        QFile f(drive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0,2000\n32,2500\n");
    }
    const QString path = m_sim.startSim({"--drive", drive, "--map-need", "0,0,0,3,-4,0,0,0,0,0,0,0", "--log-commands",
                                         "--seed", "7"});
    QVERIFY(!path.isEmpty());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("xdg")));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QStringLiteral("4-5")});
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(cli.waitForFinished(150000));
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("point calibration: 2 of 2 points calibrated in "), err.constData());
    QTest::qWait(500);
    m_sim.stop();
    const QByteArray simErr = m_sim.readAllStandardError();
    int maps = 0;
    for (const QByteArray &c : commands(simErr))
        maps += c.startsWith('\x0b') ? 1 : 0;
    QVERIFY2(maps >= 2, qPrintable(QString::number(maps)));
    const QList<int> final = finalSteps(simErr);
    QCOMPARE(final.size(), 12);
    QVERIFY2(std::abs(final[3] - 3) <= 1 && std::abs(final[4] + 4) <= 1, simErr.right(200).constData());

    // On disk: one backup for the run (not one per point or per move),
    // holding the map as the car came in.
    QStringList backups;
    QDirIterator it(data.filePath(QStringLiteral("xdg")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".ECU"), Qt::CaseInsensitive))
            backups << file;
    }
    QCOMPARE(backups.size(), 1);
    QVERIFY(backups[0].contains(QLatin1String("before-calibration")));
    const SettingsRecord::Loaded loaded = SettingsRecord::LoadFile(backups[0]);
    QVERIFY2(loaded.ok(), qPrintable(loaded.detail));
    for (int i = 0; i < 12; ++i)
        QCOMPARE(int(loaded.settings.CorrectionMap[std::size_t(i)]), 32);
#endif
}

void TestPointEndToEnd::holdsWhileTheEcuIsSilent_data()
{
    QTest::addColumn<QByteArray>("waitFor"); // on the CLI's stdout or stderr: the ECU falls silent then
    QTest::addColumn<int>("afterMs");         // and this much later,
    QTest::addColumn<int>("silenceMs");       // for this long (the link is lost after 2.5 s)
    // Short tags: each row runs as its own ctest entry. Mid petrol average:
    QTest::newRow("petrol") << QByteArray("OnCalibrationProgress 1 50 1") << 0 << 2000;
    // 0.9 s into the 2.7 s settling after a jump of 8: the petrol ECU's
    // trim (0.7 s) is still 7 units short, and settling would end inside
    // the silence, with time for nine samples of the frozen gas time.
    QTest::newRow("settle") << QByteArray("map point 5 raised by 8") << 900 << 2200;
}

void TestPointEndToEnd::holdsWhileTheEcuIsSilent()
{
#ifdef Q_OS_UNIX
    QFETCH(QByteArray, waitFor);
    QFETCH(int, afterMs);
    QFETCH(int, silenceMs);
    // Point 5 at 2500 rpm, need +8; the ECU falls deaf and mute (SIGUSR1
    // twice) for less than the 2.5 s after which the link is lost.
    const QString path = m_sim.startSim({"--rpm", "2500", "--map-need", "0,0,0,0,8,0,0,0,0,0,0,0", "--log-commands",
                                         "--seed", "7"});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("monitor"), QStringLiteral("--port"), path,
                                          QStringLiteral("--calibrate-point"), QStringLiteral("5")});
    QVERIFY(cli.waitForStarted(5000));
    QByteArray err, out;
    QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError(), out += cli.readAllStandardOutput(),
                              out.contains(waitFor) || err.contains(waitFor)),
                             90000);
    if (afterMs > 0)
        QTest::qWait(afterMs);
    const auto sim = static_cast<pid_t>(m_sim.processId());
    ::kill(sim, SIGUSR1);
    // The pass under way when the last frame came may still end; after
    // 300 ms without a frame nothing more is decided.
    QTest::qWait(400);
    err += cli.readAllStandardError();
    out += cli.readAllStandardOutput();
    const qsizetype errHeld = err.size();
    QTest::qWait(silenceMs - 400);
    err += cli.readAllStandardError();
    const QByteArray duringSilence = err.mid(errHeld);
    ::kill(sim, SIGUSR1);
    QVERIFY2(!duringSilence.contains("raised") && !duringSilence.contains("lowered"), duringSilence.constData());
    QVERIFY2(!duringSilence.contains("link"), duringSilence.constData());

    QVERIFY(cli.waitForFinished(120000));
    err += cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0, err.constData());
    QTest::qWait(500);
    m_sim.stop();
    const QByteArray simErr = m_sim.readAllStandardError();
    QVERIFY2(simErr.contains("silent (SIGUSR1)") && simErr.contains("speaking again (SIGUSR1)"), simErr.constData());
    // Every move printed reached the ECU: as many map commands as moves,
    // the last one printed is what the ECU holds, within one of the need.
    int printed = 0;
    int lastValue = 32;
    for (const QByteArray &line : err.split('\n')) {
        if (!line.contains("map point 5 raised") && !line.contains("map point 5 lowered"))
            continue;
        ++printed;
        const qsizetype at = line.lastIndexOf("(value ");
        lastValue = line.mid(at + 7).chopped(1).toInt();
    }
    int received = 0;
    for (const QByteArray &c : commands(simErr))
        received += c.startsWith('\x0b') ? 1 : 0;
    QVERIFY(printed >= 1);
    QCOMPARE(received, printed);
    const QList<int> final = finalSteps(simErr);
    QCOMPARE(final.size(), 12);
    QCOMPARE(final[4], lastValue - 32);
    QVERIFY2(std::abs(final[4] - 8) <= 1, qPrintable(QString::number(final[4])));
    // One backup for the run, read from the files.
    int backups = 0;
    QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        backups += it.next().contains(QLatin1String("before-calibration")) ? 1 : 0;
    QCOMPARE(backups, 1);
#endif
}

QTEST_GUILESS_MAIN(TestPointEndToEnd)
#include "test_point_e2e.moc"
