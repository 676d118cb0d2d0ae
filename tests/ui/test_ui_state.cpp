// The true state at every moment, as the fitter reads it on screen: the
// link panel before and after a link was up (the demo ECU on the driven
// clock with its fault modes, a second window on ecusim's port), stale
// rows and lamp, the calibration page's pause, cold wait and result, the
// injector test's reason for no gas, the map page's tooltips and pending
// send, and why the port chooser asks.
//
// With PELLAMOR_SHOTS=DIR set the tests also save the screens they look
// at into DIR, in English and Arabic (run under Xvfb for the real look).

#include "tests/common/drivenwindow.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/modalwindows.h"
#include "tests/common/testwindow.h"

#include "ui/dialogs/historydialog.h"
#include "ui/dialogs/settingsdiffview.h"
#include "ui/dialogs/uploaddiffdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ui/text/extratexts.h"
#include "widgets/mapchart.h"
#include "resources/langtable.h"
#include "sim/ecusimulator.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/panel.h"
#include "ui/controls/stalelook.h"
#include "ui/window/Unit1.h"
#include "widgets/gradientbar.h"
#include "widgets/statuslight.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QColor kGreyLamp(110, 110, 110);

QString lost() { return QStringLiteral("ECU Communication is lost"); }
QString connected() { return QStringLiteral("Connected to ECU"); }

// Saves `widget` as DIR/NAME_en.png and, in Arabic, DIR/NAME_ar.png when
// PELLAMOR_SHOTS names a folder; the window is back in English after.
// `again` restores what a language change resets (a step not yet sent).
void shot(TForm1 &window, QWidget *widget, const QString &name, const std::function<void()> &again = {})
{
    const QString dir = qEnvironmentVariable("PELLAMOR_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const char *code : {"EN", "AR"}) {
        window.ShowLanguage(QLatin1String(code));
        if (again)
            again();
        window.refreshLinkStatus();
        QCoreApplication::processEvents();
        widget->grab().save(QDir(dir).filePath(name + QLatin1Char('_') + QString::fromLatin1(code).toLower() + QStringLiteral(".png")));
    }
    window.ShowLanguage(QStringLiteral("EN"));
    if (again)
        again();
    window.refreshLinkStatus();
}

// The link panel's text after the status refresh, as the fitter sees it.
QString panel1(TForm1 &w)
{
    w.refreshLinkStatus();
    return w.sbPanel(1);
}

} // namespace

class TestUiState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linkPanelSaysWhatIsGoingOn_data();
    void linkPanelSaysWhatIsGoingOn();
    void linkPanelOnTheSerialPath_data();
    void linkPanelOnTheSerialPath();
    void secondWindowOnTheSamePort();
    void rowOfTheFuelNotInUseIsBlank();
    void lambdaLampGreyWhileTheLinkIsLost();
    void idleCalibrationSaysPausedColdWaitAndResult();
    void injectorTestSaysWhyNoGas();
    void mapTooltipsAndPendingSend_data();
    void mapTooltipsAndPendingSend();
    void chooserSaysWhyItAsks_data();
    void chooserSaysWhyItAsks();
    void historyComparisonInTheMainWindowsUnits();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString ini() const { return m_dir->filePath(QStringLiteral("PellamorSetup.ini")); }
};

void TestUiState::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestUiState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    g_pollers = std::make_unique<QObject>();
}

void TestUiState::cleanup()
{
    g_pollers.reset();
    m_dir.reset();
}

// ---- The link panel ------------------------------------------------------------------

void TestUiState::linkPanelSaysWhatIsGoingOn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("seen"); // panel 1's texts, in order, before any link is up
    const QString connecting = QStringLiteral("Connecting to the ECU on DEMO\u2026");
    QTest::newRow("answers") << QString() << QStringList{connecting, connected()};
    QTest::newRow("silent") << QStringLiteral("silence")
                            << QStringList{connecting, QStringLiteral("No ECU answers on DEMO \u2014 choose a port or the Demo ECU")};
    QTest::newRow("busy") << QStringLiteral("stays-busy") << QStringList{connecting, QStringLiteral("The ECU answers busy")};
}

void TestUiState::linkPanelSaysWhatIsGoingOn()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, seen);
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.show();
    DrivenDemo time(f);
    QVERIFY(time.sim());
    if (!fault.isEmpty())
        time.sim()->setFault(*EcuSimulator::faultFromName(fault));

    // Twenty seconds of driven time, the texts collected as they change.
    QStringList texts{panel1(f)};
    time.runUntil(
        [&] {
            const QString now = panel1(f);
            if (now != texts.last())
                texts << now;
            return f.Ecu->IsLinkUp() && texts.last() == connected();
        },
        20000);
    QCOMPARE(texts, seen);
    QVERIFY(!texts.contains(lost()));
    shot(f, &f, QStringLiteral("state_link_") + (fault.isEmpty() ? QStringLiteral("connected") : fault));

    if (fault.isEmpty()) {
        // Once a link was up, a silent ECU is a lost link.
        time.sim()->setFault(EcuSimulator::Fault::Silence);
        QVERIFY(time.runUntil([&] { return panel1(f) == lost(); }, 10000));
        // And it stays "lost", not "no ECU answers", however long.
        time.advance(10000);
        QCOMPARE(panel1(f), lost());
    }
}

void TestUiState::linkPanelOnTheSerialPath_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text"); // %1: the port as the status bar names it
    QTest::newRow("silent") << "silence" << QStringLiteral("No ECU answers on %1 \u2014 choose a port or the Demo ECU");
    QTest::newRow("busy") << "stays-busy" << QStringLiteral("The ECU answers busy");
}

void TestUiState::linkPanelOnTheSerialPath()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#else
    // ecusim on a pseudo-terminal in its fault mode, the window on the real
    // serial port: what the fitter reads after the first seconds.
    QFETCH(QString, fault);
    QFETCH(QString, text);
    EcuSimProcess sim;
    const QString path = sim.startSim({QStringLiteral("--fault"), fault});
    QVERIFY(!path.isEmpty());
    TForm1 w(windowOptions(ini(), path, {path}));
    QVERIFY(w.Ecu->IsPortOpen());
    const QString port = w.sbPanel(0);
    QVERIFY2(path.endsWith(port), qPrintable(port));
    QStringList seen{w.sbPanel(1)};
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (w.sbPanel(1) != seen.last())
                seen << w.sbPanel(1);
            return seen.last() == text.arg(port);
        }(),
        15000);
    QCOMPARE(seen.first(), QStringLiteral("Connecting to the ECU on %1\u2026").arg(port));
    QVERIFY(!seen.contains(lost()));
    sim.stop();
#endif
}

void TestUiState::secondWindowOnTheSamePort()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#else
    // A second copy of the program on the port the first one holds: it
    // says it could not open the port, and why, never that a link was lost.
    EcuSimProcess sim;
    const QString path = sim.startSim();
    QVERIFY(!path.isEmpty());
    TForm1 first(windowOptions(ini(), path, {path}));
    QVERIFY(first.Ecu->IsPortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(first.Ecu->IsLinkUp(), 20000);

    TForm1 second(windowOptions(m_dir->filePath(QStringLiteral("second.ini")), path, {path}));
    QVERIFY(!second.Ecu->IsPortOpen());
    QCOMPARE(panel1(second), QStringLiteral("Unable to open Com Port"));
    QVERIFY2(second.sbPanel(3).contains(QStringLiteral("is in use by another program")), qPrintable(second.sbPanel(3)));
    QTest::qWait(1500); // a link tick or more: still no "lost"
    QCOMPARE(panel1(second), QStringLiteral("Unable to open Com Port"));
    QCOMPARE(panel1(first), connected());
    sim.stop();
#endif
}

// ---- Stale values --------------------------------------------------------------------

void TestUiState::rowOfTheFuelNotInUseIsBlank()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.show();
    DrivenDemo time(f);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    time.advance(500);
    // On petrol: the petrol row shows the ECU's time, the gas row none.
    QVERIFY2(f.TntLabel2->text().endsWith(QLatin1String(" mS")), qPrintable(f.TntLabel2->text()));
    QVERIFY(f.VrProgressBar1->position() > 0);
    QCOMPARE(f.TntLabel4->text(), QStringLiteral("-"));
    QCOMPARE(f.VrProgressBar2->position(), 0);

    // Warm enough for gas, then F1: the petrol row empties.
    QVERIFY(time.runUntil([&] { return f.Ecu->Temperature > 4000; }, 60000));
    f.asivic->trigger();
    QVERIFY(time.runUntil([&] { return f.TntButton1->text() == QStringLiteral("F1 Gas"); }, 10000));
    time.advance(200);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("-"));
    QCOMPARE(f.VrProgressBar1->position(), 0);
    QVERIFY2(f.TntLabel4->text().endsWith(QLatin1String(" mS")), qPrintable(f.TntLabel4->text()));
    QVERIFY(f.VrProgressBar2->position() > 0);
    shot(f, f.TntPanel1, QStringLiteral("state_strip_on_gas"));

    // Back to petrol: the gas row keeps no time and no lit bar.
    f.asivic->trigger();
    QVERIFY(time.runUntil([&] { return f.TntButton1->text() == QStringLiteral("F1 Petrol"); }, 10000));
    time.advance(200);
    QCOMPARE(f.TntLabel4->text(), QStringLiteral("-"));
    QCOMPARE(f.VrProgressBar2->position(), 0);
    QVERIFY2(f.TntLabel2->text().endsWith(QLatin1String(" mS")), qPrintable(f.TntLabel2->text()));
}

void TestUiState::lambdaLampGreyWhileTheLinkIsLost()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.show();
    DrivenDemo time(f);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    const QStringList readings{QStringLiteral("Rich"), QStringLiteral("Poor")};
    QVERIFY(time.runUntil([&] { return f.lambda->text() == QStringLiteral("Rich"); }, 10000));
    QCOMPARE(f.lambda->color(), kRed);

    time.sim()->setFault(EcuSimulator::Fault::Silence);
    QVERIFY(time.runUntil([&] { return !f.Ecu->IsLinkUp(); }, 10000));
    // Neither rich nor poor: grey, as before the ECU first spoke.
    QCOMPARE(f.lambda->text(), QStringLiteral("Lambda"));
    QCOMPARE(f.lambda->color(), kGreyLamp);
    QVERIFY(StaleLook::isStale(f.lambda));
    shot(f, f.TntPanel1, QStringLiteral("state_strip_link_lost"));

    time.sim()->setFault(EcuSimulator::Fault::Silence, false);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 15000));
    QVERIFY2(readings.contains(f.lambda->text()), qPrintable(f.lambda->text()));
    QVERIFY(f.lambda->color() == kRed || f.lambda->color() == kLime);
}

// ---- Idle calibration ----------------------------------------------------------------

void TestUiState::idleCalibrationSaysPausedColdWaitAndResult()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.resize(1024, 700);
    f.show();
    f.tab1->setCurrentWidget(f.tabcalib);
    DrivenDemo time(f);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    QVERIFY(time.runUntil([&] { return f.Ecu->BaseCorrection == 50; }, 3000));

    // The demo reducer starts at 15 deg C: the page shows what it reads now
    // (the strip's temperature) and what the run waits for.
    auto reducer = [&] { return f.TntLabel11->text().section(QLatin1Char(' '), 0, 0).remove(QChar(0x200E)); };
    f.startbtn->click();
    QVERIFY(f.Ecu->CalPaused);
    const QString coldText = QStringLiteral("Reducer now %1 \u00B0C, the run wants above 60 \u00B0C: press Continue to start it");
    QCOMPARE(f.calNote->text(), coldText.arg(reducer()));
    time.advance(8000); // warming: the line follows the reducer
    QVERIFY(reducer().toInt() > 20);
    QCOMPARE(f.calNote->text(), coldText.arg(reducer()));
    // (The advice line keeps its language until the run's next advice, as
    // after any language change; a run in Arabic shows it in Arabic.)
    shot(f, f.tabcalib, QStringLiteral("state_calib_cold_wait"), [&] { f.Label44->setText(f.LangMsg(71)); });

    // Continue while still cold: the run starts, and says it started cold.
    const QString atStart = reducer();
    QVERIFY(atStart.toInt() <= 60);
    f.pausebtn->click();
    QVERIFY(!f.Ecu->CalPaused);
    QCOMPARE(f.calNote->text(), QStringLiteral("Started with the reducer at %1 \u00B0C, not above 60 \u00B0C: the gas "
                                               "times may still change as it warms").arg(atStart));

    // Paused by the fitter: said on the page, the bar faded.
    QVERIFY(time.runUntil([&] { return f.calp->position() > 20; }, 20000));
    f.pausebtn->click();
    QCOMPARE(f.calNote->text(), QStringLiteral("Paused: press Continue to go on"));
    QVERIFY(StaleLook::isStale(f.calp));
    const int held = f.calp->position();
    time.advance(3000);
    QCOMPARE(f.calp->position(), held);
    QCOMPARE(f.calNote->text(), QStringLiteral("Paused: press Continue to go on"));
    // Another language meanwhile: still paused, in its words.
    QVERIFY(f.ShowLanguage(QStringLiteral("DE")));
    QCOMPARE(f.pausebtn->text(), f.LangMsg(18));
    QCOMPARE(f.calNote->text(), QStringLiteral("Angehalten: zum Fortsetzen %1 drücken").arg(f.LangMsg(18)));
    QVERIFY(f.ShowLanguage(QStringLiteral("EN")));
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Continue"));
    shot(f, f.tabcalib, QStringLiteral("state_calib_paused"), [&] { f.Label44->setText(f.LangMsg(66)); });
    f.pausebtn->click();
    QVERIFY(f.calNote->text().isEmpty());
    QVERIFY(!StaleLook::isStale(f.calp));

    // To the end; the strip's petrol and gas figures of the run are kept
    // for the result.
    QString petrol, gas;
    QVERIFY(time.runUntil(
        [&] {
            if (f.Ecu->IsCalibrationRunning()) {
                petrol = f.TntLabel2->text();
                gas = f.TntLabel4->text();
            }
            return f.Label44->text() == QStringLiteral("Calibration Completed");
        },
        90000));
    QVERIFY2(petrol.endsWith(QLatin1String(" ms")) && gas.endsWith(QLatin1String(" ms")), qPrintable(petrol + QLatin1Char('|') + gas));
    QVERIFY(time.runUntil([&] { return int(f.Ecu->BaseCorrection) == time.sim()->settings().baseCorrection; }, 3000));
    const int found = time.sim()->settings().baseCorrection;
    QVERIFY(std::abs(found - time.sim()->rightBaseCorrection()) <= 1);
    // 0..4.08 ms in 127 counts, as the page's base correction shows it.
    auto ms = [](int counts) { return QString::number(counts * 4.08 / 127, 'f', 2) + QStringLiteral(" ms"); };
    QCOMPARE(f.calNote->text(), QStringLiteral("Base correction 50 \u2192 %1 (%2 \u2192 %3); petrol %4, gas %5")
                                    .arg(found)
                                    .arg(ms(50), ms(found), petrol, gas));
    QCOMPARE(f.Label45->text(), ms(found));
    // The strip is live again: on gas, the petrol row empty.
    time.advance(200);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("-"));
    QVERIFY2(f.TntLabel4->text().endsWith(QLatin1String(" mS")), qPrintable(f.TntLabel4->text()));
    shot(f, &f, QStringLiteral("state_calib_result"), [&] { f.Label44->setText(f.LangMsg(69)); });
}

// ---- Injector test -------------------------------------------------------------------

void TestUiState::injectorTestSaysWhyNoGas()
{
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.resize(1024, 700);
    f.show();
    f.tab1->setCurrentWidget(f.tabtest);
    DrivenDemo time(f);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    time.advance(300);
    QVERIFY(!f.testNote->isVisible()); // every cylinder on petrol: nothing to explain

    // Cylinder 1 to gas on a cold car on petrol: "Gas", lamp dark, and why.
    f.b1->click();
    QVERIFY(time.runUntil([&] { return f.b1->text() == QStringLiteral("Gas"); }, 3000));
    QVERIFY(!f.c1->isLit());
    const int changeOver = time.sim()->settings().changeOverTemp;
    auto reducer = [&] { return f.TntLabel11->text().section(QLatin1Char(' '), 0, 0).remove(QChar(0x200E)); };
    QVERIFY(reducer().toInt() <= changeOver);
    QVERIFY(f.testNote->isVisible());
    QCOMPARE(f.testNote->text().remove(QChar(0x200E)),
             QStringLiteral("The cylinders set to Gas inject no gas: reducer %1 \u00B0C, gas above %2 \u00B0C").arg(reducer()).arg(changeOver));
    shot(f, f.tabtest, QStringLiteral("state_injtest_cold"));

    // Warm: the car is still on petrol, which is now the reason.
    QVERIFY(time.runUntil([&] { return reducer().toInt() > changeOver; }, 60000));
    QCOMPARE(f.testNote->text(), QStringLiteral("The cylinders set to Gas inject no gas: the car is on petrol (F1 changes to gas)"));

    // F1: on gas, the lamp lights, nothing left to explain.
    f.asivic->trigger();
    QVERIFY(time.runUntil([&] { return f.c1->isLit(); }, 10000));
    QVERIFY(!f.testNote->isVisible());
}

// ---- Engine map ----------------------------------------------------------------------

void TestUiState::mapTooltipsAndPendingSend_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("flatten");
    QTest::addColumn<QString>("cell");
    QTest::newRow("English") << "EN" << "Every point to point 1's value (the ECU's settings are backed up first)"
                             << "Left click: F8, raise the selected points one step; right click: F7, lower them";
    QTest::newRow("Arabic") << "AR" << "كل النقاط إلى قيمة النقطة 1 (تُنسخ إعدادات ECU احتياطيًا أولًا)"
                            << "نقرة يسرى: F8، رفع النقاط المحددة خطوة؛ نقرة يمنى: F7، خفضها";
}

void TestUiState::mapTooltipsAndPendingSend()
{
    QFETCH(QString, language);
    QFETCH(QString, flatten);
    QFETCH(QString, cell);
    DrivenClock clock;
    TForm1 f(demoWindowOptions(ini()), clock);
    f.show();
    QVERIFY(f.ShowLanguage(language));
    QCOMPARE(f.Button16->toolTip(), flatten);
    QCOMPARE(f.g->item(0, 0)->toolTip(), cell);
    QCOMPARE(f.g->item(0, 0)->data(Qt::AccessibleTextRole).toString(), cell);
    if (language != QLatin1String("EN"))
        return;

    DrivenDemo time(f);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    time.advance(300);
    f.tab1->setCurrentWidget(f.tabharita);
    const QString pending = QStringLiteral("Map change waiting to be sent (1 s after the last key)");
    QVERIFY(!f.sbPanel(3).contains(pending));
    auto stepPoint3 = [&] {
        f.g->setCurrentCell(0, 3);
        f.yukari->trigger(); // F8
    };
    stepPoint3();
    QVERIFY2(f.sbPanel(3).contains(pending), qPrintable(f.sbPanel(3)));
    f.refreshLinkStatus();
    QVERIFY(f.sbPanel(3).contains(pending));
    shot(f, &f, QStringLiteral("state_map_pending"), stepPoint3);
    // Its second is up: the map goes out, the note goes.
    QVERIFY(f.tt->isActive());
    f.ttTimer();
    QVERIFY2(!f.sbPanel(3).contains(pending), qPrintable(f.sbPanel(3)));
    QVERIFY(time.runUntil([&] { return f.Ecu->CorrectionMap[2] != 32; }, 3000));
}

// ---- The port chooser ----------------------------------------------------------------

void TestUiState::chooserSaysWhyItAsks_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a device that is not there") << "EN" << "/dev/ttyUSB9-pellamor-test" << "ECU Communication Port"
                                                << "Port /dev/ttyUSB9-pellamor-test not found: is the cable plugged in?";
    QTest::newRow("no port number") << "EN" << "COM" << "ECU Communication Port" << "No port chosen";
    // The Arabic table's line 32, and our text for a port not found.
    QTest::newRow("Arabic") << "AR" << "/dev/ttyUSB9-pellamor-test"
                            << ParseLangTable(LoadLangResource(QStringLiteral("Arabic"))).value(32)
                            << QStringLiteral("المنفذ \u202A/dev/ttyUSB9-pellamor-test\u202C غير موجود: هل الكابل موصول؟");
}

void TestUiState::chooserSaysWhyItAsks()
{
    QFETCH(QString, language);
    QFETCH(QString, port);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    {
        QSettings settings(ini(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Main/Language"), language);
    }
    TForm1::Options o;
    o.iniPath = ini();
    o.portOverride = port;
    o.portLister = [] { return QStringList{}; };
    // No portChooser: the window's own dialog comes up.
    QString shownTitle, why;
    bool whyShown = false;
    whenModal([&](QWidget *m) {
        if (auto *l = m->findChild<QLabel *>(QStringLiteral("portChooserTitle")))
            shownTitle = l->text();
        if (auto *l = m->findChild<QLabel *>(QStringLiteral("portChooserReason"))) {
            why = l->text();
            whyShown = l->isVisible();
        }
        const QString dir = qEnvironmentVariable("PELLAMOR_SHOTS");
        if (!dir.isEmpty() && port.startsWith(QLatin1Char('/')))
            m->grab().save(QDir(dir).filePath(QStringLiteral("state_chooser_%1.png").arg(language.toLower())));
        qobject_cast<QDialog *>(m)->reject();
    });
    TForm1 f(o);
    QVERIFY(!title.isEmpty());
    QCOMPARE(shownTitle, title);
    QCOMPARE(f.windowTitle().isEmpty(), false);
    QCOMPARE(why, reason);
    QVERIFY(whyShown);
    QCOMPARE(f.sbPanel(0), QStringLiteral("COM ---"));
    QCOMPARE(panel1(f), f.LangMsg(10)); // "Unable to open Com Port", not "lost"
}

// ---- The settings comparison (history, upload check) ----------------------------------

void TestUiState::historyComparisonInTheMainWindowsUnits()
{
    EcuSettings ecu;
    ecu.BaseCorrection = 50;
    ecu.ChangeOverTemp = 35;
    ecu.TankHigh = 900;
    ecu.TankLow = 100;
    EcuSettings file = ecu;
    file.BaseCorrection = 57;
    file.ChangeOverTemp = 40;
    file.TankHigh = 800;
    file.TankLow = 200;
    UploadDiffDialog check(ecu, file, QStringLiteral("golf.ECU"),
                           [](const char *id) { return ExtraTexts::text(id, QStringLiteral("EN")); }, QStringLiteral("Cancel"));
    check.resize(640, 480);
    check.show();
    QVERIFY(QTest::qWaitForWindowExposed(&check));
    QTableWidget *t = check.view()->table();
    QMap<QString, QStringList> rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows[t->item(r, 0)->data(Qt::UserRole).toString()] = {t->item(r, 1)->text(), t->item(r, 2)->text()};
    // As the main window shows them: the base correction in ms (4.08 ms in
    // 127 counts), the tank thresholds in volts (5 V at count 0, 0 V at
    // 1023), the change-over temperature in degrees.
    QCOMPARE(rows.value("BaseCorrection"), (QStringList{"50 (1.61 ms)", "57 (1.83 ms)"}));
    QCOMPARE(rows.value("TankHigh"), (QStringList{"900 (0.60 V)", "800 (1.09 V)"}));
    QCOMPARE(rows.value("TankLow"), (QStringList{"100 (4.51 V)", "200 (4.02 V)"}));
    QCOMPARE(rows.value("ChangeOverTemp"), (QStringList{"35 \u00B0C", "40 \u00B0C"}));

    // The history dialog's chart, at the dialog's own size beside the list
    // of backups: its speed labels keep apart, at least a digit's width
    // between two drawn ones.
    HistoryDialog history(m_dir->path(), [] { return EcuSettings{}; }, false,
                          [](const char *id) { return ExtraTexts::text(id, QStringLiteral("EN")); }, QStringLiteral("Close"));
    history.show();
    QVERIFY(QTest::qWaitForWindowExposed(&history));
    QCoreApplication::processEvents();
    MapChart *chart = history.view()->chart();
    const QFontMetrics fm(chart->font());
    int previousRight = 0;
    int drawn = 0;
    for (int i = 0; i < 12; ++i) {
        const QString label = chart->pointLabel(i);
        if (label.isEmpty() || label == QLatin1String("-"))
            continue;
        const int width = fm.horizontalAdvance(label);
        const int left = chart->pixelXForIndex(i) - width / 2;
        QVERIFY2(drawn == 0 || left - previousRight >= fm.horizontalAdvance(QLatin1Char('0')),
                 qPrintable(QStringLiteral("%1 at %2 px, the one before ends at %3 px").arg(label).arg(left).arg(previousRight)));
        previousRight = left + width;
        ++drawn;
    }
    QCOMPARE(drawn, 6); // 1000, 2000 ... 6000, as on the map page
}

QTEST_MAIN(TestUiState)
#include "test_ui_state.moc"
