// Live read-outs of the main window: instrument strip, status page, row 1
// of the injector test page, scopes, F1 fuel switch, link state.

#include "tests/common/fakeportwindow.h"
#include "tests/common/testwindow.h"
#include "tests/ecu/ecutestkit.h"

#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/text/formatnumber.h"
#include "ui/controls/panel.h"
#include "ui/controls/readoutlabel.h"
#include "widgets/gradientbar.h"
#include "widgets/levelbar.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

// Drives the main window's ECU event handlers and compares the labels, bars, colours, captions and
// outgoing bytes that result. Most tests call a handler directly on a fresh window built by init
// over a fake port, sometimes after setting the fields of Ecu that the handler relies on. Two go
// further: one feeds whole packets through the link tick by tick, the other runs a second window
// on the demo ECU in real time. The default locale set once at the start underlies the expected
// number texts. init empties the port's record of written bytes, so a test sees only what it
// caused itself.
class TestLiveStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formatNumber_data();
    void formatNumber();
    void injectionTime_data();
    void injectionTime();
    void injectionLabelsOwnedByFuelAndCalibration_data();
    void injectionLabelsOwnedByFuelAndCalibration();
    void gasPressure_data();
    void gasPressure();
    void lambda_data();
    void lambda();
    void temperature_data();
    void temperature();
    void equalChangeOverTemperatureStaysRed();
    void changeOverSettingShownWithoutSending();
    void rpm();
    void fuelModeCaptions();
    void f1TwiceSendsTheSameRequestTwice();
    void linkLostAndUp();
    void levelTimerBlinks();
    void scopeSamples_data();
    void scopeSamples();
    void liveValuesReachTheWindowThroughTheLink();
    void demoEcuIdlesLiveLosesAndRecovers();

private:
    QTemporaryDir m_dir;
    DrivenClock m_clock; // the window's time: it moves only where a test moves it
    // Declared after m_clock, so it is destroyed first and the window never outlives the clock it
    // was given.
    std::unique_ptr<TForm1> m_form;
    // Filled in by windowOnFakePort and not owned here: cleanup only nulls it once the window is
    // gone.
    FakePort *m_port = nullptr;
};

// Must run before a window exists: texts such as "3.5 mS" need the decimal point of this locale,
// and formatNumber compares the default-locale result with the English column.
void TestLiveStatus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Qt Test runs this before each test function and again for each data row, so no row sees labels,
// bars or ECU fields left by the one before.
void TestLiveStatus::init()
{
    m_form = windowOnFakePort(m_dir.filePath(QStringLiteral("live.ini")), m_port, m_clock);
    QVERIFY(m_port);
    QVERIFY(m_form->Ecu->IsPortOpen());
    // Drops whatever the window sent while opening the port; otherwise the byte comparisons in the
    // F1 and change-over tests would include it.
    m_port->takeWritten();
}

void TestLiveStatus::cleanup()
{
    m_form.reset();
    m_port = nullptr;
}

// The rows fix three rules: ties go away from zero, the double's real value decides and not its
// printed form, and a result that rounds to zero carries no sign.
void TestLiveStatus::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // The nearest double is about 12.3499999999999996, so the tenths stay at 3 although the
    // decimal text looks like a tie.
    QTest::newRow("12.35 lies below the half") << 12.35 << 1 << "12.3" << "12,3";
    QTest::newRow("0.125 exact half") << 0.125 << 2 << "0.13" << "0,13";
    QTest::newRow("grouping") << 1234.5 << 1 << "1,234.5" << "1.234,5";
    QTest::newRow("millions") << 1234567.891 << 2 << "1,234,567.89" << "1.234.567,89";
    QTest::newRow("zero") << 0.0 << 1 << "0.0" << "0,0";
    // Rounding half to even would give 2; together with the negative row below, this pins ties
    // away from zero for both signs.
    QTest::newRow("no decimals") << 2.5 << 0 << "3" << "3";
    QTest::newRow("negative half away from zero") << -2.5 << 0 << "-3" << "-3";
    QTest::newRow("negative grouped") << -1234.56 << 1 << "-1,234.6" << "-1.234,6";
    QTest::newRow("rounds to zero, no sign") << -0.04 << 1 << "0.0" << "0,0";
    // The carry runs through all the nines and adds a digit, so grouping has to be worked out
    // after rounding: 999.96 becomes 1000.0 and only then needs a separator.
    QTest::newRow("carry through nines") << 999.96 << 1 << "1,000.0" << "1.000,0";
    // The double nearest 0.005 lies slightly above it, so this is a true round-up and not a tie.
    QTest::newRow("small value rounds up") << 0.005 << 2 << "0.01" << "0,01";
    QTest::newRow("small value below first kept digit") << 0.0004 << 2 << "0.00" << "0,00";
    QTest::newRow("pressure 1023 counts") << 1023 * 0.0044803225806451605 << 2 << "4.58" << "4,58";
    // Past 18 significant digits there is nothing but zeros.
    QTest::newRow("more decimals than digits") << 0.1 << 20 << "0.10000000000000000600" << "0,10000000000000000600";
}

// Each value takes three routes: the two explicit locales, then TForm1::FormatNumber, which is
// given no locale and must therefore match the English text through the default one.
void TestLiveStatus::formatNumber()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(FormatFixed(value, decimals, QLocale(QLocale::English, QLocale::UnitedStates)), english);
    QCOMPARE(FormatFixed(value, decimals, QLocale(QLocale::German, QLocale::Germany)), german);
    QCOMPARE(TForm1::FormatNumber(value, decimals), english); // the user's locale
}

// t counts hundredths of a millisecond. The text shows it divided by 100 with one decimal, while
// the bar takes the raw count and stops at 2000; 2500 therefore reads "25.0 mS" on a bar at 2000.
void TestLiveStatus::injectionTime_data()
{
    QTest::addColumn<uint>("t");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::newRow("0") << 0u << "0.0 mS" << 0;
    QTest::newRow("3.45 ms") << 345u << "3.5 mS" << 345;
    // 12.35 as a double lies just below 12.35.
    QTest::newRow("12.35 ms") << 1235u << "12.3 mS" << 1235;
    QTest::newRow("2000 fills the bar") << 2000u << "20.0 mS" << 2000;
    QTest::newRow("2500 clamps") << 2500u << "25.0 mS" << 2000;
}

// Relies on a fresh window being on petrol with no calibration running, the one state in which
// TntLabel2 and VrProgressBar1 both follow the reading.
void TestLiveStatus::injectionTime()
{
    QFETCH(uint, t);
    QFETCH(QString, text);
    QFETCH(int, bar);
    TForm1 &f = *m_form;
    f.OnInjectionTime(t);
    QCOMPARE(f.TntLabel2->text(), text);
    QCOMPARE(f.VrProgressBar1->position(), bar);
    QCOMPARE(f.TntLabel17->text(), text);
    QCOMPARE(f.b1d->text(), text);
    QCOMPARE(f.b1a->position(), bar);
}

void TestLiveStatus::injectionLabelsOwnedByFuelAndCalibration_data()
{
    QTest::addColumn<bool>("gas");
    QTest::addColumn<bool>("calibrating");
    QTest::newRow("petrol") << false << false;
    QTest::newRow("gas") << true << false;
    QTest::newRow("petrol, calibrating") << false << true;
    QTest::newRow("gas, calibrating") << true << true;
}

// Fuel picks which row may change, and a calibration run freezes that row's label but not its bar.
// TntLabel17 and b1d follow in all four cases.
void TestLiveStatus::injectionLabelsOwnedByFuelAndCalibration()
{
    QFETCH(bool, gas);
    QFETCH(bool, calibrating);
    TForm1 &f = *m_form;
    // Start values that 350 cannot produce, neither as text nor as bar position, so an untouched
    // control can be told from one rewritten with the same value.
    f.TntLabel2->setText(QStringLiteral("petrol before"));
    f.TntLabel4->setText(QStringLiteral("gas before"));
    f.VrProgressBar1->setPosition(7);
    f.VrProgressBar2->setPosition(7);
    f.Ecu->RunningOnGas = gas ? 1 : 0;
    f.Ecu->SetCalibrationRun(calibrating);

    f.OnInjectionTime(350);
    const QString shown = QStringLiteral("3.5 mS");
    QCOMPARE(f.TntLabel2->text(), !gas && !calibrating ? shown : QStringLiteral("petrol before"));
    QCOMPARE(f.TntLabel4->text(), gas && !calibrating ? shown : QStringLiteral("gas before"));
    // The bar of the fuel in use always follows; the other one is left alone.
    QCOMPARE(f.VrProgressBar1->position(), gas ? 7 : 350);
    QCOMPARE(f.VrProgressBar2->position(), gas ? 350 : 7);
    QCOMPARE(f.TntLabel17->text(), shown);
    QCOMPARE(f.b1d->text(), shown);
    f.Ecu->SetCalibrationRun(false);
}

// The colour is decided on raw counts and needs strictly more than the minimum. Counts 100 and 101
// come to 0.448 and 0.4525 bar, both shown as 0.45, yet the first is red and the second lime.
void TestLiveStatus::gasPressure_data()
{
    QTest::addColumn<uint>("p");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("1023 counts") << 1023u << 100 << "4.58 bar" << kLime;
    QTest::newRow("equal to the minimum") << 100u << 100 << "0.45 bar" << kRed;
    QTest::newRow("one count more") << 101u << 100 << "0.45 bar" << kLime;
    QTest::newRow("zero") << 0u << 0 << "0.00 bar" << kRed;
}

void TestLiveStatus::gasPressure()
{
    QFETCH(uint, p);
    QFETCH(int, minimum);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    TForm1 &f = *m_form;
    f.Ecu->MinGasPressure = static_cast<std::uint16_t>(minimum);
    f.OnGasPressure(p);
    QCOMPARE(f.TntLabel6->text(), text);
    QCOMPARE(f.TntLabel20->text(), text);
    QCOMPARE(f.TntLabel23->text(), text);
    QCOMPARE(f.VrLevelBar3->position(), int(p));
    QCOMPARE(f.VrLevelBar3->zoneHighColor(1), colour);
}

// 186 counts make one volt, so 120 and 121 are 0.645 and 0.651 V and print alike. Only colour and
// caption reveal that the switch to "Rich" comes at 121.
void TestLiveStatus::lambda_data()
{
    QTest::addColumn<uint>("v");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("caption");
    QTest::newRow("120 lean") << 120u << "0.65 V" << kLime << "Poor";
    QTest::newRow("121 rich") << 121u << "0.65 V" << kRed << "Rich";
    QTest::newRow("186 is one volt") << 186u << "1.00 V" << kRed << "Rich";
}

void TestLiveStatus::lambda()
{
    QFETCH(uint, v);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, caption);
    TForm1 &f = *m_form;
    f.EcuHasSpoken = true; // a reading, not a start value
    f.OnLambda(v);
    QCOMPARE(f.TntLabel22->text(), text);
    QCOMPARE(f.lambda->color(), colour);
    QCOMPARE(f.lambda->text(), caption);
}

// t is in hundredths of a degree and is cut towards zero, not rounded: -550 gives -5, and -99
// gives 0 without a sign. The bar is held within 0 to 100 while the text keeps the full value.
void TestLiveStatus::temperature_data()
{
    QTest::addColumn<int>("t");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("-550") << -550 << QStringLiteral("-5 \u00B0C") << 0 << kRed;
    QTest::newRow("-99 truncates to 0") << -99 << QStringLiteral("0 \u00B0C") << 0 << kRed;
    QTest::newRow("35.99 below 40") << 3599 << QStringLiteral("35 \u00B0C") << 35 << kRed;
    QTest::newRow("41") << 4100 << QStringLiteral("41 \u00B0C") << 41 << kLime;
    QTest::newRow("12399 fills the bar") << 12399 << QStringLiteral("123 \u00B0C") << 100 << kLime;
}

void TestLiveStatus::temperature()
{
    QFETCH(int, t);
    QFETCH(QString, text);
    QFETCH(int, bar);
    QFETCH(QColor, colour);
    TForm1 &f = *m_form;
    f.Ecu->ChangeOverTemp = 40;
    f.OnTemperature(t);
    QCOMPARE(f.TntLabel11->text(), text);
    QCOMPARE(f.TntLabel19->text(), text);
    QCOMPARE(f.VrLevelBar2->position(), bar);
    QCOMPARE(f.VrLevelBar2->zoneHighColor(1), colour);
}

// Two handlers colour the same zone, and both must treat equality as not yet warm. Setting the
// zone to lime beforehand makes a red result proof that the handler wrote it.
void TestLiveStatus::equalChangeOverTemperatureStaysRed()
{
    TForm1 &f = *m_form;
    // From the temperature's side...
    f.Ecu->ChangeOverTemp = 40;
    f.VrLevelBar2->setZoneHighColor(1, kLime);
    f.OnTemperature(4000);
    QCOMPARE(f.VrLevelBar2->zoneHighColor(1), kRed);
    // ...and from the setting's side.
    f.Ecu->Temperature = 4050;
    f.VrLevelBar2->setZoneHighColor(1, kLime);
    f.OnChangeOverTempSetting(40);
    QCOMPARE(f.VrLevelBar2->zoneHighColor(1), kRed);
    f.OnChangeOverTempSetting(39);
    QCOMPARE(f.VrLevelBar2->zoneHighColor(1), kLime);
}

// The setting comes from the ECU here, so showing it must not look like a user's edit: no
// valueChanged may fire and no bytes may go back out.
void TestLiveStatus::changeOverSettingShownWithoutSending()
{
    TForm1 &f = *m_form;
    int changes = 0;
    connect(f.CSpinEdit1, &QSpinBox::valueChanged, this, [&] { ++changes; });
    f.OnChangeOverTempSetting(55);
    QCOMPARE(f.CSpinEdit1->value(), 55);
    QCOMPARE(changes, 0);
    QVERIFY(m_port->takeWritten().isEmpty());
}

// The bar stops at 8000 while the labels show the full speed. They also bypass the grouping of
// FormatNumber, which would print 12,000 in this locale.
void TestLiveStatus::rpm()
{
    TForm1 &f = *m_form;
    f.OnRpm(850);
    QCOMPARE(f.TntLabel8->text(), QStringLiteral("850"));
    QCOMPARE(f.TntLabel18->text(), QStringLiteral("850"));
    QCOMPARE(f.VrLevelBar1->position(), 850);
    f.OnRpm(12000);
    QCOMPARE(f.TntLabel8->text(), QStringLiteral("12000")); // no grouping
    QCOMPARE(f.VrLevelBar1->position(), 8000);
}

void TestLiveStatus::fuelModeCaptions()
{
    TForm1 &f = *m_form;
    f.Ecu->RunningOnGas = 1;
    f.OnFuelMode(1);
    QCOMPARE(f.asivic->text(), QStringLiteral("Gas"));
    QCOMPARE(f.TntButton1->text(), QStringLiteral("F1 Gas"));
    QCOMPARE(f.TntLabel17->fontColor(), kLime);
    QCOMPARE(menuCaption(f.Benzin1->text()), QStringLiteral("Gas"));
    f.Ecu->RunningOnGas = 0;
    f.OnFuelMode(0);
    QCOMPARE(f.asivic->text(), QStringLiteral("Petrol"));
    QCOMPARE(f.TntButton1->text(), QStringLiteral("F1 Petrol"));
    QCOMPARE(f.TntLabel17->fontColor(), kRed);
}

// The request is chosen from the fuel the ECU last reported, not from a flag flipped at each
// press. RunningOnGas stays 0 between the two triggers, so both send 2; a local toggle would have
// sent 3 the second time.
void TestLiveStatus::f1TwiceSendsTheSameRequestTwice()
{
    TForm1 &f = *m_form;
    // QAction::trigger does nothing on a disabled action, and no link has come up in this test to
    // enable it.
    f.asivic->setEnabled(true);
    f.Ecu->RunningOnGas = 0;
    f.asivic->trigger();
    f.asivic->trigger();
    QCOMPARE(m_port->takeWritten(), pcFrame(bytes({2})) + pcFrame(bytes({2})));
    f.Ecu->RunningOnGas = 1;
    f.asivicExecute();
    QCOMPARE(m_port->takeWritten(), pcFrame(bytes({3})));
    // The captions wait for the ECU's report.
    QCOMPARE(f.asivic->text(), QStringLiteral("Petrol"));
}

// Walks the link up, down and up again. Losing it turns events off and disables the ECU actions
// but keeps the last version on display; the next link-up must replace that version and enable the
// F1 button again.
void TestLiveStatus::linkLostAndUp()
{
    TForm1 &f = *m_form;
    QList<QAction *> linked{f.asivic, f.aecuyekaydet, f.aecudenoku, f.adosyadanoku};
    f.Ecu->EcuVersionMajor = 1;
    f.Ecu->EcuVersionMinor = 9;
    f.OnLinkUp();
    QCOMPARE(f.sbPanel(1), QStringLiteral("Connected to ECU"));
    QCOMPARE(f.sbPanel(2), QStringLiteral("Ecu Ver:1.9"));
    QCOMPARE(f.Ecu->EventsEnabled, std::uint8_t{1});
    for (QAction *a : linked)
        QVERIFY(a->isEnabled());

    f.OnLinkLost();
    f.OnLinkLost(); // repeated every tick while down: nothing more changes
    QCOMPARE(f.sbPanel(1), QStringLiteral("ECU Communication is lost"));
    QCOMPARE(f.sbPanel(2), QStringLiteral("Ecu Ver:1.9"));
    QCOMPARE(f.Ecu->EventsEnabled, std::uint8_t{0});
    for (QAction *a : linked)
        QVERIFY(!a->isEnabled());
    QVERIFY(f.adosyayayaz->isEnabled()); // saving to a file never depends on the link
    QVERIFY(!f.TntButton1->isEnabled());

    // Major and minor are printed as separate whole numbers, so minor 10 has to read "2.10" and
    // not "2.1".
    f.Ecu->EcuVersionMajor = 2;
    f.Ecu->EcuVersionMinor = 10;
    f.OnLinkUp();
    QCOMPARE(f.sbPanel(2), QStringLiteral("Ecu Ver:2.10"));
    QVERIFY(f.TntButton1->isEnabled());
}

// The first tick turns the lamp off, so a new window starts with it lit; each further tick flips
// it.
void TestLiveStatus::levelTimerBlinks()
{
    TForm1 &f = *m_form;
    f.leveltimerTimer();
    QCOMPARE(f.led1->color(), kUnlit);
    f.leveltimerTimer();
    QCOMPARE(f.led1->color(), kLime);
    f.leveltimerTimer();
    QCOMPARE(f.led1->color(), kUnlit);
}

// Pressure is drawn 12 above its count. The lambda rows fit count * 500 / 1023, cut to a whole
// number, plus 10: 90 gives 43.99, then 43, then 53.
void TestLiveStatus::scopeSamples_data()
{
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("lambdaCount");
    QTest::addColumn<int>("pressureSample");
    QTest::addColumn<int>("lambdaSample");
    QTest::newRow("zero") << 0 << 0 << 12 << 10;
    QTest::newRow("idle") << 250 << 90 << 262 << 53;
    QTest::newRow("full scale") << 1023 << 1023 << 1035 << 510;
}

void TestLiveStatus::scopeSamples()
{
    QFETCH(int, pressure);
    QFETCH(int, lambdaCount);
    QFETCH(int, pressureSample);
    QFETCH(int, lambdaSample);
    TForm1 &f = *m_form;
    f.Ecu->GasPressure = static_cast<std::uint16_t>(pressure);
    f.Ecu->Lambda = static_cast<std::uint16_t>(lambdaCount);
    // No expected sample is -1, so a handler that leaves its reference argument alone fails the
    // comparison.
    int sample = -1;
    f.regpresaNeedData(sample);
    QCOMPARE(sample, pressureSample);
    f.VrScope1NeedData(sample);
    QCOMPARE(sample, lambdaSample);
}

// Packets go in as the ECU would answer, in the order map, version, status, live values, with a
// LinkTick to move the set-up on. Changing that order means checking which step the link is
// waiting for.
void TestLiveStatus::liveValuesReachTheWindowThroughTheLink()
{
    TForm1 &f = *m_form;
    Tecu &e = *f.Ecu;
    // Set-up, as the ECU answers it.
    e.LinkTick();
    feed(e, ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})));
    e.LinkTick();
    feed(e, ecuFrame(versionPacket(1, 9)));
    feed(e, ecuFrame(statusPacket({.temperature = 6543, .flags = 0x11})));
    e.LinkTick();
    LiveValues live;
    live.raw[0] = 1000; // 4.00 ms
    // Read as 800 rpm in the TntLabel8 check below.
    live.period21 = 37500;
    live.lambda = 121;
    feed(e, ecuFrame(livePacket(live)));
    e.LinkTick();
    QVERIFY(e.IsLinkUp());
    QCOMPARE(f.sbPanel(1), QStringLiteral("Connected to ECU"));
    QCOMPARE(f.sbPanel(2), QStringLiteral("Ecu Ver:1.9"));
    QCOMPARE(f.TntLabel8->text(), QStringLiteral("800"));
    QCOMPARE(f.lambda->text(), QStringLiteral("Rich"));

    // The status packet after link-up carries the fuel and the temperature.
    feed(e, ecuFrame(statusPacket({.temperature = 6543, .flags = 0x11})));
    // Checked straight after the feed, with no LinkTick in between, unlike the live values, which
    // are ticked first.
    QCOMPARE(f.TntButton1->text(), QStringLiteral("F1 Gas"));
    QCOMPARE(f.TntLabel19->text(), QStringLiteral("65 \u00B0C"));

    // At 4 microseconds a count, as in the 1000 for 4.00 ms above, 1250 is 5.0 ms.
    live.raw[0] = 1250;
    feed(e, ecuFrame(livePacket(live)));
    e.LinkTick();
    QCOMPARE(f.TntLabel4->text(), QStringLiteral("5.0 mS")); // on gas: the gas row

    // Silence: after 101 quiet ticks the window shows the loss.
    for (int i = 0; i < 101; ++i)
        e.LinkTick();
    QCOMPARE(f.sbPanel(1), QStringLiteral("ECU Communication is lost"));
    QVERIFY(!f.asivic->isEnabled());
}

// The whole road in real time on the demo ECU: link-up, live values, F1
// with the captions following the ECU, silence and recovery by itself.
void TestLiveStatus::demoEcuIdlesLiveLosesAndRecovers()
{
    // A window of its own with its own settings file; the one from init exists beside it but takes
    // no part. The QTRY macros keep the event loop running, which lets this window's timers work
    // in real time.
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))));
    f.show();
    // Borrowed from the window's Ecu, so it is valid only while that port stays in place. The cast
    // gives null for another kind of port, which the next check catches.
    auto *demo = dynamic_cast<SimBytePort *>(f.Ecu->Port.get());
    QVERIFY(demo);
    QCOMPARE(f.sbPanel(0), QStringLiteral("DEMO"));

    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 8000);
    QCOMPARE(f.sbPanel(2), QStringLiteral("Ecu Ver:1.9"));
    // Idling: the engine speed read-out moves on its own.
    const QString first = f.TntLabel8->text();
    QTRY_VERIFY_WITH_TIMEOUT(f.TntLabel8->text() != first, 3000);
    // toInt works because the speed is shown without grouping; a text that is no number would give
    // 0 and fail the range check.
    const int rpm = f.TntLabel8->text().toInt();
    QVERIFY2(rpm > 600 && rpm < 1000, qPrintable(f.TntLabel8->text()));

    // F1 asks for gas; the captions change only when the ECU reports gas.
    QCOMPARE(f.TntButton1->text(), QStringLiteral("F1 Petrol"));
    f.asivic->trigger();
    // No events are processed between the trigger and this check, so a caption that had already
    // changed would have been set by the key press itself and not by the ECU's report.
    QCOMPARE(f.TntButton1->text(), QStringLiteral("F1 Petrol"));
    QTRY_COMPARE_WITH_TIMEOUT(f.TntButton1->text(), QStringLiteral("F1 Gas"), 5000);
    QCOMPARE(f.asivic->text(), QStringLiteral("Gas"));

    demo->simulator().setFault(EcuSimulator::Fault::Silence, true);
    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("ECU Communication is lost"), 5000);
    QVERIFY(!f.asivic->isEnabled());
    demo->simulator().setFault(EcuSimulator::Fault::Silence, false);
    QTRY_COMPARE_WITH_TIMEOUT(f.sbPanel(1), QStringLiteral("Connected to ECU"), 8000);
    QVERIFY(f.asivic->isEnabled());
}

// Supplies main with a QApplication, which the widgets need. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLiveStatus)
#include "test_live_status.moc"
