// The graph page's recording controls and the port menu's playback, on the
// window with the in-process demo ECU: the files a recording leaves, and a
// playback that shows the recorded fuel switch again.

#include "tests/common/testwindow.h"
#include "tests/common/modalwindows.h"
#include "ui/Unit1.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/recorder.h"
#include "ecu/wirelog.h"
#include "widgets/scope.h"

#include <QtTest>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

class TestRecordWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsFollowTheLanguage_data();
    void buttonsFollowTheLanguage();
    void stopContinueAndClearTheScopes();
    void recordTheDemoThenPlayItBack();
    void playbackRejectsAForeignFile();

private:
    std::unique_ptr<TForm1> makeWindow();
    std::unique_ptr<QTemporaryDir> m_dir;
};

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
        QCOMPARE(w->playbackItem->text(), QStringLiteral("Play back a recording…"));
    } else {
        QVERIFY(w->playbackItem->text() != QStringLiteral("Play back a recording…"));
    }
}

void TestRecordWindow::stopContinueAndClearTheScopes()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(w->VrScope1->isActive());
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
    QVERIFY(w->VrScope1->grab().toImage() != empty);
    w->gfxClear->click();
    QCOMPARE(w->VrScope1->grab().toImage(), empty);
}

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
    QVERIFY(w->isPlayback());
    QCOMPARE(w->sbPanel(0), QStringLiteral("REPLAY"));
    QVERIFY(sbRecord->text().contains(QLatin1String("Playback")));
    QVERIFY(sbRecord->text().contains(QFileInfo(wirePath).fileName()));
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->IsLinkUp(), 15000);
    QVERIFY(!w->Ecu->RunningOnGas);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ecu->RunningOnGas, 15000);
    QCOMPARE(w->TntButton1->text(), QStringLiteral("F1 ") + w->LangMsg(11));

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

void TestRecordWindow::playbackRejectsAForeignFile()
{
    auto w = makeWindow();
    const QString path = m_dir->filePath(QStringLiteral("notes.wirelog"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("time_s,rpm\r\n");
    f.close();
    // The message dialog is modal: read and close it when it shows.
    QString shown;
    whenModal([&](QWidget *top) {
        for (QLabel *l : top->findChildren<QLabel *>())
            shown += l->text();
        if (auto *b = top->findChild<QPushButton *>())
            b->click();
        else
            top->close();
    });
    QVERIFY(!w->PlayBack(path));
    QVERIFY2(shown.contains(QLatin1String("not a wire log")), qPrintable(shown));
    QVERIFY(!w->isPlayback());
    QCOMPARE(w->sbPanel(0), QStringLiteral("DEMO"));
}

QTEST_MAIN(TestRecordWindow)
#include "test_record_window.moc"
