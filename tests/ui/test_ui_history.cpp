// The window's safety net against the simulated ECU on a pseudo-terminal:
// a backup on the first link-up and before every action that overwrites the
// ECU (upload, the calibration's map move, the map reset), each holding what
// the ECU held at that moment byte for byte (checked against pellamor-cli's
// own save of the same ECU); the check before an upload, whose Cancel sends
// nothing; and the undo through the history window.

#include "tests/common/testwindow.h"
#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/simlog.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testfiles.h"
#include "files/backuphistory.h"
#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ui/text/extratexts.h"
#include "ui/dialogs/historydialog.h"
#include "ui/dialogs/settingsdiffview.h"
#include "ui/dialogs/Unit7.h"
#include "ui/window/Unit1.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "widgets/mapchart.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QStringList kShapedEcu{"--map", "26,30,35,39,43,46,48,49,49,48,46,44", "--base", "60"};

} // namespace

class TestUiHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void backupsHoldWhatTheEcuHeld_data();
    void backupsHoldWhatTheEcuHeld();
    void cancelledCheckSendsNothing();
    void undoThroughTheHistoryWindow();
    void unwritableHistoryIsShown();
    void textsInEveryLanguage();

private:
    std::unique_ptr<TForm1> openWindow(const QString &port);
    void closeWindow(std::unique_ptr<TForm1> &w);
    // Backups of `action` in the history folder, newest first.
    QList<BackupHistory::Entry> backups(BackupHistory::Action action) const;
    QString historyDir() const { return m_dir->filePath(QStringLiteral("history")); }

    EcuSimProcess m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUiHistory::init()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    g_pollers = std::make_unique<QObject>();
}

void TestUiHistory::cleanup()
{
    g_pollers.reset();
    m_sim.stop();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiHistory::openWindow(const QString &port)
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), port);
    o.historyDir = historyDir();
    auto w = std::make_unique<TForm1>(o);
    w->show();
    return w;
}

void TestUiHistory::closeWindow(std::unique_ptr<TForm1> &w)
{
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    w.reset();
}

QList<BackupHistory::Entry> TestUiHistory::backups(BackupHistory::Action action) const
{
    QList<BackupHistory::Entry> found;
    for (const BackupHistory::Entry &e : BackupHistory::list(historyDir())) {
        if (e.action == action)
            found << e;
    }
    return found;
}

void TestUiHistory::backupsHoldWhatTheEcuHeld_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("first link-up only") << "link-up";
    QTest::newRow("map reset") << "reset";
    QTest::newRow("calibration map move") << "calibration";
}

void TestUiHistory::backupsHoldWhatTheEcuHeld()
{
    QFETCH(QString, action);
    const QString port = m_sim.startSim(kShapedEcu);
    QVERIFY(!port.isEmpty());
    const QString before = m_dir->filePath(QStringLiteral("before.ECU"));
    QCOMPARE(runCli({QStringLiteral("save"), QStringLiteral("--port"), port, before}).exitCode, 0);
    const QByteArray expected = readAll(before);
    QCOMPARE(expected.size(), SettingsRecord::kSize);

    auto w = openWindow(port);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(backups(BackupHistory::Action::LinkUp).size(), 1, 10000);
    const BackupHistory::Entry linkUp = backups(BackupHistory::Action::LinkUp).first();
    QCOMPARE(readAll(linkUp.path), expected);
    QVERIFY2(linkUp.fileName.contains(QLatin1String("_v1.9_link-up")), qPrintable(linkUp.fileName));

    std::array<std::uint8_t, 12> flat{};
    if (action == QLatin1String("link-up")) {
        // The same settings reported again make no second backup: a few
        // more status reports come in, the window's look-out for the first
        // one (a 50 ms poll) has had its turns, and every backup asked for
        // is on disk.
        const std::uint32_t reported = w->Ecu->StatusDecodeCount;
        QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->StatusDecodeCount >= reported + 3, 10000);
        QTest::qWait(2 * w->LinkUpBackupPoll->interval());
        QVERIFY(w->history()->waitForIdle(5000));
        QCOMPARE(BackupHistory::list(historyDir()).size(), 1);
        closeWindow(w);
        return;
    }
    BackupHistory::Action expectedAction;
    if (action == QLatin1String("reset")) {
        expectedAction = BackupHistory::Action::BeforeMapReset;
        w->asifirlaExecute();
        flat.fill(26); // every point takes point 1's value
    } else {
        expectedAction = BackupHistory::Action::BeforeCalibration;
        w->Ecu->SetCalibrationRun(true);
        // Base correction at its top and the gas time still longer: the
        // whole map moves to point 1 + 1.
        w->OnCalibrationProgress(0, 0, 7);
        flat.fill(27);
    }
    QTRY_COMPARE_WITH_TIMEOUT(backups(expectedAction).size(), 1, 10000);
    QCOMPARE(readAll(backups(expectedAction).first().path), expected);
    // The action went on to the ECU after its backup.
    QTRY_COMPARE_WITH_TIMEOUT(w->Ecu->CorrectionMap, flat, 10000);
    w->Ecu->SetCalibrationRun(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w->calListener()->isBusy(), 5000); // the map move's last steps
    closeWindow(w);
    const QString after = m_dir->filePath(QStringLiteral("after.ECU"));
    QCOMPARE(runCli({QStringLiteral("save"), QStringLiteral("--port"), port, after}).exitCode, 0);
    QCOMPARE(SettingsRecord::Decode(readAll(after)).CorrectionMap, flat);
}

void TestUiHistory::cancelledCheckSendsNothing()
{
    const QString port = m_sim.startSim(QStringList{"--log-commands"} + kShapedEcu);
    QVERIFY(!port.isEmpty());
    auto w = openWindow(port);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(backups(BackupHistory::Action::LinkUp).size(), 1, 10000);

    EcuSettings file = SettingsRecord::Decode(readAll(backups(BackupHistory::Action::LinkUp).first().path));
    file.BaseCorrection = 10;
    file.CorrectionMap[11] = 32;
    const QString path = m_dir->filePath(QStringLiteral("other.ECU"));
    QVERIFY(writeAll(path, SettingsRecord::Encode(file)));

    // What the window sent up to a request sent after it: the ECU logs what
    // it receives in order.
    SimCommandReader commands;
    const auto takeUpToARequest = [&] {
        w->Ecu->SendRequest();
        QList<QByteArray> sent;
        if (!QTest::qWaitFor([&] { return (sent += commands.take(m_sim)).contains(QByteArray(1, 12)); }, 5000))
            return sent << QByteArray("no request came back");
        return sent.first(sent.indexOf(QByteArray(1, 12)));
    };
    // The link set-up (its request answered before the link came up), and
    // the sliders sending back the settings of the first report (the
    // backup came after that report).
    commands.take(m_sim);
    takeUpToARequest();
    int shownRows = -1;
    int changedRows = -1;
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        whenModal([&](QWidget *check) {
            auto *dialog = qobject_cast<UploadDiffDialog *>(check);
            if (!dialog) {
                check->close();
                return;
            }
            shownRows = dialog->view()->rowCount();
            changedRows = dialog->view()->changedRowCount();
            dialog->cancelButton()->click();
        });
    });
    w->adosyadanokuExecute();
    QCOMPARE(shownRows, 2); // only what would change
    QCOMPARE(changedRows, 2);
    // An upload would run in its dialog, inside the action, and nothing is
    // left that could start one later; what the action sent is on the line
    // before a request sent now, and the ECU logs what it receives in order.
    QVERIFY(w->findChildren<TForm7 *>().isEmpty());
    const QList<QByteArray> after = takeUpToARequest();
    QVERIFY2(after.isEmpty(), after.isEmpty() ? "" : after.first().toHex(' ').constData());
    QCOMPARE(backups(BackupHistory::Action::BeforeUpload).size(), 0);
    closeWindow(w);
}

void TestUiHistory::undoThroughTheHistoryWindow()
{
    const QString port = m_sim.startSim(kShapedEcu);
    QVERIFY(!port.isEmpty());
    const QString first = m_dir->filePath(QStringLiteral("first.ECU"));
    QCOMPARE(runCli({QStringLiteral("save"), QStringLiteral("--port"), port, first}).exitCode, 0);

    EcuSettings other = SettingsRecord::Decode(readAll(first));
    other.CorrectionMap.fill(32);
    other.BaseCorrection = 20;
    other.TankLow = 99;
    const QString otherPath = m_dir->filePath(QStringLiteral("other.ECU"));
    QVERIFY(writeAll(otherPath, SettingsRecord::Encode(other)));

    auto w = openWindow(port);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(backups(BackupHistory::Action::LinkUp).size(), 1, 10000);

    // Upload another set through the check.
    whenModal([&](QWidget *m) {
        pickFile(m, otherPath);
        whenModal([&](QWidget *check) {
            if (auto *dialog = qobject_cast<UploadDiffDialog *>(check))
                dialog->uploadButton()->click();
            else
                check->close();
        });
    });
    w->adosyadanokuExecute(); // returns once the upload dialog has closed
    QCOMPARE(w->Ecu->CorrectionMap, other.CorrectionMap);
    QTRY_COMPARE_WITH_TIMEOUT(backups(BackupHistory::Action::BeforeUpload).size(), 1, 10000);
    QCOMPARE(readAll(backups(BackupHistory::Action::BeforeUpload).first().path), readAll(first));

    // Undo: the history window, newest backup first; load it.
    int changed = -1;
    QString firstAction;
    bool overlayDrawn = false;
    whenModal([&](QWidget *m) {
        auto *history = qobject_cast<HistoryDialog *>(m);
        if (!history) {
            m->close();
            return;
        }
        firstAction = history->list()->item(0, 1)->text();
        history->selectRow(0);
        changed = history->view()->changedRowCount();
        // The two maps on one chart: the backup's map is the series.
        overlayDrawn = history->view()->chart()->pointY(0) != history->view()->chart()->pointY(11);
        history->loadButton()->click();
    });
    w->Gecmis1Click();
    QCOMPARE(firstAction, QStringLiteral("Before loading settings"));
    QVERIFY(changed >= 12); // base, tank low and the map
    QVERIFY(overlayDrawn);
    // The undo was backed up too.
    QTRY_COMPARE_WITH_TIMEOUT(backups(BackupHistory::Action::BeforeUpload).size(), 2, 10000);
    QCOMPARE(readAll(backups(BackupHistory::Action::BeforeUpload).first().path),
             SettingsRecord::Encode(other));
    closeWindow(w);

    const QString again = m_dir->filePath(QStringLiteral("again.ECU"));
    QCOMPARE(runCli({QStringLiteral("save"), QStringLiteral("--port"), port, again}).exitCode, 0);
    QCOMPARE(readAll(again), readAll(first));
}

void TestUiHistory::unwritableHistoryIsShown()
{
    // A file where the history folder should be: no backup can be made.
    QVERIFY(writeAll(historyDir(), "in the way"));
    const QString port = m_sim.startSim(kShapedEcu);
    QVERIFY(!port.isEmpty());
    auto w = openWindow(port);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w->sbPanel(3).startsWith(QLatin1String("Backup of the ECU settings failed:")), 10000);
    // The window goes on working: the map reset still reaches the ECU once
    // the fitter has chosen to go on without the backup.
    whenModal([](QWidget *m) {
        if (auto *goOn = m->findChild<QPushButton *>(QStringLiteral("ResetWithoutBackup")))
            goOn->click();
        else
            m->close();
    });
    w->asifirlaExecute();
    std::array<std::uint8_t, 12> flat{};
    flat.fill(26);
    QTRY_COMPARE_WITH_TIMEOUT(w->Ecu->CorrectionMap, flat, 10000);
    closeWindow(w);
}

void TestUiHistory::textsInEveryLanguage()
{
    using namespace ExtraTexts;
    const char *ids[] = {kHistoryMenu, kHistoryTitle, kHistoryWhen, kHistoryAction, kHistoryVersion, kHistoryEmpty,
                         kActionBeforeUpload, kActionBeforeCalibration, kActionBeforeMapReset, kActionLinkUp,
                         kCompareWith, kCompareEcu, kCompareFile, kLoadIntoEcu, kDiffSetting, kDiffBackup, kDiffFile,
                         kUploadQuestion, kUploadNoChanges, kUploadButton, kBackupFailed, kFieldBaseCorrection,
                         kFieldInjectorEnables, kFieldRpmPin, kFieldMapSensor, kFieldFastChange,
                         kFieldInjectorProtection, kFieldRpmDivider, kFieldChangeOverTemp, kFieldChangeOverRpm,
                         kFieldMinGasPressure, kFieldTankHigh, kFieldTankLow, kFieldMapPoint};
    for (const char *code : {"EN", "TR ", "IT", "AR", "RU", "TH", "DE", "FA"}) {
        for (const char *id : ids) {
            const QString t = text(id, QString::fromLatin1(code));
            QVERIFY2(!t.isEmpty(), qPrintable(QStringLiteral("%1 %2").arg(code, id)));
        }
        // The map point's label takes the point and its engine speed.
        const QString point = text(kFieldMapPoint, QString::fromLatin1(code)).arg(3).arg(1500);
        QVERIFY2(point.contains(QLatin1String("3")) && point.contains(QLatin1String("1500")), qPrintable(point));
    }
    // Arabic, Farsi, Russian and Thai are not left in English.
    for (const char *code : {"AR", "FA", "RU", "TH"})
        QVERIFY(text(kLoadIntoEcu, QString::fromLatin1(code)) != text(kLoadIntoEcu, QStringLiteral("EN")));
}

QTEST_MAIN(TestUiHistory)
#include "test_ui_history.moc"
