// Nothing the fitter did is lost without a word, on the demo ECU with time
// driven: a map edit made while the ECU is silent (or just before it goes
// silent) is kept, marked not sent, and reaches the ECU when it answers
// again; the curve slider keeps hand-set points in the history before it
// replaces them; Ctrl+Z sends back the map of the last such backup; F1
// says it is changing over; backups dated in the future are said. What the
// ECU holds is read from the simulated ECU itself, the texts from the
// status bar's note panel.

#include "tests/common/drivenwindow.h"
#include "tests/common/testwindow.h"
#include "tests/common/testfiles.h"
#include "tests/common/modalwindows.h"

#include "ecu/ecuclass_k8.h"
#include "files/backuphistory.h"
#include "files/settingsrecord.h"
#include "sim/simbyteport.h"
#include "ui/dialogs/Unit3.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"
#include "widgets/slider.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

using Map = std::array<std::uint8_t, 12>;

const QString kNotSent =
    QStringLiteral("Map change not sent: the ECU does not answer. It goes out when the ECU answers again.");
const QString kDeliveredLate = QStringLiteral("The map change kept while the ECU was away has reached the ECU.");

// With PELLAMOR_SHOTS=DIR, the window as it is now in English and Arabic,
// for the fitter's guide.
void shot(TForm1 &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELLAMOR_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const char *code : {"EN", "AR"}) {
        window.ShowLanguage(QLatin1String(code));
        window.refreshLinkStatus();
        QCoreApplication::processEvents();
        window.grab().save(QDir(dir).filePath(name + QLatin1Char('_') + QString::fromLatin1(code).toLower()
                                              + QStringLiteral(".png")));
    }
    window.ShowLanguage(QStringLiteral("EN"));
    window.refreshLinkStatus();
}

} // namespace

class TestUiNothingLost : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mapEditWithTheEcuSilentGoesOutWhenItIsBack_data();
    void mapEditWithTheEcuSilentGoesOutWhenItIsBack();
    void mapEditBeforeAnyEcuAnsweredIsSaidNotSent();
    void mapEditNeverReportedGoesTwiceMoreThenIsKept();
    void newerEditIsKeptOverAnOlderUnconfirmedOne();
    void keptMapEditIsDroppedOnAnotherPort();
    void curveBacksUpHandSetPointsOnce();
    void ctrlZSendsTheBackedUpMapBack();
    void changingOverIsSaidUntilTheEcuReportsGas();
    void backupsDatedLaterAreSaid();
    void ctrlSAndCtrlOOpenTheirDialogsInDocuments();
    void recallWithoutItsBackupAsks_data();
    void recallWithoutItsBackupAsks();
    void f5SaysWhatTheEcuDid_data();
    void f5SaysWhatTheEcuDid();

private:
    std::unique_ptr<TForm1> openWindow();
    // Selects point `column` (1..12) and raises it `steps` times (F8).
    void raise(TForm1 &w, int column, int steps);
    QString historyDir() const { return m_dir->filePath(QStringLiteral("history")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DrivenClock> m_clock; // the driven windows' time
};

void TestUiNothingLost::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = std::make_unique<DrivenClock>();
}

void TestUiNothingLost::cleanup()
{
    m_dir.reset();
    m_clock.reset();
}

std::unique_ptr<TForm1> TestUiNothingLost::openWindow()
{
    TForm1::Options o = demoWindowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")));
    o.historyDir = historyDir();
    o.portChooser = [] { return QString(); }; // nobody there to answer
    auto w = std::make_unique<TForm1>(o, *m_clock);
    w->show();
    w->tab1->setCurrentWidget(w->tabharita);
    return w;
}

void TestUiNothingLost::raise(TForm1 &w, int column, int steps)
{
    w.g->setCurrentCell(0, column);
    for (int i = 0; i < steps; ++i)
        w.yukari->trigger();
}

void TestUiNothingLost::mapEditWithTheEcuSilentGoesOutWhenItIsBack_data()
{
    QTest::addColumn<QString>("when");
    // F8 while the window already shows the link lost.
    QTest::newRow("edit after the link is lost") << "after";
    // F8, and the ECU goes silent before the one-second delay is over.
    QTest::newRow("edit 0.5 s before the ECU goes silent") << "pending";
    // The map goes out after its second, into an ECU that no longer
    // listens; the window still counts the link as up.
    QTest::newRow("sent to an ECU gone silent") << "sent";
}

void TestUiNothingLost::mapEditWithTheEcuSilentGoesOutWhenItIsBack()
{
    QFETCH(QString, when);
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    const Map before = sim->settings().correctionMap;
    Map wanted = before;
    wanted[2] = std::uint8_t(before[2] + 3); // point 3, three steps up

    if (when == QLatin1String("after")) {
        sim->setFault(EcuSimulator::Fault::Silence);
        QVERIFY(time.runUntil([&] { return !w->Ecu->IsLinkUp(); }, 10000));
        raise(*w, 3, 3);
        w->ttTimer(); // its second is over
    } else if (when == QLatin1String("pending")) {
        raise(*w, 3, 3);
        QVERIFY(w->tt->isActive());
        time.advance(500);
        sim->setFault(EcuSimulator::Fault::Silence);
        // The link runs out before the window's own loop runs the delay.
        QVERIFY(time.runUntil([&] { return !w->Ecu->IsLinkUp(); }, 10000));
        QVERIFY(!w->tt->isActive());
    } else {
        raise(*w, 3, 3);
        sim->setFault(EcuSimulator::Fault::Silence);
        time.advance(1000);
        QVERIFY(w->Ecu->IsLinkUp());
        w->ttTimer();
        QVERIFY(w->mapAwaitingReport());
        QVERIFY(time.runUntil([&] { return !w->Ecu->IsLinkUp(); }, 10000));
    }
    // Not on the ECU, and said so; the edit stays on screen.
    QCOMPARE(sim->settings().correctionMap, before);
    QCOMPARE(w->notePanelText(), kNotSent);
    QVERIFY(w->mapNotSent().has_value());
    QCOMPARE(*w->mapNotSent(), wanted);
    QCOMPARE(w->g->item(0, 3)->text(), QString::number(int(wanted[2]) - 32));
    if (when == QLatin1String("after"))
        shot(*w, QStringLiteral("keep_map_not_sent"));

    // The ECU answers again: the edit goes out and the ECU keeps it.
    sim->setFault(EcuSimulator::Fault::Silence, false);
    QVERIFY(time.runUntilWithEvents([&] { return sim->settings().correctionMap == wanted; }, 15000));
    QVERIFY(time.runUntilWithEvents([&] { return !w->mapAwaitingReport(); }, 5000));
    QCOMPARE(w->notePanelText(), kDeliveredLate);
    QVERIFY(!w->mapNotSent().has_value());
    QCOMPARE(w->g->item(0, 3)->text(), QString::number(int(wanted[2]) - 32));
    QCOMPARE(w->Ecu->CorrectionMap, wanted);
}

void TestUiNothingLost::mapEditBeforeAnyEcuAnsweredIsSaidNotSent()
{
    // No ECU ever answered: the edit of the start values is not kept for
    // later (it would overwrite the first ECU that answers), and says so.
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("ttyNONE"));
    o.historyDir = historyDir();
    TForm1 w(o);
    w.show();
    raise(w, 5, 2);
    w.ttTimer();
    QCOMPARE(w.notePanelText(), QStringLiteral("Map change not sent: no ECU has answered yet."));
    QVERIFY(!w.mapNotSent().has_value());
    auto *note = w.sb->findChild<QLabel *>(QStringLiteral("sbNote"));
    QVERIFY(note);
    QVERIFY(note->isVisibleTo(&w));
    QCOMPARE(note->accessibleName(), note->text());
    // It follows a language change.
    w.ShowLanguage(QStringLiteral("DE"));
    w.refreshLinkStatus();
    QCOMPARE(w.notePanelText(), QStringLiteral("Kennfeldänderung nicht gesendet: Noch keine ECU hat geantwortet."));
}

void TestUiNothingLost::mapEditNeverReportedGoesTwiceMoreThenIsKept()
{
    // The ECU takes the map and never says so: the edit goes again 3 s and
    // 6 s after its send, each time said, and is then kept as not sent.
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    QList<qint64> mapCommandsMs;
    sim->onCommand = [&](const QByteArray &p) {
        if (!p.isEmpty() && quint8(p.at(0)) == 11)
            mapCommandsMs << m_clock->nowMs();
    };
    sim->setFault(EcuSimulator::Fault::MapUnreported);
    Map wanted = sim->settings().correctionMap;
    wanted[3] = std::uint8_t(wanted[3] + 2);
    raise(*w, 4, 2);
    w->ttTimer();
    const qint64 sentMs = m_clock->nowMs();
    QVERIFY(w->mapAwaitingReport());
    time.advance(3100);
    QCOMPARE(w->notePanelText(), QStringLiteral("The ECU has not confirmed the map change; sending it again."));
    QVERIFY(time.runUntil([&] { return !w->mapAwaitingReport(); }, 10000));
    QCOMPARE(w->notePanelText(), kNotSent);
    QVERIFY(w->mapNotSent().has_value());
    QCOMPARE(*w->mapNotSent(), wanted);
    QCOMPARE(sim->settings().correctionMap, wanted); // it did take it
    QCOMPARE(mapCommandsMs.size(), 3);
    QCOMPARE(mapCommandsMs.at(1) - sentMs, qint64(TForm1::kMapReportWaitMs));
    QCOMPARE(mapCommandsMs.at(2) - sentMs, qint64(2 * TForm1::kMapReportWaitMs));
    QVERIFY(w->Ecu->IsLinkUp());
    sim->onCommand = nullptr;
}

void TestUiNothingLost::newerEditIsKeptOverAnOlderUnconfirmedOne()
{
    // One step sent into an ECU gone silent, two more still in their
    // one-second delay when the link goes: all three steps are kept, and
    // all three reach the ECU when it answers again.
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    const Map before = sim->settings().correctionMap;
    Map wanted = before;
    wanted[2] = std::uint8_t(before[2] + 3);
    sim->setFault(EcuSimulator::Fault::Silence);
    time.advance(1000);
    raise(*w, 3, 1);
    w->ttTimer();
    QVERIFY(w->mapAwaitingReport());
    time.advance(900);
    QVERIFY(w->Ecu->IsLinkUp());
    raise(*w, 3, 2);
    // The link runs out (2.5 s of silence) while the second's delay runs.
    bool stepsPending = false;
    QVERIFY(time.runUntil(
        [&] {
            if (w->Ecu->IsLinkUp())
                stepsPending = w->tt->isActive();
            return !w->Ecu->IsLinkUp();
        },
        10000));
    QVERIFY(stepsPending);
    QVERIFY(w->mapNotSent().has_value());
    QCOMPARE(*w->mapNotSent(), wanted);
    QCOMPARE(w->g->item(0, 3)->text(), QString::number(int(wanted[2]) - 32));
    sim->setFault(EcuSimulator::Fault::Silence, false);
    QVERIFY(time.runUntilWithEvents([&] { return sim->settings().correctionMap == wanted; }, 15000));
    QVERIFY(time.runUntilWithEvents([&] { return !w->mapAwaitingReport(); }, 5000));
    QCOMPARE(w->notePanelText(), kDeliveredLate);
}

void TestUiNothingLost::keptMapEditIsDroppedOnAnotherPort()
{
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    const Map before = sim->settings().correctionMap;
    sim->setFault(EcuSimulator::Fault::Silence);
    QVERIFY(time.runUntil([&] { return !w->Ecu->IsLinkUp(); }, 10000));
    raise(*w, 4, 2);
    w->ttTimer();
    QVERIFY(w->mapNotSent().has_value());
    // The fitter picks another port (another car's ECU, perhaps): the kept
    // change is not for it, and is said to be dropped.
    QAction other;
    other.setData(QStringLiteral("ttyNONE"));
    w->PortMenuItemClick(&other);
    QVERIFY(!w->mapNotSent().has_value());
    QCOMPARE(w->notePanelText(), QStringLiteral("The map change that was not sent has been dropped: another port was "
                                                "chosen, and its ECU may be another car's."));
}

void TestUiNothingLost::curveBacksUpHandSetPointsOnce()
{
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    // Points set by hand on another day.
    EcuSimulator::Settings s = sim->settings();
    const Map hand{30, 31, 35, 40, 41, 38, 36, 33, 33, 34, 36, 37};
    s.correctionMap = hand;
    sim->setSettings(s);
    w->Ecu->SendRequest();
    QVERIFY(time.runUntil([&] { return w->Ecu->CorrectionMap == hand; }, 5000));

    auto curveBackups = [this] {
        QList<BackupHistory::Entry> found;
        for (const BackupHistory::Entry &e : BackupHistory::list(historyDir()))
            if (e.action == BackupHistory::Action::BeforeCurve)
                found << e;
        return found;
    };
    w->bb->setPosition(10);
    QVERIFY(time.runUntilWithEvents([&] { return curveBackups().size() == 1; }, 5000));
    QCOMPARE(SettingsRecord::Decode(readAll(curveBackups().first().path)).CorrectionMap, hand);
    // Each step of the curve only replaces what the curve made: no more.
    QVERIFY(time.runUntilWithEvents([&] { return sim->settings().correctionMap != hand; }, 5000));
    w->bb->setPosition(11);
    w->bb->setPosition(12);
    time.advance(1000);
    QVERIFY(w->history()->waitForIdle(5000));
    QCoreApplication::processEvents();
    QCOMPARE(curveBackups().size(), 1);
}

void TestUiNothingLost::ctrlZSendsTheBackedUpMapBack()
{
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    // Nothing backed up yet in this session.
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->notePanelText(), QStringLiteral("Nothing to undo: no map change was backed up in this session."));

    EcuSimulator::Settings s = sim->settings();
    const Map hand{30, 31, 35, 40, 41, 38, 36, 33, 33, 34, 36, 37};
    s.correctionMap = hand;
    sim->setSettings(s);
    w->Ecu->SendRequest();
    QVERIFY(time.runUntil([&] { return w->Ecu->CorrectionMap == hand; }, 5000));
    // The curve replaces the hand-set points (backed up first).
    w->bb->setPosition(-20);
    QVERIFY(time.runUntilWithEvents([&] { return sim->settings().correctionMap != hand; }, 5000));
    QVERIFY(w->history()->waitForIdle(5000));
    QCoreApplication::processEvents();

    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY2(w->notePanelText().startsWith(QLatin1String("Undo: the map of the backup of ")),
             qPrintable(w->notePanelText()));
    QVERIFY(time.runUntilWithEvents([&] { return sim->settings().correctionMap == hand; }, 5000));
    // Reported back, and shown.
    QVERIFY(time.runUntilWithEvents([&] { return !w->mapAwaitingReport(); }, 5000));
    QCOMPARE(w->g->item(0, 4)->text(), QString::number(int(hand[3]) - 32));
}

void TestUiNothingLost::changingOverIsSaidUntilTheEcuReportsGas()
{
    auto w = openWindow();
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    EcuSimulator *sim = time.sim();
    EcuSimulator::Settings s = sim->settings();
    s.changeOverTemp = 0; // the demo reducer is warm enough
    sim->setSettings(s);
    QVERIFY(time.runUntil([&] { return w->Ecu->ChangeOverTemp == 0; }, 5000));
    w->asivic->trigger(); // F1
    QCOMPARE(w->notePanelText(), QStringLiteral("Changing over to gas…"));
    QVERIFY(time.runUntil([&] { return w->Ecu->RunningOnGas != 0; }, 5000));
    QCOMPARE(w->notePanelText(), QString());
}

void TestUiNothingLost::backupsDatedLaterAreSaid()
{
    // The laptop's clock was a year ahead once.
    const QDateTime ahead = QDateTime::currentDateTime().addYears(1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!BackupHistory::writeNow(historyDir(), SettingsRecord::Encode(EcuSettings{}), 1, 9,
                                         BackupHistory::Action::BeforeUpload, ahead.addSecs(i), BackupHistory::kKeep,
                                         false, nullptr)
                     .isEmpty());
    auto w = openWindow();
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    // The link-up backup is written (its poll in driven time, the disk in
    // real time on a thread of its own), said, and not pruned.
    QVERIFY(time.runUntilWithEvents(
        [&] {
            QThread::msleep(1);
            return w->notePanelText().startsWith(QLatin1String("3 backups carry dates later than now"));
        },
        5000));
    bool linkUpKept = false;
    for (const BackupHistory::Entry &e : BackupHistory::list(historyDir()))
        linkUpKept = linkUpKept || e.action == BackupHistory::Action::LinkUp;
    QVERIFY(linkUpKept);
}

void TestUiNothingLost::ctrlSAndCtrlOOpenTheirDialogsInDocuments()
{
    // A fresh account: the Documents folder is made when a dialog first needs it.
#ifdef Q_OS_WIN
    QSKIP("the Documents folder comes from the user's profile, not from HOME");
#endif
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", config);
    });
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString docs = QDir(m_dir->path()).filePath(QStringLiteral("Documents"));

    auto w = openWindow();
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    g_pollers = std::make_unique<QObject>();
    auto opened = [&](Qt::Key key) {
        QString seen;
        whenModal([&seen](QWidget *m) {
            auto *dialog = qobject_cast<QFileDialog *>(m);
            if (dialog)
                seen = dialog->objectName() + QLatin1Char(' ') + dialog->directory().absolutePath();
            qobject_cast<QDialog *>(m)->reject();
        });
        // The window has the focus again, as after any dialog on a desktop.
        w->activateWindow();
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == w.get(); }, 5000))
            return QStringLiteral("window not active");
        w->g->setFocus();
        QTest::keyClick(w->g, key, Qt::ControlModifier);
        return seen;
    };
    QCOMPARE(opened(Qt::Key_S), QStringLiteral("sd ") + docs);
    QCOMPARE(opened(Qt::Key_O), QStringLiteral("od ") + docs);
    g_pollers.reset();
    QVERIFY(QFileInfo(docs).isDir());
}

void TestUiNothingLost::recallWithoutItsBackupAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("recalled");
    QTest::newRow("the fitter stops") << "DoNotRecall" << false;
    QTest::newRow("the fitter goes on knowingly") << "RecallWithoutBackup" << true;
}

void TestUiNothingLost::recallWithoutItsBackupAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, recalled);
    // A file where the history folder should be: no backup can be written.
    writeFile(m_dir->filePath(QStringLiteral("history")), "not a folder");
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    EcuSimulator::Settings s = sim->settings();
    const int stored = sim->storedSettings().baseCorrection;
    s.baseCorrection = stored + 11; // set since the last F5
    sim->setSettings(s);
    g_pollers = std::make_unique<QObject>();
    QString backupQuestion;
    whenModal([&](QWidget *m) {
        m->findChild<QPushButton *>(QStringLiteral("RecallGoAhead"))->click();
        whenModal([&](QWidget *m2) {
            backupQuestion = m2->objectName();
            auto *b = m2->findChild<QPushButton *>(answer);
            QVERIFY(b);
            b->click();
        });
    });
    w->aecudenoku->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(backupQuestion, QStringLiteral("BackupFailedQuestion"), 5000);
    time.advance(1000);
    g_pollers.reset();
    QCOMPARE(sim->settings().baseCorrection, recalled ? stored : stored + 11);
}

void TestUiNothingLost::f5SaysWhatTheEcuDid_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("note");
    QTest::newRow("the ECU stores") << false << "Saved to ECU: the ECU has stored its settings.";
    QTest::newRow("the ECU has gone silent")
        << true << "Save to ECU: the ECU did not answer; its settings may not be stored. Press F5 again once it answers.";
}

void TestUiNothingLost::f5SaysWhatTheEcuDid()
{
    QFETCH(bool, silent);
    QFETCH(QString, note);
    auto w = openWindow();
    DrivenDemo time(*w);
    EcuSimulator *sim = time.sim();
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->EcuSettingsKnown(); }, 10000));
    EcuSimulator::Settings s = sim->settings();
    s.baseCorrection = 77;
    sim->setSettings(s);
    time.advance(0); // its report of the change reaches the link before any silence
    if (silent)
        sim->setFault(EcuSimulator::Fault::Silence);
    // The small window's bar fills in driven time too.
    g_pollers = std::make_unique<QObject>();
    whenModal([&](QWidget *) { time.advance(TForm3::kTicks * TForm3::kTickMs); });
    w->aecuyekaydet->trigger(); // F5; returns when its small window has closed
    g_pollers.reset();
    QCOMPARE(w->notePanelText(), QStringLiteral("Save to ECU: waiting for the ECU…"));
    // The ECU's answer (or the link running out) and the window's look for
    // it on a timer of its own, all in driven time: nothing is waited for.
    QVERIFY(time.runUntil([&] { return w->notePanelText() == note; }, 3000));
    QCOMPARE(sim->storedSettings().baseCorrection == 77, !silent);
    // The note goes after its time, driven as well.
    time.advance(TForm1::kActionNoteMs - 10);
    QCOMPARE(w->notePanelText(), note);
    time.advance(20);
    QVERIFY2(w->notePanelText() != note, qPrintable(w->notePanelText()));
}

QTEST_MAIN(TestUiNothingLost)
#include "test_ui_nothing_lost.moc"
