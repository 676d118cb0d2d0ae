// The automatic calibration page: its buttons, the progress handler's table
// of codes, the map moves and the give-up seen on the wire, and one real run
// on the demo ECU from Start to "Calibration Completed".

#include "tests/common/fakeportwindow.h"
#include "tests/ecu/ecutestkit.h"
#include "tests/common/pcframes.h"
#include "tests/common/drivenwindow.h"
#include "tests/common/testwindow.h"

#include "ecu/calibrationlistener.h"
#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/text/extratexts.h"
#include "ui/controls/pagecontrol.h"
#include "widgets/gradientbar.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Builds the payload expected when the whole map is set to one value: byte 11 first, then twelve
// equal cells, each sent as 127 minus the value. mapCommand(41) is 11 followed by twelve bytes of
// 86, and mapCommand(0) is 11 followed by twelve of 127.
QByteArray mapCommand(int value)
{
    // All 13 bytes are filled first and the first is then overwritten, so twelve cells remain, as
    // many as CorrectionMap has entries.
    QByteArray p(13, static_cast<char>(127 - value));
    p[0] = 11;
    return p;
}

} // namespace

// Qt Test runs the private slots in order, with init() and cleanup() around each test and around
// each row of a _data() table. Most tests therefore get a fresh window on a fake port, set the ECU
// fields directly and call the progress handler by hand. The demo runs drop that window and let a
// simulated ECU drive the whole page.
class TestCalibPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWaitsForAWarmReducer_data();
    void startWaitsForAWarmReducer();
    void progressCodes_data();
    void progressCodes();
    void petrolBarRunsTo100ThenWrapsAndGasPhaseFrom100();
    void code0TextWhateverTheLocale();
    void limitDecisionsOnTheWire_data();
    void limitDecisionsOnTheWire();
    void pauseDuringAMapMoveWaitsForIt();
    void closingDuringAGiveUpSendsPetrolBeforeTheRelease();
    void continuingAColdWaitStartsTheRun();
    void coldWaitBlinksOnTheWindowsClock();
    void stopSendsNothingAndSaysTheCarStays();
    void stopTextInEveryLanguage();
    void timer1Blinks();
    void demoRunFromStartToCompleted();
    void demoRunAtTheLimits_data();
    void demoRunAtTheLimits();

private:
    QTemporaryDir m_dir;
    // Declared before m_form so that it is destroyed after it: the window runs on this clock. It
    // is not reset between tests, so they only ever advance it by relative amounts.
    DrivenClock m_clock; // the fake-port window's time
    std::unique_ptr<TForm1> m_form;
    // Filled in by windowOnFakePort() and never deleted here; it is only used while the window of
    // the current test exists.
    FakePort *m_port = nullptr;
};

// Runs once before all tests. Without a usable temporary directory the settings files have nowhere
// to go, so nothing else would be worth running.
void TestCalibPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Gives each test a window with an idle link and an empty record of sent bytes, so that whatever
// takeWritten() returns later was caused by the test itself.
void TestCalibPage::init()
{
    // Set again for each test because one of them switches to German; if that test failed halfway,
    // the later texts would otherwise be compared with decimal commas.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_form = windowOnFakePort(m_dir.filePath(QStringLiteral("calib.ini")), m_port, m_clock);
    QVERIFY(m_port);
    m_form->Ecu->LinkTimer->stop(); // the link ticks only where a test says so
    // Throws away what the window wrote while it was being opened; otherwise the checks for an
    // empty wire would fail on those bytes.
    m_port->takeWritten();
}

// The window goes first, then the pointer is cleared so that no later test can reach the port of a
// finished one.
void TestCalibPage::cleanup()
{
    m_form.reset();
    m_port = nullptr;
}

// Temperatures are in hundredths of a degree, so 6000 is 60 °C. The limit itself still waits and
// 6001 is the first value that starts. The negative row makes sure a frosty reducer counts as cold
// and not as a huge unsigned number.
void TestCalibPage::startWaitsForAWarmReducer_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("caption");
    QTest::newRow("6000 waits") << 6000 << true << "Waiting reducer temp (60\u00B0C)" << "Continue";
    QTest::newRow("6001 starts") << 6001 << false << "Keep Engine on Idle" << "Pause";
    QTest::newRow("below zero waits") << -500 << true << "Waiting reducer temp (60\u00B0C)" << "Continue";
}

void TestCalibPage::startWaitsForAWarmReducer()
{
    QFETCH(int, temperature);
    QFETCH(bool, paused);
    QFETCH(QString, advice);
    QFETCH(QString, caption);
    TForm1 &f = *m_form;
    f.Ecu->Temperature = static_cast<std::int16_t>(temperature);
    // The sensitivity and the bar get values that a fresh run must not keep: 9 has to become 2 and
    // 77 has to become 0, which shows that Start resets them.
    f.Ecu->SetCalSensitivity(9);
    f.calp->setPosition(77);
    f.startbtn->click();

    QVERIFY(f.Ecu->IsCalibrationRunning());
    // The state is still 0 even for a warm reducer: the click only arms the run, and the first
    // CalibrationStep() moves it on.
    QCOMPARE(f.Ecu->CalState, 0u);
    QCOMPARE(f.Ecu->CalPaused, paused);
    QCOMPARE(f.Ecu->CalSensitivity, 2u);
    QCOMPARE(f.calp->position(), 0);
    // isHidden() tells whether the label itself was hidden, whatever its parent window is doing,
    // which isVisible() would not.
    QVERIFY(!f.Label44->isHidden());
    QCOMPARE(f.Label44->text(), advice);
    QCOMPARE(f.Timer1->isActive(), paused);
    QCOMPARE(f.pausebtn->text(), caption);
    QVERIFY(!f.startbtn->isEnabled());
    QVERIFY(f.pausebtn->isEnabled());
    QVERIFY(f.stopbtn->isEnabled());
    QVERIFY(m_port->takeWritten().isEmpty()); // start itself sends nothing
}

// Each row gives the state before one progress code and everything the page must show after it.
// Codes 7 and 11 are absent because they move the map or give up, which limitDecisionsOnTheWire()
// covers.
void TestCalibPage::progressCodes_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("barBefore");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("petrol");
    QTest::addColumn<QString>("gas");
    QTest::addColumn<bool>("blinkingAfter");
    QTest::addColumn<bool>("running");
    // Marks a label the code must not touch. progressCodes() turns it into the text it put there
    // beforehand, so an unwanted rewrite is noticed even if it writes a plausible value.
    const QString same = QStringLiteral("(same)");
    // InjectionTime 351, petrol average 352, gas average 404 in the fixture.
    QTest::newRow("0 begins") << 0u << false << 57 << false << 0 << "Keep Engine on Idle" << "0,0 mS" << "0,0 mS" << false << true;
    QTest::newRow("1 first sample") << 1u << false << 0 << false << 1 << same << "3.5 ms" << same << false << true;
    // The bar holds 0 to 100 in the petrol phase, so a step from 100 starts again at 0 instead of
    // running into the gas half.
    QTest::newRow("1 at 100 wraps to 0") << 1u << false << 100 << false << 0 << same << "3.5 ms" << same << false << true;
    QTest::newRow("2 nothing") << 2u << false << 40 << false << 40 << same << same << same << false << true;
    QTest::newRow("3 gas phase begins") << 3u << false << 0 << false << 100 << same << "3.5 ms" << same << false << true;
    QTest::newRow("4 no change-over") << 4u << false << 100 << false << 100 << "Gaza ge\u00E7ilemedi" << same << same << false << true;
    QTest::newRow("5 one up") << 5u << false << 100 << false << 101 << same << same << "4.0 ms" << false << true;
    // The gas half runs from 100 to 199 and wraps to 100, not to 0.
    QTest::newRow("5 at 199 back to 100") << 5u << false << 199 << false << 100 << same << same << "4.0 ms" << false << true;
    QTest::newRow("6 small nozzles, blinks") << 6u << false << 120 << false << 120 << "Nozzles of the injector is small OR Pressure of regulator low" << same << same << true << true;
    QTest::newRow("8 normal, blinking stops") << 8u << false << 120 << true << 120 << "Keep Engine on Idle" << same << same << false << true;
    QTest::newRow("9 nothing") << 9u << false << 120 << true << 120 << same << same << same << true << true;
    QTest::newRow("10 big nozzles, blinks") << 10u << false << 120 << false << 120 << "Nozzles of the injector is big OR Pressure of regulator high" << same << same << true << true;
    QTest::newRow("12 normal, blinking stops") << 12u << false << 120 << true << 120 << "Keep Engine on Idle" << same << same << false << true;
    QTest::newRow("13 nothing") << 13u << false << 120 << false << 120 << same << same << same << false << true;
    // Completed: the strip is the live display again, on petrol here: the
    // petrol row shows the ECU's time, the gas row none.
    QTest::newRow("14 completed") << 14u << false << 150 << false << 0 << "Calibration Completed" << "3.5 mS" << "-" << false << false;
    // Completion neither starts nor stops the blink timer: together with the row above, it shows
    // that the timer keeps the state it had.
    QTest::newRow("14 leaves the blinking") << 14u << false << 150 << true << 0 << "Calibration Completed" << "3.5 mS" << "-" << true << false;
    QTest::newRow("99 paused") << 99u << true << 33 << true << 33 << same << same << same << true << true;
    QTest::newRow("unknown code") << 42u << false << 33 << false << 33 << same << same << same << false << true;
}

// Puts the page into a known state, sends one code and compares every widget the handler could
// change.
void TestCalibPage::progressCodes()
{
    QFETCH(uint, code);
    QFETCH(bool, paused);
    QFETCH(int, barBefore);
    QFETCH(bool, blinking);
    QFETCH(int, bar);
    QFETCH(QString, advice);
    QFETCH(QString, petrol);
    QFETCH(QString, gas);
    QFETCH(bool, blinkingAfter);
    QFETCH(bool, running);
    TForm1 &f = *m_form;
    // 70 °C, so Start does not pause for the cold; the pause flag then comes from the row alone.
    // The run has to be started, since otherwise code 14 would have no running calibration to end.
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    f.Ecu->CalPaused = paused;
    f.Ecu->InjectionTime[0] = 351;
    f.Ecu->CalPetrolAverage = 352;
    f.Ecu->CalGasAverage = 404;
    f.calp->setPosition(barBefore);
    const QString before = QStringLiteral("before");
    f.Label44->setText(before);
    f.TntLabel2->setText(before);
    f.TntLabel4->setText(before);
    if (blinking)
        f.Timer1->start();
    else
        f.Timer1->stop();

    f.OnCalibrationProgress(0, 0, code);

    const QString same = QStringLiteral("(same)");
    // The handler works from the bar's present position, not from a sample number: both of the
    // other arguments were 0, yet the bar moved on from barBefore.
    QCOMPARE(f.calp->position(), bar);
    QCOMPARE(f.Label44->text(), advice == same ? before : advice);
    QCOMPARE(f.TntLabel2->text(), petrol == same ? before : petrol);
    QCOMPARE(f.TntLabel4->text(), gas == same ? before : gas);
    QCOMPARE(f.Timer1->isActive(), blinkingAfter);
    QCOMPARE(f.Ecu->IsCalibrationRunning(), running);
    QCOMPARE(f.pausebtn->text(), f.Ecu->CalPaused ? QStringLiteral("Continue") : QStringLiteral("Pause"));
    QCOMPARE(f.startbtn->isEnabled(), !running);
    QCOMPARE(f.pausebtn->isEnabled(), running);
    QCOMPARE(f.stopbtn->isEnabled(), running);
    // While the timer runs, the label may rightly be in its dark half, so its visibility is only
    // checked once blinking is over. A stopped blink must never leave the advice hidden.
    if (!blinkingAfter)
        QVERIFY(!f.Label44->isHidden());
    if (code == 14)
        QVERIFY(!f.Ecu->CalPaused);
    // Holds for each code in the table: these reports only change the display and send nothing to
    // the ECU.
    QVERIFY(m_port->takeWritten().isEmpty());
}

// Walks the bar through both halves one report at a time, so a skipped or doubled step shows at
// the exact sample, which the single-step rows of progressCodes() cannot reveal.
void TestCalibPage::petrolBarRunsTo100ThenWrapsAndGasPhaseFrom100()
{
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    f.OnCalibrationProgress(0, 0, 0);
    for (int sample = 1; sample <= 100; ++sample) {
        f.OnCalibrationProgress(1, std::uint32_t(sample - 1), 1);
        QCOMPARE(f.calp->position(), sample);
    }
    f.OnCalibrationProgress(1, 100, 1); // the 101st sample
    QCOMPARE(f.calp->position(), 0);
    // Entering the gas phase sets the bar to 100 whatever the petrol phase left; here it had just
    // wrapped to 0.
    f.OnCalibrationProgress(4, 0, 3);
    QCOMPARE(f.calp->position(), 100);
    // 99 cycles take the bar from 100 to 199, and the next one brings it back to 100.
    for (int cycle = 1; cycle <= 99; ++cycle) {
        f.OnCalibrationProgress(7, 0, 5);
        QCOMPARE(f.calp->position(), 100 + cycle);
    }
    f.OnCalibrationProgress(7, 0, 5); // from 199
    QCOMPARE(f.calp->position(), 100);
}

// The zero text of code 0 is a fixed string with a comma, while the measured times of code 1
// follow the default locale: 1234 reads "12,3 ms" in German and "12.3 ms" in English. Both locales
// are tried so that neither text can be right by chance.
void TestCalibPage::code0TextWhateverTheLocale()
{
    TForm1 &f = *m_form;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    f.Ecu->InjectionTime[0] = 1234;
    f.OnCalibrationProgress(0, 0, 0);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("0,0 mS"));
    QCOMPARE(f.TntLabel4->text(), QStringLiteral("0,0 mS"));
    f.OnCalibrationProgress(1, 0, 1);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("12,3 ms"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    f.OnCalibrationProgress(0, 0, 0);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("0,0 mS"));
    f.OnCalibrationProgress(1, 0, 1);
    QCOMPARE(f.TntLabel2->text(), QStringLiteral("12.3 ms"));
}

// The map cells range from 0 to 63. One step is still possible from 62 or from 1; at 63 or 0 there
// is nowhere left to go and the run is given up.
void TestCalibPage::limitDecisionsOnTheWire_data()
{
    QTest::addColumn<uint>("warning");
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("point1");
    QTest::addColumn<int>("moved"); // -1: gives up
    QTest::newRow("7 at 62 -> 63") << 6u << 7u << 62 << 63;
    QTest::newRow("7 at 63 gives up") << 6u << 7u << 63 << -1;
    QTest::newRow("11 at 1 -> 0") << 10u << 11u << 1 << 0;
    QTest::newRow("11 at 0 gives up") << 10u << 11u << 0 << -1;
}

// Sends a warning and then its decision code, and follows the result on the clock. A move sends
// the map at 200 ms, command 12 at 400 ms and lifts the pause at 600 ms. A give-up sends petrol
// three times at 200 ms and then stays silent.
void TestCalibPage::limitDecisionsOnTheWire()
{
    QFETCH(uint, warning);
    QFETCH(uint, code);
    QFETCH(int, point1);
    QFETCH(int, moved);
    TForm1 &f = *m_form;
    CalibrationListener &listener = *f.calListener();
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    // The cells differ on purpose. The first one decides, and the whole map must take its new
    // value: 62, 1, 2 and so on up to 11 becomes 63 in all twelve.
    f.Ecu->CorrectionMap = {std::uint8_t(point1), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    f.calp->setPosition(150);
    f.OnCalibrationProgress(7, 0, warning);
    const QString warningText = f.Label44->text();
    QVERIFY(f.Timer1->isActive());
    f.OnCalibrationProgress(7, 0, code);

    if (moved >= 0) {
        for (std::uint8_t v : f.Ecu->CorrectionMap)
            QCOMPARE(int(v), moved);
        // The engine is held during the move, so that it does not go on measuring while the ECU's
        // map is changing.
        QVERIFY(f.Ecu->CalPaused);
        QVERIFY(f.Ecu->IsCalibrationRunning());
        // The engine's pause reports during the move leave the caption alone.
        f.OnCalibrationProgress(5, 0, 99);
        // The caption speaks of the fitter's own pause, not of the hold by the move; it must stay
        // "Pause" although CalPaused is set.
        QCOMPARE(f.pausebtn->text(), QStringLiteral("Pause"));
        QVERIFY(f.stopbtn->isEnabled());
        QVERIFY(m_port->takeWritten().isEmpty());
        // Stopping at 199 ms and then adding 1 pins the delay exactly: nothing goes out early, and
        // the command is due at 200 ms sharp.
        m_clock.advance(199);
        QVERIFY(m_port->takeWritten().isEmpty());
        m_clock.advance(1);
        QCOMPARE(pcPayloads(m_port->takeWritten()), QList<QByteArray>{mapCommand(moved)});
        m_clock.advance(199);
        QVERIFY(m_port->takeWritten().isEmpty());
        m_clock.advance(1);
        QCOMPARE(pcPayloads(m_port->takeWritten()), QList<QByteArray>{bytes({12})});
        QVERIFY(f.Ecu->CalPaused);
        m_clock.advance(200);
        QVERIFY(!f.Ecu->CalPaused);
        QVERIFY(f.Ecu->IsCalibrationRunning());
        // The gas phase resumes where it was; a map move does not restart the bar.
        QCOMPARE(f.calp->position(), 150);
    } else {
        QVERIFY(!f.Ecu->IsCalibrationRunning());
        QVERIFY(!f.Ecu->CalPaused);
        // No move was possible, so the map must keep its value at the limit.
        QCOMPARE(int(f.Ecu->CorrectionMap[0]), point1);
        QCOMPARE(f.calp->position(), 0);
        QVERIFY(f.startbtn->isEnabled());
        QVERIFY(!f.pausebtn->isEnabled());
        QVERIFY(!f.stopbtn->isEnabled());
        // The warning stays, blinking.
        QCOMPARE(f.Label44->text(), warningText);
        QVERIFY(f.Timer1->isActive());
        m_clock.advance(199);
        QVERIFY(m_port->takeWritten().isEmpty());
        m_clock.advance(1);
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the list at its commas into several macro arguments.
        QCOMPARE(pcPayloads(m_port->takeWritten()), (QList<QByteArray>{bytes({3}), bytes({3}), bytes({3})}));
        // Waits well past the 200 ms delay to show that the three petrol commands are not
        // repeated.
        m_clock.advance(1000);
        QVERIFY(m_port->takeWritten().isEmpty());
    }
}

// Two holds overlap here, the move's and the fitter's. The end of the move must lift only its own,
// or a calibration the fitter had paused would run on by itself.
void TestCalibPage::pauseDuringAMapMoveWaitsForIt()
{
    TForm1 &f = *m_form;
    CalibrationListener &listener = *f.calListener();
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    f.Ecu->CorrectionMap.fill(40);
    f.OnCalibrationProgress(7, 0, 7);
    m_clock.advance(100);
    f.pausebtn->click(); // the fitter wants to pause while the map moves
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Continue"));
    QVERIFY(f.Ecu->CalPaused); // the move still holds it
    m_clock.advance(1000);
    // The fitter's pause does not cut the move short: both commands still go out, the map one step
    // up from 40 to 41.
    QCOMPARE(pcPayloads(m_port->takeWritten()), (QList<QByteArray>{mapCommand(41), bytes({12})}));
    QVERIFY(f.Ecu->CalPaused); // and it stays paused afterwards
    // Unlike during a plain move, a pause report now agrees with the fitter's choice, so the
    // caption stays "Continue".
    f.OnCalibrationProgress(5, 0, 99);
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Continue"));
    f.pausebtn->click();
    QVERIFY(!f.Ecu->CalPaused);
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Pause"));
}

// A give-up leaves its petrol commands waiting for 200 ms. Closing at 100 ms must send them at
// once and ahead of the last command, 6; if they were dropped with the timer, the car would be
// left on gas.
void TestCalibPage::closingDuringAGiveUpSendsPetrolBeforeTheRelease()
{
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    f.Ecu->CorrectionMap.fill(63);
    f.OnCalibrationProgress(7, 0, 6);
    f.OnCalibrationProgress(7, 0, 7); // gives up; petrol due in 200 ms
    m_clock.advance(100);
    QVERIFY(m_port->takeWritten().isEmpty());
    f.FormClose();
    const auto sent = pcPayloads(m_port->takeWritten());
    QCOMPARE(sent, (QList<QByteArray>{bytes({3}), bytes({3}), bytes({3}), bytes({6})}));
    // The shutdown ends on the clock and not inside FormClose(), so time has to pass before
    // isShutDown() can be true.
    m_clock.advance(1000); // the release gap and the wait for the port to close
    QVERIFY(f.isShutDown());
}

// Continue overrides the temperature wait: at 15 °C the run still leaves state 0, because the
// limit is only applied when Start is pressed.
void TestCalibPage::continuingAColdWaitStartsTheRun()
{
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 1500;
    f.startbtn->click();
    QVERIFY(f.Ecu->CalPaused);
    // A step while paused must not start the run or change the caption.
    f.Ecu->CalibrationStep();
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Continue"));
    // Continue stops the blink timer, so nothing would show the label again if the click did not
    // do so itself.
    f.Label44->setVisible(false); // caught in the blink's dark half
    f.pausebtn->click();
    QVERIFY(!f.Ecu->CalPaused);
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(!f.Label44->isHidden());
    // Still cold: the run begins all the same.
    f.Ecu->CalibrationStep();
    QCOMPARE(f.Ecu->CalState, 1u);
    QCOMPARE(f.Label44->text(), QStringLiteral("Keep Engine on Idle"));
    QCOMPARE(f.pausebtn->text(), QStringLiteral("Pause"));
}

// Samples the label 1 ms before and exactly at each half second: shown at 499 ms, hidden at 500
// and 999, shown again at 1000, and so on up to 2000 ms.
void TestCalibPage::coldWaitBlinksOnTheWindowsClock()
{
    // The advice line blinks on the clock the window was made on: driven
    // here, so each half second passes at once and exactly.
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 1500;
    f.startbtn->click();
    QVERIFY(f.Timer1->isActive());
    QList<bool> hidden;
    for (int i = 0; i < 4; ++i) {
        m_clock.advance(499);
        hidden << f.Label44->isHidden(); // not yet
        m_clock.advance(1);
        hidden << f.Label44->isHidden();
    }
    QCOMPARE(hidden, (QList<bool>{false, true, true, false, false, true, true, false}));
}

// Stop differs from a give-up: it returns the page to idle but leaves the fuel alone, which is why
// the text tells the fitter how to change it.
void TestCalibPage::stopSendsNothingAndSaysTheCarStays()
{
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 7000;
    f.startbtn->click();
    // The gas phase is set by hand, since petrol commands sent by mistake would matter most with
    // the car on gas.
    f.Ecu->RunningOnGas = 1; // in the gas phase
    f.Ecu->CalState = 6;
    f.calp->setPosition(130);
    f.Timer1->start();
    f.stopbtn->click();
    QVERIFY(!f.Ecu->IsCalibrationRunning());
    QVERIFY(!f.Ecu->CalPaused);
    QCOMPARE(f.calp->position(), 0);
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(f.startbtn->isEnabled());
    QVERIFY(!f.pausebtn->isEnabled());
    QVERIFY(!f.stopbtn->isEnabled());
    QVERIFY(!f.Label44->isHidden());
    QCOMPARE(f.Label44->text(),
             QStringLiteral("Calibration stopped. The car stays on the fuel it is on now; press F1 to change it."));
    // Two seconds is ten times the give-up's 200 ms delay, so a petrol command that was merely
    // postponed would show up too.
    m_clock.advance(2000);
    QVERIFY(m_port->takeWritten().isEmpty()); // nothing: the car stays on gas
}

// Checks that the stop text follows the chosen language and still names the F1 key in each
// translation.
void TestCalibPage::stopTextInEveryLanguage()
{
    TForm1 &f = *m_form;
    QSet<QString> seen;
    for (const char *code : {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"}) {
        QVERIFY(f.ShowLanguage(QString::fromLatin1(code)));
        f.Ecu->Temperature = 7000;
        f.startbtn->click();
        f.stopbtn->click();
        const QString text = f.Label44->text();
        // The language code serves as the failure message, because inside the loop the line number
        // alone would not tell which language failed.
        QVERIFY2(!text.isEmpty(), code);
        QVERIFY2(text.contains(QLatin1String("F1")), code);
        QCOMPARE(text, ExtraTexts::text(ExtraTexts::kCalibrationStopped, QString::fromLatin1(code)));
        seen.insert(text);
    }
    // Eight different texts are needed. If one language fell back to another's text, the set would
    // hold only seven, though each single comparison might still pass.
    QCOMPARE(seen.size(), 8);
    f.ShowLanguage(QStringLiteral("EN"));
}

// Calls the timer's handler directly, so the toggling is checked apart from the clock that
// coldWaitBlinksOnTheWindowsClock() relies on.
void TestCalibPage::timer1Blinks()
{
    TForm1 &f = *m_form;
    f.Ecu->Temperature = 1000;
    f.startbtn->click();
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 500);
    QVERIFY(!f.Label44->isHidden());
    f.Timer1Timer();
    QVERIFY(f.Label44->isHidden());
    f.Timer1Timer();
    QVERIFY(!f.Label44->isHidden());
}

void TestCalibPage::demoRunFromStartToCompleted()
{
    // The demo ECU on a driven clock: the fitter presses Start, the reducer
    // is still cold, so the fitter presses Continue; petrol phase,
    // change-over, gas phase, "Calibration Completed" with the ECU on the
    // right value. (The run over a real serial line is test_ecu_e2e's.)
    m_form.reset();
    // Declared before the window, and the driver after it: locals are destroyed in reverse order,
    // so the window never outlives its clock, nor the driver its window.
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))), clock);
    f.show();
    f.tab1->setCurrentWidget(f.tabcalib);
    DrivenDemo time(f);
    QVERIFY(time.sim());
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    // Link up does not yet mean the values have been read. Waiting for the base correction makes
    // sure the run starts from the ECU's figures and not from the window's defaults.
    QVERIFY(time.runUntil([&] { return f.Ecu->BaseCorrection == 50; }, 3000));
    const int right = time.sim()->rightBaseCorrection();

    f.startbtn->click();
    QVERIFY(f.Ecu->CalPaused); // a demo ECU starts with a cold reducer
    QCOMPARE(f.Label44->text(), QStringLiteral("Waiting reducer temp (60\u00B0C)"));
    QVERIFY(time.runUntil([&] { return f.pausebtn->text() == QStringLiteral("Continue"); }, 2000));
    f.pausebtn->click();

    // The limits are in milliseconds of driven time. Looking for a value above 50 first shows that
    // the bar really climbed through the petrol phase before 100 is accepted.
    QVERIFY(time.runUntil([&] { return f.calp->position() > 50; }, 20000));
    QVERIFY(time.runUntil([&] { return f.calp->position() == 100; }, 20000));
    QVERIFY(time.runUntil([&] { return f.Ecu->RunningOnGas == 1; }, 20000));
    // In the gas phase the strip shows the calibration's averages (" ms"),
    // not the live times (" mS").
    QVERIFY(time.runUntil([&] { return f.calp->position() > 100; }, 30000));
    QVERIFY2(f.TntLabel2->text().endsWith(QLatin1String(" ms")), qPrintable(f.TntLabel2->text()));
    QVERIFY2(f.TntLabel4->text().endsWith(QLatin1String(" ms")), qPrintable(f.TntLabel4->text()));
    QVERIFY(time.runUntil([&] { return f.Label44->text() == QStringLiteral("Calibration Completed"); }, 60000));
    QVERIFY(f.startbtn->isEnabled());
    QVERIFY(!f.Ecu->IsCalibrationRunning());
    // The window may read the final value a little after the text appears, hence the wait. One
    // step off either way is accepted, as the search moves in whole steps.
    QVERIFY(time.runUntil([&] { return std::abs(int(f.Ecu->BaseCorrection) - right) <= 1; }, 3000));
    // Asks the simulator, not the window: a completed run leaves the car on gas.
    QVERIFY(time.sim()->runningOnGas());
    qInfo("calibrated in %lld ms of driven time", time.nowMs());
}

// With the base correction at no more than 127, the first row needs 127 + (36 - 32) = 131, so the
// map rises from 32 to 36. In the second, even 127 + (63 - 32) = 158 falls short of 170, so the
// run must end in a give-up.
void TestCalibPage::demoRunAtTheLimits_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("map");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("completes");
    QTest::addColumn<int>("finalMap");
    // base correction + (map - 32) = right value
    QTest::newRow("131: four map raises, completed") << 125 << 32 << 131 << true << 36;
    QTest::newRow("170: map at 63, given up on petrol") << 126 << 62 << 170 << false << 63;
}

// Runs both rows through the whole chain of engine, listener and simulated ECU, where
// limitDecisionsOnTheWire() only feeds the handler.
void TestCalibPage::demoRunAtTheLimits()
{
    // The demo ECU, on a driven clock, set up as a car whose right value
    // lies beyond 127: map moves in the window, and the give-up.
    QFETCH(int, base);
    QFETCH(int, map);
    QFETCH(int, right);
    QFETCH(bool, completes);
    QFETCH(int, finalMap);
    m_form.reset();
    DrivenClock clock;
    TForm1 f(demoWindowOptions(m_dir.filePath(QStringLiteral("demo.ini"))), clock);
    DrivenDemo time(f);
    EcuSimulator *sim = time.sim();
    QVERIFY(sim);
    EcuSimulator::Settings settings = sim->settings();
    // The settings are changed before the window is shown and the link comes up, so the first
    // values the window reads are already those of this car.
    settings.baseCorrection = base;
    settings.correctionMap.fill(static_cast<std::uint8_t>(map));
    sim->setSettings(settings);
    sim->setRightBaseCorrection(right);
    f.show();
    f.tab1->setCurrentWidget(f.tabcalib);
    QVERIFY(time.runUntil([&] { return f.Ecu->IsLinkUp(); }, 10000));
    QVERIFY(time.runUntil([&] { return f.Ecu->BaseCorrection == base; }, 3000));
    QCOMPARE(int(f.Ecu->CorrectionMap[0]), map);

    f.startbtn->click();
    // The button toggles: pressing it without a cold wait would pause the run and the wait below
    // would time out.
    if (f.Ecu->CalPaused)
        f.pausebtn->click();
    // Start is enabled again after both completion and give-up, so it serves as the common end
    // signal; the text then tells which of the two it was.
    QVERIFY(time.runUntil([&] { return f.startbtn->isEnabled(); }, 90000));
    const auto &ecuMap = sim->settings().correctionMap;
    if (completes) {
        QCOMPARE(f.Label44->text(), QStringLiteral("Calibration Completed"));
        // The search may settle one step away. The give-up case is compared exactly instead,
        // because there the map stands at its upper limit.
        QVERIFY(std::abs(int(ecuMap[0]) - finalMap) <= 1);
        QVERIFY(sim->runningOnGas());
    } else {
        QCOMPARE(f.Label44->text(), QStringLiteral("Nozzles of the injector is small OR Pressure of regulator low"));
        QVERIFY(f.Timer1->isActive()); // the warning keeps blinking
        QCOMPARE(int(ecuMap[0]), finalMap);
        QVERIFY(!f.Ecu->IsCalibrationRunning());
        // The petrol commands follow the give-up by 200 ms, and the button's text changes only
        // after the window has heard the new state, so both are waited for.
        QVERIFY(time.runUntil([&] { return !sim->runningOnGas(); }, 3000)); // back on petrol
        QVERIFY(time.runUntil([&] { return f.TntButton1->text() == QStringLiteral("F1 Petrol"); }, 3000));
    }
    // The cells started equal and each move writes one value to all of them, so a single different
    // cell would mean a partly written map.
    for (std::uint8_t v : ecuMap)
        QCOMPARE(v, ecuMap[0]); // the map was moved flat
    // The window showed the ECU's map after each move.
    QVERIFY(time.runUntil([&] { return f.Ecu->CorrectionMap == ecuMap; }, 3000));
    // Nothing may still be pending in the listener, neither a map move nor a petrol command.
    QVERIFY(!f.calListener()->isBusy());
    qInfo("ended after %lld ms of driven time", time.nowMs());
}

// Supplies main() with the application object the widgets need. The .moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestCalibPage)
#include "test_calib_page.moc"
