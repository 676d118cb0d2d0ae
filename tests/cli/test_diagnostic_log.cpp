// The diagnostic log from outside: pellamor-cli (and the window's program
// for its option) run with --log FILE against ecusim on a pseudo-terminal.
// The commands the log says were sent are compared with what ecusim
// received (--log-commands); failures must be in the log with their reason;
// without --log and without QT_LOGGING_RULES nothing of it appears anywhere.

#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/golden.h"
#include "tests/common/mounts.h"
#include "tests/common/oddpaths.h"
#include "tests/common/simlog.h"
#include "tests/common/testfiles.h"

#include <QtTest>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

// One line of the log: time to the millisecond (UTC), category, text.
const QRegularExpression kLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (pellamor(\.[a-z]+)?): (.*)$)"));

// Splitting text that ends in a newline leaves one empty element behind, so that one is dropped.
// An empty log therefore gives an empty list, not a list with one blank line. Only the last
// element is treated this way: a blank line further up stays in the list and fails the callers'
// match against kLine.
QStringList logLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The payloads of the "sent" lines, as bytes.
QList<QByteArray> sentPayloads(const QStringList &lines)
{
    // The pattern is tied to the end of the line, not to its start. Text that merely quotes a sent
    // line, such as a file name ending in "sent 06.ECU refused: ", is not counted, because after
    // the last pair of hex digits nothing more may follow. Bytes must be lower-case pairs with
    // single spaces between them.
    static const QRegularExpression sent(QStringLiteral(R"( pellamor\.link: sent ([0-9a-f]{2}( [0-9a-f]{2})*)$)"));
    QList<QByteArray> out;
    for (const QString &line : lines) {
        // Lines of other kinds are passed over, and the matching ones keep the order of the log,
        // which the comparison with the simulator's list relies on. fromHex skips the spaces, so
        // "06 0c" becomes the two bytes 0x06 and 0x0c.
        const auto m = sent.match(line);
        if (m.hasMatch())
            out << QByteArray::fromHex(m.captured(1).toLatin1());
    }
    return out;
}

// Used only in failure messages. Bytes are parted by spaces and frames by bars, so frames {06} and
// {0c 01} read "06 | 0c 01" and a frame split in the wrong place can be seen.
QString hexList(const QList<QByteArray> &payloads)
{
    QStringList texts;
    for (const QByteArray &p : payloads)
        texts << QString::fromLatin1(p.toHex(' '));
    return texts.join(QStringLiteral(" | "));
}

// An environment without any logging rule of the user's.
QProcessEnvironment cleanEnvironment(const QString &dataHome)
{
    // Starts from the full system environment so that the child still finds what it needs to run,
    // then takes out both ways a developer's own shell could switch logging categories on or off.
    // With either left in, the tests that expect an empty stderr would depend on who runs them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_LOGGING_CONF"));
    // Moves the programs' data folder into the test's own. The row whose backup cannot be written
    // depends on this, since it puts a plain file at the very path given here.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

// Empty when the build defines no PROGRAM_PATH. Callers must check for that and skip, not start an
// empty program name.
QString programPath()
{
#ifdef PROGRAM_PATH
    return QStringLiteral(PROGRAM_PATH);
#else
    return {};
#endif
}

} // namespace

// Runs the real programs as child processes and judges them by their log file, stderr and exit
// code. Qt Test calls init() and cleanup() around each row of a _data table, but one object serves
// the whole run. The temporary folder is thus shared by all tests and rows, and files of earlier
// rows are still there. Each test has to overwrite or remove the files it depends on.
class TestDiagnosticLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsInTheLogAreWhatTheEcuReceived_data();
    void commandsInTheLogAreWhatTheEcuReceived();
    void theWindowLogsWhatItSends();
    void aPulledAdapterIsLoggedAndItsReturn();
    void failuresAreLoggedWithTheirReason_data();
    void failuresAreLoggedWithTheirReason();
    void nothingWithoutLogOrRules_data();
    void nothingWithoutLogOrRules();
    void unusableLogIsAUsageError_data();
    void unusableLogIsAUsageError();
    void theOptionIsTakenWhereverItStands_data();
    void theOptionIsTakenWhereverItStands();

private:
    // Started anew by each test that needs an ECU, and stopped in cleanup().
    EcuSimProcess m_sim;
    QTemporaryDir m_dir;
};

void TestDiagnosticLog::init()
{
#ifndef Q_OS_UNIX
    // A skip raised here keeps the test function itself from running, so the tests need no check
    // of their own for a Unix system.
    QSKIP("needs pseudo-terminals");
#endif
    QVERIFY(m_dir.isValid());
}

// Runs even when a failed QVERIFY has left the test early, so no simulator lives on into the next
// row. Some tests have already stopped it themselves by then, which makes this a second stop.
void TestDiagnosticLog::cleanup()
{
    m_sim.stop();
}

void TestDiagnosticLog::commandsInTheLogAreWhatTheEcuReceived_data()
{
    QTest::addColumn<QStringList>("args"); // PORT and FILE stand for the pty and a settings file
    // Each text has to occur somewhere in the log. Neither their order nor other lines between
    // them are checked, and only PORT is replaced in them, so the settings file stands here by its
    // bare name.
    QTest::addColumn<QStringList>("mustSay");
    QTest::newRow("monitor") << QStringList{"monitor", "--port", "PORT", "--duration", "5"}
                             << QStringList{"pellamor.link: port PORT opened", "pellamor.link: link up on PORT, ECU version 1.9",
                                            "pellamor.link: port PORT closed"};
    QTest::newRow("store") << QStringList{"store", "--port", "PORT"} << QStringList{"pellamor.link: link up on PORT"};
    // Without a backup the run leaves no history behind, and what is logged concerns the upload
    // alone.
    QTest::newRow("upload") << QStringList{"upload", "--no-backup", "--port", "PORT", "FILE"}
                            << QStringList{"pellamor.files: settings file fitting.ECU read and valid",
                                           "pellamor.upload: upload started",
                                           "pellamor.upload: upload verified", "pellamor.link: ECU busy",
                                           "pellamor.link: ECU no longer busy"};
}

void TestDiagnosticLog::commandsInTheLogAreWhatTheEcuReceived()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, mustSay);
    // --log-commands makes the simulator report each command it receives. That report is the
    // independent record the program's log is held against.
    const QString port = m_sim.startSim({"--log-commands"});
    QVERIFY(!port.isEmpty());
    const QString file = m_dir.filePath("fitting.ECU");
    QVERIFY(writeAll(file, golden("fitting.ECU")));
    // Appended to what is there.
    const QString log = m_dir.filePath("problem.log");
    // The line put here beforehand must still be first after the run. A program that truncated its
    // log on opening would lose it.
    QVERIFY(writeAll(log, "an earlier run\n"));
    // Placeholders are replaced only when they are the whole argument, so "PORT" changes while
    // "--port" stays as it is.
    for (QString &a : args)
        a = a == "PORT" ? port : (a == "FILE" ? file : a);
    const CliResult r = runCli(QStringList{"--log", log} + args, 60000, cleanEnvironment(m_dir.filePath("xdg")));
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString()); // the log goes to its file only
    // Stopped before its output is drained, so the list of received commands can no longer grow
    // while it is compared.
    m_sim.stop();
    const QList<QByteArray> received = simCommands(drainSimLog(m_sim));

    const QStringList lines = logLines(log);
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.first(), QStringLiteral("an earlier run"));
    // Begins at 1 because the line written beforehand has neither time nor category and would not
    // match.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY2(kLine.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    QVERIFY2(lines.at(1).contains(QStringLiteral("pellamor: pellamor-cli 1.09 log opened")), qPrintable(lines.at(1)));
    const QString text = lines.join(QLatin1Char('\n'));
    // Iterates over copies, since replacing PORT changes the text and the fetched list is const.
    for (QString say : mustSay) {
        say.replace(QStringLiteral("PORT"), port);
        QVERIFY2(text.contains(say), qPrintable(say + QStringLiteral("\nnot in:\n") + text));
    }
    // Every frame, in order, byte for byte; and the path of the settings
    // file (the temporary folder) is not in the log, only its name.
    const QList<QByteArray> logged = sentPayloads(lines);
    // Guards the comparison below: two empty lists are equal, so a run in which nothing was sent
    // or nothing was recorded would otherwise pass.
    QVERIFY(!received.isEmpty());
    QVERIFY2(logged == received, qPrintable(QStringLiteral("log: %1\necusim: %2").arg(hexList(logged), hexList(received))));
    QVERIFY(!text.contains(m_dir.path()));
}

void TestDiagnosticLog::theWindowLogsWhatItSends()
{
#ifdef Q_OS_UNIX
    if (programPath().isEmpty())
        QSKIP("the window is not built");
    const QString port = m_sim.startSim({"--log-commands"});
    QVERIFY(!port.isEmpty());
    const QString log = m_dir.filePath("window.log");
    QFile::remove(log);
    QProcess window;
    QProcessEnvironment env = cleanEnvironment(m_dir.filePath("xdg"));
    // The offscreen platform lets the window run where there is no display. The two XDG folders
    // keep the settings and data of whoever runs the test out of it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath("config"));
    window.setProcessEnvironment(env);
    window.start(programPath(), {"--port", port, "--log", log});
    QVERIFY(window.waitForStarted(5000));
    // The log is polled while the window is running, so the link-up line has to reach the file
    // during the run and not just at exit. It also makes sure there has been traffic before the
    // window is told to end.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("pellamor.link: link up on " + port.toLocal8Bit()), 20000);
    // Closed as a logout closes it: release, 100 ms, release and close.
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitCode(), 0);
    m_sim.stop();
    const QList<QByteArray> received = simCommands(drainSimLog(m_sim));
    const QStringList lines = logLines(log);
    // value(0) gives an empty string for an empty log, so this fails with a message. Only after it
    // has passed is last() below allowed, as that needs at least one line.
    QVERIFY2(lines.value(0).contains(QStringLiteral("pellamor: PellamorSetup 1.09 log opened")), qPrintable(lines.value(0)));
    for (const QString &line : lines)
        QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
    // With the closing of the port as the last line, the frames sent during shutdown lie before it
    // and take part in the comparison.
    QVERIFY(lines.last().endsWith(QStringLiteral("pellamor.link: port %1 closed").arg(port)));
    const QList<QByteArray> logged = sentPayloads(lines);
    QVERIFY(!received.isEmpty());
    QVERIFY2(logged == received, qPrintable(QStringLiteral("log: %1\necusim: %2").arg(hexList(logged), hexList(received))));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(m_dir.path()));
#endif
}

void TestDiagnosticLog::aPulledAdapterIsLoggedAndItsReturn()
{
#ifdef Q_OS_LINUX
    // The port is a link in the test's folder: the log names it by its last
    // part only, as it would a link in someone's home folder.
    const QString link = m_dir.filePath(QStringLiteral("ttyECU"));
    // The simulator is reached through a link at a path the test chooses. A second simulator can
    // therefore appear under the same name later, as a replugged adapter does, although its
    // pseudo-terminal may be another one.
    QVERIFY(!m_sim.startSim({QStringLiteral("--link"), link}).isEmpty());
    const QString log = m_dir.filePath("replug.log");
    QFile::remove(log);
    QProcess cli;
    cli.setProcessEnvironment(cleanEnvironment(m_dir.filePath("xdg")));
    cli.start(cliPath(), {"--log", log, "monitor", "--port", link});
    QVERIFY(cli.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("pellamor.link: link up on ttyECU, ECU version 1.9"), 20000);
    QVERIFY(pullAdapter(m_sim, link));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("pellamor.link: warning: port ttyECU vanished"), 5000);
    QVERIFY(!m_sim.startSim({QStringLiteral("--link"), link}).isEmpty());
    // The first link-up is still in the log, so the count goes from 1 to 2 when the link is back.
    // Waiting for mere presence would succeed at once. The long limit leaves the monitor time to
    // find the port again.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count("link up on ttyECU") == 2, 60000);
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(5000));
    QCOMPARE(cli.exitCode(), 0);
    const QString text = logLines(log).join(QLatin1Char('\n'));
    const qsizetype vanished = text.indexOf(QStringLiteral("port ttyECU vanished"));
    // Searched from the start of the log and then required to lie after the loss. A missing line
    // gives -1, which fails the same check, as vanished is at least 0.
    const qsizetype back = text.indexOf(QStringLiteral("pellamor.link: port ttyECU back: opened again"));
    QVERIFY2(vanished >= 0 && back > vanished, qPrintable(text));
    // Looks only from the reopening onwards, so the link-up from before the adapter was pulled
    // cannot satisfy it.
    QVERIFY(text.indexOf(QStringLiteral("link up on ttyECU"), back) > back);
    QVERIFY2(!text.contains(m_dir.path()), qPrintable(text));
#else
    QSKIP("needs ecusim's --link");
#endif
}

void TestDiagnosticLog::failuresAreLoggedWithTheirReason_data()
{
    // The text is taken apart by the test: a start of "sim" runs a simulator, "sim --" passes the
    // rest on as its arguments, "bad file" and "folder" decide what stands at FILE, and the ending
    // "data folder a file" blocks the data folder. A new row must keep to these wordings.
    QTest::addColumn<QString>("setup"); // what stands around the run
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("mustSay");
    QTest::newRow("no such port") << "none" << QStringList{"monitor", "--port", "/dev/pellamor-no-such-port"} << 3
                                  << QStringList{"pellamor.link: warning: port /dev/pellamor-no-such-port cannot be "
                                                 "opened: no such device"};
    QTest::newRow("settings file refused") << "bad file" << QStringList{"show", "FILE"} << 5
                                           << QStringList{"pellamor.files: warning: settings file broken.ECU refused: "};
    // A name is outside input too: a line break in it must not start a line
    // of its own that looks like one of ours.
    QTest::newRow("file name with a line break")
        << "bad file, name with a line break" << QStringList{"show", "FILE"} << 5
        << QStringList{"pellamor.files: warning: settings file broken 2027-01-01T00:00:00.000Z pellamor.link: sent 06.ECU "
                       "refused: "};
    QTest::newRow("settings file unreadable") << "folder" << QStringList{"show", "FILE"} << 5
                                              << QStringList{"pellamor.files: warning: settings file broken.ECU cannot "
                                                             "be read: it is a folder, not a regular file"};
    // The silence of 4000 ms outlasts the 2500 ms named in the expected warning, so the link
    // counts as lost before the simulated ECU speaks again. A silence below that limit would not
    // bring about this failure.
    QTest::newRow("link lost mid-upload")
        << "sim --fault silent-mid-upload --silence-ms 4000" << QStringList{"upload", "--no-backup", "--port", "PORT", "FILE"}
        << 6
        << QStringList{"pellamor.link: warning: link lost: no frame from the ECU for 2500 ms",
                       "pellamor.upload: warning: upload failed at step", "the link to the ECU was lost"};
    // The map at 63 and the gas time still longer: the run gives up.
    QTest::newRow("calibration given up")
        << "sim --base 126 --map 62 --right-base 170" << QStringList{"monitor", "--calibrate", "--no-backup", "--port", "PORT"}
        << 4
        << QStringList{"pellamor.calibration: idle calibration started, sensitivity 2",
                       "pellamor.calibration: base correction at its limit: whole map moved from 62 to 63",
                       "pellamor.calibration: warning: given up: base correction at 127, map at 63 and the gas time "
                       "still longer; car back to petrol"};
    // Here --no-backup is left out on purpose, because the backup is what has to fail. The row
    // leaves a plain file where the others have their data folder, and it stands last in the
    // table, so no other row here runs after it.
    QTest::newRow("backup cannot be written")
        << "sim, data folder a file" << QStringList{"upload", "--port", "PORT", "FILE"} << 7
        << QStringList{"pellamor.files: warning: backup not written: its folder history cannot be created"};
}

void TestDiagnosticLog::failuresAreLoggedWithTheirReason()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, mustSay);
    QString port;
    if (setup.startsWith(QLatin1String("sim"))) {
        QStringList simArgs;
        // Cuts off "sim " with its four characters and splits the rest: "sim --base 126 --map 62"
        // gives --base, 126, --map and 62. "sim, data folder a file" does not start with "sim --",
        // so that simulator runs without arguments.
        if (setup.startsWith(QLatin1String("sim --")))
            simArgs = setup.mid(4).split(QLatin1Char(' '));
        port = m_sim.startSim(simArgs);
        QVERIFY(!port.isEmpty());
    }
    QString file = m_dir.filePath("fitting.ECU");
    QVERIFY(writeAll(file, golden("fitting.ECU")));
    // The forged half of the name with a line break has the form of a log line and would pass
    // kLine by itself. What proves the break harmless is the expected text, which has a space in
    // its place and so must stand on one line.
    if (setup.startsWith(QLatin1String("bad file")) || setup == "folder") {
        file = m_dir.filePath(setup.endsWith(QLatin1String("line break"))
                                  ? "broken\n2027-01-01T00:00:00.000Z pellamor.link: sent 06.ECU"
                                  : "broken.ECU");
        // Two rows use the name broken.ECU, first as a file and then as a folder, and the
        // temporary folder outlives both. Removing it in both forms clears whatever an earlier row
        // left; otherwise mkpath would meet a file in its way.
        QFile::remove(file);
        QDir(file).removeRecursively();
        if (setup != "folder")
            QVERIFY(writeAll(file, QByteArray(160, 'x')));
        else
            QVERIFY(QDir().mkpath(file));
    }
    const QString xdg = m_dir.filePath("xdg");
    if (setup.endsWith(QLatin1String("data folder a file"))) {
        // An earlier row's program may have made its data folder here already.
        QDir(xdg).removeRecursively();
        // With a file at this path no folder can be made below it, so creating the backup's
        // history folder fails whatever the rights of the user running the test.
        QVERIFY(writeAll(xdg, "a file where the data folder should be"));
    }
    for (QString &a : args)
        a = a == "PORT" ? port : (a == "FILE" ? file : a);
    const QString log = m_dir.filePath("problem.log");
    // Removed so that whatever is found in it afterwards comes from this run and not from the row
    // before.
    QFile::remove(log);
    const CliResult r = runCli(QStringList{"--log", log} + args, 60000, cleanEnvironment(xdg));
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("%1\n%2").arg(r.exitCode).arg(r.err)));
    const QStringList lines = logLines(log);
    const QString text = lines.join(QLatin1Char('\n'));
    for (const QString &say : mustSay)
        QVERIFY2(text.contains(say), qPrintable(say + QStringLiteral("\nnot in:\n") + text));
    // Warnings are where a full path could most easily slip in, so the check for the temporary
    // folder's path is made for these rows too.
    QVERIFY2(!text.contains(m_dir.path()), qPrintable(text));
    for (const QString &line : lines)
        QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
    // Rows without a simulator have nobody to talk to, so not one sent line may appear.
    if (port.isEmpty())
        QCOMPARE(sentPayloads(lines), QList<QByteArray>());
}

void TestDiagnosticLog::nothingWithoutLogOrRules_data()
{
    QTest::addColumn<QString>("rules");
    // Says whether the link's lines are expected on stderr, which is where they go when the rules
    // switch them on and there is no log file.
    QTest::addColumn<bool>("onStderr");
    QTest::newRow("no rules") << QString() << false;
    // A rule set for some other category must not bring out any line of ours: being set at all is
    // not enough.
    QTest::newRow("rules for other categories") << "qt.serialport.debug=false" << false;
    QTest::newRow("QT_LOGGING_RULES turns the link on") << "pellamor.link=true" << true;
}

void TestDiagnosticLog::nothingWithoutLogOrRules()
{
    QFETCH(QString, rules);
    QFETCH(bool, onStderr);
    const QString port = m_sim.startSim();
    QVERIFY(!port.isEmpty());
    QProcessEnvironment env = cleanEnvironment(m_dir.filePath("xdg"));
    // For the row without rules the variable stays unset, as cleanEnvironment() left it, instead
    // of being set to an empty text.
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    // A missing file to show as well: a refusal of pellamor.files.
    const CliResult r = runCli({"monitor", "--port", port, "--duration", "5"}, 30000, env);
    QCOMPARE(r.exitCode, 0);
    const CliResult show = runCli({"show", m_dir.filePath("absent.ECU")}, 30000, env);
    QCOMPARE(show.exitCode, 5);
    // Compared with the flag and not just verified, so the same line demands the text in the row
    // that turns the link on and forbids it in the other two.
    QCOMPARE(r.err.contains(QStringLiteral("pellamor.link: link up on ")), onStderr);
    QCOMPARE(r.err.contains(QStringLiteral("pellamor.link: sent 0c")), onStderr);
    QVERIFY2(onStderr || r.err.isEmpty(), qPrintable(r.err));
    // The command may tell the user about the absent file in its own words; only the category
    // prefix is forbidden. This holds in the last row as well, because its rule names
    // pellamor.link and leaves pellamor.files alone.
    QVERIFY2(!show.err.contains(QStringLiteral("pellamor.")), qPrintable(show.err));
}

void TestDiagnosticLog::unusableLogIsAUsageError_data()
{
    QTest::addColumn<QString>("program"); // "cli" or "window"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errSays");
    // Both programs have to refuse the same seven cases in the same words, which makes 14 rows.
    const char *programs[] = {"cli", "window"};
    for (const char *p : programs) {
        QTest::newRow(qPrintable(QStringLiteral("%1: a folder").arg(p))) << p << "folder" << "cannot open the log";
        QTest::newRow(qPrintable(QStringLiteral("%1: a FIFO").arg(p))) << p << "fifo" << "it is a FIFO, not a regular file";
        QTest::newRow(qPrintable(QStringLiteral("%1: a link to a file").arg(p)))
            << p << "link" << "it is a symbolic link; give the file itself";
        QTest::newRow(qPrintable(QStringLiteral("%1: under a file").arg(p)))
            << p << "under a file" << "a part of the path is not a folder";
        QTest::newRow(qPrintable(QStringLiteral("%1: read-only folder").arg(p))) << p << "read-only" << "cannot open the log";
        QTest::newRow(qPrintable(QStringLiteral("%1: no file name").arg(p))) << p << "no value" << "--log needs a FILE";
        QTest::newRow(qPrintable(QStringLiteral("%1: given twice").arg(p))) << p << "twice" << "--log given more than once";
    }
}

void TestDiagnosticLog::unusableLogIsAUsageError()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, errSays);
    // The window may not be part of the build, in which case its rows are skipped while those of
    // the command-line program still run.
    const QString exe = program == "cli" ? cliPath() : programPath();
    if (exe.isEmpty())
        QSKIP("program not built");
    QString path = m_dir.filePath("problem.log");
    // Declared out here and not in its branch, so that it lives until the program has run and been
    // judged.
    WriteBlocker blocker;
    const QString target = m_dir.filePath("someone-else.txt");
    // Written afresh for each row and compared at the end: a program that followed the link and
    // wrote its log would change this text.
    QVERIFY(writeAll(target, "not ours\n"));
    QStringList logArgs;
    if (kind == "link") {
        // A link cannot be made over an existing name, so anything earlier tests left at this path
        // has to go first.
        QFile::remove(path);
        QVERIFY(QFile::link(target, path));
    } else if (kind == "read-only") {
        const QString folder = m_dir.filePath("readonly");
        QVERIFY(QDir().mkpath(folder));
        if (!blocker.makeReadOnly(folder))
            QSKIP("cannot make a read-only folder here");
        path = folder + "/problem.log";
    } else if (kind == "no value") {
        logArgs = {"--log"};
    } else if (kind == "twice") {
        // Uses both spellings, "--log FILE" and "--log=FILE", so they have to count as the same
        // option. Neither file may exist afterwards, which means the refusal must come before any
        // log is opened.
        logArgs = {"--log", m_dir.filePath("a.log"), "--log=" + m_dir.filePath("b.log")};
    } else {
        QString whyNot;
        // Takes the kinds without a branch of their own: "folder", "fifo" and "under a file". A
        // new kind that ends up here must be a name oddPathNamed() knows, since its result is
        // dereferenced. An empty path means this system cannot make such a thing, and the row is
        // skipped with the reason.
        path = makeOddPath(m_dir.path(), "problem.log", *oddPathNamed(kind), &whyNot);
        if (path.isEmpty())
            QSKIP(qPrintable(whyNot));
    }
    if (logArgs.isEmpty())
        logArgs = {"--log", path};
    // Each program with a port that cannot open: with the log taken, it
    // would end otherwise (the CLI with 3, the window not at all).
    QStringList rest = program == "cli" ? QStringList{"monitor", "--port", "/dev/pellamor-no-such-port"}
                                        : QStringList{"--port", "/dev/pellamor-no-such-port"};
    if (kind == "no value")
        std::swap(logArgs, rest); // last: nothing after it to take for a name
    QProcess p;
    QProcessEnvironment env = cleanEnvironment(m_dir.filePath("xdg"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(exe, logArgs + rest);
    QVERIFY(p.waitForStarted(5000));
    // A window that accepted the log would stay open, so running on past the limit is itself the
    // failure. It is killed and waited for first, so that no process is left behind when QFAIL
    // returns.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        QFAIL("still running: the log was not refused at once");
    }
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Checked before the exit code, which means something only if the process ended by itself and
    // did not crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 2, qPrintable(QStringLiteral("%1: %2").arg(p.exitCode()).arg(err)));
    QVERIFY2(err.contains(errSays), qPrintable(err));
    QCOMPARE(readAll(target), QByteArray("not ours\n")); // a link's target is left alone
    QVERIFY(!QFileInfo::exists(m_dir.filePath("a.log")) && !QFileInfo::exists(m_dir.filePath("b.log")));
}

void TestDiagnosticLog::theOptionIsTakenWhereverItStands_data()
{
    QTest::addColumn<QStringList>("args"); // LOG and FILE stand for the log and a settings file
    QTest::addColumn<int>("exitCode");
    QTest::newRow("first") << QStringList{"--log", "LOG", "show", "FILE"} << 0;
    QTest::newRow("last, with =") << QStringList{"show", "FILE", "--log=LOG"} << 0;
    // The settings file is no CSV, so plot fails with its own code 5. Getting that far shows that
    // --log and its value were taken out before plot read its arguments, and an unknown option
    // would have ended differently.
    QTest::newRow("before plot's own options")
        << QStringList{"plot", "--log", "LOG", "FILE", "--out", "OUT"} << 5; // plot's own error: not a CSV
}

void TestDiagnosticLog::theOptionIsTakenWhereverItStands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const QString file = m_dir.filePath("fitting.ECU");
    QVERIFY(writeAll(file, golden("fitting.ECU")));
    const QString log = m_dir.filePath("where.log");
    QFile::remove(log);
    for (QString &a : args) {
        // "--log=LOG" needs a case of its own, because the placeholder is only part of that
        // argument and the whole-word comparison with "LOG" does not see it.
        if (a == "LOG")
            a = log;
        else if (a == "FILE")
            a = file;
        else if (a == "OUT")
            a = m_dir.filePath("plot.png");
        else if (a == "--log=LOG")
            a = "--log=" + log;
    }
    const CliResult r = runCli(args, 30000, cleanEnvironment(m_dir.filePath("xdg")));
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("%1: %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(!r.err.contains(QStringLiteral("--log")), qPrintable(r.err)); // not seen by the command's parser
    // Asked of the failing plot row as well: the log is opened before the command runs, whatever
    // becomes of the command.
    QVERIFY(logLines(log).value(0).contains(QStringLiteral("pellamor: pellamor-cli 1.09 log opened")));
    // Only the two show rows end with 0, and BaseCorrection in their output proves that the
    // command did its work on the right file besides opening the log.
    if (exitCode == 0)
        QVERIFY(r.out.contains(QStringLiteral("BaseCorrection")));
}

// Needs no GUI application here, since the window is started as a separate process with a platform
// setting of its own.
QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "test_diagnostic_log.moc"
