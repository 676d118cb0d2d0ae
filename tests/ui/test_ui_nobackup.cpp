// The window when its safety net is gone or its data not yet there, seen
// from outside: the simulated ECU's command log (ecusim --log-commands on a
// pseudo-terminal), the files on disk and the texts the fitter reads.
//
//  - the map reset asks before it goes on without its backup, and Cancel,
//    Escape and Enter leave the ECU's map as it was;
//  - the calibration's map move stops the run instead of moving the map;
//  - the history window says that its folder cannot be read rather than
//    show an empty history;
//  - Save to File between link-up and the ECU's first settings report
//    writes nothing, and once the report is in it writes the ECU's settings.

#include "tests/common/drivenwindow.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/golden.h"
#include "tests/common/modalwindows.h"
#include "tests/common/mounts.h"
#include "tests/common/simlog.h"
#include "tests/common/testfiles.h"
#include "tests/common/testwindow.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ui/dialogs/historydialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibration.h"
#include "sim/simbyteport.h"
#include "files/backuphistory.h"
#include "ui/controls/pagecontrol.h"
#include "ui/text/extratexts.h"
#include "ui/window/Unit1.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Point 1 at 26, the rest shaped: a reset makes all twelve 26.
const QStringList kShapedEcu{"--map", "26,30,35,39,43,46,48,49,49,48,46,44", "--base", "60"};
const std::array<std::uint8_t, 12> kShapedMap{26, 30, 35, 39, 43, 46, 48, 49, 49, 48, 46, 44};
constexpr int kMapCommand = 11;

// The map command with every point at `value` (points travel as 127 - value).
QByteArray flatMapCommand(int value)
{
    QByteArray p(13, static_cast<char>(127 - value));
    p[0] = char(kMapCommand);
    return p;
}

QString english(const char *id)
{
    return ExtraTexts::text(id, QStringLiteral("EN"));
}

} // namespace

class TestUiNoBackup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mapResetAsksWithoutItsBackup_data();
    void mapResetAsksWithoutItsBackup();
    void calibrationMapMoveStopsWithoutItsBackup_data();
    void calibrationMapMoveStopsWithoutItsBackup();
    void historyWindowSaysItsFolderCannotBeRead_data();
    void historyWindowSaysItsFolderCannotBeRead();
    void saveToFileWaitsForTheEcusSettings();
    void pointCalibrationStopsWithoutItsBackup();
    void textsInEveryLanguage();

private:
    QString historyDir() const { return m_dir->filePath(QStringLiteral("history")); }
    // Makes the history folder refuse backups: "file" puts a file where it
    // should be, "read-only" makes it a read-only folder.
    bool blockHistory(const QString &how);
    std::unique_ptr<TForm1> openWindow(const QString &port);
    void closeWindow(std::unique_ptr<TForm1> &w);
    // Starts ecusim and waits until the window is linked and the link
    // set-up's commands are read off the log.
    std::unique_ptr<TForm1> linkedWindow();

    EcuSimProcess m_sim;
    SimCommandReader m_commands;
    WriteBlocker m_blocker;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUiNoBackup::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_commands = SimCommandReader();
    g_pollers = std::make_unique<QObject>();
}

void TestUiNoBackup::cleanup()
{
    g_pollers.reset();
    m_sim.stop();
    m_blocker.release();
    m_dir.reset();
}

bool TestUiNoBackup::blockHistory(const QString &how)
{
    if (how == QLatin1String("file"))
        return writeAll(historyDir(), "in the way");
    return QDir().mkpath(historyDir()) && m_blocker.makeReadOnly(historyDir());
}

std::unique_ptr<TForm1> TestUiNoBackup::openWindow(const QString &port)
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), port);
    o.historyDir = historyDir();
    auto w = std::make_unique<TForm1>(o);
    w->show();
    return w;
}

void TestUiNoBackup::closeWindow(std::unique_ptr<TForm1> &w)
{
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    w.reset();
}

std::unique_ptr<TForm1> TestUiNoBackup::linkedWindow()
{
    const QString port = m_sim.startSim(QStringList{"--log-commands"} + kShapedEcu);
    if (port.isEmpty())
        return nullptr;
    auto w = openWindow(port);
    if (!QTest::qWaitFor([&] { return w->Ecu->IsLinkUp(); }, 20000))
        return nullptr;
    // The link set-up, up to its last request (start of live data).
    QList<QByteArray> setUp;
    if (!QTest::qWaitFor([&] { return (setUp += m_commands.take(m_sim)).contains(QByteArray(1, 5)); }, 5000))
        return nullptr;
    // The first settings report is in: the image holds the ECU's map.
    if (!QTest::qWaitFor([&] { return w->Ecu->CorrectionMap == kShapedMap; }, 5000))
        return nullptr;
    return w;
}

void TestUiNoBackup::mapResetAsksWithoutItsBackup_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("resets");
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Enter: the default keeps the map") << "enter" << false;
    QTest::newRow("reset without backup") << "go on" << true;
}

void TestUiNoBackup::mapResetAsksWithoutItsBackup()
{
    QFETCH(QString, answer);
    QFETCH(bool, resets);
    QVERIFY(blockHistory(QStringLiteral("file")));
    auto w = linkedWindow();
    QVERIFY(w);

    QString question, defaultButton, goOnText;
    bool asked = false;
    whenModal([&](QWidget *m) {
        auto *box = qobject_cast<QMessageBox *>(m);
        if (!box) {
            m->close();
            return;
        }
        asked = true;
        question = box->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
        auto *goOn = box->findChild<QPushButton *>(QStringLiteral("ResetWithoutBackup"));
        goOnText = goOn ? goOn->text() : QString();
        if (answer == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (auto *b = box->findChild<QPushButton *>(
                     answer == QLatin1String("go on") ? QStringLiteral("ResetWithoutBackup") : QStringLiteral("DoNotReset")))
            b->click();
        else
            box->reject();
    });
    w->asifirlaExecute();
    if (resets) {
        QTRY_VERIFY_WITH_TIMEOUT(asked, 10000);
        QList<QByteArray> maps;
        auto collect = [&] {
            for (const QByteArray &c : m_commands.take(m_sim))
                if (static_cast<unsigned char>(c.at(0)) == kMapCommand)
                    maps << c;
            return !maps.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(collect(), 5000);
        QTest::qWait(300); // one reset, one map
        collect();
        QCOMPARE(maps, QList<QByteArray>{flatMapCommand(26)});
    } else {
        // The far end first: nothing may reach the ECU, asked or not.
        QTest::qWait(1500); // well past the reset's send
        QList<int> codes;
        for (const QByteArray &c : m_commands.take(m_sim))
            codes << static_cast<unsigned char>(c.at(0));
        QVERIFY2(!codes.contains(kMapCommand), "a map reached the ECU");
        QCOMPARE(w->Ecu->CorrectionMap, kShapedMap);
        QVERIFY(asked);
    }
    // Why, with the path, and what going on means.
    QVERIFY2(question.startsWith(QLatin1String("The ECU's settings could not be backed up:\n")), qPrintable(question));
    QVERIFY2(question.contains(historyDir()), qPrintable(question));
    QVERIFY2(question.endsWith(QLatin1String("Reset the map without a backup?")), qPrintable(question));
    QCOMPARE(goOnText, QStringLiteral("Reset without backup"));
    QCOMPARE(defaultButton, QStringLiteral("DoNotReset"));
    closeWindow(w);
}

void TestUiNoBackup::calibrationMapMoveStopsWithoutItsBackup_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("a file where the folder should be") << "file";
    QTest::newRow("read-only folder") << "read-only";
}

void TestUiNoBackup::calibrationMapMoveStopsWithoutItsBackup()
{
    QFETCH(QString, blocked);
    if (!blockHistory(blocked))
        QSKIP("this system cannot make a read-only folder here");
    auto w = linkedWindow();
    QVERIFY(w);

    // Base correction at its top and the gas time still longer: the map
    // would move to point 1 + 1.
    w->startbtnClick();
    w->OnCalibrationProgress(7, 0, 7);
    QTest::qWait(1500); // well past the move's 200 ms steps
    QList<int> codes;
    for (const QByteArray &c : m_commands.take(m_sim))
        codes << static_cast<unsigned char>(c.at(0));
    QVERIFY2(!codes.contains(kMapCommand), "a map reached the ECU");
    QCOMPARE(w->Ecu->CorrectionMap, kShapedMap);

    QVERIFY(!w->Ecu->IsCalibrationRunning());
    QCOMPARE(w->Label44->text(), english(ExtraTexts::kCalibrationStoppedNoBackup));
    QVERIFY(w->startbtn->isEnabled());
    QVERIFY(!w->stopbtn->isEnabled());
    QVERIFY(!w->pausebtn->isEnabled());
    // Where and why, on the status bar.
    QTRY_VERIFY_WITH_TIMEOUT(w->sbPanel(3).startsWith(QLatin1String("Backup of the ECU settings failed:")), 5000);
    QVERIFY2(w->sbPanel(3).contains(historyDir()), qPrintable(w->sbPanel(3)));
    closeWindow(w);
}

void TestUiNoBackup::historyWindowSaysItsFolderCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("missing: nothing backed up yet") << "missing" << true;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a loop of links") << "loop" << false;
    QTest::newRow("no permission") << "no permission" << false;
}

void TestUiNoBackup::historyWindowSaysItsFolderCannotBeRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    const QString dir = historyDir();
    if (kind == QLatin1String("file")) {
        QVERIFY(writeAll(dir, "in the way"));
    } else if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(dir).constData(), 0600), 0);
#endif
    } else if (kind == QLatin1String("loop")) {
        QVERIFY(QFile::link(dir + QStringLiteral("2"), dir));
        QVERIFY(QFile::link(dir, dir + QStringLiteral("2")));
    } else if (kind == QLatin1String("no permission")) {
        if (runsAsRoot())
            QSKIP("permission bits do not stop root");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeAll(QDir(dir).filePath(QStringLiteral("2026-12-15_10-42-07_v1.9_link-up.ECU")),
                         golden("fitting.ECU")));
        QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions()));
    }
    HistoryDialog dialog(dir, [] { return EcuSettings{}; }, false, [](const char *id) { return english(id); },
                         QStringLiteral("Close"));
    auto *statusLine = dialog.findChild<QLabel *>(QStringLiteral("historyStatus"));
    QVERIFY(statusLine);
    const QString status = statusLine->text();
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(dialog.list()->rowCount(), 0);
    if (readable) {
        QCOMPARE(status, english(ExtraTexts::kHistoryEmpty));
        return;
    }
    QVERIFY2(status.startsWith(QLatin1String("The backup folder cannot be read: ") + QDir::toNativeSeparators(dir)),
             qPrintable(status));
    QVERIFY2(status != english(ExtraTexts::kHistoryEmpty), qPrintable(status));
    QVERIFY2(status.endsWith(QLatin1Char(')')) && !status.endsWith(QLatin1String("()")), qPrintable(status));
}

void TestUiNoBackup::saveToFileWaitsForTheEcusSettings()
{
    // The demo ECU as the car of golden/fitting.ECU, time held still.
    TForm1::Options o = demoWindowOptions(m_dir->filePath(QStringLiteral("demo.ini")));
    o.historyDir = historyDir();
    DrivenClock clock;
    TForm1 f(o, clock);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    EcuSimulator::Settings s;
    s.baseCorrection = 66;
    s.injectorEnableMask = 0x07;
    s.rpmPin = s.mapSensor = s.fastChange = true;
    s.injectorProtection = 5;
    s.rpmDivider = 3;
    s.changeOverTemp = 31;
    s.changeOverRpm = 4;
    s.minGasPressure = 200;
    s.tankHigh = 800;
    s.tankLow = 150;
    for (int i = 0; i < 12; ++i)
        s.correctionMap[std::size_t(i)] = std::uint8_t(33 + i);
    sim->setSettings(s);

    // Counts the settings reports from link-up on.
    std::uint32_t atLinkUp = 0;
    const auto linkUp = f.Ecu->OnLinkUp;
    f.Ecu->OnLinkUp = [&] {
        atLinkUp = f.Ecu->StatusDecodeCount;
        if (linkUp)
            linkUp();
    };
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 20000));
    QCOMPARE(f.Ecu->StatusDecodeCount, atLinkUp); // no report yet: the moment under test

    const QString path = m_dir->filePath(QStringLiteral("golf.ECU"));
    QString message;
    bool fileDialog = false;
    auto answer = [&] {
        whenModal([&](QWidget *m) {
            if (auto *d = qobject_cast<Tmsgdlg *>(m)) {
                message = d->l1->text() + QLatin1Char('|') + d->Button1->text();
                d->Button1->click();
            } else if (qobject_cast<QFileDialog *>(m)) {
                fileDialog = true;
                pickFile(m, path);
            } else {
                m->close();
            }
        });
    };
    answer();
    f.adosyayayaz->trigger();
    QCOMPARE(message, english(ExtraTexts::kSettingsNotReported) + QStringLiteral("|Finish"));
    QVERIFY(!fileDialog);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(int(f.Ecu->EventsEnabled), 1);

    // Once the ECU has reported, the file holds its settings byte for byte.
    QVERIFY(time.runUntil([&] { return f.Ecu->StatusDecodeCount != atLinkUp; }, 5000));
    message.clear();
    answer();
    f.adosyayayaz->trigger();
    QVERIFY(fileDialog);
    QCOMPARE(message, QString());
    QCOMPARE(readAll(path), golden("fitting.ECU"));
    QCOMPARE(int(f.Ecu->EventsEnabled), 1);
}

void TestUiNoBackup::pointCalibrationStopsWithoutItsBackup()
{
    // The demo ECU on a driven clock, a car whose point 3 needs +2; no
    // backup can be written.
    QVERIFY(blockHistory(QStringLiteral("file")));
    TForm1::Options o = demoWindowOptions(m_dir->filePath(QStringLiteral("demo.ini")));
    o.historyDir = historyDir();
    DrivenClock clock;
    TForm1 f(o, clock);
    f.show();
    f.tab1->setCurrentWidget(f.tabharita);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntilWithEvents([&] { return f.Ecu->IsLinkUp(); }, 10000));
    sim->setRightBaseCorrection(sim->settings().baseCorrection);
    sim->setMapNeed({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto before = sim->settings().correctionMap;
    const int index = f.demoSpeed->findData(1500);
    QVERIFY(index >= 0);
    f.demoSpeed->setCurrentIndex(index);
    emit f.demoSpeed->activated(index);
    f.g->clearSelection();
    f.g->setCurrentCell(0, 3);
    f.g->setRangeSelected(QTableWidgetSelectionRange(0, 3, 0, 3), true);
    QTest::keyClick(&f, Qt::Key_F6);
    QVERIFY(!f.pointCalBtn->isEnabled());

    // The run ends at its first move, which never reaches the ECU.
    QVERIFY2(time.runUntilWithEvents([&] { return f.pointCalBtn->isEnabled(); }, 90000),
             qPrintable(QStringLiteral("%1 | point 3 on the ECU: %2")
                            .arg(f.pointCalInfo->text())
                            .arg(int(sim->settings().correctionMap[2]))));
    time.advance(2000);
    QCOMPARE(sim->settings().correctionMap, before);
    QVERIFY2(f.pointCalInfo->text().contains(english(ExtraTexts::kCalibrationStoppedNoBackup)),
             qPrintable(f.pointCalInfo->text()));
    QVERIFY(!f.pointCalStopBtn->isEnabled());
    QVERIFY(f.sbPanel(3).startsWith(QLatin1String("Backup of the ECU settings failed:")));
}

void TestUiNoBackup::textsInEveryLanguage()
{
    using namespace ExtraTexts;
    for (const char *code : {"EN", "TR ", "IT", "AR", "RU", "TH", "DE", "FA"}) {
        const QString lang = QString::fromLatin1(code);
        for (const char *id : {kResetWithoutBackup, kCalibrationStoppedNoBackup, kSettingsNotReported}) {
            QVERIFY2(!text(id, lang).isEmpty(), qPrintable(QStringLiteral("%1 %2").arg(lang, id)));
            if (lang != QLatin1String("EN"))
                QVERIFY2(text(id, lang) != english(id), qPrintable(QStringLiteral("%1 %2").arg(lang, id)));
        }
        // The path and the reason find their places.
        const QString ask = text(kBackupFailedAskReset, lang).arg(QStringLiteral("/x/history: why"));
        QVERIFY2(ask.contains(QLatin1String("/x/history: why")), qPrintable(ask));
        const QString unreadable = text(kHistoryUnreadable, lang).arg(QStringLiteral("/x/history"), QStringLiteral("why"));
        QVERIFY2(unreadable.contains(QLatin1String("/x/history")) && unreadable.contains(QLatin1String("why")),
                 qPrintable(unreadable));
    }
}

QTEST_MAIN(TestUiNoBackup)
#include "test_ui_nobackup.moc"
