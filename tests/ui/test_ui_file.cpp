// The message dialog, the store progress window, the upload dialog and the
// window's settings-file actions, driven like a fitter would: through the
// file dialogs and the buttons of each modal window.

#include "tests/common/drivenwindow.h"
#include "tests/common/golden.h"
#include "tests/common/testwindow.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testfiles.h"
#include "uifakeport.h"

#include "../ecu/ecutestkit.h"

#include "dialogs/Msgdlg_.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit7.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/settingsrecord.h"
#include "ecu/uploadsequence.h"
#include "ui/Unit1.h"
#include "ui/uploaddiffdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

EcuSettings fileSettings()
{
    EcuSettings s;
    s.BaseCorrection = 66;
    s.InjectorEnableMask = 0x07;
    s.RpmPin = 1;
    s.MapSensor = 1;
    s.FastChange = 1;
    s.InjectorProtection = 5;
    s.RpmDivider = 3;
    s.ChangeOverTemp = 31;
    s.ChangeOverRpm = 4;
    s.MinGasPressure = 200;
    s.TankHigh = 800;
    s.TankLow = 150;
    s.CorrectionMap = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
    return s;
}

QString fakeMsg(int n)
{
    return QStringLiteral("msg%1").arg(n);
}

} // namespace

class TestUiFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageDialogShowsEachTextInTurn();
    void closingTheMessageDialogIsLikeItsButton();
    void storeProgressFillsAndCloses();
    void uploadDialogCancelBeforeTheFirstTickSendsNothing();
    void uploadDialogCannotBeStoppedOnceRunning();
    void uploadDialogReportsALostPort();
    void saveWithoutEcuWritesStartValues();
    void saveFailureShowsMessage19();
    void loadWithoutLinkDoesNothing();
    void loadInvalidFileShowsItsMessage_data();
    void loadInvalidFileShowsItsMessage();
    void loadUploadsToTheDemoEcu();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &portOverride);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<UiPortLog> m_log;
};

void TestUiFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = std::make_shared<UiPortLog>();
    g_pollers = std::make_unique<QObject>();
}

void TestUiFile::cleanup()
{
    g_pollers.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiFile::makeWindow(const QString &portOverride)
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), portOverride);
    o.devicePortFactory = [log = m_log] { return std::make_unique<UiFakePort>(log); };
    o.historyDir = m_dir->filePath(QStringLiteral("history"));
    auto w = std::make_unique<TForm1>(o);
    w->show();
    return w;
}

void TestUiFile::messageDialogShowsEachTextInTurn()
{
    Tmsgdlg dlg;
    QStringList seen;
    auto answer = [&seen](QWidget *m) {
        auto *d = qobject_cast<Tmsgdlg *>(m);
        QVERIFY(d);
        seen << d->windowTitle() << d->l1->text() << d->Button1->text();
        // The whole text fits in the label.
        QVERIFY(d->l1->width() >= d->l1->fontMetrics().horizontalAdvance(d->l1->text()));
        d->Button1->click();
    };
    whenModal(answer);
    dlg.ShowMsg(QStringLiteral("Error..File unable to write"), QStringLiteral("Finish"));
    const QString longText(QStringLiteral("Datei beschädigt ODER die Einstellungen der Datei konnten nicht geladen werden!"));
    whenModal(answer);
    dlg.ShowMsg(longText, QStringLiteral("Fertig"));
    QCOMPARE(seen, (QStringList{"Pellamor ECU SETUP", "Error..File unable to write", "Finish",
                                "Pellamor ECU SETUP", longText, "Fertig"}));
    QVERIFY(!dlg.isVisible());
}

void TestUiFile::closingTheMessageDialogIsLikeItsButton()
{
    Tmsgdlg dlg;
    whenModal([](QWidget *m) { m->close(); }); // the title bar's close control
    dlg.ShowMsg(QStringLiteral("ECU Communication Error"), QStringLiteral("Finish"));
    QVERIFY(!dlg.isVisible());
    whenModal([](QWidget *m) { QTest::keyClick(m, Qt::Key_Escape); });
    dlg.ShowMsg(QStringLiteral("again"), QStringLiteral("Finish"));
    QVERIFY(!dlg.isVisible());
}

void TestUiFile::storeProgressFillsAndCloses()
{
    TForm3 f;
    QCOMPARE(f.windowTitle(), QString());
    QVERIFY(!(f.windowFlags() & Qt::WindowCloseButtonHint));
    bool escapeIgnored = false;
    whenModal([&escapeIgnored](QWidget *m) {
        QTest::keyClick(m, Qt::Key_Escape);
        m->close();
        escapeIgnored = m->isVisible();
    });
    f.exec();
    QVERIFY(escapeIgnored);
    QCOMPARE(f.ticks(), 10);
    QCOMPARE(f.p->value(), 10);
    QCOMPARE(f.p->maximum(), 10);
}

void TestUiFile::uploadDialogCancelBeforeTheFirstTickSendsNothing()
{
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    TForm7 f(rig.ecu, nullptr, fakeMsg);
    QCOMPARE(f.windowTitle(), QStringLiteral("Pellamor ECU SETUP"));
    QCOMPARE(f.Label1->text(), QStringLiteral("msg47"));
    QCOMPARE(f.Btn1->text(), QStringLiteral("msg48"));
    whenModal([](QWidget *m) { QTest::keyClick(m, Qt::Key_Escape); });
    f.UploadSettings(fileSettings());
    QVERIFY(!f.started());
    QTest::qWait(1500); // past the moment the first tick would have come
    QCOMPARE(rig.port->written, QByteArray());
}

void TestUiFile::uploadDialogCannotBeStoppedOnceRunning()
{
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    TForm7 f(rig.ecu, nullptr, fakeMsg);
    int stillOpenAfterCancel = 0;
    whenModal([&](QWidget *m) {
        QTimer::singleShot(1500, m, [&, m] {
            f.Btn1->click();
            QTest::keyClick(m, Qt::Key_Escape);
            m->close();
            stillOpenAfterCancel = m->isVisible() ? 1 : 2;
        });
    });
    f.UploadSettings(fileSettings());
    QCOMPARE(stillOpenAfterCancel, 1);
    QVERIFY(f.succeeded());
    QCOMPARE(f.pr->value(), f.pr->maximum()); // full, not started over
    QCOMPARE(rig.ecu.CorrectionMap, fileSettings().CorrectionMap);
    int frames = 0;
    for (qsizetype at = rig.port->written.indexOf(QByteArray("\x00\xF0", 2)); at >= 0;
         at = rig.port->written.indexOf(QByteArray("\x00\xF0", 2), at + 1))
        ++frames;
    QCOMPARE(frames, 17);
}

void TestUiFile::uploadDialogReportsALostPort()
{
    EcuRig rig;
    rig.bringUp();
    Tmsgdlg msg;
    TForm7 f(rig.ecu, &msg, fakeMsg);
    QString shown;
    whenModal([&](QWidget *m) {
        // Pull the plug while the sequence runs, then answer the message.
        QTimer::singleShot(1400, m, [&rig] { rig.port->opened = false; });
        whenModal([&shown](QWidget *m2) {
            auto *d = qobject_cast<Tmsgdlg *>(m2);
            QVERIFY(d);
            shown = d->l1->text() + "|" + d->Button1->text();
            d->Button1->click();
        }, m);
    });
    f.UploadSettings(fileSettings());
    QCOMPARE(shown, QStringLiteral("msg49|msg70"));
    QVERIFY(!f.succeeded());
    QVERIFY(!f.isVisible());
}

void TestUiFile::saveWithoutEcuWritesStartValues()
{
    auto w = makeWindow(QStringLiteral("ttyNONE")); // cannot be opened: no ECU
    QVERIFY(!w->Ecu->IsLinkUp());
    const QString path = m_dir->filePath(QStringLiteral("start.ECU"));
    whenModal([path](QWidget *m) { pickFile(m, path); });
    w->adosyayayaz->trigger();
    const QByteArray saved = readAll(path);
    QCOMPARE(saved, golden("start.ECU")); // written by hand from the file format
    QCOMPARE(int(w->Ecu->EventsEnabled), 1);
}

void TestUiFile::saveFailureShowsMessage19()
{
    auto w = makeWindow(QStringLiteral("ttyNONE"));
#ifndef Q_OS_LINUX
    QSKIP("needs a folder nobody can write into, even root (/proc)");
#endif
    // The dialog takes the name (the folder exists), the file system refuses it.
    const QString blocker = QStringLiteral("/proc/car.ECU");
    QString shown;
    QFileDialog *sd = w->sd();
    whenModal([&](QWidget *m) {
        pickFile(m, blocker);
        whenModal([&shown](QWidget *m2) {
            auto *d = qobject_cast<Tmsgdlg *>(m2);
            QVERIFY(d);
            shown = d->l1->text() + "|" + d->Button1->text();
            d->Button1->click();
        }, sd);
    });
    w->adosyayayaz->trigger();
    QCOMPARE(shown, w->LangMsg(19) + "|" + w->LangMsg(70));
    QCOMPARE(shown, QStringLiteral("Error..File unable to write|Finish"));
    QVERIFY(!QFile::exists(blocker));
    QCOMPARE(int(w->Ecu->EventsEnabled), 1);
}

void TestUiFile::loadWithoutLinkDoesNothing()
{
    auto w = makeWindow(QStringLiteral("ttyNONE"));
    bool dialogShown = false;
    whenModal([&dialogShown](QWidget *m) {
        dialogShown = true;
        m->close();
    });
    w->adosyadanoku->trigger();
    QTest::qWait(100);
    QVERIFY(!dialogShown);
    QVERIFY(w->Ecu->OnRpm != nullptr); // events left as they were
}

void TestUiFile::loadInvalidFileShowsItsMessage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("message");
    QTest::newRow("signature in other case") << 1 << 21;
    QTest::newRow("one byte changed") << 2 << 22;
}

void TestUiFile::loadInvalidFileShowsItsMessage()
{
    QFETCH(int, kind);
    QFETCH(int, message);
    auto w = makeWindow(QStringLiteral("DEMO"));
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp(); }, 20000));
    const QString path = m_dir->filePath(QStringLiteral("bad.ECU"));
    QByteArray r = SettingsRecord::Encode(fileSettings());
    if (kind == 1)
        r[0] = 'r';
    if (kind == 2)
        r[120] = 5;
    if (kind != 0)
        QVERIFY(writeAll(path, r));
    const std::uint8_t divider = w->Ecu->RpmDivider;
    QString shown;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        whenModal([&shown](QWidget *m2) {
            auto *d = qobject_cast<Tmsgdlg *>(m2);
            QVERIFY(d);
            shown = d->l1->text();
            d->Button1->click();
        }, od);
    });
    w->adosyadanoku->trigger();
    QCOMPARE(shown, w->LangMsg(message));
    QVERIFY(w->Ecu->OnRpm != nullptr); // re-wired after the failure
    time.advance(300); // an ECU told anything would have reported it by now
    QCOMPARE(w->Ecu->RpmDivider, divider); // nothing was sent
}

void TestUiFile::loadUploadsToTheDemoEcu()
{
    auto w = makeWindow(QStringLiteral("DEMO"));
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp(); }, 20000));
    time.giveBack(); // the upload dialog runs on its own timers, the ECU in real time
    const QString path = m_dir->filePath(QStringLiteral("other.ECU"));
    QVERIFY(writeAll(path, golden("fitting.ECU"))); // fileSettings(), written by hand
    bool mainDisabled = false;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        // First the check of what will change, then the upload itself.
        whenModal([&](QWidget *check) {
            auto *diff = qobject_cast<UploadDiffDialog *>(check);
            QVERIFY(diff);
            whenModal([&](QWidget *m2) {
                QVERIFY(qobject_cast<TForm7 *>(m2));
                mainDisabled = !w->isEnabled() || QApplication::activeModalWidget() == m2;
            }, check);
            diff->uploadButton()->click();
        }, od);
    });
    w->adosyadanoku->trigger(); // returns when the upload dialog has closed
    QVERIFY(mainDisabled);
    QVERIFY(w->Ecu->OnRpm != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(EcuSettings::FromImage(*w->Ecu), fileSettings(), 5000);
}

QTEST_MAIN(TestUiFile)
#include "test_ui_file.moc"
