// The graph page's recording controls and the port menu's playback, on the
// window with the in-process demo ECU: the files a recording leaves, and a
// playback that shows the recorded fuel switch again.

#include "tests/common/testwindow.h"
#include "tests/common/modalwindows.h"
#include "ui/window/Unit1.h"
#include "sim/replaybyteport.h"

#include "ecu/ecuclass_k8.h"
#include "recording/recorder.h"
#include "files/wirelog.h"
#include "widgets/scope.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Reads and closes the modal message dialog whenever one shows.
class MessageCatcher {
public:
    // The connection is tied to both context and timer. As the timer is a member, polling stops
    // when the catcher leaves scope, so the lambda never runs with a dead this.
    explicit MessageCatcher(QObject *context)
    {
        // A timer keeps firing inside a modal dialog's own event loop, where the test function
        // itself is stuck until the dialog closes. The catcher must therefore exist before
        // whatever opens the dialog.
        m_poll.setInterval(50);
        QObject::connect(&m_poll, &QTimer::timeout, context, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->inherits("Tmsgdlg")) {
                    for (QLabel *l : top->findChildren<QLabel *>())
                        shown += l->text();
                    // Clicks the first push button found. Texts are appended and never cleared, so
                    // a dialog still visible at the next poll adds its text again; tests look for
                    // a part of shown, not for equality.
                    if (auto *b = top->findChild<QPushButton *>())
                        b->click();
                }
            }
        });
        m_poll.start();
    }
    QString shown;

private:
    QTimer m_poll;
};

} // namespace

class TestRecordWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsFollowTheLanguage_data();
    void buttonsFollowTheLanguage();
    void stopContinueAndClearTheScopes();
    void recordTheDemoThenPlayItBack();
    void playbackRejectsBadFiles_data();
    void playbackRejectsBadFiles();
    void recordingWhoseFolderGoesSaysSo();
    void missingDocumentsFolderIsMade();
    void closingWhileRecordingAsks();

private:
    // The window keeps its settings file and its recordings in m_dir, so it must be destroyed
    // before cleanup() removes that folder; a local in the test function is.
    std::unique_ptr<TForm1> makeWindow();
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function and each data row, so no settings or recordings carry over from
// one to the next.
void TestRecordWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    g_pollers = std::make_unique<QObject>();
}

void TestRecordWindow::cleanup()
{
    g_pollers.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestRecordWindow::makeWindow()
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("DEMO"));
    auto w = std::make_unique<TForm1>(o);
    w->setRecordFolder(m_dir->path());
    return w;
}

void TestRecordWindow::buttonsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestRecordWindow::buttonsFollowTheLanguage()
{
    QFETCH(QString, code);
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(code));
    // Lines 82, 83, 85 of each table, and our own texts in that language.
    QCOMPARE(w->gfxFreeze->text(), w->LangMsg(82));
    QCOMPARE(w->gfxClear->text(), w->LangMsg(83));
    QCOMPARE(w->gfxRecord->text(), w->LangMsg(85));
    for (const QString &t : {w->gfxFreeze->text(), w->gfxClear->text(), w->gfxRecord->text()})
        QVERIFY2(!t.isEmpty() && t != QLatin1String("-------"), qPrintable(code));
    QVERIFY(w->playbackItem);
    QVERIFY(!w->playbackItem->text().isEmpty());
    if (code == QLatin1String("EN")) {
        QCOMPARE(w->gfxFreeze->text(), QStringLiteral("Stop"));
        QCOMPARE(w->gfxRecord->text(), QStringLiteral("Record"));
        QCOMPARE(menuCaption(w->playbackItem->text()), QStringLiteral("Play back a recording…"));
    } else {
        QVERIFY(menuCaption(w->playbackItem->text()) != QStringLiteral("Play back a recording…"));
    }
}

void TestRecordWindow::stopContinueAndClearTheScopes()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(w->VrScope1->isActive());
    // One button does both jobs: the first click stops the scope and regpresa, the next starts
    // them again, and its text names what the next click will do.
    w->gfxFreeze->click();
    QVERIFY(!w->VrScope1->isActive());
    QVERIFY(!w->regpresa->isActive());
    QCOMPARE(w->gfxFreeze->text(), QStringLiteral("Continue"));
    w->gfxFreeze->click();
    QVERIFY(w->VrScope1->isActive());
    QCOMPARE(w->gfxFreeze->text(), QStringLiteral("Stop"));
    // Clear empties the trace: the scope draws as it did when empty.
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 15000);
    w->gfxFreeze->click(); // frozen: only the ticks below move it
    w->VrScope1->clear();
    const QImage empty = w->VrScope1->grab().toImage();
    for (int i = 0; i < 50; ++i)
        w->VrScope1->tick();
    // Without this check the last comparison would prove nothing: if the ticks drew nothing, the
    // image would equal the empty one even with a Clear that did nothing.
    QVERIFY(w->VrScope1->grab().toImage() != empty);
    w->gfxClear->click();
    QCOMPARE(w->VrScope1->grab().toImage(), empty);
}

namespace {
// With PELLAMOR_SHOTS=DIR: the window as DIR/NAME_en.png and, in Arabic,
// DIR/NAME_ar.png (for the fitter's guide; run under Xvfb).
void saveShot(TForm1 &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELLAMOR_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const char *code : {"EN", "AR"}) {
        w.ShowLanguage(QLatin1String(code));
        w.refreshLinkStatus();
        QTest::qWait(50);
        w.grab().save(QDir(dir).filePath(name + QLatin1Char('_') + QString::fromLatin1(code).toLower() + QStringLiteral(".png")));
    }
    w.ShowLanguage(QStringLiteral("EN"));
    w.refreshLinkStatus();
}
} // namespace

void TestRecordWindow::recordTheDemoThenPlayItBack()
{
    auto w = makeWindow();
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 15000);
    QVERIFY(!w->Ecu->RunningOnGas);

    w->gfxRecord->click();
    QVERIFY(w->isRecording());
    QCOMPARE(w->gfxRecord->text(), QStringLiteral("Stop Rec."));
    auto *sbRecord = w->statusBar()->findChild<QLabel *>(QStringLiteral("sbRecord"));
    QVERIFY(sbRecord);
    QTRY_VERIFY_WITH_TIMEOUT(w->recIndicator->text().contains(QLatin1String("REC 0:0")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(w->recIndicator->text().contains(QLatin1String("kB")), 5000);
    QCOMPARE(sbRecord->text(), w->recIndicator->text());

    QTest::qWait(700);
    w->TntButton1->click(); // F1: to gas
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->RunningOnGas, 15000);
    QTest::qWait(700);
    w->gfxRecord->click();
    QVERIFY(!w->isRecording());
    QCOMPARE(w->gfxRecord->text(), QStringLiteral("Record"));
    QVERIFY(w->recIndicator->text().isEmpty());

    const QString csvPath = w->recorder()->csvPath();
    const QString wirePath = w->recorder()->wireLogPath();
    QVERIFY(csvPath.startsWith(m_dir->path() + QStringLiteral("/pellamor-")));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY(text.startsWith("time_s,rpm,petrol_ms,"));
    QVERIFY(text.contains(",petrol,"));
    QVERIFY(text.contains(",gas,"));

    // Play it back: the link comes up from the recording and the switch to
    // gas happens again; commands go nowhere.
    w->Ecu->SendFuelMode(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Ecu->RunningOnGas, 15000);
    QVERIFY(w->PlayBack(wirePath));
    QTRY_VERIFY_WITH_TIMEOUT(w->isPlayback(), 5000); // read on a worker thread first
    QCOMPARE(w->sbPanel(0), QStringLiteral("REPLAY"));
    // The status bar says it is a playback, and of which file: never
    // "Connected to ECU" or "Live data", as if an ECU were on the line.
    const QString file = QFileInfo(wirePath).fileName();
    const QString playing = QStringLiteral("Playing back ") + file;
    QCOMPARE(w->sbPanel(1), playing);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 15000);
    QCOMPARE(w->sbPanel(1), playing);
    QTRY_COMPARE(w->sbPanel(3), QStringLiteral("Playback of %1: commands are not sent").arg(file));
    saveShot(*w, QStringLiteral("state_playback"));
    QVERIFY(!w->Ecu->RunningOnGas);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->RunningOnGas, 15000);
    QCOMPARE(w->TntButton1->text(), QStringLiteral("F1 ") + w->LangMsg(11));

    // Its end is the end of the recording, not a fault: no "lost", no
    // waiting for an ECU; the texts stay whole in a window 800 px wide.
    w->resize(800, w->height());
    auto *replay = dynamic_cast<ReplayBytePort *>(w->Ecu->Port.get());
    QVERIFY(replay);
    replay->player().setSpeed(50);
    QTRY_COMPARE_WITH_TIMEOUT(w->sbPanel(1), QStringLiteral("End of the recording"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Ecu->IsLinkUp(), 5000); // the watchdog ran out meanwhile
    w->refreshLinkStatus();
    QCOMPARE(w->sbPanel(1), QStringLiteral("End of the recording"));
    QCOMPARE(w->sbPanel(3), QStringLiteral("End of the recording %1: nothing was sent; choose a port to connect to an "
                                           "ECU").arg(file));
    for (const char *name : {"sb1", "sb3"}) {
        auto *panel = w->statusBar()->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(panel);
        auto needed = [panel] {
            return panel->wordWrap() ? panel->heightForWidth(panel->width())
                                     : panel->fontMetrics().horizontalAdvance(panel->text());
        };
        auto has = [panel] { return panel->wordWrap() ? panel->height() : panel->contentsRect().width(); };
        QTRY_VERIFY2(needed() <= has(), qPrintable(QStringLiteral("%1: %2 px needed, %3 px there").arg(name).arg(needed()).arg(has())));
    }
    saveShot(*w, QStringLiteral("state_playback_end_800"));

    // Choosing a port in the menu ends the playback.
    QAction *demo = w->comport->findChild<QAction *>(QStringLiteral("port_DEMO"));
    if (!demo) {
        for (QAction *a : w->comport->actions())
            if (a->data().toString() == QLatin1String("DEMO"))
                demo = a;
    }
    QVERIFY(demo);
    demo->trigger();
    QVERIFY(!w->isPlayback());
    QCOMPARE(w->sbPanel(0), QStringLiteral("DEMO"));
    QVERIFY(!sbRecord->isVisible() || sbRecord->text().isEmpty());
}

void TestRecordWindow::playbackRejectsBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a CSV") << "csv" << "not a wire log";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which never
    // happens here.
    QTest::newRow("a FIFO nobody writes") << "fifo" << "it is a FIFO";
}

// A file that cannot be played shows why, the window stays on its port, and
// the file is read off the UI thread: a FIFO must not hold the window.
void TestRecordWindow::playbackRejectsBadFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    auto w = makeWindow();
    // Both kinds get the wire log's usual ending, so the refusal has to come from what the file
    // is, not from its name.
    const QString path = m_dir->filePath(QStringLiteral("notes.wirelog"));
    if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#else
        QSKIP("FIFOs");
#endif
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("time_s,rpm\r\n");
    }
    MessageCatcher message(this);
    QElapsedTimer t;
    t.start();
    // True means only that reading has begun, even for a bad file; the refusal arrives later as a
    // message dialog.
    QVERIFY(w->PlayBack(path));
    QVERIFY2(t.elapsed() < 1000, "PlayBack held the UI thread");
    QTRY_VERIFY_WITH_TIMEOUT(!message.shown.isEmpty(), 10000);
    QVERIFY2(message.shown.contains(expected), qPrintable(message.shown));
    QVERIFY(!w->isPlayback());
    QVERIFY(!w->isPlaybackLoading());
    QCOMPARE(w->sbPanel(0), QStringLiteral("DEMO"));
}

void TestRecordWindow::recordingWhoseFolderGoesSaysSo()
{
#ifdef Q_OS_WIN
    QSKIP("Windows refuses to delete a folder with a file open for writing in it");
#endif
    // The folder goes while the window records: the recording stops within
    // a second or two and says why, without claiming anything was kept.
    auto w = makeWindow();
    const QString folder = m_dir->filePath(QStringLiteral("drives"));
    QVERIFY(QDir().mkpath(folder));
    w->setRecordFolder(folder);
    w->gfxRecord->click();
    QVERIFY(w->isRecording());
    MessageCatcher message(this);
    QVERIFY(QDir(folder).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!message.shown.isEmpty(), 10000);
    QVERIFY2(message.shown.contains(QLatin1String("is gone")) && !message.shown.contains(QLatin1String("kept")),
             qPrintable(message.shown));
    QVERIFY(!w->isRecording());
    QCOMPARE(w->gfxRecord->text(), QStringLiteral("Record"));
}

void TestRecordWindow::missingDocumentsFolderIsMade()
{
    // A new account without a Documents folder can record at once: the
    // default folder is made on the first Record.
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
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(docs.startsWith(m_dir->path()), qPrintable(docs));
    QVERIFY(!QFileInfo::exists(docs));
    auto w = std::make_unique<TForm1>(
        windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("DEMO")));
    QCOMPARE(w->recordFolder(), docs);
    w->gfxRecord->click();
    QVERIFY(w->isRecording());
    QVERIFY(QFileInfo(docs).isDir());
    QTRY_COMPARE(QDir(docs).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), 1);
}

void TestRecordWindow::closingWhileRecordingAsks()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(w->StartRecording(m_dir->filePath(QStringLiteral("drive"))));
    // The fitter closes (menu Close): asked, and Cancel keeps recording.
    QString asked;
    whenModal([&asked](QWidget *m) {
        asked = m->objectName();
        auto *stay = m->findChild<QPushButton *>(QStringLiteral("KeepRecording"));
        QVERIFY(stay);
        stay->click();
    });
    w->Programdank1->trigger();
    QCOMPARE(asked, QStringLiteral("CloseWhileRecording"));
    QVERIFY(w->isRecording());
    QVERIFY(w->isVisible());
    QVERIFY(!w->isShutDown());

    // Stop Rec. says where the files went.
    w->gfxRecordClick();
    QVERIFY(!w->isRecording());
    const QString csv = QDir::toNativeSeparators(w->recorder()->csvPath());
    QVERIFY2(w->notePanelText().startsWith(QStringLiteral("Recording saved: ") + csv), qPrintable(w->notePanelText()));
    QVERIFY(w->notePanelText().contains(QDir::toNativeSeparators(w->recorder()->wireLogPath())));

    // Again, and this time the fitter closes: the recording ends whole.
    QVERIFY(w->StartRecording(m_dir->filePath(QStringLiteral("drive2"))));
    const QString wire = w->recorder()->wireLogPath();
    whenModal([](QWidget *m) {
        auto *close = m->findChild<QPushButton *>(QStringLiteral("CloseAndStopRecording"));
        QVERIFY(close);
        close->click();
    });
    w->Programdank1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w->isShutDown(), 5000);
    QVERIFY(QFileInfo(wire).size() > 0);
}

// Widgets need the QApplication this macro creates. The .moc include follows because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestRecordWindow)
#include "test_record_window.moc"
