// The window against real serial devices (pseudo-terminals): what reaches
// the far end when the window closes or switches ports, how it closes on
// signals and with no usable port, and how it comes back after the device
// was pulled. Everything is checked from outside: bytes and their times at
// the far end, the process's exit, its open files.

#include "tests/common/testwindow.h"
#include "../common/ptyfarend.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/procstats.h"

#include "ecu/ecuclass_k8.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kReleaseFrame = QByteArray::fromHex("00F0010607" "00");
const QByteArray kRequestFrame = QByteArray::fromHex("00F0010C0D" "00");

// Between the two release frames the window waits 100 ms; a busy machine
// stretches that, never shortens it much.
constexpr qint64 kGapMinMs = 70;
constexpr qint64 kGapMaxMs = 600;

#ifdef Q_OS_UNIX
// Two release frames reached the far end with the window's pause between
// them, and the second is the last thing on the wire.
void verifyReleasedTwice(const PtyFarEnd &ecu)
{
    QTRY_COMPARE_WITH_TIMEOUT(ecu.count(kReleaseFrame), 2, 2000);
    const QVector<qint64> times = ecu.frameTimes(kReleaseFrame);
    const qint64 gap = times.at(1) - times.at(0);
    QVERIFY2(gap >= kGapMinMs && gap <= kGapMaxMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    QVERIFY(ecu.bytes().endsWith(kReleaseFrame));
}
#endif

QAction *portItem(TForm1 &w, const QString &portName)
{
    for (QAction *item : w.comport->actions()) {
        if (item->data().toString() == portName)
            return item;
    }
    return nullptr;
}

#ifdef Q_OS_LINUX
// Share of one core a process used over the next `ms` milliseconds.
double cpuShare(const QString &pid, int ms)
{
    const qint64 before = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    const qint64 after = cpuTicks(pid);
    return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / (double(clock.elapsed()) / 1000.0);
}
#endif

} // namespace

class TestUiWire : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closeReleasesTwiceOnTheWire_data();
    void closeReleasesTwiceOnTheWire();
    void portSwitchReleasesOnTheWire_data();
    void portSwitchReleasesOnTheWire();
    void pulledDeviceComesBack();
    void signalClosesTheWindowProcess_data();
    void signalClosesTheWindowProcess();
    void screenshotsEndWithoutAPort();
    void badArgumentsReachNoPort_data();
    void badArgumentsReachNoPort();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &port, const QStringList &present = {});
    bool startSim(EcuSimProcess &sim, const QString &link);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUiWire::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestUiWire::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiWire::makeWindow(const QString &port, const QStringList &present)
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), port, present);
    return std::make_unique<TForm1>(o); // real serial ports
}

bool TestUiWire::startSim(EcuSimProcess &sim, const QString &link)
{
    return sim.startAndWaitForLine({QStringLiteral("--link"), link}) && QFileInfo(link).exists();
}

void TestUiWire::closeReleasesTwiceOnTheWire_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Program > Close") << "menu";
}

void TestUiWire::closeReleasesTwiceOnTheWire()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, how);
    PtyFarEnd ecu;
    QVERIFY(ecu.open());
    auto w = makeWindow(ecu.path());
    QVERIFY(w->Ecu->IsPortOpen());
    w->show();
    // The port is really in use: the link supervision asks for the ECU.
    QTRY_VERIFY_WITH_TIMEOUT(ecu.count(kRequestFrame) >= 1, 5000);

    if (how == QLatin1String("menu"))
        w->Programdank1->trigger();
    else
        w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    QVERIFY(!w->isVisible());

    verifyReleasedTwice(ecu);
#endif
}

void TestUiWire::portSwitchReleasesOnTheWire_data()
{
    QTest::addColumn<bool>("toDemo");
    QTest::newRow("to another device") << false;
    QTest::newRow("to the demo ECU") << true;
}

void TestUiWire::portSwitchReleasesOnTheWire()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, toDemo);
    PtyFarEnd first, second;
    QVERIFY(first.open());
    QVERIFY(second.open());
    auto w = makeWindow(first.path(), {first.path(), second.path()});
    QVERIFY(w->Ecu->IsPortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(first.count(kRequestFrame) >= 1, 5000);

    QAction *item = portItem(*w, toDemo ? QStringLiteral("DEMO") : second.path());
    QVERIFY(item);
    item->trigger();
    QVERIFY(w->Ecu->IsPortOpen());
    QCOMPARE(w->sbPanel(0), toDemo ? QStringLiteral("DEMO") : second.path().mid(5));

    // The old device got its release before it was let go.
    QTRY_COMPARE_WITH_TIMEOUT(first.count(kReleaseFrame), 1, 2000);
    QVERIFY(first.bytes().endsWith(kReleaseFrame));
    if (!toDemo)
        QTRY_VERIFY_WITH_TIMEOUT(second.count(kRequestFrame) >= 1, 5000);

    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    if (!toDemo)
        QTRY_COMPARE_WITH_TIMEOUT(second.count(kReleaseFrame), 2, 2000);
    QCOMPARE(first.count(kReleaseFrame), 1);
#endif
}

void TestUiWire::pulledDeviceComesBack()
{
#ifdef Q_OS_LINUX
    const QString link = m_dir->filePath(QStringLiteral("ttyECU"));
    EcuSimProcess sim;
    QVERIFY(startSim(sim, link));
    auto w = makeWindow(link);
    QVERIFY(w->Ecu->IsPortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);

    // Pulled: the link shows lost, the device is let go, nothing spins.
    sim.kill();
    QVERIFY(sim.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!w->Ecu->IsLinkUp() && !w->Ecu->IsPortOpen(), 5000);
    QCOMPARE(w->sbPanel(1), w->LangMsg(15));
    QVERIFY(w->Ecu->IsReconnecting());
    QTest::qWait(300);
    QCOMPARE(deletedFiles(QStringLiteral("self")), QStringList());
    // Generous (this process also runs the test); the spinning it guards
    // against took from a tenth to all of a core. The measured figure for
    // the programs is in docs/performance.md.
    const double share = cpuShare(QStringLiteral("self"), 3000);
    QVERIFY2(share < 0.08, qPrintable(QStringLiteral("CPU while unplugged: %1").arg(share)));
    qInfo("CPU while unplugged: %.2f %% of one core", share * 100);

    // Plugged in again under the same name: the link comes up by itself.
    EcuSimProcess again;
    QVERIFY(startSim(again, link));
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QCOMPARE(w->sbPanel(1), w->LangMsg(16));

    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    again.terminate();
    again.waitForFinished(3000);
#else
    QSKIP("reads /proc");
#endif
}

void TestUiWire::signalClosesTheWindowProcess_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("iniIsFifo");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    // The settings file a FIFO nobody writes: defaults, no wait in open().
    QTest::newRow("SIGTERM, settings file a FIFO") << int(SIGTERM) << true;
}

void TestUiWire::signalClosesTheWindowProcess()
{
#ifdef Q_OS_UNIX
    QFETCH(int, sig);
    QFETCH(bool, iniIsFifo);
    PtyFarEnd ecu;
    QVERIFY(ecu.open());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString ini = m_dir->filePath(iniIsFifo ? QStringLiteral("fifo.ini") : QStringLiteral("PellamorSetup.ini"));
    if (iniIsFifo && !QFileInfo::exists(ini))
        QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0);
    env.insert(QStringLiteral("PELLAMOR_INI"), ini);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--port"), ecu.path()});
    QVERIFY(program.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(ecu.count(kRequestFrame) >= 1, 20000);

    ::kill(static_cast<pid_t>(program.processId()), sig);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    verifyReleasedTwice(ecu);
#endif
}

void TestUiWire::screenshotsEndWithoutAPort()
{
    // A port that cannot be opened ("COM ---"): the screenshot run still
    // closes its window and ends.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PELLAMOR_INI"), m_dir->filePath(QStringLiteral("PellamorSetup.ini")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--port"), QStringLiteral("/dev/null"),
                                                  QStringLiteral("--screenshots"), m_dir->filePath(QStringLiteral("shots"))});
    QVERIFY(program.waitForStarted(5000));
    const bool ended = program.waitForFinished(60000);
    if (!ended)
        program.kill();
    QVERIFY2(ended, "the screenshot run did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QDir(m_dir->filePath(QStringLiteral("shots"))).entryList({QStringLiteral("*.png")}).isEmpty());
}

void TestUiWire::badArgumentsReachNoPort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown language") << QStringList{"--language", "XX"};
    QTest::newRow("empty language") << QStringList{"--language", ""};
    QTest::newRow("page out of range") << QStringList{"--page", "9"};
}

void TestUiWire::badArgumentsReachNoPort()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, args);
    PtyFarEnd ecu;
    QVERIFY(ecu.open());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PELLAMOR_INI"), m_dir->filePath(QStringLiteral("PellamorSetup.ini")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), QStringList{QStringLiteral("--port"), ecu.path()} + args);
    QVERIFY(program.waitForStarted(5000));
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(!program.readAllStandardError().isEmpty());
    QTest::qWait(300); // anything written would have arrived by now
    QCOMPARE(ecu.bytes(), QByteArray()); // not even a release frame
#endif
}

QTEST_MAIN(TestUiWire)
#include "test_ui_wire.moc"
