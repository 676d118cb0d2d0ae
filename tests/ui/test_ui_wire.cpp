// The window against real serial devices (pseudo-terminals): what reaches
// the far end when the window closes or switches ports, how it closes on
// signals and with no usable port, and how it comes back after the device
// was pulled. Everything is checked from outside: bytes and their times at
// the far end, the process's exit, its open files.

#include "tests/common/clirun.h"
#include "tests/common/pcframes.h"
#include "tests/common/testwindow.h"
#include "tests/common/ptysim.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testfiles.h"
#include "tests/common/procstats.h"

#include "ui/dialogs/Unit7.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/uploadsequence.h"
#include "files/backuphistory.h"
#include "files/settingsrecord.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/stalelook.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QPushButton>
#include <QLabel>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {



#ifdef Q_OS_UNIX
// Two release frames reached the far end with the window's pause between
// them, and the second is the last thing on the wire.
void verifyReleasedTwice(const PtyFarEnd &ecu)
{
    QTRY_COMPARE_WITH_TIMEOUT(ecu.count(kReleaseFrame), 2, 2000);
    const QVector<qint64> times = ecu.frameTimes(kReleaseFrame);
    const qint64 gap = times.at(1) - times.at(0);
    QVERIFY2(gap >= kReleaseGapMinMs && gap <= kReleaseGapMaxMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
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
    void signalDuringAnUploadStopsItBeforeTheRelease();
    void lostLinkDuringAnUploadGivesOneMessageAndASecondChance();
    void signalClosesTheWindowProcess_data();
    void signalClosesTheWindowProcess();
    void signalClosesThePortChooserOfStartUp_data();
    void signalClosesThePortChooserOfStartUp();
    void screenshotsEndWithoutAPort();
    void secondNameOfTheDeviceIsRefused();
    void storeAndRecallOnTheWire();
    void saveToFileMatchesTheCli();
    void tankSliderDragKeepsPaceWithTheLine();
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
    g_pollers = std::make_unique<QObject>();
}

void TestUiWire::cleanup()
{
    g_pollers.reset();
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

    // Pulled: the link shows lost, the device is let go.
    QVERIFY(pullAdapter(sim, link));
    QTRY_VERIFY_WITH_TIMEOUT(!w->Ecu->IsLinkUp() && !w->Ecu->IsPortOpen(), 5000);
    QCOMPARE(w->sbPanel(1), w->LangMsg(15));
    QVERIFY(w->Ecu->IsReconnecting());

    // While it is away, each link tick is one attempt to open it again,
    // until one succeeds: none sooner than about a second after the last
    // (a port reopened in a tight loop took from a tenth to all of a core).
    // A loaded machine can only make them later. The window's CPU while
    // unplugged is measured by bench/measure_reconnect.sh (see
    // docs/performance.md), not here.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> attempts;
    bool reopened = false;
    QObject watch;
    connect(w->Ecu->LinkTimer.get(), &ClockTimer::timeout, &watch, [&] {
        if (reopened)
            return;
        attempts << clock.elapsed();
        reopened = !w->Ecu->IsReconnecting();
    });
    // One attempt fails while it is away, and holds nothing deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!attempts.isEmpty(), 5000);
    QVERIFY(!reopened);
    QCOMPARE(deletedFiles(QStringLiteral("self")), QStringList());

    // Plugged in again under the same name: the link comes up by itself.
    EcuSimProcess again;
    QVERIFY(startSim(again, link));
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QCOMPARE(w->sbPanel(1), w->LangMsg(16));
    QVERIFY(reopened);
    for (qsizetype i = 1; i < attempts.size(); ++i)
        QVERIFY2(attempts.at(i) - attempts.at(i - 1) >= 900,
                 qPrintable(QStringLiteral("open attempts at %1 and %2 ms").arg(attempts.at(i - 1)).arg(attempts.at(i))));
    qInfo("%lld open attempts, the last one reopened the device", qint64(attempts.size()));

    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    again.terminate();
    again.waitForFinished(3000);
#else
    QSKIP("reads /proc");
#endif
}

void TestUiWire::signalDuringAnUploadStopsItBeforeTheRelease()
{
#ifdef Q_OS_UNIX
    PtySim far;
    QVERIFY(far.start());
    auto w = makeWindow(far.path());
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w->adosyadanoku->isEnabled(), 5000);
    EcuSettings file;
    file.BaseCorrection = 20;
    file.ChangeOverTemp = 35;
    file.CorrectionMap.fill(40);
    const QString path = m_dir->filePath(QStringLiteral("new.ECU"));
    QVERIFY(writeAll(path, SettingsRecord::Encode(file)));

    // stderr into a file for the length of the run.
    QTemporaryFile errFile;
    QVERIFY(errFile.open());
    const int savedErr = ::dup(2);
    ::dup2(errFile.handle(), 2);
    int stoppedAt = 0;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        whenModal([&](QWidget *check) {
            auto *diff = qobject_cast<UploadDiffDialog *>(check);
            QVERIFY(diff);
            whenModal([&](QWidget *upload) {
                auto *dialog = qobject_cast<TForm7 *>(upload);
                QVERIFY(dialog);
                QTRY_VERIFY_WITH_TIMEOUT(dialog->sequence() && dialog->sequence()->currentStep() >= 8, 10000);
                stoppedAt = dialog->sequence()->currentStep();
                // What the quit-signal handler does: every other window
                // closed, then the main window.
                for (QWidget *other : QApplication::topLevelWidgets()) {
                    if (other != w.get() && other->isVisible())
                        other->close();
                }
                w->close();
            }, check);
            diff->uploadButton()->click();
        }, od);
    });
    w->adosyadanoku->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    QVERIFY(stoppedAt >= 8 && stoppedAt < UploadSequence::kStepCount);

    // Read at the far end after the release: the upload had begun, and
    // after the first of the two closing releases comes only the second.
    QTest::qWait(300);
    const QList<QByteArray> frames = pcPayloads(far.line.bytes());
    QList<int> codes;
    for (const QByteArray &f : frames)
        codes << static_cast<std::uint8_t>(f.at(0));
    QVERIFY(codes.contains(15));
    QVERIFY(codes.size() >= 2);
    QCOMPARE(codes.mid(codes.size() - 2), (QList<int>{6, 6}));
    QVERIFY(!codes.contains(5) || codes.lastIndexOf(5) < codes.indexOf(15)); // step 18 never came
    const QVector<qint64> times = far.line.frameTimes(kReleaseFrame);
    const qint64 gap = times.last() - times.at(times.size() - 2);
    QVERIFY2(gap >= kReleaseGapMinMs && gap <= kReleaseGapMaxMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));

    errFile.seek(0);
    const QString err = QString::fromLocal8Bit(errFile.readAll());
    QVERIFY2(err.contains(QStringLiteral("the upload was stopped at step")) && err.contains(QStringLiteral("part of the file")),
             qPrintable(err));
#endif
}

void TestUiWire::lostLinkDuringAnUploadGivesOneMessageAndASecondChance()
{
#ifdef Q_OS_UNIX
    PtySim far;
    QVERIFY(far.start());
    auto w = makeWindow(far.path());
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w->adosyadanoku->isEnabled(), 5000);
    EcuSettings file;
    file.BaseCorrection = 20;
    file.ChangeOverTemp = 35;
    file.TankHigh = 870;
    file.TankLow = 130;
    file.CorrectionMap.fill(40);
    const QString path = m_dir->filePath(QStringLiteral("new.ECU"));
    QVERIFY(writeAll(path, SettingsRecord::Encode(file)));

    QString shown;
    bool oneMessage = false, fadedBehind = false, offeredWhileDown = true, verified = false;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        whenModal([&](QWidget *check) {
            auto *diff = qobject_cast<UploadDiffDialog *>(check);
            QVERIFY(diff);
            whenModal([&](QWidget *upload) {
                auto *dialog = qobject_cast<TForm7 *>(upload);
                QVERIFY(dialog);
                QTRY_VERIFY_WITH_TIMEOUT(dialog->sequence() && dialog->sequence()->currentStep() >= 5, 10000);
                far.ecu.setFault(EcuSimulator::Fault::Silence); // the cable is pulled
                QTRY_VERIFY_WITH_TIMEOUT(dialog->showsFailure(), 10000);
                shown = dialog->Label1->text();
                oneMessage = QApplication::activeModalWidget() == dialog;
                offeredWhileDown = dialog->SendAgain->isEnabled();
                QTRY_VERIFY_WITH_TIMEOUT(StaleLook::isStale(w->TntLabel8), 2000);
                fadedBehind = true;
                far.ecu.setFault(EcuSimulator::Fault::Silence, false); // and back in
                QTRY_VERIFY_WITH_TIMEOUT(dialog->SendAgain->isEnabled(), 15000);
                dialog->SendAgain->click();
                QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 15000);
                verified = dialog->succeeded();
            }, check);
            diff->uploadButton()->click();
        }, od);
    });
    w->adosyadanoku->trigger();
    QVERIFY2(shown.contains(w->LangMsg(49)), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("part of the file")), qPrintable(shown));
    QVERIFY(oneMessage);
    QVERIFY(!offeredWhileDown);
    QVERIFY(fadedBehind);
    QVERIFY(verified);
    // What the far end holds now is the file.
    QCOMPARE(far.ecu.settings().baseCorrection, 20);
    QCOMPARE(far.ecu.settings().tankHigh, 870);
    QCOMPARE(far.ecu.settings().tankLow, 130);
    QCOMPARE(int(far.ecu.settings().correctionMap[5]), 40);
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

void TestUiWire::signalClosesThePortChooserOfStartUp_data()
{
    QTest::addColumn<QByteArray>("comport");
    QTest::addColumn<int>("sig");
    // No usable port in the INI: start-up asks which one, before the window
    // is shown.
    QTest::newRow("xyz, SIGTERM") << QByteArray("xyz") << int(SIGTERM);
    QTest::newRow("empty, SIGTERM") << QByteArray("") << int(SIGTERM);
    QTest::newRow("COM0, SIGINT") << QByteArray("COM0") << int(SIGINT);
    QTest::newRow("COM0, SIGHUP") << QByteArray("COM0") << int(SIGHUP);
}

void TestUiWire::signalClosesThePortChooserOfStartUp()
{
#ifdef Q_OS_LINUX
    QFETCH(QByteArray, comport);
    QFETCH(int, sig);
    const QString ini = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    writeFile(ini, "[Main]\nComport=" + comport + "\n");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PELLAMOR_INI"), ini);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {});
    QVERIFY(program.waitForStarted(5000));
    // The signal is caught once the program has its handler (the kernel
    // says so); the chooser opens right after.
    const QString status = QStringLiteral("/proc/%1/status").arg(program.processId());
    auto catches = [&] {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catches(), 20000);
    QTest::qWait(500);
    QVERIFY2(program.state() == QProcess::Running, "ended before the signal");

    ::kill(static_cast<pid_t>(program.processId()), sig);
    const bool ended = program.waitForFinished(10000);
    if (!ended)
        program.kill();
    QVERIFY2(ended, "the signal did not end the program while its port chooser was open");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
#else
    QSKIP("reads /proc");
#endif
}

// The window on a link to the device (as udev names adapters), then
// pellamor-cli on the device's own name: one ECU, one program.
void TestUiWire::secondNameOfTheDeviceIsRefused()
{
#ifdef Q_OS_UNIX
    PtySim far;
    QVERIFY(far.start());
    const QString link = m_dir->filePath(QStringLiteral("ttyECU"));
    QVERIFY(QFile::link(far.path(), link));
    auto w = makeWindow(link);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    // The window holds the port meanwhile (its loop waits, its port stays open).
    CliResult cli = runCli({QStringLiteral("monitor"), QStringLiteral("--port"), far.path(),
                            QStringLiteral("--duration"), QStringLiteral("1")},
                           20000);
    QCOMPARE(cli.exitCode, 3);
    QVERIFY2(cli.err.contains(QLatin1String("cannot open serial port")), qPrintable(cli.err));
    QVERIFY(w->Ecu->IsPortOpen());
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    // Free again once the window has let go.
    cli = runCli({QStringLiteral("monitor"), QStringLiteral("--port"), far.path(), QStringLiteral("--duration"),
                  QStringLiteral("1")},
                 20000);
    QVERIFY2(cli.exitCode != 3, qPrintable(cli.err));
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

// F5 (Save to ECU) and Load from ECU, as the ECU sees them: one store
// (10 'w') and one recall (10 'r') frame on the line, and the window shows
// what the ECU recalled.
void TestUiWire::storeAndRecallOnTheWire()
{
#ifdef Q_OS_UNIX
    PtySim far;
    far.ecu.setSeed(21);
    QVERIFY(far.start());
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), far.path());
    const QString historyDir = m_dir->filePath(QStringLiteral("history"));
    o.historyDir = historyDir;
    auto w = std::make_unique<TForm1>(o);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    const int base = far.ecu.settings().baseCorrection;
    // The settings come with the first status packet after link-up; the
    // base-correction sliders, set to them, send them back (twice).
    QTRY_COMPARE_WITH_TIMEOUT(int(w->Ecu->BaseCorrection), base, 5000);

    // What the window sent up to a request sent after it. Once the link is
    // up the window sends no request of its own, and what an action sends
    // goes out before the action returns: it is all on the line before the
    // request.
    QList<QByteArray> sent; // in hex
    auto sentUpToARequest = [&] {
        sent.clear();
        w->Ecu->SendRequest();
        bool requestSeen = false;
        static_cast<void>(QTest::qWaitFor([&] {
            for (const QByteArray &p : far.line.takePayloads()) {
                if (requestSeen)
                    break;
                if (p == QByteArray(1, 12))
                    requestSeen = true;
                else
                    sent << p.toHex(' ');
            }
            return requestSeen;
        }, 3000));
        return requestSeen ? sent.join(" | ") : QByteArray("no request came back after: ") + sent.join(" | ");
    };
    far.line.takePayloads(); // the link set-up, its request answered long ago
    sentUpToARequest();      // the sliders
    QTest::keyClick(w->tab1->currentWidget(), Qt::Key_F5);
    QCOMPARE(sentUpToARequest(), QByteArray("0a 77")); // 10 'w'
    QTRY_COMPARE_WITH_TIMEOUT(far.ecu.storedSettings().baseCorrection, base, 3000);
    // The status bar says so once the ECU has answered after the store.
    QTRY_COMPARE_WITH_TIMEOUT(w->notePanelText(), QStringLiteral("Saved to ECU: the ECU has stored its settings."), 5000);

    // The ECU's live setting moves away from the stored one; Load from ECU
    // brings the stored one back, and the window follows the ECU's report.
    EcuSimulator::Settings changed = far.ecu.settings();
    changed.baseCorrection = base + 9;
    far.ecu.setSettings(changed); // reported by the next status packet
    QTRY_COMPARE_WITH_TIMEOUT(int(w->Ecu->BaseCorrection), base + 9, 3000);
    sentUpToARequest();
    // Load from ECU asks first; Cancel (also the default) sends nothing and
    // keeps no backup.
    auto answerRecall = [&](const char *button) {
        QString question;
        whenModal([&question, button](QWidget *m) {
            question = m->objectName();
            auto *b = m->findChild<QPushButton *>(QString::fromLatin1(button));
            QVERIFY(b);
            b->click();
        });
        w->aecudenoku->trigger();
        QCOMPARE(question, QStringLiteral("RecallQuestion"));
    };
    auto recallBackups = [&] {
        QStringList names;
        for (const BackupHistory::Entry &e : BackupHistory::list(historyDir)) {
            if (e.action == BackupHistory::Action::BeforeRecall)
                names << e.path;
        }
        return names;
    };
    answerRecall("RecallCancel");
    QCOMPARE(sentUpToARequest(), QByteArray(""));
    QVERIFY(recallBackups().isEmpty());
    QCOMPARE(int(w->Ecu->BaseCorrection), base + 9);
    // Go ahead: the settings of the moment are on disk before the recall
    // goes out.
    answerRecall("RecallGoAhead");
    QTRY_VERIFY_WITH_TIMEOUT(w->notePanelText().startsWith(QLatin1String("Load from ECU:")), 5000);
    QCOMPARE(recallBackups().size(), 1);
    QCOMPARE(SettingsRecord::Decode(readAll(recallBackups().first())).BaseCorrection, std::uint32_t(base + 9));
    QCOMPARE(sentUpToARequest(), QByteArray("0a 72")); // 10 'r'
    QTRY_COMPARE_WITH_TIMEOUT(int(w->Ecu->BaseCorrection), base, 3000);
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
#endif
}

// Save to File with a linked ECU writes the same bytes as pellamor-cli save
// of the same ECU.
void TestUiWire::saveToFileMatchesTheCli()
{
#ifdef Q_OS_UNIX
    PtySim far;
    far.ecu.setSeed(22);
    far.ecu.setSettings(EcuSimulator::otherFitting());
    QVERIFY(far.start());
    const QString fromWindow = m_dir->filePath(QStringLiteral("window.ECU"));
    {
        auto w = makeWindow(far.path());
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
        // Settings are read from the first status packet after link-up.
        QTRY_COMPARE_WITH_TIMEOUT(int(w->Ecu->BaseCorrection), far.ecu.settings().baseCorrection, 5000);
        whenModal([&](QWidget *m) { pickFile(m, fromWindow); });
        w->adosyayayaz->trigger();
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    }
    QVERIFY(QFile::exists(fromWindow));

    // The CLI on the same line, with the simulator answering from here.
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    cli.setProcessEnvironment(env);
    const QString fromCli = m_dir->filePath(QStringLiteral("cli.ECU"));
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("save"), QStringLiteral("--port"), far.path(), fromCli});
    QVERIFY(cli.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 60000);
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray window = readAll(fromWindow), cliFile = readAll(fromCli);
    QCOMPARE(window.size(), 160);
    qsizetype at = 0;
    while (at < std::min(window.size(), cliFile.size()) && window.at(at) == cliFile.at(at))
        ++at;
    QVERIFY2(window == cliFile, qPrintable(QStringLiteral("first difference at byte %1: window %2, cli %3")
                                               .arg(at)
                                               .arg(QString::fromLatin1(window.mid(at, 4).toHex(' ')),
                                                    QString::fromLatin1(cliFile.mid(at, 4).toHex(' ')))));
#endif
}

// A drag of the tank slider faster than the line carries frames: at the far
// end, frames no closer than one frame's time on the line (so far fewer
// than positions), still coming during the drag, and the last one carries
// where the bar stopped, soon after it stopped.
void TestUiWire::tankSliderDragKeepsPaceWithTheLine()
{
#ifdef Q_OS_UNIX
    PtySim far;
    far.ecu.setSeed(23);
    QVERIFY(far.start());
    auto w = makeWindow(far.path());
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    w->tab1->setCurrentWidget(w->tabsensors);
    const int low = w->Ecu->TankLow;
    far.line.takePayloads();
    const qint64 dragStart = far.line.now();

    QElapsedTimer drag;
    drag.start();
    int positions = 0;
    int last = -1;
    while (drag.elapsed() < 300) {
        last = 200 + int(drag.elapsed());
        if (last != w->TrackBar1->value()) {
            w->TrackBar1->setValue(last);
            ++positions;
        }
        QTest::qWait(1);
    }
    const qint64 dragEnd = far.line.now();
    // The frame with where the bar stopped comes (when is checked below);
    // one queued behind it would follow within a frame's gap, read here
    // within the far end's 10 ms poll.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const QList<PtyFarEnd::TimedPayload> all = far.line.timedPayloads();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all.at(i).payload.size() == 5 && all.at(i).payload.at(0) == 13)
                return (quint8(all.at(i).payload.at(1)) | quint8(all.at(i).payload.at(2)) << 8) == w->TrackBar1->value();
        return false;
    }(), 2000);
    QTest::qWait(TForm1::kTankFrameGapMs + 20);
    QList<PtyFarEnd::TimedPayload> tank;
    for (const PtyFarEnd::TimedPayload &f : far.line.timedPayloads())
        if (f.ms >= dragStart && f.payload.at(0) == 13)
            tank << f;
    QVERIFY(!tank.isEmpty());
    const qint64 spanMs = dragEnd - dragStart;
    qInfo("%d positions in %lld ms, %lld frames on the line", positions, spanMs, qint64(tank.size()));
    QVERIFY2(positions > tank.size() * 2, "every position went out: the line would trail the bar");
    QVERIFY2(tank.size() <= spanMs / TForm1::kTankFrameGapMs + 3, qPrintable(QString::number(tank.size())));
    QVERIFY2(tank.size() >= 10, "frames must keep coming during the drag");
    // The last frame carries what the bar shows at the end, and the ECU
    // holds it: the ECU does not trail the bar. (A status report that comes
    // between the last move and its frame can set the bar back a step or
    // two before the frame leaves; hence "near" the last position.)
    const int shown = w->TrackBar1->value();
    QVERIFY2(std::abs(shown - last) <= 5, qPrintable(QStringLiteral("bar at %1, last moved to %2").arg(shown).arg(last)));
    const QByteArray expected{"\x0d", 1};
    QCOMPARE(tank.last().payload,
             expected + QByteArray(1, char(shown & 0xFF)) + QByteArray(1, char(shown >> 8))
                 + QByteArray(1, char(low & 0xFF)) + QByteArray(1, char(low >> 8)));
    QVERIFY2(tank.last().ms - dragEnd < 100, qPrintable(QString::number(tank.last().ms - dragEnd)));
    QTRY_COMPARE_WITH_TIMEOUT(far.ecu.settings().tankHigh, shown, 2000);
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
#endif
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
    QVERIFY(ecu.waitUntilRead()); // all the program wrote before it ended
    QCOMPARE(ecu.bytes(), QByteArray()); // not even a release frame
#endif
}

QTEST_MAIN(TestUiWire)
#include "test_ui_wire.moc"
