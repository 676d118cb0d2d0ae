// Sensors page, options page, minimum-pressure spinner, tank gauge and the
// injector test page. What is sent is checked as the bytes the port
// received; what is shown comes from status packets fed through the link,
// as the ECU sends them.

#include "tests/common/fakeportwindow.h"
#include "tests/ecu/ecutestkit.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/simlog.h"

#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/panel.h"
#include "ui/controls/tankgauge.h"
#include "ui/controls/updown.h"
#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/scope.h"
#include "widgets/statuslight.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // User actions send what the image says, not what the control shows.
    void toggleSendsFromImage_data();
    void toggleSendsFromImage();
    void reportSetsBoxWithoutSending_data();
    void reportSetsBoxWithoutSending();
    void injectorEnablesShown();
    void dividerShownThenStepped();
    void tankThresholdShownThenMoved_data();
    void tankThresholdShownThenMoved();
    void changeOverRpm();
    void changeOverTemperature();
    void minGasPressureUpDown();
    void minGasPressureSpinner_data();
    void minGasPressureSpinner();
    void minGasPressureShown_data();
    void minGasPressureShown();
    void slavePresence();

    // Tank gauge.
    void tankGaugeGeometry_data();
    void tankGaugeGeometry();
    void tankLampsInWindow_data();
    void tankLampsInWindow();
    void tankVoltageText();
    void blinkingLampNotRestartedByReports();

    // Injector test page.
    void injectorTestButton_data();
    void injectorTestButton();
    void injectorTestState();
    void cylinderStatusAndTimes();

    // The whole road on the demo ECU.
    void demoEcuAppliesAndReportsBack();
    void demoEcuWithoutSlaveGreysRows5To8();
    void mapSensorClickReachesEcusimOverPty();

private:
    // Brings the link up through the ECU's own packets, then delivers one
    // status packet; returns nothing written by the set-up.
    void linkUp(const StatusValues &status = {});
    void report(const StatusValues &status);
    QByteArray sent() { return m_port->takeWritten(); }

    QTemporaryDir m_dir;
    DrivenClock m_clock; // the window's time: it moves only where a test moves it
    std::unique_ptr<TForm1> m_form;
    FakePort *m_port = nullptr;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSettings::init()
{
    m_form = windowOnFakePort(m_dir.filePath(QStringLiteral("settings.ini")), m_port, m_clock);
    QVERIFY(m_port);
    m_port->takeWritten();
}

void TestSettings::cleanup()
{
    m_form.reset();
    m_port = nullptr;
}

void TestSettings::linkUp(const StatusValues &status)
{
    Tecu &e = *m_form->Ecu;
    e.LinkTick();
    feed(e, ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})));
    e.LinkTick();
    feed(e, ecuFrame(versionPacket(1, 9)));
    feed(e, ecuFrame(statusPacket(status)));
    e.LinkTick();
    feed(e, ecuFrame(livePacket()));
    e.LinkTick();
    QVERIFY(e.IsLinkUp());
    report(status);
    m_port->takeWritten();
}

void TestSettings::report(const StatusValues &status)
{
    feed(*m_form->Ecu, ecuFrame(statusPacket(status)));
}

// ---- Check boxes ------------------------------------------------------------------

void TestSettings::toggleSendsFromImage_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("flags");      // status flags byte the ECU reported
    QTest::addColumn<int>("protection"); // injector protection reported
    QTest::addColumn<int>("enables");    // injector enable mask reported
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("MAP on -> 0") << "TntCheckBox1" << 0x30 << 0 << 0x0F << bytes({21, 0});
    QTest::newRow("MAP off -> 1") << "TntCheckBox1" << 0x10 << 0 << 0x0F << bytes({21, 1});
    QTest::newRow("rpm pin off -> 1") << "TntCheckBox2" << 0x10 << 0 << 0x0F << bytes({19, 1});
    QTest::newRow("rpm pin on -> 0") << "TntCheckBox2" << 0x12 << 0 << 0x0F << bytes({19, 0});
    QTest::newRow("fast change on -> 0") << "TntCheckBox12" << 0x90 << 0 << 0x0F << bytes({23, 0});
    QTest::newRow("fast change off -> 1") << "TntCheckBox12" << 0x10 << 0 << 0x0F << bytes({23, 1});
    QTest::newRow("PWM off -> 30") << "TntCheckBox11" << 0x10 << 0 << 0x0F << bytes({17, 30});
    QTest::newRow("PWM 5 -> 0") << "TntCheckBox11" << 0x10 << 5 << 0x0F << bytes({17, 0});
    QTest::newRow("enable cyl 5 of 0x0F") << "TntCheckBox7" << 0x10 << 0 << 0x0F << bytes({18, 0x1F});
    QTest::newRow("enable cyl 2 of 0x0F") << "TntCheckBox4" << 0x10 << 0 << 0x0F << bytes({18, 0x0D});
    QTest::newRow("enable cyl 1 of 0x00") << "TntCheckBox3" << 0x10 << 0 << 0x00 << bytes({18, 0x01});
    QTest::newRow("enable cyl 8 of 0xFF") << "TntCheckBox10" << 0x10 << 0 << 0xFF << bytes({18, 0x7F});
}

void TestSettings::toggleSendsFromImage()
{
    QFETCH(QString, box);
    QFETCH(int, flags);
    QFETCH(int, protection);
    QFETCH(int, enables);
    QFETCH(QByteArray, command);
    linkUp({.protection = protection, .enableMask = enables, .flags = flags});
    auto *b = m_form->findChild<QCheckBox *>(box);
    QVERIFY(b);
    const bool shown = b->isChecked();

    // Two clicks before the ECU answers: the image has not changed, so the
    // same command goes out twice, whatever the box shows in between.
    b->click();
    b->click();
    QCOMPARE(sent(), pcFrame(command) + pcFrame(command));

    // The ECU's report (unchanged here: it refused) puts the box back to
    // the ECU's state through the next re-announcement, sending nothing.
    b->setChecked(!shown);
    m_form->Ecu->FireSettingEvents();
    QCOMPARE(b->isChecked(), shown);
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::reportSetsBoxWithoutSending_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("protection");
    QTest::addColumn<bool>("checked");

    QTest::newRow("MAP 1") << "TntCheckBox1" << 0x30 << 0 << true;
    QTest::newRow("rpm pin 1") << "TntCheckBox2" << 0x12 << 0 << true;
    QTest::newRow("fast change 1") << "TntCheckBox12" << 0x90 << 0 << true;
    QTest::newRow("protection 30") << "TntCheckBox11" << 0x10 << 30 << true;
    QTest::newRow("protection 1 counts as on") << "TntCheckBox11" << 0x10 << 1 << true;
}

void TestSettings::reportSetsBoxWithoutSending()
{
    QFETCH(QString, box);
    QFETCH(int, flags);
    QFETCH(int, protection);
    QFETCH(bool, checked);
    linkUp();
    auto *b = m_form->findChild<QCheckBox *>(box);
    QVERIFY(b);
    QCOMPARE(b->isChecked(), false);
    int clicks = 0;
    connect(b, &QCheckBox::clicked, this, [&] { ++clicks; });
    report({.protection = protection, .flags = flags});
    QCOMPARE(b->isChecked(), checked);
    report({});
    QCOMPARE(b->isChecked(), false);
    QCOMPARE(clicks, 0);
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::injectorEnablesShown()
{
    linkUp();
    report({.enableMask = 0xA5});
    TForm1 &f = *m_form;
    const QCheckBox *boxes[8] = {f.TntCheckBox3, f.TntCheckBox4, f.TntCheckBox5, f.TntCheckBox6,
                                 f.TntCheckBox7, f.TntCheckBox8, f.TntCheckBox9, f.TntCheckBox10};
    QString shown;
    for (const QCheckBox *b : boxes)
        shown += b->isChecked() ? QLatin1Char('x') : QLatin1Char('-');
    QCOMPARE(shown, QStringLiteral("x-x--x-x")); // cylinders 1, 3, 6, 8
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::dividerShownThenStepped()
{
    linkUp();
    TForm1 &f = *m_form;
    report({.divider = 4});
    QCOMPARE(f.TntUpDown1->position(), 4);
    QCOMPARE(f.TntLabel9->text(), QStringLiteral("RPM Divider   4"));
    QCOMPARE(sent(), QByteArray());
    f.TntUpDown1->upButton()->click();
    QCOMPARE(sent(), pcFrame(bytes({14, 5})));
    // At the top the up-down stays at 8 and sends 8 again.
    report({.divider = 8});
    f.TntUpDown1->upButton()->click();
    QCOMPARE(sent(), pcFrame(bytes({14, 8})));
    f.TntUpDown1->downButton()->click();
    QCOMPARE(sent(), pcFrame(bytes({14, 7})));
}

void TestSettings::tankThresholdShownThenMoved_data()
{
    QTest::addColumn<bool>("high");
    QTest::newRow("upper, TrackBar1") << true;
    QTest::newRow("lower, TrackBar2") << false;
}

void TestSettings::tankThresholdShownThenMoved()
{
    QFETCH(bool, high);
    linkUp({.tankHigh = 900, .tankLow = 100});
    TForm1 &f = *m_form;
    QSlider *bar = high ? f.TrackBar1 : f.TrackBar2;
    QLabel *text = high ? f.TntLabel15 : f.TntLabel16;
    StatusValues s{.tankHigh = 900, .tankLow = 100};
    (high ? s.tankHigh : s.tankLow) = 20;
    report(s);
    QCOMPARE(bar->value(), 20);
    QCOMPARE(text->text(), QStringLiteral("4.90 V"));
    QCOMPARE(sent(), QByteArray());

    // One step by keyboard sends the new point with the other one from the image.
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->value(), 21);
    QCOMPARE(sent(), high ? pcFrame(bytes({13, 21, 0, 100, 0})) : pcFrame(bytes({13, 132, 3, 21, 0})));
    auto frame = [high](int v) {
        return high ? pcFrame(bytes({13, v, 0, 100, 0})) : pcFrame(bytes({13, 132, 3, v, 0}));
    };
    // Positions that come faster than the line carries them: the newest
    // goes out as soon as the last frame is through (5.2 ms at 19200 baud).
    bar->setValue(23);
    bar->setValue(24);
    QCOMPARE(sent(), QByteArray());
    m_clock.advance(TForm1::kTankFrameGapMs - 1);
    QCOMPARE(sent(), QByteArray());
    m_clock.advance(1);
    QCOMPARE(sent(), frame(24));
    // Positions at the pace of the line all go out, each at once.
    for (int v : {30, 31, 32}) {
        m_clock.advance(TForm1::kTankFrameGapMs);
        QVERIFY(!f.TankSendPacer->isActive());
        bar->setValue(v);
        QCOMPARE(sent(), frame(v));
    }
    m_clock.advance(2 * TForm1::kTankFrameGapMs);
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::changeOverRpm()
{
    linkUp();
    TForm1 &f = *m_form;
    report({.changeOverRpm = 5});
    QCOMPARE(f.ComboBox1->currentIndex(), 5);
    report({.changeOverRpm = 7}); // the list ends at 3000
    QCOMPARE(f.ComboBox1->currentIndex(), -1);
    QCOMPARE(sent(), QByteArray());
    f.ComboBox1->setCurrentIndex(0);
    QCOMPARE(sent(), pcFrame(bytes({9, 0})));
    f.ComboBox1->setCurrentIndex(4);
    QCOMPARE(sent(), pcFrame(bytes({9, 4})));
}

void TestSettings::changeOverTemperature()
{
    linkUp();
    TForm1 &f = *m_form;
    f.CSpinEdit1->setValue(45);
    QCOMPARE(sent(), pcFrame(bytes({7, 45})));
    f.CSpinEdit1->setValue(0); // refused by the command: nothing leaves
    QCOMPARE(sent(), QByteArray());
    // Typing goes out as one value when it is committed, not digit by digit.
    f.CSpinEdit1->setFocus();
    f.CSpinEdit1->selectAll();
    QTest::keyClicks(f.CSpinEdit1, QStringLiteral("62"));
    QCOMPARE(sent(), QByteArray());
    QTest::keyClick(f.CSpinEdit1, Qt::Key_Return);
    QCOMPARE(sent(), pcFrame(bytes({7, 62})));
}

void TestSettings::minGasPressureUpDown()
{
    linkUp({.minPressure = 300});
    TForm1 &f = *m_form;
    QCOMPARE(f.TntUpDown2->position(), 300);
    f.TntUpDown2->upButton()->click();
    QCOMPARE(sent(), pcFrame(bytes({8, 45, 1})));
    f.TntUpDown2->upButton()->click(); // the up-down counts on; the image stays
    QCOMPARE(sent(), pcFrame(bytes({8, 46, 1})));
    report({.minPressure = 1023});
    f.TntUpDown2->upButton()->click();
    QCOMPARE(sent(), pcFrame(bytes({8, 0xFF, 3})));
}

void TestSettings::minGasPressureSpinner_data()
{
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    QTest::newRow("1 down -> 0") << 1 << false << 0;
    QTest::newRow("0 down -> 0") << 0 << false << 0;
    QTest::newRow("2 down -> 0") << 2 << false << 0;
    QTest::newRow("300 down -> 298") << 300 << false << 298;
    QTest::newRow("300 up -> 302") << 300 << true << 302;
    QTest::newRow("1021 up -> 1023") << 1021 << true << 1023;
    QTest::newRow("1022 up -> 1023") << 1022 << true << 1023;
    // Mended: no sensor reads above 1023, so the minimum stops there.
    QTest::newRow("1023 up -> 1023") << 1023 << true << 1023;
}

void TestSettings::minGasPressureSpinner()
{
    QFETCH(int, image);
    QFETCH(bool, up);
    QFETCH(int, expected);
    linkUp({.minPressure = image});
    ArrowSpinner *s = m_form->VrSpinner3;
    const QPoint at = (up ? s->upArrowRect() : s->downArrowRect()).center();
    // Two clicks before the ECU reports: both computed from the image.
    QTest::mouseClick(s, Qt::LeftButton, {}, at);
    QTest::mouseClick(s, Qt::LeftButton, {}, at);
    const QByteArray one = pcFrame(bytes({8, expected & 0xFF, expected >> 8}));
    QCOMPARE(sent(), one + one);
}

void TestSettings::minGasPressureShown_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("pressure"); // live gas pressure count
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baseOffset");
    QTest::addColumn<QColor>("barColour");
    QTest::newRow("0") << 0 << 250 << "0.00" << 0 << kLime;
    QTest::newRow("112") << 112 << 250 << "0.50" << 18 << kLime;
    QTest::newRow("599: base line at the top") << 599 << 250 << "2.68" << 100 << kRed;
    QTest::newRow("605: above the top") << 605 << 700 << "2.71" << 101 << kLime;
    QTest::newRow("equal to the pressure: red") << 250 << 250 << "1.12" << 41 << kRed;
    QTest::newRow("one below the pressure: lime") << 249 << 250 << "1.12" << 41 << kLime;
    QTest::newRow("1023") << 1023 << 250 << "4.58" << 170 << kRed;
}

void TestSettings::minGasPressureShown()
{
    QFETCH(int, minimum);
    QFETCH(int, pressure);
    QFETCH(QString, text);
    QFETCH(int, baseOffset);
    QFETCH(QColor, barColour);
    TForm1 &f = *m_form;
    f.EcuHasSpoken = true; // the ECU's minimum, not a start value
    f.Ecu->GasPressure = static_cast<std::uint16_t>(pressure);
    f.OnMinGasPressureSetting(static_cast<std::uint32_t>(minimum));
    QCOMPARE(f.presssetpointd->text(), text + QStringLiteral(" bar"));
    QCOMPARE(f.TntEdit1->text(), text);
    QCOMPARE(f.TntUpDown2->position(), minimum);
    QCOMPARE(f.regpresa->baseOffset(), baseOffset);
    QCOMPARE(f.VrLevelBar3->zoneHighColor(1), barColour);
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::slavePresence()
{
    linkUp({.flags = 0x10});
    TForm1 &f = *m_form;
    f.show();
    QCheckBox *boxes[8] = {f.TntCheckBox3, f.TntCheckBox4, f.TntCheckBox5, f.TntCheckBox6,
                           f.TntCheckBox7, f.TntCheckBox8, f.TntCheckBox9, f.TntCheckBox10};
    f.tab1->setCurrentWidget(f.tabtest);
    for (int flags : {0x00, 0x10}) {
        report({.flags = flags});
        const bool present = flags != 0;
        for (int n = 1; n <= 8; ++n) {
            const bool on = n <= 4 || present;
            QCOMPARE(f.testLight(n)->isVisible(), on);
            QCOMPARE(f.testButton(n)->isEnabled(), on);
            QCOMPARE(f.testTimeLabel(n)->isEnabled(), on);
            QCOMPARE(boxes[n - 1]->isEnabled(), on);
            // Bars and cylinder numbers stay as they are.
            QVERIFY(f.testTimeBar(n)->isEnabled());
            // Captions: "-" for an absent slave, else the test state (255: petrol).
            QCOMPARE(f.testButton(n)->text(), on ? QStringLiteral("Petrol") : QStringLiteral("-"));
        }
    }
    QCOMPARE(sent(), QByteArray());
}

// ---- Tank gauge ---------------------------------------------------------------------

void TestSettings::tankGaugeGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("barRight");
    QTest::addColumn<QList<int>>("marks");

    QTest::newRow("183 px, 900/100") << 183 << 512 << 900 << 100 << 91
                                     << QList<int>{160, 127, 95, 62, 30, 17};
    QTest::newRow("equal thresholds: all at b") << 183 << 512 << 500 << 500 << 91
                                                << QList<int>{89, 89, 89, 89, 89, 89};
    QTest::newRow("voltage 0: full bar") << 1024 << 0 << 1000 << 10 << 1023
                                         << QList<int>{1000, 775, 550, 325, 100, 10};
    QTest::newRow("voltage 1023: empty bar") << 183 << 1023 << 900 << 100 << 0
                                             << QList<int>{160, 127, 95, 62, 30, 17};
    QTest::newRow("thresholds crossed: marks go right") << 183 << 512 << 100 << 900 << 91
                                                        << QList<int>{17, 49, 82, 114, 147, 160};
    QTest::newRow("no width") << 0 << 0 << 900 << 100 << 0 << QList<int>{0, 0, 0, 0, 0, 0};
}

void TestSettings::tankGaugeGeometry()
{
    QFETCH(int, width);
    QFETCH(int, voltage);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, barRight);
    QFETCH(QList<int>, marks);
    const TankGauge g = ComputeTankGauge(width, voltage, high, low, 255);
    QCOMPARE(g.barRight, barRight);
    QCOMPARE(QList<int>(g.marks.begin(), g.marks.end()), marks);
}

void TestSettings::tankLampsInWindow_data()
{
    QTest::addColumn<int>("voltage"); // with thresholds 1000 / 10
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("lamps"); // led1..led4, x = lit
    QTest::addColumn<bool>("blink");
    // level = trunc(4.4 / 990 x (voltage - 23))
    QTest::newRow("level 0") << 100 << 0 << "xxxx" << false;
    QTest::newRow("level 1") << 323 << 1 << "xxx-" << false;
    QTest::newRow("level 2") << 523 << 2 << "xx--" << false;
    QTest::newRow("level 3") << 723 << 3 << "x---" << false;
    QTest::newRow("level 4") << 923 << 4 << "----" << true;
    QTest::newRow("level 4 at the empty point") << 1013 << 4 << "----" << true;
}

void TestSettings::tankLampsInWindow()
{
    QFETCH(int, voltage);
    QFETCH(int, level);
    QFETCH(QString, lamps);
    QFETCH(bool, blink);
    // The pure function reads the mask's bits...
    const TankGauge g = ComputeTankGauge(183, 0, 900, 100, 255u << level);
    QString fromMask;
    for (bool lit : g.lampLit)
        fromMask += lit ? QLatin1Char('x') : QLatin1Char('-');
    QCOMPARE(fromMask, lamps);
    QCOMPARE(g.blink, blink);

    // ...and the window shows them for a tank voltage reported by the ECU.
    TForm1 &f = *m_form;
    f.show();
    f.tab1->setCurrentWidget(f.tabsensors);
    linkUp({.tankHigh = 1000, .tankLow = 10, .tankVoltage = voltage});
    QCOMPARE(f.Ecu->GetTankLevelMask(), 255u << level);
    const Panel *leds[4] = {f.led1, f.led2, f.led3, f.led4};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(leds[i]->color(), lamps.at(i) == QLatin1Char('x') ? kLime : kUnlit);
    QCOMPARE(f.leveltimer->isActive(), blink);
    if (blink) {
        // led1 blinks under the timer: dark first, then lime.
        f.leveltimerTimer();
        QCOMPARE(f.led1->color(), kUnlit);
        f.leveltimerTimer();
        QCOMPARE(f.led1->color(), kLime);
    }
}

void TestSettings::tankVoltageText()
{
    linkUp({.tankVoltage = 512});
    QCOMPARE(m_form->TntLabel14->text(), QStringLiteral("2.50 V"));
    report({.tankHigh = 1000, .tankVoltage = 0});
    QCOMPARE(m_form->TntLabel14->text(), QStringLiteral("0.00 V"));
    QCOMPARE(m_form->TntLabel15->text(), QStringLiteral("0.11 V"));
}

void TestSettings::blinkingLampNotRestartedByReports()
{
    // Level 4 with the voltage wobbling by a count on every report: the
    // timer keeps running, so led1 still comes on every other tick.
    TForm1 &f = *m_form;
    f.show();
    // Off screen the gauge does not blink yet; the page starts it when shown.
    linkUp({.tankHigh = 1000, .tankLow = 10, .tankVoltage = 950});
    QVERIFY(!f.leveltimer->isActive());
    QCOMPARE(f.led1->color(), kUnlit);
    f.tab1->setCurrentWidget(f.tabsensors);
    QVERIFY(f.leveltimer->isActive());
    QColor seen[4];
    for (int i = 0; i < 4; ++i) {
        f.leveltimerTimer();
        report({.tankHigh = 1000, .tankLow = 10, .tankVoltage = 950 + (i & 1)});
        seen[i] = f.led1->color();
    }
    QVERIFY(seen[0] != seen[1]);
    QCOMPARE(seen[0], seen[2]);
    QCOMPARE(seen[1], seen[3]);
    // Back to level 0: the timer stops and led1 is lit for good.
    report({.tankHigh = 1000, .tankLow = 10, .tankVoltage = 0});
    QVERIFY(!f.leveltimer->isActive());
    QCOMPARE(f.led1->color(), kLime);
}

// ---- Injector test page ---------------------------------------------------------------

void TestSettings::injectorTestButton_data()
{
    QTest::addColumn<int>("cylinder");
    QTest::addColumn<int>("testMask"); // -1: no report yet
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("b1 before any report") << 1 << -1 << bytes({16, 1, 1});
    QTest::newRow("b8 before any report") << 8 << -1 << bytes({16, 128, 1});
    QTest::newRow("b3, bit 2 set") << 3 << 0x04 << bytes({16, 4, 1});
    QTest::newRow("b3, bit 2 clear") << 3 << 0xFB << bytes({16, 4, 0});
    QTest::newRow("b5, all clear") << 5 << 0x00 << bytes({16, 16, 0});
}

void TestSettings::injectorTestButton()
{
    QFETCH(int, cylinder);
    QFETCH(int, testMask);
    QFETCH(QByteArray, command);
    if (testMask >= 0)
        linkUp({.testMask = testMask});
    QPushButton *b = m_form->testButton(cylinder);
    const QString caption = b->text();
    b->click();
    QCOMPARE(sent(), pcFrame(command));
    QCOMPARE(b->text(), caption); // the page waits for the ECU's report
}

void TestSettings::injectorTestState()
{
    TForm1 &f = *m_form;
    linkUp({.testMask = 0x05, .flags = 0x10});
    // Cylinders 1 and 3 on petrol.
    for (int n = 1; n <= 8; ++n) {
        const bool petrol = n == 1 || n == 3;
        QCOMPARE(f.testButton(n)->text(), petrol ? QStringLiteral("Petrol") : QStringLiteral("Gas"));
        QCOMPARE(f.testLight(n)->litColor(), petrol ? kRed : kLime);
        QCOMPARE(f.testTimeBar(n)->startColor(), petrol ? kRed : kLime);
    }
    // Without a slave ECU: rows 5..8 say "-" and keep their colours.
    report({.testMask = 0xF0, .flags = 0x00});
    report({.testMask = 0x00, .flags = 0x00});
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE(f.testButton(n)->text(), n <= 4 ? QStringLiteral("Gas") : QStringLiteral("-"));
        QCOMPARE(f.testLight(n)->litColor(), kLime);
    }
    QCOMPARE(sent(), QByteArray());
}

void TestSettings::cylinderStatusAndTimes()
{
    TForm1 &f = *m_form;
    f.OnCylinderStatus(5);
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(f.testLight(n)->isLit(), n == 1 || n == 3);
    f.OnCylinderTime3(350);
    QCOMPARE(f.b3d->text(), QStringLiteral("3.5 mS"));
    QCOMPARE(f.b3a->position(), 350);
    f.OnCylinderTime8(2500);
    QCOMPARE(f.b8d->text(), QStringLiteral("25.0 mS"));
    QCOMPARE(f.b8a->position(), 2000);
    f.OnCylinderTime2(0);
    QCOMPARE(f.b2d->text(), QStringLiteral("0.0 mS"));

    // Through the link: a live packet reaches rows 2..8 at the next pass.
    linkUp();
    LiveValues live;
    live.status = 0x81;
    live.raw = {875, 1000, 1250, 0, 0, 0, 0, 5000};
    feed(*f.Ecu, ecuFrame(livePacket(live)));
    f.Ecu->LinkTick();
    QCOMPARE(f.b2d->text(), QStringLiteral("4.0 mS"));
    QCOMPARE(f.b3d->text(), QStringLiteral("5.0 mS"));
    QCOMPARE(f.b8d->text(), QStringLiteral("20.0 mS"));
    QVERIFY(f.c1->isLit() && f.c8->isLit() && !f.c2->isLit());
}

// ---- Demo ECU ---------------------------------------------------------------------------

// On the in-process simulated ECU in real time: each user action reaches
// the ECU, and the page shows what the ECU reports back.
void TestSettings::demoEcuAppliesAndReportsBack()
{
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))));
    f.show();
    auto *demo = dynamic_cast<SimBytePort *>(f.Ecu->Port.get());
    QVERIFY(demo);
    EcuSimulator &sim = demo->simulator();
    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(f.TntCheckBox4->isChecked(), 3000); // the sim enables all

    // Untick the gas injector of cylinder 2.
    f.tab1->setCurrentWidget(f.tabsecenekler);
    f.TntCheckBox4->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim.settings().injectorEnableMask, 0xFD, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->InjectorEnableMask, 0xFD, 3000);
    QVERIFY(!f.TntCheckBox4->isChecked());

    // MAP sensor, fast change, protection, change-over speed and temperature.
    f.TntCheckBox1->click();
    f.TntCheckBox12->click();
    f.TntCheckBox11->click();
    f.ComboBox1->setCurrentIndex(5);
    f.CSpinEdit1->setValue(50);
    f.TntUpDown1->upButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.Ecu->MapSensor == 1 && f.Ecu->FastChange == 1 && f.Ecu->InjectorProtection == 30
                                 && f.Ecu->ChangeOverRpm == 5 && f.Ecu->ChangeOverTemp == 50 && f.Ecu->RpmDivider == 2,
                             3000);
    QVERIFY(f.TntCheckBox1->isChecked() && f.TntCheckBox12->isChecked() && f.TntCheckBox11->isChecked());
    QCOMPARE(f.ComboBox1->currentIndex(), 5);
    QCOMPARE(f.TntLabel9->text(), QStringLiteral("RPM Divider   2"));

    // Move the tank thresholds: the lamps follow the level the ECU's
    // reports give. The sim's tank reads about 560 (463 inverted).
    f.tab1->setCurrentWidget(f.tabsensors);
    f.TrackBar1->setValue(480); // full point above the reading: level 0
    QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->TankHigh, std::uint16_t(480), 3000);
    QCOMPARE(f.TntLabel15->text(), QStringLiteral("2.65 V"));
    QTRY_COMPARE_WITH_TIMEOUT(f.led4->color(), kLime, 3000);
    QVERIFY(!f.leveltimer->isActive());
    f.TrackBar1->setValue(900); // level 2: two lamps
    QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->TankHigh, std::uint16_t(900), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(f.led3->color(), kUnlit, 3000);
    QCOMPARE(f.led2->color(), kLime);
    f.TrackBar2->setValue(440); // empty point near the reading: level 4
    QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->TankLow, std::uint16_t(440), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(f.leveltimer->isActive(), 3000);
    QCOMPARE(f.led2->color(), kUnlit);
    QCOMPARE(sim.settings().tankHigh, 900);
    QCOMPARE(sim.settings().tankLow, 440);

    // Minimum pressure from the graph page's spinner.
    const int minimum = f.Ecu->MinGasPressure;
    QTest::mouseClick(f.VrSpinner3, Qt::LeftButton, {}, f.VrSpinner3->upArrowRect().center());
    QTRY_COMPARE_WITH_TIMEOUT(int(f.Ecu->MinGasPressure), minimum + 2, 3000);
    QCOMPARE(f.TntUpDown2->position(), minimum + 2);

    // Injector test: on gas, switch cylinder 3 to petrol and back.
    f.asivic->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f.b3->text(), QStringLiteral("Gas"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.c3->isLit(), 3000);
    f.tab1->setCurrentWidget(f.tabtest);
    f.b3->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.b3->text(), QStringLiteral("Petrol"), 3000);
    QCOMPARE(f.c3->litColor(), kRed);
    QCOMPARE(f.b3a->startColor(), kRed);
    QTRY_VERIFY_WITH_TIMEOUT(!f.c3->isLit(), 3000); // no gas on cylinder 3
    QVERIFY(f.c1->isLit());
    QVERIFY(!f.c2->isLit()); // its gas injector is disabled
    f.b3->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.b3->text(), QStringLiteral("Gas"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(f.c3->isLit(), 3000);
}

void TestSettings::demoEcuWithoutSlaveGreysRows5To8()
{
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo2.ini"))));
    auto *demo = dynamic_cast<SimBytePort *>(f.Ecu->Port.get());
    QVERIFY(demo);
    demo->simulator().setFault(EcuSimulator::Fault::NoSlave);
    f.show();
    f.tab1->setCurrentWidget(f.tabtest);
    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.b5->isEnabled(), 3000);
    for (int n = 5; n <= 8; ++n) {
        QVERIFY(!f.testButton(n)->isEnabled());
        QVERIFY(!f.testTimeLabel(n)->isEnabled());
        QVERIFY(!f.testLight(n)->isVisible());
        QCOMPARE(f.testButton(n)->text(), QStringLiteral("-"));
    }
    QVERIFY(!f.TntCheckBox7->isEnabled() && !f.TntCheckBox10->isEnabled());
    QVERIFY(f.b4->isEnabled() && f.TntCheckBox6->isEnabled());
}

// Over a real pseudo-terminal: ecusim serves the simulated ECU and logs
// every command frame it receives. A click on the MAP box must arrive there
// as 21 with the opposite of the ECU's flag, and the box must end showing
// what the ECU then reports.
void TestSettings::mapSensorClickReachesEcusimOverPty()
{
#if !defined(ECUSIM_PATH)
    QSKIP("needs ecusim and pseudo-terminals");
#else
    EcuSimProcess sim;
    const QString path =
        sim.startSim({QStringLiteral("--log-commands"), QStringLiteral("--seed"), QStringLiteral("3")});
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));
    SimCommandReader reader;
    QList<QByteArray> commands;
    auto logged = [&](const QByteArray &payload) {
        commands += reader.take(sim);
        return commands.count(payload);
    };

    {
        TForm1::Options o = windowOptions(m_dir.filePath(QStringLiteral("pty.ini")), path);
        TForm1 f(o);
        f.show();
        f.tab1->setCurrentWidget(f.tabsensors);
        QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 10000);
        QCOMPARE(f.Ecu->MapSensor, 0);
        QVERIFY(!f.TntCheckBox1->isChecked());
        // On the box itself: a wide check box takes clicks on its box and text only.
        const QPoint onIndicator(6, f.TntCheckBox1->height() / 2);

        // One real click: the ECU gets 21 01, reports 1, and the box shows it.
        QTest::mouseClick(f.TntCheckBox1, Qt::LeftButton, {}, onIndicator);
        QVERIFY(f.TntCheckBox1->isChecked()); // the click itself toggles the view
        QTRY_COMPARE_WITH_TIMEOUT(logged(QByteArray::fromHex("1501")), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->MapSensor, 1, 5000);
        QVERIFY(f.TntCheckBox1->isChecked());

        // Two clicks before the ECU answers: the box toggles twice and shows
        // "on", but both commands ask for the opposite of the ECU's 1. The
        // ECU turns the sensor off and the box ends showing that.
        QTest::mouseClick(f.TntCheckBox1, Qt::LeftButton, {}, onIndicator);
        QTest::mouseClick(f.TntCheckBox1, Qt::LeftButton, {}, onIndicator);
        QTRY_COMPARE_WITH_TIMEOUT(logged(QByteArray::fromHex("1500")), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.Ecu->MapSensor, 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.TntCheckBox1->isChecked(), 5000);
        QCOMPARE(logged(QByteArray::fromHex("1501")), 1);
        f.close();
    }
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
#endif
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
