// The message dialog, the store progress window, the upload dialog and the
// window's settings-file actions, driven like a fitter would: through the
// file dialogs and the buttons of each modal window.

#include "tests/common/drivenwindow.h"
#include "tests/common/golden.h"
#include "tests/common/testwindow.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testfiles.h"
#include "tests/common/fakeport.h"

#include "../ecu/answeringecu.h"
#include "../ecu/ecutestkit.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ui/dialogs/Unit3.h"
#include "ui/dialogs/Unit7.h"
#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"
#include "ecu/uploadsequence.h"
#include "ui/window/Unit1.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "ui/dialogs/settingsdiffview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Turns a message number into a text that names it, so 47 gives "msg47". A check on such a text
// proves which message the dialog asked for, whatever the language tables hold.
QString fakeMsg(int n)
{
    return QStringLiteral("msg%1").arg(n);
}

// The upload of a dialog on the rig's driven clock (the fake port answers
// nothing by itself, so only the order of the waits matters): its start
// delay is over, then up to `steps` of its waits end (all of them by
// default). With `far`, the far end hears each command and answers the
// read-back.
void runUpload(TForm7 &f, int steps, AnsweringEcu *far, EcuRig *rig)
{
    if (!f.sequence())
        rig->clock.advance(TForm7::kStartDelayMs);
    for (int i = 0; f.sequence() && f.sequence()->isRunning() && i != steps; ++i) {
        if (far)
            far->exchange(*rig->port, rig->ecu);
        const int wait = f.sequence()->nextDelayMs();
        if (wait < 0)
            break;
        rig->clock.advance(wait);
    }
    if (far)
        far->exchange(*rig->port, rig->ecu);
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
    void unverifiedUploadLoadsTheBackup();
    void saveBeforeAnyEcuAnsweredIsRefused();
    void typedNameGetsTheSettingsFileExtension_data();
    void typedNameGetsTheSettingsFileExtension();
    void saveFailureShowsMessage19();
    void loadWithoutLinkDoesNothing();
    void loadInvalidFileShowsItsMessage_data();
    void loadInvalidFileShowsItsMessage();
    void loadUploadsToTheDemoEcu();
    void fileGivenAtStartIsOfferedOnceLinked_data();
    void fileGivenAtStartIsOfferedOnceLinked();
    void uploadAsksWhenTheBackupCannotBeWritten_data();
    void uploadAsksWhenTheBackupCannotBeWritten();
    void unverifiedUploadInTheFittersLanguage_data();
    void unverifiedUploadInTheFittersLanguage();

private:
    // A DrivenDemo needs the window made on a DrivenClock (`clock`).
    std::unique_ptr<TForm1> makeWindow(const QString &portOverride, const QString &historyDir = {},
                                       Clock &clock = Clock::system());
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakePortLog> m_log;
};

void TestUiFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = std::make_shared<FakePortLog>();
    g_pollers = std::make_unique<QObject>();
}

void TestUiFile::cleanup()
{
    // Goes before the folder, so nothing owned by this object is still alive when the test's files
    // are deleted.
    g_pollers.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiFile::makeWindow(const QString &portOverride, const QString &historyDir, Clock &clock)
{
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), portOverride);
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    o.historyDir = historyDir.isEmpty() ? m_dir->filePath(QStringLiteral("history")) : historyDir;
    auto w = std::make_unique<TForm1>(o, clock);
    w->show();
    return w;
}

void TestUiFile::messageDialogShowsEachTextInTurn()
{
    Tmsgdlg dlg;
    QStringList seen;
    // Adds three entries per dialog: title, text and button. A QVERIFY in here leaves only the
    // lambda, not the test function, which is why the collected list is compared again at the end.
    auto answer = [&seen](QWidget *m) {
        auto *d = qobject_cast<Tmsgdlg *>(m);
        QVERIFY(d);
        seen << d->windowTitle() << d->l1->text() << d->Button1->text();
        // The whole text fits in the label.
        QVERIFY(d->l1->width() >= d->l1->fontMetrics().horizontalAdvance(d->l1->text()));
        d->Button1->click();
    };
    // One handler answers one dialog, so it is armed again before the second ShowMsg().
    whenModal(answer);
    dlg.ShowMsg(QStringLiteral("Error..File unable to write"), QStringLiteral("Finish"));
    // Much longer than the first text and shown by the same dialog object, so the width check also
    // proves that the label grows when the dialog is used again.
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
    // The second round covers Escape, and also that a dialog closed from its title bar can be
    // shown again.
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
    // Escape and close() are both tried before visibility is read, so the flag is true only if the
    // window withstood both. Nothing here ends the dialog: exec() returns once the progress has
    // run full by itself.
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
    // Empties the record of bytes sent during bring-up, so that what is found in it later comes
    // from the upload alone.
    rig.port->takeWritten();
    TForm7 f(rig.ecu, nullptr, fakeMsg);
    QCOMPARE(f.windowTitle(), QStringLiteral("Pellamor ECU SETUP"));
    QCOMPARE(f.Label1->text(), QStringLiteral("msg47"));
    QCOMPARE(f.Btn1->text(), QStringLiteral("msg48"));
    // Escape counts as Cancel here, because the upload has not started yet.
    whenModal([](QWidget *m) { QTest::keyClick(m, Qt::Key_Escape); });
    f.UploadSettings(goldenFittingSettings());
    QVERIFY(!f.started());
    // The first tick will not come, and one already under way when Cancel
    // came starts nothing: no need to wait out the start delay.
    QVERIFY(!f.tt->isActive());
    // Plays the late tick: it arrives after the cancel and must leave started() false and the port
    // silent.
    f.ttTimer();
    QVERIFY(!f.started());
    QCOMPARE(rig.port->written, QByteArray());
}

void TestUiFile::uploadDialogCannotBeStoppedOnceRunning()
{
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    AnsweringEcu far;
    TForm7 f(rig.ecu, nullptr, fakeMsg);
    int stillOpenAfterCancel = 0;
    bool cancelOffered = false;
    bool cancelOfferedWhileRunning = true;
    whenModal([&](QWidget *m) {
        cancelOffered = f.Btn1->isEnabled();
        runUpload(f, 5, &far, &rig); // a few commands out
        // Greyed once it can no longer cancel.
        cancelOfferedWhileRunning = f.Btn1->isEnabled();
        f.Btn1->click();
        QTest::keyClick(m, Qt::Key_Escape);
        m->close();
        stillOpenAfterCancel = m->isVisible() ? 1 : 2;
        runUpload(f, -1, &far, &rig);
    });
    f.UploadSettings(goldenFittingSettings());
    QVERIFY(cancelOffered);
    QVERIFY(!cancelOfferedWhileRunning);
    QCOMPARE(stillOpenAfterCancel, 1);
    QVERIFY(f.succeeded());
    QCOMPARE(f.pr->value(), f.pr->maximum()); // full, not started over
    QCOMPARE(rig.ecu.CorrectionMap, goldenFittingSettings().CorrectionMap);
    // All 17 frames of the sequence, then the read-back's map request.
    const QList<QByteArray> frames = pcPayloads(far.wire);
    QCOMPARE(frames.size(), 18);
    QCOMPARE(int(frames.last().at(0)), 12);
}

void TestUiFile::uploadDialogReportsALostPort()
{
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    AnsweringEcu far;
    Tmsgdlg msg;
    TForm7 f(rig.ecu, &msg, fakeMsg);
    f.ExtraText = [](const char *id) { return QString::fromLatin1(id) + QStringLiteral("{%1}"); };
    f.BackupPath = QStringLiteral("/nonexistent/before-upload.ECU");
    QString shown;
    bool secondBox = true, sendAgainWhileDown = true, backupOffered = false;
    QList<bool> linkSeen;
    f.LinkChanged = [&linkSeen](bool up) { linkSeen << up; };
    whenModal([&](QWidget *) {
        // Pull the plug while the sequence runs.
        runUpload(f, 4, &far, &rig);
        QVERIFY(f.sequence() && f.sequence()->isRunning());
        rig.port->opened = false;
        runUpload(f, -1, &far, &rig);
        // One message, in the dialog itself: no box over it.
        shown = f.Label1->text();
        secondBox = QApplication::activeModalWidget() != &f || msg.isVisible();
        sendAgainWhileDown = f.SendAgain->isEnabled();
        backupOffered = f.LoadBackup->isVisible();
        // The cable is back: the file can be sent again, and this time the
        // ECU reports it whole.
        rig.port->opened = true;
        rig.clock.advance(250); // the dialog looks at the link every 200 ms
        QVERIFY(f.SendAgain->isEnabled());
        f.SendAgain->click();
        runUpload(f, -1, &far, &rig);
    });
    f.UploadSettings(goldenFittingSettings());
    QVERIFY2(shown.startsWith(QStringLiteral("msg49\nupload-partial{%1}\nupload-not-sent{")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("CorrectionMap")), qPrintable(shown));
    QVERIFY(shown.endsWith(QStringLiteral("upload-wait-link{%1}")));
    QVERIFY(!secondBox);
    QVERIFY(!sendAgainWhileDown);
    QVERIFY(backupOffered);
    QCOMPARE(linkSeen, (QList<bool>{false, true}));
    QVERIFY(f.succeeded());
    QVERIFY(!f.isVisible());
    QCOMPARE(far.status.baseCorrection, int(goldenFittingSettings().BaseCorrection));
    QCOMPARE(far.status.tankHigh, int(goldenFittingSettings().TankHigh));
}

void TestUiFile::unverifiedUploadLoadsTheBackup()
{
    // The far end never takes the base correction: the upload cannot end
    // verified, and the fitter goes back to the backup taken before it.
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    AnsweringEcu far;
    far.refuse = 15;
    EcuSettings before = goldenFittingSettings();
    before.BaseCorrection = far.status.baseCorrection; // what the ECU held
    before.TankHigh = 950;
    before.CorrectionMap.fill(35);
    const QString backup = m_dir->filePath(QStringLiteral("before-upload.ECU"));
    QVERIFY(writeAll(backup, SettingsRecord::Encode(before)));
    TForm7 f(rig.ecu, nullptr, fakeMsg);
    // Each text shows its id and arguments; a field is named by its id.
    f.ExtraText = [](const char *id) {
        const QString s = QString::fromLatin1(id);
        if (s == QLatin1String("upload-differs-item"))
            return s + QStringLiteral("{%1,%2,%3}");
        if (s.startsWith(QLatin1String("field-")))
            return s;
        return s + QStringLiteral("{%1}");
    };
    f.BackupPath = backup;
    EcuSettings file = goldenFittingSettings();
    file.BaseCorrection = before.BaseCorrection + 5;
    QString shown;
    whenModal([&](QWidget *) {
        runUpload(f, -1, &far, &rig);
        shown = f.Label1->text();
        QVERIFY(f.showsFailure());
        QVERIFY(f.LoadBackup->isVisible() && f.LoadBackup->isEnabled());
        f.LoadBackup->click();
        runUpload(f, -1, &far, &rig);
    });
    f.UploadSettings(file);
    QVERIFY2(shown.contains(QStringLiteral("upload-differs{upload-differs-item{field-base-correction,%1,%2}}")
                                .arg(before.BaseCorrection)
                                .arg(file.BaseCorrection)),
             qPrintable(shown));
    QVERIFY(f.succeeded());
    QCOMPARE(far.status.tankHigh, 950);
    QCOMPARE(far.map, (std::array<int, 12>{35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35}));
}

void TestUiFile::saveBeforeAnyEcuAnsweredIsRefused()
{
    // The image holds the program's start values: saved, they would pass
    // for a car's settings. The fitter is told, and no dialog opens.
    auto w = makeWindow(QStringLiteral("ttyNONE")); // cannot be opened: no ECU
    QVERIFY(!w->Ecu->IsLinkUp());
    QString shown;
    whenModal([&shown](QWidget *m) {
        if (auto *d = qobject_cast<Tmsgdlg *>(m)) {
            shown = d->l1->text() + "|" + d->Button1->text();
            d->Button1->click();
        } else {
            qobject_cast<QDialog *>(m)->reject();
        }
    });
    w->adosyayayaz->trigger();
    QCOMPARE(shown, QStringLiteral("No ECU has reported its settings yet. Nothing was saved; connect the ECU first.|Finish"));
    QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("*.ECU"), QStringLiteral("*.DEF")}, QDir::Files).isEmpty());
    QCOMPARE(int(w->Ecu->EventsEnabled), 1);

    // Once an ECU has answered (and gone again), what it reported is saved.
    w->EcuHasSpoken = true;
    const QString path = m_dir->filePath(QStringLiteral("start.ECU"));
    whenModal([path](QWidget *m) { pickFile(m, path); });
    w->adosyayayaz->trigger();
    QCOMPARE(readAll(path), golden("start.ECU")); // written by hand from the file format
    // Said where it went.
    QCOMPARE(w->notePanelText(), QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));
}

void TestUiFile::typedNameGetsTheSettingsFileExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    // Only a name without an extension gets one. An extension that is already there stays, even
    // one that is not a settings type, such as .bak.
    QTest::newRow("no extension: .DEF") << "golf" << "golf.DEF";
    QTest::newRow(".ECU kept") << "golf.ECU" << "golf.ECU";
    QTest::newRow("another extension kept") << "golf.bak" << "golf.bak";
}

void TestUiFile::typedNameGetsTheSettingsFileExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    auto w = makeWindow(QStringLiteral("ttyNONE"));
    w->EcuHasSpoken = true; // an ECU answered earlier in this run
    const QString folder = m_dir->filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(folder));
    whenModal([&](QWidget *m) { pickFile(m, QDir(folder).filePath(typed)); });
    w->adosyayayaz->trigger();
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{saved});
    QCOMPARE(SettingsRecord::Validate(readAll(QDir(folder).filePath(saved))), SettingsRecord::Validity::Valid);
    // The status bar says where the file went, and why its name grew.
    const QString where = QDir::toNativeSeparators(QDir(folder).filePath(saved));
    QCOMPARE(w->notePanelText(), saved == QLatin1String("golf.DEF")
                                     ? QStringLiteral("Saved to %1 (a name without an extension gets .DEF)").arg(where)
                                     : QStringLiteral("Saved to %1").arg(where));
    // The save dialog shows the .DEF files too, so the saved one is seen.
    QVERIFY2(w->sd()->nameFilters().join(' ').contains(QLatin1String("*.DEF")), qPrintable(w->sd()->nameFilters().join(' ')));

    // The open dialog looks a typed name up the same way: "golf" is golf.DEF.
    if (saved != QLatin1String("golf.DEF"))
        return;
    QFileDialog *od = w->od();
    od->setDirectory(folder);
    od->selectFile(typed);
    QCOMPARE(od->selectedFiles().value(0), QDir(folder).filePath(saved));
}

void TestUiFile::saveFailureShowsMessage19()
{
    auto w = makeWindow(QStringLiteral("ttyNONE"));
    w->EcuHasSpoken = true; // an ECU answered earlier in this run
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
    // The message line, then where and why.
    QVERIFY2(shown.startsWith(w->LangMsg(19) + "\n" + blocker + ": ") && shown.endsWith("|" + w->LangMsg(70)),
             qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("Error..File unable to write\n")));
    QVERIFY(!shown.contains(QLatin1String(": |")));
    QVERIFY(!QFile::exists(blocker));
    QCOMPARE(int(w->Ecu->EventsEnabled), 1);
}

void TestUiFile::loadWithoutLinkDoesNothing()
{
    auto w = makeWindow(QStringLiteral("ttyNONE"));
    bool dialogShown = false;
    // Closes whatever opens, so a dialog that should not appear fails the test instead of blocking
    // it.
    whenModal([&dialogShown](QWidget *m) {
        dialogShown = true;
        m->close();
    });
    w->adosyadanoku->trigger();
    // A file dialog shown modally would have been answered inside
    // trigger(); one shown without blocking would be on screen now.
    QVERIFY(!dialogShown);
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!(qobject_cast<QFileDialog *>(top) && top->isVisible()), "a file dialog is open");
    QVERIFY(w->Ecu->OnRpm != nullptr); // events left as they were
}

void TestUiFile::loadInvalidFileShowsItsMessage_data()
{
    // kind selects how the file is spoiled, message is the LangMsg number expected on the first
    // line, and reason is a piece of the detail that follows the path.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("signature in other case") << 1 << 21 << "not a settings file";
    QTest::newRow("one byte changed") << 2 << 22 << "checksum";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << 3 << 20 << "a FIFO";
#endif
    // With a matching checksum the file gets as far as the range check, so the reason names the
    // field and its limits rather than the checksum.
    QTest::newRow("map point 200, checksum mended") << 4 << 22 << "CorrectionMap2 200 is outside 0..127";
    QTest::newRow("divider 0, checksum mended") << 5 << 22 << "RpmDivider 0 is outside 1..8";
}

void TestUiFile::loadInvalidFileShowsItsMessage()
{
    QFETCH(int, kind);
    QFETCH(int, message);
    QFETCH(QString, reason);
    DrivenClock clock;
    auto w = makeWindow(QStringLiteral("DEMO"), {}, clock);
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp(); }, 20000));
    const QString path = m_dir->filePath(QStringLiteral("bad.ECU"));
    QByteArray r = SettingsRecord::Encode(goldenFittingSettings());
    if (kind == 1)
        r[0] = 'r';
    if (kind == 2)
        r[120] = 5;
    if (kind == 4 || kind == 5) {
        r[kind == 4 ? 149 : 120] = static_cast<char>(kind == 4 ? 200 : 0);
        std::uint32_t sum = 0;
        for (int i = 0; i < 160; ++i)
            sum += (i < 100 || i >= 104) ? static_cast<std::uint8_t>(r.at(i)) : 0;
        for (int i = 0; i < 4; ++i)
            r[100 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    }
#ifdef Q_OS_UNIX
    if (kind == 3)
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
#endif
    if (kind != 3)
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
    w->adosyadanoku->trigger(); // a FIFO without a writer once hung here
    // The message line, then the path and what is wrong with the file.
    QVERIFY2(shown.startsWith(w->LangMsg(message) + QLatin1Char('\n') + path + QStringLiteral(": ")), qPrintable(shown));
    QVERIFY2(shown.contains(reason), qPrintable(shown));
    QVERIFY(w->Ecu->OnRpm != nullptr); // re-wired after the failure
    time.advance(300); // an ECU told anything would have reported it by now
    QCOMPARE(w->Ecu->RpmDivider, divider); // nothing was sent
}

void TestUiFile::loadUploadsToTheDemoEcu()
{
    DrivenClock clock;
    auto w = makeWindow(QStringLiteral("DEMO"), {}, clock);
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp(); }, 20000));
    const QString path = m_dir->filePath(QStringLiteral("other.ECU"));
    QVERIFY(writeAll(path, golden("fitting.ECU"))); // goldenFittingSettings(), written by hand
    bool mainDisabled = false;
    bool uploadRan = false;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        // First the check of what will change, then the upload itself.
        whenModal([&](QWidget *check) {
            auto *diff = qobject_cast<UploadDiffDialog *>(check);
            QVERIFY(diff);
            whenModal([&](QWidget *m2) {
                auto *upload = qobject_cast<TForm7 *>(m2);
                QVERIFY(upload);
                mainDisabled = !w->isEnabled() || QApplication::activeModalWidget() == m2;
                uploadRan = time.runUpload(*upload, 30000);
            }, check);
            diff->uploadButton()->click();
        }, od);
    });
    w->adosyadanoku->trigger(); // returns when the upload dialog has closed
    QVERIFY(mainDisabled);
    QVERIFY(uploadRan);
    QVERIFY(w->Ecu->OnRpm != nullptr);
    QVERIFY(time.runUntil([&] { return SettingsFromImage(*w->Ecu) == goldenFittingSettings(); }, 5000));
    QCOMPARE(SettingsFromImage(*w->Ecu), goldenFittingSettings());
    // The status bar says it is done.
    QCOMPARE(w->notePanelText(), QStringLiteral("Upload done: the settings of the file went to the ECU."));
}

void TestUiFile::fileGivenAtStartIsOfferedOnceLinked_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("the fitter uploads it") << true;
    QTest::newRow("the fitter declines") << false;
}

void TestUiFile::fileGivenAtStartIsOfferedOnceLinked()
{
    // An .ECU file opened from the file manager starts the program with it:
    // nothing is sent before the link is up and the fitter has seen what
    // would change.
    QFETCH(bool, upload);
    const QString path = m_dir->filePath(QStringLiteral("fitting.ECU"));
    QVERIFY(writeAll(path, golden("fitting.ECU")));
    TForm1::Options o = windowOptions(m_dir->filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("DEMO"));
    o.historyDir = m_dir->filePath(QStringLiteral("history"));
    o.settingsFile = path;
    DrivenClock clock;
    auto w = std::make_unique<TForm1>(o, clock);
    w->show();
    DrivenDemo time(*w);
    int offered = 0;
    bool linkedWhenOffered = false;
    bool uploadRan = false;
    EcuSettings shownAsEcuNow;
    whenModal([&](QWidget *check) {
        auto *diff = qobject_cast<UploadDiffDialog *>(check);
        QVERIFY(diff);
        ++offered;
        linkedWhenOffered = w->Ecu->IsLinkUp();
        shownAsEcuNow = diff->view()->settingsA();
        if (!upload) {
            QTest::keyClick(check, Qt::Key_Escape);
            return;
        }
        whenModal([&](QWidget *m2) {
            auto *dialog = qobject_cast<TForm7 *>(m2);
            QVERIFY(dialog);
            uploadRan = time.runUpload(*dialog, 30000);
        }, check);
        diff->uploadButton()->click();
    });
    QVERIFY(time.runUntilWithEvents([&] { return offered == 1 && !QApplication::activeModalWidget(); }, 20000));
    QVERIFY(linkedWhenOffered);
    QCOMPARE(uploadRan, upload);
    QVERIFY(w->Ecu->OnRpm != nullptr); // the window hears the ECU again
    if (upload) {
        QVERIFY(time.runUntil([&] { return SettingsFromImage(*w->Ecu) == goldenFittingSettings(); }, 5000));
        // What the check showed as the ECU's is what the ECU held before
        // the upload (its backup), not the window's start values.
        const QStringList backups = QDir(o.historyDir).entryList({QStringLiteral("*before-upload.ECU")}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        const SettingsRecord::Loaded before = SettingsRecord::LoadFile(QDir(o.historyDir).filePath(backups.first()));
        QVERIFY(before.ok());
        QCOMPARE(shownAsEcuNow, before.settings);
    } else {
        QVERIFY(!time.runUntil([&] { return SettingsFromImage(*w->Ecu) == goldenFittingSettings(); }, 3000));
        // Nothing was sent: the ECU still holds what the check showed as its.
        QCOMPARE(shownAsEcuNow, SettingsFromImage(*w->Ecu));
    }
    // Offered once: nothing asks again while the run goes on.
    time.runUntilWithEvents([] { return false; }, 2000);
    QCOMPARE(offered, 1);
}

void TestUiFile::uploadAsksWhenTheBackupCannotBeWritten_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::newRow("the fitter stops") << false;
    QTest::newRow("the fitter goes on knowingly") << true;
}

void TestUiFile::uploadAsksWhenTheBackupCannotBeWritten()
{
    QFETCH(bool, goOn);
    // A file where the history folder's parent should be: no backup.
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("blocker")), "not a folder"));
    const QString historyDir = m_dir->filePath(QStringLiteral("blocker/history"));
    DrivenClock clock;
    auto w = makeWindow(QStringLiteral("DEMO"), historyDir, clock);
    DrivenDemo time(*w);
    QVERIFY(time.runUntil([&] { return w->Ecu->IsLinkUp() && w->Ecu->StatusDecodeCount > 0; }, 20000));
    const EcuSettings before = SettingsFromImage(*w->Ecu);
    QVERIFY(before != goldenFittingSettings());
    const QString path = m_dir->filePath(QStringLiteral("other.ECU"));
    QVERIFY(writeAll(path, SettingsRecord::Encode(goldenFittingSettings())));
    QString question, defaultButton;
    bool uploadRan = false;
    QFileDialog *od = w->od();
    whenModal([&](QWidget *m) {
        pickFile(m, path);
        whenModal([&](QWidget *check) {
            auto *diff = qobject_cast<UploadDiffDialog *>(check);
            QVERIFY(diff);
            whenModal([&](QWidget *form7) {
                auto *upload = qobject_cast<TForm7 *>(form7);
                QVERIFY(upload);
                whenModal([&](QWidget *box) {
                    auto *mb = qobject_cast<QMessageBox *>(box);
                    QVERIFY(mb);
                    question = mb->text();
                    defaultButton = mb->defaultButton() ? mb->defaultButton()->objectName() : QString();
                    if (goOn)
                        box->findChild<QPushButton *>(QStringLiteral("UploadWithoutBackup"))->click();
                    else
                        QTest::keyClick(box, Qt::Key_Return); // the default keeps the ECU as it is
                }, form7);
                uploadRan = time.runUpload(*upload, 30000);
            }, check);
            diff->uploadButton()->click();
        }, od);
    });
    w->adosyadanoku->trigger(); // returns when the upload dialog has closed
    QVERIFY(uploadRan);
    QVERIFY2(question.contains(historyDir), qPrintable(question));
    QCOMPARE(defaultButton, QStringLiteral("DoNotUpload"));
    if (goOn) {
        QVERIFY(time.runUntil([&] { return SettingsFromImage(*w->Ecu) == goldenFittingSettings(); }, 5000));
    } else {
        time.advance(1500); // time for a command to reach the ECU and come back
        QCOMPARE(SettingsFromImage(*w->Ecu), before);
        // An upload that never began is not said to be done.
        QVERIFY2(!w->notePanelText().contains(QLatin1String("Upload done")), qPrintable(w->notePanelText()));
    }
}

void TestUiFile::unverifiedUploadInTheFittersLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("partial"); // the line after message 49
    QTest::addColumn<QString>("reports");  // "The ECU reports: %1"
    QTest::addColumn<QString>("sendAgain");
    QTest::addColumn<QString>("loadBackup");
    QTest::addColumn<QString>("field"); // the base correction, %1 the ECU's value, %2 the file's
    QTest::newRow("en") << "EN" << QStringLiteral("The ECU now holds only part of the file.")
                        << QStringLiteral("The ECU reports: ") << QStringLiteral("Send the file again")
                        << QStringLiteral("Load the backup") << QStringLiteral("Base Correction Value %1 (file: %2)");
    QTest::newRow("ar") << "AR" << QStringLiteral("تحتوي وحدة ECU الآن على جزء فقط من الملف.")
                        << QStringLiteral("تُبلغ وحدة ECU عن: ") << QStringLiteral("أرسل الملف مجددًا")
                        << QStringLiteral("حمّل النسخة الاحتياطية")
                        << QStringLiteral("قيمة التصحيح الأساسية %1 (الملف: %2)");
}

void TestUiFile::unverifiedUploadInTheFittersLanguage()
{
    // The far end never takes the base correction (not even when sent again):
    // the dialog, with the window's own texts, says what the ECU holds.
    // With PELLAMOR_SHOTS=DIR it is saved as DIR/upload_failed_LANG.png.
    QFETCH(QString, language);
    QFETCH(QString, partial);
    QFETCH(QString, reports);
    QFETCH(QString, sendAgain);
    QFETCH(QString, loadBackup);
    QFETCH(QString, field);
    auto w = makeWindow(QStringLiteral("ttyNONE"));
    QVERIFY(w->ShowLanguage(language));
    EcuRig rig;
    rig.bringUp();
    rig.port->takeWritten();
    AnsweringEcu far;
    far.refuse = 15;
    const QString backup = m_dir->filePath(QStringLiteral("before-upload.ECU"));
    QVERIFY(writeAll(backup, SettingsRecord::Encode(goldenFittingSettings())));
    TForm7 f(rig.ecu, nullptr, [&w](int n) { return w->LangMsg(n); }, w.get());
    f.setFont(w->font());
    f.ExtraText = [&w](const char *id) { return w->ExtraText(id); };
    f.BackupPath = backup;
    EcuSettings file = goldenFittingSettings();
    file.BaseCorrection = far.status.baseCorrection + 5;
    QStringList lines;
    QString again, load, finish;
    bool loadShown = false;
    whenModal([&](QWidget *) {
        runUpload(f, -1, &far, &rig);
        QVERIFY(f.showsFailure());
        lines = f.Label1->text().split(QLatin1Char('\n'));
        again = f.SendAgain->text();
        load = f.LoadBackup->text();
        loadShown = f.LoadBackup->isVisible() && f.LoadBackup->isEnabled();
        finish = f.Btn1->text();
        if (const QString dir = qEnvironmentVariable("PELLAMOR_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QCoreApplication::processEvents();
            f.grab().save(QDir(dir).filePath(QStringLiteral("upload_failed_%1.png").arg(language.toLower())));
        }
        f.Btn1->click();
    });
    f.UploadSettings(file);
    QVERIFY(!f.succeeded());
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], w->LangMsg(49));
    QVERIFY(!lines[0].isEmpty() && lines[0] != QStringLiteral("-------"));
    QCOMPARE(lines[1], partial);
    QVERIFY2(lines[2].startsWith(reports), qPrintable(lines[2]));
    QVERIFY2(lines[2].contains(field.arg(far.status.baseCorrection)
                                   .arg(file.BaseCorrection)),
             qPrintable(lines[2]));
    QCOMPARE(again, sendAgain);
    QCOMPARE(load, loadBackup);
    QVERIFY(loadShown);
    QCOMPARE(finish, w->LangMsg(70));
}

// Builds a main() with a QApplication, which the widgets need. The class is declared in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(TestUiFile)
#include "test_ui_file.moc"
