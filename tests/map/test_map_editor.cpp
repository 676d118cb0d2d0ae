// The engine map page of the window, driven with keys and the mouse as a
// fitter would. The window talks through its ordinary serial port to a
// pseudo-terminal whose other end the test holds: every check of what was
// sent reads the bytes that really left the program, and ECU reports are
// written there as an ECU would send them. The 1 s send delay (tt) is
// driven by the test, not waited for.

#include "tests/common/testwindow.h"
#include "tests/common/ptyfarend.h"

#include "tests/ecu/ecutestkit.h"

#include "ecu/ecuclass_k8.h"
#include "ui/window/Unit1.h"
#include "ui/controls/mapmath.h"
#include "ui/controls/pagecontrol.h"
#include "widgets/arrowspinner.h"
#include "widgets/mapchart.h"
#include "widgets/slider.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

using Map = std::array<int, 12>;
// Registers the array type with Qt's meta-type system so that the data tables can carry a Map
// through QTest::addColumn and QFETCH. A Map holds two kinds of numbers in these tests: raw ECU
// values, where 32 is neutral, or the steps shown in the grid, which are raw value minus 32. Check
// which one a column or helper means before comparing.
Q_DECLARE_METATYPE(Map)

namespace {

// Builds the expected payload of a map command: code 11, then twelve bytes holding 127 minus the
// raw value. A neutral point, 32, goes out as 95, and the top value 63 as 64. Takes raw values, so
// steps read from the grid need 32 added first.
QByteArray mapCommand(const Map &m)
{
    QByteArray p(1, char(11));
    for (int v : m)
        p.append(static_cast<char>(127 - v));
    return p;
}

// Expected payload of a base correction command: code 15 and one byte holding 127 minus the value,
// so 64 goes out as 63 and 0 as 127.
QByteArray baseCommand(int v)
{
    return bytes({15, 127 - v});
}

// A map with one value at all twelve points. The default 32 is step 0 as a raw value;
// resetCopiesPointOneWithoutShaping also uses it for plain steps.
Map flat(int v = 32)
{
    Map m;
    m.fill(v);
    return m;
}

// Delivers a mouse event with both button fields chosen by the caller. A drag needs moves that
// name no button as their cause but still list the left one as held. sendEvent returns after the
// widget has handled the event, so the next line can check the result. `pos` is in the widget's
// coordinates and may lie outside it.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

} // namespace

// Each test row gets a new pseudo-terminal and a new window from init(), so no slider position,
// timer or unread frame carries over to the next row. The tests play both the fitter, through keys
// and mouse, and the ECU, through ecuReports(). They then compare the screen with shownSteps() and
// the line with waitSent() or sentWithin().
class TestMapEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstShownAtStartUp();
    void keysStepSelectedCellsThenOneMapASecondLater_data();
    void keysStepSelectedCellsThenOneMapASecondLater();
    void eachStepRestartsTheDelay();
    void headerCell_data();
    void headerCell();
    void arrowKeysMoveAndExtendTheSelection();
    void emptyCellsStepNothingAndSendNothing();
    void reportedMapDuringPendingDelayWins();
    void dragPoint_data();
    void dragPoint();
    void releaseWithoutDragStillSends();
    void sineSlider_data();
    void sineSlider();
    void sineSliderDraggedSendsOnceOnRelease();
    void sineSpinner();
    void curveSliderAfterAMapFromElsewhere_data();
    void curveSliderAfterAMapFromElsewhere();
    void resetCopiesPointOneWithoutShaping();
    void baseCorrectionReported_data();
    void baseCorrectionReported();
    void baseCorrectionSpinners_data();
    void baseCorrectionSpinners();
    void baseCorrectionSliderSendsWhileHeldAndOnRelease();
    void gridColumnsSitUnderTheirPoints();
    void engineSpeedMarkerAndBall_data();
    void engineSpeedMarkerAndBall();
    void engineSpeedRepaintsOnlyWhatMoved();

private:
    // Texts of the whole grid row, header included, so an empty cell can be told from a zero.
    QStringList cells() const;
    Map shownSteps() const;
    void ecuReports(const Map &m);
    // Frames that arrived within `ms` (no frame expected: a short look).
    QList<QByteArray> sentWithin(int ms);
    // Waits for `count` frames, then looks a little longer for any extra.
    QList<QByteArray> waitSent(int count);
    void selectCells(int first, int last);

    // One folder for the whole run: init() gives each window the same map.ini path in it.
    QTemporaryDir m_dir;
    // Declared before the window, so that if cleanup() has not run, the window is still destroyed
    // first and its port closes while the far end exists.
    std::unique_ptr<PtyFarEnd> m_pty;
    std::unique_ptr<TForm1> m_form;
};

// Number texts are compared literally, such as "2.06 ms", so the default locale is fixed instead
// of being taken from the machine.
void TestMapEditor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The pseudo-terminal must be open before the window is built, because its path goes into the
// window's options. The steps after that leave a known state: port open, engine map page in front,
// grid aligned to the chart, nothing unread on the line.
void TestMapEditor::init()
{
    m_pty = std::make_unique<PtyFarEnd>();
    QVERIFY(m_pty->open());
    TForm1::Options o = windowOptions(m_dir.filePath(QStringLiteral("map.ini")), m_pty->path(), {m_pty->path()});
    m_form = std::make_unique<TForm1>(o);
    TForm1 &f = *m_form;
    QVERIFY(f.Ecu->IsPortOpen());
    // No link supervision: the test is the ECU and speaks only when asked to.
    f.Ecu->LinkTimer->stop();
    f.resize(900, 650);
    f.show();
    f.activateWindow();
    // Key presses go to the focused widget of the active window, so the tests must not start
    // before the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.tab1->setCurrentWidget(f.tabharita);
    QApplication::processEvents();
    // repaint() paints at once, where update() would leave it to a later event; the tests click on
    // cell positions right after this.
    f.ch->repaint(); // aligns the grid
    // Drops what the window sent while starting, so that a test's first comparison sees its own
    // frames.
    m_pty->takePayloads();
}

// The window goes first: its serial port is then closed while the other end of the terminal is
// still there.
void TestMapEditor::cleanup()
{
    m_form.reset();
    m_pty.reset();
}

QStringList TestMapEditor::cells() const
{
    QStringList texts;
    // Column 0 is the header cell, columns 1 to 12 are the map points.
    for (int c = 0; c < 13; ++c)
        texts << m_form->g->item(0, c)->text();
    return texts;
}

// The twelve point cells as numbers, index 0 for point 1. toInt() turns an empty or non-numeric
// text into 0, so an empty cell looks like step 0 here; use cells() where that matters.
Map TestMapEditor::shownSteps() const
{
    Map m{};
    for (int c = 1; c <= 12; ++c)
        m[std::size_t(c - 1)] = m_form->g->item(0, c)->text().toInt();
    return m;
}

// Plays the ECU: writes a map report to the line and returns once the window has handled it and
// the grid shows it. `m` holds raw values. A failing check in here returns from this helper alone,
// and the calling test goes on.
void TestMapEditor::ecuReports(const Map &m)
{
    // Waits for the report itself, also when the grid shows that map already.
    auto reports = std::make_shared<int>(0);
    // The window's own handler is wrapped, not replaced: the wrapper counts the report and then
    // calls the handler that fills the grid. The counter is shared because a timeout below returns
    // before the handler is put back, and the wrapper left behind must not count into a dead local
    // variable.
    Tecu &ecu = *m_form->Ecu;
    const auto show = ecu.OnCorrectionMapChanged;
    ecu.OnCorrectionMapChanged = [reports, show] {
        ++*reports;
        show();
    };
    QVERIFY(m_pty->write(ecuFrame(mapPacket(m))));
    QTRY_VERIFY_WITH_TIMEOUT(*reports > 0, 5000);
    ecu.OnCorrectionMapChanged = show;
    // The grid shows raw value minus 32 without limiting it: a reported 100 appears as 68 and 127
    // as 95, beyond the 31 that the keys can reach.
    Map steps = m;
    for (int &v : steps)
        v -= 32;
    QTRY_COMPARE_WITH_TIMEOUT(shownSteps(), steps, 5000);
}

// Waits the full time even when a frame comes early, so the cost of checking for silence is the
// whole of `ms`. The wait runs the event loop, so the window's timers and port keep working.
QList<QByteArray> TestMapEditor::sentWithin(int ms)
{
    QTest::qWait(ms);
    return m_pty->takePayloads();
}

// Gives up after 5 s. Frames beyond `count` are returned too: when a test expects one map and two
// go out, the list has two entries and the comparison fails.
QList<QByteArray> TestMapEditor::waitSent(int count)
{
    // Returns what came when the time is up; the caller's comparison fails.
    QList<QByteArray> got;
    QElapsedTimer waited;
    waited.start();
    // The frames are collected inside the condition, so the line is read at least once and the
    // last batch is kept whichever way the loop ends.
    while ((got += m_pty->takePayloads()).size() < count && waited.elapsed() < 5000)
        QTest::qWait(10);
    got += sentWithin(100);
    return got;
}

// Selects grid columns first to last as a fitter would: a click on the first cell, then
// Shift+Right once per further cell, so 3 to 5 takes two presses and a single cell none. The click
// needs the engine map page in front.
void TestMapEditor::selectCells(int first, int last)
{
    QTableWidget *g = m_form->g;
    g->setFocus();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(0, first)).center());
    for (int c = first; c < last; ++c)
        QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
    // Checks the selection itself, so that a wrong one shows up here and not as a puzzling map
    // later.
    const QList<QTableWidgetSelectionRange> ranges = g->selectedRanges();
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges[0].leftColumn(), first);
    QCOMPARE(ranges[0].rightColumn(), last);
}

// ---- Tests ------------------------------------------------------------------------

void TestMapEditor::firstShownAtStartUp()
{
    TForm1 &f = *m_form;
    // The image's start values, shown by the re-announcement at start-up.
    QCOMPARE(cells(), QStringList() << "" << "0" << "0" << "0" << "0" << "0" << "0" << "0" << "0" << "0"
                                    << "0" << "0" << "0");
    for (int i = 0; i < 12; ++i)
        QCOMPARE(f.ch->pointY(i), 0.0);
    // The current cell starts on point 1 and not on the header in column 0.
    QCOMPARE(f.g->currentColumn(), 1);
    QVERIFY(!f.tt->isActive());
    // Other tests call ttTimer() themselves or shorten the interval, so the real length of the
    // delay is checked here.
    QCOMPARE(f.tt->interval(), 1000);
    QVERIFY(sentWithin(50).isEmpty());
}

// `before` and `after` are raw ECU values, `first` and `last` are grid columns, and `page` is the
// tab in front when the key is pressed.
void TestMapEditor::keysStepSelectedCellsThenOneMapASecondLater_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("page");
    QTest::addColumn<Map>("before");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<Map>("after");
    // Raw 37 is step 5 and raw 63 is step 31, the highest the keys reach. F8 on cells 3 to 5
    // therefore gives 1, 6 and still 31, or raw 33, 38 and 63.
    const Map part{32, 32, 32, 37, 63, 32, 32, 32, 32, 32, 32, 32};
    QTest::newRow("F8 on cells 3..5 at 0, 5, 31")
        << int(Qt::Key_F8) << 4 << part << 3 << 5 << Map{32, 32, 33, 38, 63, 32, 32, 32, 32, 32, 32, 32};
    // The same edit from another tab: the key must act on the grid's selection although the grid
    // is not in front.
    QTest::newRow("F8 from the status page")
        << int(Qt::Key_F8) << 0 << part << 3 << 5 << Map{32, 32, 33, 38, 63, 32, 32, 32, 32, 32, 32, 32};
    // Raw 1 is step -31, the lowest the keys reach, so it stays, while raw 2 goes down to 1.
    // Dragging a point in the chart goes one further, to -32.
    QTest::newRow("F7 at -31 stays")
        << int(Qt::Key_F7) << 4 << Map{1, 2, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32} << 1 << 2
        << Map{1, 1, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    // A reported value above the range is stepped back into it; the others
    // go back as they were reported.
    QTest::newRow("F7 on a reported 100")
        << int(Qt::Key_F7) << 6 << Map{100, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 127} << 1 << 1
        << Map{63, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 127};
}

void TestMapEditor::keysStepSelectedCellsThenOneMapASecondLater()
{
    QFETCH(int, key);
    QFETCH(int, page);
    QFETCH(Map, before);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(Map, after);
    TForm1 &f = *m_form;
    ecuReports(before);
    selectCells(first, last);
    // The page changes after the selection is made, because selecting needs the grid visible. The
    // key then goes to the page widget and not to the grid.
    f.tab1->setCurrentIndex(page);
    QTest::keyClick(f.tab1->currentWidget(), Qt::Key(key));

    Map steps = after;
    for (int &v : steps)
        v -= 32;
    // Cells outside the selection must still show exactly what was reported, even out of range: a
    // reported 127 stays at 95.
    for (int i = 0; i < 12; ++i) {
        if (i + 1 < first || i + 1 > last)
            steps[std::size_t(i)] = before[std::size_t(i)] - 32; // untouched
    }
    QCOMPARE(shownSteps(), steps);
    // Nothing goes out until the delay expires.
    QVERIFY(f.tt->isActive());
    QVERIFY(sentWithin(100).isEmpty());
    // Runs the expiry handler directly instead of waiting a second. It has to stop the timer, or
    // the map would be sent again a second later.
    f.ttTimer();
    QVERIFY(!f.tt->isActive());
    // The command carries the whole map and not just the stepped cells, so untouched points are
    // checked as well.
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(after)});
}

void TestMapEditor::eachStepRestartsTheDelay()
{
    TForm1 &f = *m_form;
    selectCells(2, 2);
    f.yukari->trigger();
    QVERIFY(f.tt->isActive());
    QCOMPARE(f.tt->interval(), 1000);
    // More than half of the second must be left, which shows a fresh start and still allows for a
    // slow machine.
    QVERIFY2(f.tt->remainingTime() > 500, qPrintable(QString::number(f.tt->remainingTime())));
    // Every step starts the delay anew.
    f.tt->stop();
    // With the timer stopped by hand, it can run again only if this second step starts it.
    f.yukari->trigger();
    QVERIFY(f.tt->isActive());
    QVERIFY2(f.tt->remainingTime() > 500, qPrintable(QString::number(f.tt->remainingTime())));
    QCOMPARE(f.g->item(0, 2)->text(), QStringLiteral("2"));
    QVERIFY(sentWithin(100).isEmpty());
    // Expiry sends once and stops the timer.
    QSignalSpy expired(f.tt, &ClockTimer::timeout);
    // Here the real timeout is wanted, signal and handler together, so the interval is cut to 1 ms
    // and put back afterwards.
    f.tt->setInterval(1);
    f.tt->start();
    QTRY_COMPARE(expired.size(), 1);
    QVERIFY(!f.tt->isActive());
    f.tt->setInterval(1000);
    Map m = flat();
    // Both steps travel in one map: point 2 went from 0 to 2, raw 34.
    m[1] = 34;
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(m)});
}

// The selected cell 7 starts at step 5, so 6 means one step up, 4 one down, 7 two up and 5 no
// step.
void TestMapEditor::headerCell_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("shown");
    QTest::newRow("left acts as F8") << int(Qt::LeftButton) << 1 << "6";
    QTest::newRow("right acts as F7") << int(Qt::RightButton) << 1 << "4";
    QTest::newRow("middle does nothing") << int(Qt::MiddleButton) << 1 << "5";
    QTest::newRow("quick double click steps twice") << int(Qt::LeftButton) << 2 << "7";
}

void TestMapEditor::headerCell()
{
    QFETCH(int, button);
    QFETCH(int, clicks);
    QFETCH(QString, shown);
    TForm1 &f = *m_form;
    Map m = flat();
    m[6] = 37;
    ecuReports(m);
    selectCells(7, 7);
    // The header is the cell in column 0; the press lands there while cell 7 stays selected.
    const QPoint header = f.g->visualItemRect(f.g->item(0, 0)).center();
    // A double click comes as a click and then a double-click event.
    QTest::mouseClick(f.g->viewport(), Qt::MouseButton(button), {}, header);
    if (clicks == 2)
        QTest::mouseDClick(f.g->viewport(), Qt::MouseButton(button), {}, header);
    QCOMPARE(f.g->item(0, 7)->text(), shown);
    // The header is a button: the selection stays where it was.
    QCOMPARE(f.g->selectedRanges().size(), 1);
    QCOMPARE(f.g->selectedRanges()[0].leftColumn(), 7);
    // A shown 5 means nothing was stepped, and then the send delay must not have started.
    QCOMPARE(f.tt->isActive(), shown != QLatin1String("5"));
}

void TestMapEditor::arrowKeysMoveAndExtendTheSelection()
{
    TForm1 &f = *m_form;
    QTableWidget *g = f.g;
    g->setFocus();
    QCOMPARE(g->currentColumn(), 1);
    // The header cell is not reachable by key.
    QTest::keyClick(g, Qt::Key_Left);
    QCOMPARE(g->currentColumn(), 1);
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClick(g, Qt::Key_Right);
    // Two presses from column 1 lead to column 3. The two with Shift that follow stretch the
    // selection to 3..5 and leave its start in place.
    QCOMPARE(g->currentColumn(), 3);
    QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(g->selectedRanges().size(), 1);
    QCOMPARE(g->selectedRanges()[0].leftColumn(), 3);
    QCOMPARE(g->selectedRanges()[0].rightColumn(), 5);
    QTest::keyClick(g, Qt::Key_F8);
    QCOMPARE(cells().mid(1), QStringList() << "0" << "0" << "1" << "1" << "1" << "0" << "0" << "0" << "0" << "0"
                                           << "0" << "0");
    // Typing does not edit a cell.
    QTest::keyClicks(g, QStringLiteral("9"));
    QTest::keyClick(g, Qt::Key_Return);
    QCOMPARE(g->item(0, 5)->text(), QStringLiteral("1"));
}

void TestMapEditor::emptyCellsStepNothingAndSendNothing()
{
    TForm1 &f = *m_form;
    // As before the map is first shown.
    for (int c = 1; c <= 12; ++c)
        f.g->item(0, c)->setText(QString());
    selectCells(2, 4);
    f.asagi->trigger();
    // All thirteen texts are still empty: stepping must not turn an empty cell into a number.
    QCOMPARE(cells(), QStringList(13, QString()));
    QVERIFY(!f.tt->isActive());

    // A number before the first empty cell is stepped; the rest is left.
    f.g->item(0, 2)->setText(QStringLiteral("5"));
    // Cells 2 to 4 are still selected. Cell 2 goes from 5 to 6, stepping ends at the empty cell 3,
    // and the delay is not started because the selection was not stepped to its end.
    f.yukari->trigger();
    QCOMPARE(f.g->item(0, 2)->text(), QStringLiteral("6"));
    QCOMPARE(f.g->item(0, 3)->text(), QString());
    QVERIFY(!f.tt->isActive());
    QVERIFY(sentWithin(200).isEmpty());
}

// A report that arrives while an edit waits to be sent replaces the edit on screen. The timer
// keeps running, and at its expiry the reported map goes out, not the two steps made before it.
void TestMapEditor::reportedMapDuringPendingDelayWins()
{
    TForm1 &f = *m_form;
    selectCells(1, 12);
    f.yukari->trigger();
    f.yukari->trigger();
    QVERIFY(f.tt->isActive());
    QCOMPARE(f.g->item(0, 1)->text(), QStringLiteral("2"));
    const Map reported{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
    ecuReports(reported);
    QCOMPARE(shownSteps(), (Map{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    QVERIFY(f.tt->isActive());
    f.ttTimer();
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(reported)});
}

// `where` names the height the pointer is dragged to, `shown` is the step in the grid, and `sent`
// is the raw value on release, always `shown` plus 32. Points `from` to `to` are the ones that
// must move.
void TestMapEditor::dragPoint_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const int none = int(Qt::NoModifier);
    QTest::newRow("top edge") << 5 << "top" << none << 31 << 63 << 5 << 5;
    QTest::newRow("above the chart") << 5 << "above" << none << 31 << 63 << 5 << 5;
    // The grid shows while dragging the step that goes out: the bottom is
    // the ECU's 0, step -32.
    QTest::newRow("bottom edge") << 5 << "bottom" << none << -32 << 0 << 5 << 5;
    QTest::newRow("below the chart") << 5 << "below" << none << -32 << 0 << 5 << 5;
    // A value between two steps: the grid and the command must round it alike, -2 on screen and -2
    // + 32 = 30 sent.
    QTest::newRow("-0.05 shows -2, sends 30") << 5 << "-0.05" << none << -2 << 30 << 5 << 5;
    // Shift takes along the points before the dragged one and Ctrl those after it. Point 5 is in
    // the middle, so that the two groups differ.
    QTest::newRow("Shift: points 1..5") << 5 << "top" << int(Qt::ShiftModifier) << 31 << 63 << 1 << 5;
    QTest::newRow("Ctrl: points 5..12") << 5 << "bottom" << int(Qt::ControlModifier) << -32 << 0 << 5 << 12;
    QTest::newRow("both: all twelve") << 5 << "top" << int(Qt::ShiftModifier | Qt::ControlModifier) << 31 << 63 << 1
                                      << 12;
    QTest::newRow("point 12 to the top") << 12 << "top" << none << 31 << 63 << 12 << 12;
}

void TestMapEditor::dragPoint()
{
    QFETCH(int, point);
    QFETCH(QString, where);
    QFETCH(int, mods);
    QFETCH(int, shown);
    QFETCH(int, sent);
    QFETCH(int, from);
    QFETCH(int, to);
    TForm1 &f = *m_form;
    MapChart *ch = f.ch;
    const QRect plot = ch->plotRect();
    // The unnamed height further down is 0.525 of this span: on an axis running from 1 at the top
    // to -1 at the bottom that is 1 - 2 * 0.525 = -0.05.
    const int span = plot.bottom() - plot.top();
    int y = 0;
    if (where == QLatin1String("top"))
        y = plot.top();
    else if (where == QLatin1String("above"))
        y = plot.top() - 200;
    else if (where == QLatin1String("bottom"))
        y = plot.bottom();
    else if (where == QLatin1String("below"))
        y = plot.bottom() + 300;
    else
        y = plot.top() + qRound(0.525 * span); // a = -0.05 within a pixel
    const int index = point - 1;
    // The press has to land on the point itself, since a press on an empty spot starts no drag, as
    // releaseWithoutDragStillSends shows.
    const QPoint start(ch->pixelXForIndex(index), ch->pixelYForValue(ch->pointY(index)));
    const auto modifiers = Qt::KeyboardModifiers(mods);

    QTest::mousePress(ch, Qt::LeftButton, modifiers, start);
    QVERIFY(f.PointDragging);
    QCOMPARE(f.DraggedPoint, index);
    // Two moves, the first one halfway, so that an intermediate position is handled too and must
    // leave no trace in the result. The second is also 3 pixels to the side, which must not
    // matter: a point moves up and down only.
    sendMouse(ch, QEvent::MouseMove, QPoint(start.x(), (start.y() + y) / 2), Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(ch, QEvent::MouseMove, QPoint(start.x() + 3, y), Qt::NoButton, Qt::LeftButton, modifiers);
    // While dragging: the grid in whole steps, the chart at the exact value.
    Map expected = flat();
    for (int p = 1; p <= 12; ++p) {
        const bool moved = p >= from && p <= to;
        QCOMPARE(f.g->item(0, p)->text(), QString::number(moved ? shown : 0));
        if (moved)
            expected[std::size_t(p - 1)] = sent;
    }
    // The chart keeps the unrounded value while the grid shows the whole step.
    QCOMPARE(f.ch->pointY(index), MapMath::dragValue(y, plot.top(), plot.bottom()));
    // The moves send nothing; the one map goes out on release.
    QVERIFY(sentWithin(50).isEmpty());

    QTest::mouseRelease(ch, Qt::LeftButton, modifiers, QPoint(start.x() + 3, y));
    QVERIFY(!f.PointDragging);
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(expected)});
    // Moving afterwards drags nothing.
    sendMouse(ch, QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton, {});
    QCOMPARE(f.g->item(0, point)->text(), QString::number(shown));
}

void TestMapEditor::releaseWithoutDragStillSends()
{
    TForm1 &f = *m_form;
    // A spot near the top of the plot, away from the points, which all lie at step 0 in a new
    // window.
    const QPoint empty(f.ch->plotRect().center().x() + 7, f.ch->plotRect().top() + 10);
    QTest::mouseClick(f.ch, Qt::RightButton, {}, empty);
    QVERIFY(sentWithin(150).isEmpty());
    // A left release on the chart sends the current map even when no point was held. The right
    // button above sends nothing.
    QTest::mouseClick(f.ch, Qt::LeftButton, {}, empty);
    QVERIFY(!f.PointDragging);
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(flat())});
}

// `point1` is a raw value, `steps` are grid steps. Point i + 1 gets point 1's step plus
// trunc(position * sin(0.15 * i) + 1), limited to 31 at the top; point 1 itself stays.
void TestMapEditor::sineSlider_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("point1");
    QTest::addColumn<Map>("steps");
    // For i = 1, 10 * 0.149 + 1 = 2.49 gives 2; for i = 3, 10 * 0.435 + 1 = 5.35 gives 5.
    QTest::newRow("10") << 10 << 32 << Map{0, 2, 3, 5, 6, 7, 8, 9, 10, 10, 10, 10};
    QTest::newRow("70") << 70 << 32 << Map{0, 11, 21, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    // The middle position is not flat: the added 1 leaves points 2 to 12 one step above point 1.
    QTest::newRow("0") << 0 << 32 << Map{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Truncation goes towards zero: for i = 1, -20 * 0.149 + 1 = -1.99 gives -1, not -2.
    QTest::newRow("-20") << -20 << 32 << Map{0, -1, -4, -7, -10, -12, -14, -16, -17, -18, -18, -18};
    QTest::newRow("beyond the top clamps to 70") << 500 << 32 << Map{0, 11, 21, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    // The same curve as in the first row, raised by point 1's five steps.
    QTest::newRow("point 1 at step 5, 10") << 10 << 37 << Map{5, 7, 8, 10, 11, 12, 13, 14, 15, 15, 15, 15};
}

void TestMapEditor::sineSlider()
{
    QFETCH(int, position);
    QFETCH(int, point1);
    QFETCH(Map, steps);
    TForm1 &f = *m_form;
    Map start = flat();
    start[0] = point1;
    ecuReports(start);
    // From a position of its own, so that every row is a real change.
    f.bb->setPosition(position == 3 ? 4 : 3);
    m_pty->takePayloads();
    // Moving the slider to its starting position sends a map of its own. This repeats until 50 ms
    // pass in silence, so that this map is not taken for the one under test.
    QTRY_VERIFY(sentWithin(50).isEmpty());

    f.bb->setPosition(position);
    QCOMPARE(shownSteps(), steps);
    Map sent = steps;
    for (int &v : sent)
        v += 32;
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(sent)});
    for (int i = 0; i < 12; ++i)
        QCOMPARE(f.ch->pointY(i), MapMath::chartFromStep(steps[std::size_t(i)]));
}

void TestMapEditor::sineSliderDraggedSendsOnceOnRelease()
{
    TForm1 &f = *m_form;
    Slider *bb = f.bb;
    // Pressed on the thumb's own centre pixel: QRect::center() of its even
    // height lies a pixel off, which at some slider heights is two values.
    const QPoint thumb(bb->thumbRect().center().x(), bb->pixelForValue(bb->position()));
    QTest::mousePress(bb, Qt::LeftButton, {}, thumb);
    QVERIFY(f.bbHeld);
    // A slider pixel need not match one value exactly, hence the tolerance of 1. The expected
    // curve is computed from the position really reached.
    for (int value : {5, 10, 20}) {
        sendMouse(bb, QEvent::MouseMove, QPoint(thumb.x(), bb->pixelForValue(value)), Qt::NoButton, Qt::LeftButton, {});
        QVERIFY2(qAbs(bb->position() - value) <= 1, qPrintable(QString::number(bb->position())));
    }
    // Shaped on screen, nothing on the wire yet.
    const auto shaped = MapMath::sineSteps(bb->position(), 32);
    Map expected{};
    // sineSteps() returns eleven steps, for points 2 to 12, so they go in from index 1. Index 0
    // remains 0, the step of point 1.
    std::copy(shaped.begin(), shaped.end(), expected.begin() + 1);
    QCOMPARE(shownSteps(), expected);
    QVERIFY(sentWithin(150).isEmpty());
    QTest::mouseRelease(bb, Qt::LeftButton, {}, QPoint(thumb.x(), bb->pixelForValue(20)));
    QVERIFY(!f.bbHeld);
    Map sent = shownSteps();
    for (int &v : sent)
        v += 32;
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(sent)});
}

void TestMapEditor::sineSpinner()
{
    TForm1 &f = *m_form;
    ArrowSpinner *spinner = f.VrSpinner1;
    // Two below the top of 70, so that two clicks reach the limit and the third one tests it.
    f.bb->setPosition(68);
    m_pty->takePayloads();
    QTRY_VERIFY(sentWithin(50).isEmpty());

    // Each click one position and one map.
    QTest::mouseClick(spinner, Qt::LeftButton, {}, spinner->upArrowRect().center());
    QCOMPARE(f.bb->position(), 69);
    QTest::mouseClick(spinner, Qt::LeftButton, {}, spinner->upArrowRect().center());
    QCOMPARE(f.bb->position(), 70);
    QCOMPARE(waitSent(2).size(), 2);
    // At the top the upper arrow changes and sends nothing.
    QTest::mouseClick(spinner, Qt::LeftButton, {}, spinner->upArrowRect().center());
    QCOMPARE(f.bb->position(), 70);
    QVERIFY(sentWithin(150).isEmpty());
    QTest::mouseClick(spinner, Qt::LeftButton, {}, spinner->downArrowRect().center());
    QCOMPARE(f.bb->position(), 69);
    const auto steps = MapMath::sineSteps(69, 32);
    Map sent = flat();
    // The result of sineSteps() begins at point 2, hence the index shift; adding 32 turns steps
    // into raw values.
    for (int i = 1; i < 12; ++i)
        sent[std::size_t(i)] = steps[std::size_t(i - 1)] + 32;
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(sent)});
}

void TestMapEditor::curveSliderAfterAMapFromElsewhere_data()
{
    QTest::addColumn<bool>("sliderMade");
    QTest::newRow("the ECU reports the slider's own map: it stays") << true;
    QTest::newRow("the ECU reports another map (a file loaded into it): back to the middle") << false;
}

// One arrow click after a map arrived: with the slider still at its old
// +60, the click would bend points 2..12 into that old curve and send it.
void TestMapEditor::curveSliderAfterAMapFromElsewhere()
{
    QFETCH(bool, sliderMade);
    TForm1 &f = *m_form;
    ecuReports(flat());
    f.bb->setPosition(60); // shaped earlier by the fitter
    const QList<QByteArray> shaped = waitSent(1);
    // Stops the test here when no map came, before shaped[0] is read.
    QCOMPARE(shaped.size(), 1);
    // Turns the command back into raw values: byte 0 is the code, and each point is 127 minus its
    // byte.
    Map slidersMap{};
    for (int i = 0; i < 12; ++i)
        slidersMap[std::size_t(i)] = 127 - std::uint8_t(shaped[0].at(i + 1));
    // At point 12 the curve gives 60 * 0.997 + 1 = 60.8, which is limited to step 31, raw 63.
    QCOMPARE(slidersMap[11], 32 + 31);

    const Map other{35, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
    ecuReports(sliderMade ? slidersMap : other);

    ArrowSpinner *spinner = f.VrSpinner1;
    QTest::mouseClick(spinner, Qt::LeftButton, {}, spinner->upArrowRect().center());
    Map expected{};
    if (sliderMade) {
        // Position 61 over point 1 at step 0: trunc(61 sin(0.15 i) + 1), at most 31.
        expected[0] = 32;
        for (int i = 1; i < 12; ++i)
            expected[std::size_t(i)] = 32 + std::min(31, int(std::trunc(61 * std::sin(0.15 * i) + 1)));
    } else {
        // Position 1 over point 1 at step 3: one step above it everywhere.
        expected = Map{35, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36, 36};
    }
    // For the foreign map the slider restarts from 0, so one click gives position 1: trunc(1 *
    // sin(0.15 * i) + 1) is 1 at points 2 to 12, and point 1's step 3 becomes 4, raw 36.
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(expected)});
    QCOMPARE(f.bb->position(), sliderMade ? 61 : 1);
}

void TestMapEditor::resetCopiesPointOneWithoutShaping()
{
    TForm1 &f = *m_form;
    f.bb->setPosition(30);
    // Point 1 at raw 37, the others all different from it and some out of the keys' range, so that
    // a point left uncopied shows.
    ecuReports(Map{37, 50, 10, 63, 1, 32, 90, 40, 41, 42, 43, 44});
    m_pty->takePayloads();
    QTRY_VERIFY(sentWithin(50).isEmpty());

    QTest::mouseClick(f.Button16, Qt::LeftButton);
    QCOMPARE(f.bb->position(), 0);
    // Steps here, not raw values: 37 - 32 = 5. Shaping at position 0 would have put points 2 to 12
    // at 6.
    QCOMPARE(shownSteps(), flat(5));
    // One map, all points at point 1's value: no shaping ran for the slider.
    QCOMPARE(waitSent(1), QList<QByteArray>{mapCommand(flat(37))});
}

// Two sliders, VrTrackBar1 and VrTrackBar13, follow the reported value, and one that moves sends
// it back. That makes two commands, one while VrTrackBar1 is held, and none when the value equals
// the sliders' starting 0.
void TestMapEditor::baseCorrectionReported_data()
{
    QTest::addColumn<uint>("v");
    QTest::addColumn<bool>("hold1");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sends");
    QTest::newRow("64") << 64u << false << "2.06 ms" << 2;
    QTest::newRow("127") << 127u << false << "4.08 ms" << 2;
    QTest::newRow("64, VrTrackBar1 held") << 64u << true << "2.06 ms" << 1;
    QTest::newRow("unchanged: nothing moves") << 0u << false << "0.00 ms" << 0;
}

void TestMapEditor::baseCorrectionReported()
{
    QFETCH(uint, v);
    QFETCH(bool, hold1);
    QFETCH(QString, text);
    QFETCH(int, sends);
    TForm1 &f = *m_form;
    QCOMPARE(f.VrTrackBar1->position(), 0);
    QCOMPARE(f.VrTrackBar13->position(), 0);
    if (hold1) {
        QTest::mousePress(f.VrTrackBar1, Qt::LeftButton, {}, f.VrTrackBar1->thumbRect().center());
        QVERIFY(f.VrTrackBar1Held);
        // Pressing the thumb at its centre must not shift the value; the release below is expected
        // to send this 0.
        QCOMPARE(f.VrTrackBar1->position(), 0);
    }
    f.OnBaseCorrectionSetting(v);
    QCOMPARE(f.Label45->text(), text);
    QCOMPARE(f.TntLabel21->text(), text);
    QCOMPARE(f.VrTrackBar13->position(), int(v));
    QCOMPARE(f.VrTrackBar1->position(), hold1 ? 0 : int(v));
    const QList<QByteArray> sent = sends ? waitSent(sends) : sentWithin(150);
    // The list constructor makes `sends` equal entries, and an empty list for 0.
    QCOMPARE(sent, QList<QByteArray>(sends, baseCommand(int(v))));
    if (hold1) {
        // The release sends where the hand left the slider.
        QTest::mouseRelease(f.VrTrackBar1, Qt::LeftButton, {}, f.VrTrackBar1->thumbRect().center());
        QCOMPARE(waitSent(1), QList<QByteArray>{baseCommand(0)});
    }
}

// `image` is the value put into Ecu->BaseCorrection before the click. The command carries one more
// or one less, kept within 0..127. At a limit the click still sends the unchanged value.
void TestMapEditor::baseCorrectionSpinners_data()
{
    QTest::addColumn<QString>("spinner");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("sent");
    for (const char *name : {"tabanspin", "VrSpinner2"}) {
        QTest::addRow("%s right at 50", name) << name << 50 << true << 51;
        QTest::addRow("%s left at 50", name) << name << 50 << false << 49;
        QTest::addRow("%s right at 127 sends 127", name) << name << 127 << true << 127;
        QTest::addRow("%s left at 0 sends 0", name) << name << 0 << false << 0;
    }
}

void TestMapEditor::baseCorrectionSpinners()
{
    QFETCH(QString, spinner);
    QFETCH(int, image);
    QFETCH(bool, right);
    QFETCH(int, sent);
    TForm1 &f = *m_form;
    auto *s = f.findChild<ArrowSpinner *>(spinner);
    QVERIFY(s);
    // A click needs a visible spinner: tabanspin is on the calibration page tabcalib, the other
    // one on the engine map page.
    f.tab1->setCurrentWidget(spinner == QLatin1String("tabanspin") ? f.tabcalib : f.tabharita);
    // Set directly, without a report, so the sliders stay at 0 and the last check can tell whether
    // sending moved one.
    f.Ecu->BaseCorrection = static_cast<std::uint8_t>(image);
    // Horizontal: the right arrow raises the value.
    const QRect rightArrow = s->upArrowRect().x() > s->downArrowRect().x() ? s->upArrowRect() : s->downArrowRect();
    const QRect leftArrow = rightArrow == s->upArrowRect() ? s->downArrowRect() : s->upArrowRect();
    QTest::mouseClick(s, Qt::LeftButton, {}, (right ? rightArrow : leftArrow).center());
    QCOMPARE(waitSent(1), QList<QByteArray>{baseCommand(sent)});
    // Sending changes nothing on screen: the report does.
    QCOMPARE(f.VrTrackBar1->position(), 0);
}

void TestMapEditor::baseCorrectionSliderSendsWhileHeldAndOnRelease()
{
    TForm1 &f = *m_form;
    Slider *s = f.VrTrackBar1;
    const QPoint thumb = s->thumbRect().center();
    QTest::mousePress(s, Qt::LeftButton, {}, thumb);
    sendMouse(s, QEvent::MouseMove, QPoint(s->pixelForValue(40), thumb.y()), Qt::NoButton, Qt::LeftButton, {});
    sendMouse(s, QEvent::MouseMove, QPoint(s->pixelForValue(64), thumb.y()), Qt::NoButton, Qt::LeftButton, {});
    QCOMPARE(s->position(), 64);
    // Each move of the held slider sends at once, unlike the sine slider, which waits for the
    // release.
    QCOMPARE(waitSent(2), (QList<QByteArray>{baseCommand(40), baseCommand(64)}));
    // The ECU's report of an earlier position does not pull the held slider.
    f.OnBaseCorrectionSetting(40);
    QCOMPARE(s->position(), 64);
    QCOMPARE(f.VrTrackBar13->position(), 40);
    QCOMPARE(waitSent(1), QList<QByteArray>{baseCommand(40)}); // VrTrackBar13 moved
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->pixelForValue(64), thumb.y()));
    // The release sends although the slider has not moved since 64. VrTrackBar13 has just sent 40,
    // so this makes the value under the hand the last one on the line.
    QCOMPARE(waitSent(1), QList<QByteArray>{baseCommand(64)});

    // The keyboard moves it too.
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    QCOMPARE(waitSent(1), QList<QByteArray>{baseCommand(65)});
}

void TestMapEditor::gridColumnsSitUnderTheirPoints()
{
    TForm1 &f = *m_form;
    for (QSize size : {QSize(900, 650), QSize(800, 600), QSize(1280, 800)}) {
        f.resize(size);
        // The first pass lets the layout take the new size, the repaint then aligns the grid to
        // the chart, and the second pass lets the changed columns settle before they are measured.
        QApplication::processEvents();
        f.ch->repaint();
        QApplication::processEvents();
        for (int c = 1; c <= 12; ++c) {
            const QRect r = f.g->visualItemRect(f.g->item(0, c));
            // The grid and the chart are separate widgets, so both positions are converted to
            // coordinates of Panel6 before they are compared.
            const int cellCentre = f.g->viewport()->mapTo(f.Panel6, r.center()).x();
            const int pointX = f.ch->mapTo(f.Panel6, QPoint(f.ch->pixelXForIndex(c - 1), 0)).x();
            QVERIFY2(qAbs(cellCentre - pointX) <= 2 || c == 12,
                     qPrintable(QStringLiteral("%1: column %2 at %3, point at %4")
                                    .arg(size.width()).arg(c).arg(cellCentre).arg(pointX)));
            // The last cell reaches to the edge; its point lies inside it.
            if (c == 12) {
                const int left = f.g->viewport()->mapTo(f.Panel6, r.topLeft()).x();
                QVERIFY(pointX > left && pointX < left + r.width());
            }
        }
        // The window remembers the chart positions it last aligned the grid to; they must be those
        // of the present size.
        QCOMPARE(f.AlignedFirstX, f.ch->pixelXForIndex(0));
        QCOMPARE(f.AlignedLastX, f.ch->pixelXForIndex(11));
    }
}

// `ball` is an index from 0, so 5 is point 6. Points lie 500 rpm apart from 500 rpm on: 3250 is
// halfway between point 6 at 3000 and point 7 at 3500, and the ball takes the lower one.
void TestMapEditor::engineSpeedMarkerAndBall_data()
{
    QTest::addColumn<uint>("rpm");
    QTest::addColumn<int>("ball");
    QTest::newRow("0: at point 1") << 0u << 0;
    QTest::newRow("3250: between points 6 and 7") << 3250u << 5;
    QTest::newRow("7000: beyond point 12") << 7000u << 11;
}

void TestMapEditor::engineSpeedMarkerAndBall()
{
    QFETCH(uint, rpm);
    QFETCH(int, ball);
    TForm1 &f = *m_form;
    MapChart *ch = f.ch;
    f.Ecu->EngineSpeed = rpm;
    f.OnRpm(rpm);
    const QImage image = ch->grab().toImage();
    const QRect plot = ch->plotRect();
    const int x0 = ch->pixelXForIndex(0);
    // Beyond the last point the line stops at the right edge of the plot, as for 7000 rpm.
    const int expected = std::min(MapMath::markerX(rpm, x0, ch->pixelXForIndex(1)), plot.right());
    // The blue line, away from the ball: its pixels near the expected column.
    const int row = plot.top() + 3;
    QList<int> blue;
    for (int x = plot.left(); x <= plot.right(); ++x)
        if (image.pixelColor(x, row) == QColor(0, 0, 255))
            blue << x;
    // One line, one or two pixels wide and at most a pixel off. An empty list is tested first,
    // because first() needs an element.
    QVERIFY2(!blue.isEmpty() && qAbs(blue.first() - expected) <= 1 && blue.size() <= 2,
             qPrintable(QStringLiteral("expected %1, blue at %2").arg(expected).arg(blue.value(0))));
    if (rpm == 3250u) {
        // Checks the halfway case from the chart's own pixels, independent of MapMath::markerX().
        const int mid = (ch->pixelXForIndex(5) + ch->pixelXForIndex(6)) / 2;
        QVERIFY(qAbs(blue.first() - mid) <= 1);
    }
    // The ball: bluish over the point's centre, white a little beyond its radius.
    const QPoint centre(ch->pixelXForIndex(ball), ch->pixelYForValue(ch->pointY(ball)));
    const QPoint below = centre + QPoint(0, 7);
    QVERIFY2(image.pixelColor(below).blue() > image.pixelColor(below).red() + 60,
             qPrintable(image.pixelColor(below).name()));
    // About 16 pixels from the centre, to the side and below, so clear of the ball.
    QCOMPARE(image.pixelColor(centre + QPoint(-13, 9)), QColor(Qt::white));
    // Other points carry no ball.
    const int other = ball == 0 ? 2 : ball - 2;
    // The comparison point is two places from the ball, so that the ball itself cannot colour the
    // pixel: index 2 for ball 0, 3 for 5 and 9 for 11.
    const QPoint otherBelow(ch->pixelXForIndex(other), ch->pixelYForValue(ch->pointY(other)) + 7);
    QCOMPARE(image.pixelColor(otherBelow), QColor(Qt::white));
}

namespace {
// Records the regions painted on one widget.
class PaintLog : public QObject {
public:
    QList<QRect> rects;
    // Returning false passes the event on, so the widget still paints as usual. Each entry is the
    // bounding rectangle of one paint event.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent *>(e)->rect();
        return false;
    }
};
} // namespace

void TestMapEditor::engineSpeedRepaintsOnlyWhatMoved()
{
    TForm1 &f = *m_form;
    PaintLog log;
    f.ch->installEventFilter(&log);
    f.Ecu->EngineSpeed = 800;
    f.OnRpm(800);
    QTRY_VERIFY(!log.rects.isEmpty());
    // Lets any remaining paint events from the first speed pass before the log is cleared, so they
    // are not counted against the next step.
    QApplication::processEvents();
    log.rects.clear();

    // The same pixels: nothing to paint.
    f.Ecu->EngineSpeed = 801;
    f.OnRpm(801);
    // Repaints are delivered by the event loop; without this call the log would be empty whether
    // or not one was requested.
    QApplication::processEvents();
    QVERIFY(log.rects.isEmpty());

    // Moved: the old and new line and ball only, not the whole chart.
    f.Ecu->EngineSpeed = 1700;
    f.OnRpm(1700);
    QTRY_VERIFY(!log.rects.isEmpty());
    for (const QRect &r : log.rects)
        QVERIFY2(r.width() * r.height() < f.ch->width() * f.ch->height() / 2,
                 qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));

    // Not shown: nothing painted at all.
    f.tab1->setCurrentWidget(f.TntTabSheet1);
    // Changing the page may paint as well, so that is finished and cleared before the speed
    // changes.
    QApplication::processEvents();
    log.rects.clear();
    f.Ecu->EngineSpeed = 3000;
    f.OnRpm(3000);
    QApplication::processEvents();
    QVERIFY(log.rects.isEmpty());
    // The log is local to this function, while the chart lives on until cleanup().
    f.ch->removeEventFilter(&log);
}

QTEST_MAIN(TestMapEditor)
#include "test_map_editor.moc"
