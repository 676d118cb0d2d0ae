// Behaviour of the instrument widgets: clamping, what is lit and in which
// colour, signals from mouse and keyboard, scope sampling and scrolling, and
// the map chart's conversions, hit test and drawing hooks.

#include "widgets/arrowspinner.h"
#include "widgets/bigimage.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/scope.h"
#include "widgets/slider.h"
#include "widgets/statuslight.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// Offscreen rendering of a widget as it would appear on screen.
QImage render(QWidget &w, qreal dpr = 1.0)
{
    // The image holds dpr device pixels for each logical one, while setDevicePixelRatio lets the
    // widget go on painting in logical coordinates. pixelColor reads device pixels, so a caller
    // multiplies a widget position by dpr before looking it up: widget point (10, 8) is image
    // pixel (20, 16) at ratio 2.
    QImage img(w.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage starts with undefined contents. The loud fill makes a spot the widget leaves
    // unpainted show up as a wrong colour, where it might otherwise pass for a black or white
    // background.
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

// Compares channel by channel with the limit included: at tolerance 4 a red of 100 matches 104 but
// not 105. Tolerance 0 asks for equal channels. Alpha takes no part.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Colours are compared as text so that a failing QCOMPARE prints both sides as readable channel
// values. Alpha is left out, so two colours that differ only in alpha count as equal.
QString describe(const QColor &c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Counts paint events of one widget.
class PaintCounter : public QObject
{
public:
    // The filter sits on w alone, so paints of its parent or siblings are not counted. Qt detaches
    // a filter object when it is destroyed, so a counter may go out of scope before the widget it
    // watches.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False hands the event on to the widget. True would swallow the paint event, and the
        // widget would no longer draw itself.
        return false;
    }
};

// The engine-speed bar of the instrument strip: 328 px, spacing 3, segments
// 10 px -> 25 segments of 320 rpm over 0..8000.
void makeRpmBar(LevelBar &bar)
{
    // The border equals the spacing, so 328 - 2 * 3 = 322 px are left inside, and (322 + 3) / (10
    // + 3) = 25 segments; 8000 / 25 gives the 320 rpm. The rows of the zone, lit and repaint tests
    // are worked out from these four values, so changing one here shifts their expected numbers.
    bar.resize(328, 49);
    bar.setSpacing(3);
    bar.setTickHeight(10);
    bar.setMaxValue(8000);
}

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

} // namespace

// QtTest runs the private slots as tests, in the order they are declared. A slot with the suffix
// _data is not a test itself: it fills a table, and the slot of the same name without the suffix
// runs once per row, reading the row with QFETCH. The column names and types in the two must
// match, since they are looked up at run time.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Bars
    void barClampsPosition_data();
    void barClampsPosition();
    void barRangeChangeReclamps();
    void levelBarLayout_data();
    void levelBarLayout();
    void levelBarZoneForSegment_data();
    void levelBarZoneForSegment();
    void levelBarLitAndColour_data();
    void levelBarLitAndColour();
    void levelBarPaintsSegmentColours();
    void gradientBarFill_data();
    void gradientBarFill();
    void gradientBarShowsColourOfItsPlace();
    void repaintOnlyOnRealChange_data();
    void repaintOnlyOnRealChange();

    // Slider
    void sliderSetPosition_data();
    void sliderSetPosition();
    void sliderKeyboard_data();
    void sliderKeyboard();
    void sliderMouse_data();
    void sliderMouse();
    void sliderMouseRoundsToTheNearestValue_data();
    void sliderMouseRoundsToTheNearestValue();
    void sliderThumbDrag();

    // Arrow spinner
    void spinnerClick_data();
    void spinnerClick();
    void spinnerKeyboard_data();
    void spinnerKeyboard();
    void spinnerAutoRepeat();

    // Scope
    void scopeAsksOncePerChannelWithMinPreset();
    void scopeClampsSamples_data();
    void scopeClampsSamples();
    void scopeScrolls();
    void scopeKeepsBoundedHistory();
    void scopeBaseLine_data();
    void scopeBaseLine();
    void scopeTimerDrivesTicks();
    void scopeAxesLabels_data();
    void scopeAxesLabels();
    void scopeGapsAreNotDrawn();
    void scopeAutoRange();

    // Lamp and LED label
    void statusLightColour_data();
    void statusLightColour();
    void ledLabelDrawsTextInItsColour();

    // Map chart
    void chartAxisLabelFormat_data();
    void chartAxisLabelFormat();
    void chartValuePixelRoundTrip_data();
    void chartValuePixelRoundTrip();
    void chartPixelValueRoundTrip();
    void chartIndexPixelRoundTrip();
    void chartAxisLabelsDoNotOverlap();
    void chartPointAt_data();
    void chartPointAt();
    void chartAfterDrawPaintsOverPlot();
    void chartRepaintShowsChanges_data();
    void chartRepaintShowsChanges();
    void chartIsSharpAtDoubleRatio();
    void chartPointClicked_data();
    void chartPointClicked();
    void chartPointCursor();
    void bigImageHoldsWhatIsPainted_data();
    void bigImageHoldsWhatIsPainted();

private:
    // Kept out of the slots section because QtTest would otherwise take this helper for a test.
    void makeMapChart(MapChart &chart);
};

// ---- Bars -------------------------------------------------------------------

void TestWidgets::barClampsPosition_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("inside") << 0 << 2000 << 1234 << 1234;
    QTest::newRow("at min") << 0 << 2000 << 0 << 0;
    QTest::newRow("at max") << 0 << 2000 << 2000 << 2000;
    QTest::newRow("above max") << 0 << 2000 << 2500 << 2000;
    QTest::newRow("below min") << 0 << 100 << -5 << 0;
    QTest::newRow("negative range, below") << -50 << 50 << -51 << -50;
    QTest::newRow("negative range, inside") << -50 << 50 << -7 << -7;
    QTest::newRow("int max") << 0 << 8000 << INT_MAX << 8000;
    QTest::newRow("int min") << 0 << 8000 << INT_MIN << 0;
    // The width of this range, 2^32 - 1, does not fit an int, so a plain max - min would overflow.
    // The row covers the segment and block arithmetic as well as the clamping, through the checks
    // on litSegments and litBlocks.
    QTest::newRow("full int range") << INT_MIN << INT_MAX << INT_MIN << INT_MIN;
}

void TestWidgets::barClampsPosition()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, expected);

    LevelBar level;
    level.resize(200, 16);
    // The maximum is set before the minimum, because a minimum above the current maximum pulls the
    // maximum up with it. In this order both ends stay as the row gives them.
    level.setMaxValue(max);
    level.setMinValue(min);
    level.setPosition(value);
    QCOMPARE(level.position(), expected);
    // Whatever the range and the input, the lit count must stay within the segments that exist,
    // since it also serves as an index to the first unlit segment.
    QVERIFY(level.litSegments() >= 0 && level.litSegments() <= level.segmentCount());

    GradientBar gradient;
    gradient.resize(200, 16);
    gradient.setMaxValue(max);
    gradient.setMinValue(min);
    gradient.setPosition(value);
    QCOMPARE(gradient.position(), expected);
    QVERIFY(gradient.litBlocks() >= 0 && gradient.litBlocks() <= gradient.blockCount());
}

void TestWidgets::barRangeChangeReclamps()
{
    LevelBar level;
    level.resize(200, 16);
    level.setMaxValue(1023);
    level.setPosition(900);
    // Lowering the maximum below the position must pull the position down at once, from 900 to
    // 100, without another setPosition. With the position at the new maximum, the whole bar counts
    // as lit.
    level.setMaxValue(100);
    QCOMPARE(level.position(), 100);
    QCOMPARE(level.litSegments(), level.segmentCount());
    level.setMinValue(200); // drags the maximum along
    QCOMPARE(level.maxValue(), 200);
    QCOMPARE(level.position(), 200);

    // The second half follows the same path with other numbers: 1500 is cut to 1000 by the new
    // maximum, then the minimum of 1200 lifts both the maximum and the position to 1200. No size
    // is set, as these checks concern values and not pixels.
    GradientBar gradient;
    gradient.setMaxValue(2000);
    gradient.setPosition(1500);
    gradient.setMaxValue(1000);
    QCOMPARE(gradient.position(), 1000);
    gradient.setMinValue(1200);
    QCOMPARE(gradient.maxValue(), 1200);
    QCOMPARE(gradient.position(), 1200);
}

void TestWidgets::levelBarLayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("expectedCount");

    // Border = spacing; count = (inner width + spacing) / (tick + spacing).
    QTest::newRow("engine speed 328") << 328 << 10 << 3 << 25;
    // 212 - 2 * 2 = 208 px inside, and (208 + 2) / (5 + 2) = 30. The spacing is added once because
    // n segments have only n - 1 gaps between them.
    QTest::newRow("temperature 212") << 212 << 5 << 2 << 30;
    QTest::newRow("gas pressure 205") << 205 << 5 << 2 << 29;
    // With spacing 0 the border is still 1 px, so 48 px remain and 48 / 4 = 12. A border of 0
    // would leave 50 px, which also gives 12, so it is the edge checks in the test that tell the
    // two apart.
    QTest::newRow("no spacing") << 50 << 4 << 0 << 12;
    // Here the formula alone gives (6 + 1) / (10 + 1) = 0. The count is held at one at least, so
    // the bar still has a segment to show.
    QTest::newRow("narrower than one segment") << 8 << 10 << 1 << 1;
}

void TestWidgets::levelBarLayout()
{
    QFETCH(int, width);
    QFETCH(int, tick);
    QFETCH(int, spacing);
    QFETCH(int, expectedCount);

    LevelBar bar;
    bar.setTickHeight(tick);
    bar.setSpacing(spacing);
    bar.resize(width, 16);
    QCOMPARE(bar.segmentCount(), expectedCount);

    const int border = std::max(1, spacing);
    QCOMPARE(bar.segmentRect(0).left(), border);
    // QRect::right() is the last column inside the rectangle, hence the extra - 1. The last
    // segment must end right at the border: for 328 px and border 3 that is column 324.
    QCOMPARE(bar.segmentRect(expectedCount - 1).right(), width - 1 - border);
    for (int i = 0; i + 1 < expectedCount; ++i) {
        const QRect a = bar.segmentRect(i);
        const QRect b = bar.segmentRect(i + 1);
        // The upper limit leaves room for spare pixels shared out among the segments. In the row
        // with a single segment this loop does not run, which matters because that segment is 6 px
        // wide and so narrower than its tick of 10.
        QVERIFY2(a.width() >= tick && a.width() <= tick + spacing + 1, qPrintable(QString::number(i)));
        // Both edges are inclusive, so the free columns between a segment ending at 12 and one
        // starting at 16 are 16 - 12 - 1 = 3.
        QCOMPARE(b.left() - a.right() - 1, spacing); // exact, even gaps
    }
}

void TestWidgets::levelBarZoneForSegment_data()
{
    QTest::addColumn<int>("percent1");
    QTest::addColumn<int>("percent2");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("expectedZone");

    // 25 segments; segment i stands for the middle of its share, (2i+1)/50.
    QTest::newRow("70/30 first") << 70 << 30 << 0 << 1;
    QTest::newRow("70/30 last of zone 1 (0.66)") << 70 << 30 << 16 << 1;
    // A middle that falls exactly on a limit belongs to the zone above it: segment 17 stands at
    // 35/50 = 0.70, which is no longer below 70 %. Segment 16 at 33/50 = 0.66 is the last one
    // under the limit.
    QTest::newRow("70/30 first of zone 2 (0.70)") << 70 << 30 << 17 << 2;
    QTest::newRow("70/30 last (0.98) no zone 3") << 70 << 30 << 24 << 2;
    QTest::newRow("defaults 60/30 (0.58)") << 60 << 30 << 14 << 1;
    QTest::newRow("defaults 60/30 (0.62)") << 60 << 30 << 15 << 2;
    QTest::newRow("defaults 60/30 (0.86)") << 60 << 30 << 21 << 2;
    // The second limit is the sum of both percentages, 60 + 30 = 90 %. Segment 22 stands at 45/50
    // = 0.90, exactly on it, and so falls into zone 3, while segment 21 at 43/50 = 0.86 is still
    // in zone 2.
    QTest::newRow("defaults 60/30 (0.90)") << 60 << 30 << 22 << 3;
    QTest::newRow("zone 1 covers all") << 100 << 30 << 24 << 1;
    // With both limits at 0 even the first segment, at 1/50 = 0.02, lies past them.
    QTest::newRow("no zone 1 or 2") << 0 << 0 << 0 << 3;
    QTest::newRow("percent above 100 is 100") << 150 << 0 << 24 << 1;
    QTest::newRow("negative percent is 0") << -10 << 50 << 0 << 2;
    // Valid indices run from 0 to 24. Index 25 is the first one outside, and it gets 0, a number
    // no zone has, as does a negative index.
    QTest::newRow("index past the end") << 60 << 30 << 25 << 0;
    QTest::newRow("negative index") << 60 << 30 << -1 << 0;
}

void TestWidgets::levelBarZoneForSegment()
{
    QFETCH(int, percent1);
    QFETCH(int, percent2);
    QFETCH(int, segment);
    QFETCH(int, expectedZone);

    LevelBar bar;
    makeRpmBar(bar);
    bar.setPercent1(percent1);
    bar.setPercent2(percent2);
    QCOMPARE(bar.segmentCount(), 25);
    QCOMPARE(bar.zoneForSegment(segment), expectedZone);
}

void TestWidgets::levelBarLitAndColour_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedLit");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QColor>("expectedColour");

    const QColor z1Low(0, 34, 0), z1High = kLime, z2Low(128, 128, 0), z2High(255, 255, 0);
    // 320 rpm per segment.
    QTest::newRow("stopped") << 0 << 0 << 0 << z1Low;
    // The lit count is rounded down: a segment lights once its whole share of 320 is reached. So
    // 319 lights none, 320 lights one, and 850 / 320 = 2.66 lights two.
    QTest::newRow("just short of one segment") << 319 << 0 << 0 << z1Low;
    QTest::newRow("one segment") << 320 << 1 << 0 << z1High;
    QTest::newRow("idle 850: second lit") << 850 << 2 << 1 << z1High;
    QTest::newRow("idle 850: third unlit") << 850 << 2 << 2 << z1Low;
    // 6000 / 320 = 18.75 lights 18 segments, indices 0 to 17. Index 17 is also the first of zone 2
    // at 70 %, so this row and the next show the lit and the dark colour of that zone side by
    // side.
    QTest::newRow("6000: zone 2 lit") << 6000 << 18 << 17 << z2High;
    QTest::newRow("6000: zone 2 unlit") << 6000 << 18 << 18 << z2Low;
    QTest::newRow("max") << 8000 << 25 << 24 << z2High;
    QTest::newRow("beyond max") << 9500 << 25 << 24 << z2High;
}

void TestWidgets::levelBarLitAndColour()
{
    QFETCH(int, position);
    QFETCH(int, expectedLit);
    QFETCH(int, segment);
    QFETCH(QColor, expectedColour);

    LevelBar bar;
    makeRpmBar(bar);
    // The second percentage is left at its default. The rows at full scale expect zone 2 to reach
    // the last segment, so the red set for zone 3 below must not turn up in them.
    bar.setPercent1(70);
    bar.setZoneColors(1, QColor(0, 34, 0), kLime);
    bar.setZoneColors(2, QColor(128, 128, 0), QColor(255, 255, 0));
    bar.setZoneColors(3, QColor(47, 0, 0), kRed);
    bar.setPosition(position);
    QCOMPARE(bar.litSegments(), expectedLit);
    QCOMPARE(bar.segmentColor(segment), expectedColour);
}

// What reaches the screen: the lit colour of a zone follows setZoneHighColor
// at once (the pressure and temperature bars flip between lime and red).
void TestWidgets::levelBarPaintsSegmentColours()
{
    LevelBar bar;
    bar.resize(205, 16);
    bar.setSpacing(2);
    bar.setTickHeight(5);
    bar.setMaxValue(1023);
    // A single zone covers the bar, so one pair of colours decides what each segment shows and a
    // change of the lit colour is easy to pin down.
    bar.setPercent1(100);
    bar.setZoneColors(1, QColor(31, 0, 0), kRed);
    bar.setPosition(512);
    const int lit = bar.litSegments();
    // Makes sure that both kinds of segment exist. Index lit is the first dark segment and is used
    // below for the unlit pixel, so it has to be smaller than the count. Here 512 of 1023 over 29
    // segments lights 14.
    QVERIFY(lit > 0 && lit < bar.segmentCount());

    for (qreal dpr : {1.0, 2.0}) {
        // Set again at the start of each round, because the round before ended with lime.
        bar.setZoneHighColor(1, kRed);
        QImage img = render(bar, dpr);
        const QPoint litPixel = bar.segmentRect(0).center() * dpr;
        const QPoint unlitPixel = bar.segmentRect(lit).center() * dpr;
        // The first column after segment 0 belongs to the gap, which is 2 px wide here; row 8 is
        // half way down the 16 px bar. It must show the background and no colour spilled over from
        // the segment.
        const QPoint gapPixel = QPoint(bar.segmentRect(0).right() + 1, 8) * dpr;
        QCOMPARE(describe(img.pixelColor(litPixel)), describe(kRed));
        QCOMPARE(describe(img.pixelColor(unlitPixel)), describe(QColor(31, 0, 0)));
        QCOMPARE(describe(img.pixelColor(gapPixel)), describe(Qt::black));

        // The position stays the same here, so the new colour has to reach the picture by itself,
        // without waiting for a value that lights another segment.
        bar.setZoneHighColor(1, kLime);
        img = render(bar, dpr);
        QCOMPARE(describe(img.pixelColor(litPixel)), describe(kLime));
    }
}

void TestWidgets::gradientBarFill_data()
{
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedFill"); // pixels (smooth) or blocks

    // 206 px wide, 1 px border: 204 px of bar; 0..2000 (injection time).
    QTest::newRow("smooth empty") << true << 0 << 0;
    QTest::newRow("smooth half") << true << 1000 << 102;
    QTest::newRow("smooth full") << true << 2000 << 204;
    QTest::newRow("smooth beyond") << true << 2500 << 204;
    // Each pixel stands for 2000 / 204 = 9.8 units and the fill is rounded down: 9 * 204 / 2000 =
    // 0.92 fills nothing, and 10 * 204 / 2000 = 1.02 fills one pixel.
    QTest::newRow("smooth one tick short of a pixel") << true << 9 << 0;
    QTest::newRow("smooth first pixel") << true << 10 << 1;
    // Blocks of 6 + 2 gap: (204 + 2) / 8 = 25 blocks, 80 per block.
    QTest::newRow("blocks empty") << false << 0 << 0;
    // 1000 / 80 = 12.5, so the thirteenth block stays dark until its full share is reached.
    QTest::newRow("blocks half") << false << 1000 << 12;
    QTest::newRow("blocks full") << false << 2000 << 25;
    QTest::newRow("blocks beyond") << false << 2500 << 25;
}

void TestWidgets::gradientBarFill()
{
    QFETCH(bool, smooth);
    QFETCH(int, position);
    QFETCH(int, expectedFill);

    GradientBar bar;
    bar.resize(206, 16);
    bar.setMaxValue(2000);
    bar.setSmooth(smooth);
    bar.setPosition(position);
    if (smooth) {
        // In smooth mode the bar has no blocks at all, so the count is 0 and the fill is measured
        // in pixels. The two modes therefore need different getters.
        QCOMPARE(bar.blockCount(), 0);
        QCOMPARE(bar.filledPixels(), expectedFill);
    } else {
        QCOMPARE(bar.blockCount(), 25);
        QCOMPARE(bar.litBlocks(), expectedFill);
    }
}

// The colour runs across the full width: a half-filled bar shows at a
// quarter of the width the colour a quarter of the way from start to end,
// and the unfilled half stays dark.
void TestWidgets::gradientBarShowsColourOfItsPlace()
{
    for (bool smooth : {true, false}) {
        GradientBar bar;
        bar.resize(206, 16);
        bar.setMaxValue(2000);
        bar.setStartColor(kLime);
        bar.setEndColor(QColor(128, 0, 0));
        bar.setSmooth(smooth);
        bar.setPosition(1000);
        const QRect r = bar.barRect();

        const QImage img = render(bar, 2.0);
        // Sample a pixel near fraction f (the middle of its block when segmented).
        const auto xAt = [&](double f) {
            // In smooth mode a quarter of 204 px is column 51 of the bar. In block mode 0.25 * 25
            // = 6.25 picks block 6, and its centre is used so that the sample cannot land in a
            // gap.
            const int x = r.left() + int(f * r.width());
            return smooth ? x : bar.blockRect(int(f * bar.blockCount())).center().x();
        };
        const auto at = [&](double f) { return img.pixelColor(QPoint(xAt(f), r.center().y()) * 2); };
        // The expected colour is worked out from the column that was really sampled and not from
        // f, since rounding and the step to a block's centre move it. The added 0.5 takes the
        // middle of the pixel: column 51 stands for 51.5 / 204 = 0.252.
        const auto expected = [&](double f) { return bar.colorAt((xAt(f) - r.left() + 0.5) / r.width()); };
        QVERIFY2(near(at(0.01), expected(0.01), 4), qPrintable(describe(at(0.01))));
        QVERIFY2(near(at(0.25), expected(0.25), 4), qPrintable(describe(at(0.25))));
        const QColor unfilled = at(0.75);
        // The position is at half, so a spot at three quarters is past the fill; in block mode it
        // is block 18 with 12 lit. Dark is checked by lightness, which leaves the exact shade of
        // an unfilled spot open.
        QVERIFY2(unfilled.lightness() < 40, qPrintable(describe(unfilled)));
        QVERIFY(near(bar.colorAt(0), kLime, 0));
        QVERIFY(near(bar.colorAt(1), QColor(128, 0, 0), 0));
    }
}

// 40 reports a second must not repaint widgets whose picture does not change.
void TestWidgets::repaintOnlyOnRealChange_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("repaints");

    QTest::newRow("level bar, same value") << "level" << 850 << 850 << false;
    // 850 and 900 both light two segments of 320, so the picture is the same although the value
    // differs. 1000 in the next row lights a third.
    QTest::newRow("level bar, same segment") << "level" << 850 << 900 << false;
    QTest::newRow("level bar, next segment") << "level" << 850 << 1000 << true;
    QTest::newRow("level bar, clamped to the same end") << "level" << 9000 << 9999 << false;
    // On the 204 px bar 1000 fills 102 px and 1005 works out as 102.5, which is still 102. The
    // next row's 1020 gives 104 and must repaint.
    QTest::newRow("gradient bar, same pixel") << "gradient" << 1000 << 1005 << false;
    QTest::newRow("gradient bar, next pixel") << "gradient" << 1000 << 1020 << true;
    QTest::newRow("status light, same state") << "light" << 1 << 1 << false;
    QTest::newRow("status light, switched") << "light" << 1 << 0 << true;
    QTest::newRow("led label, same text") << "led" << 5 << 5 << false;
    QTest::newRow("led label, new text") << "led" << 5 << 6 << true;
}

void TestWidgets::repaintOnlyOnRealChange()
{
    QFETCH(QString, widget);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, repaints);

    QWidget window;
    window.resize(400, 100);
    // The probe shows when a round of painting has taken place. It lies at y = 60, below the 49 px
    // level bar, so its own repaint gives the bar no reason to paint again.
    auto *probe = new QWidget(&window);
    probe->setGeometry(0, 60, 50, 20);
    // Hides the type of widget behind one call with an int, so the steps after the branches are
    // the same for the four kinds. The widgets are children of the window, which deletes them.
    std::function<void(int)> set;
    QWidget *w = nullptr;
    if (widget == "level") {
        auto *bar = new LevelBar(&window);
        makeRpmBar(*bar);
        set = [bar](int v) { bar->setPosition(v); };
        w = bar;
    } else if (widget == "gradient") {
        auto *bar = new GradientBar(&window);
        bar->resize(206, 16);
        bar->setMaxValue(2000);
        bar->setSmooth(true);
        set = [bar](int v) { bar->setPosition(v); };
        w = bar;
    } else if (widget == "light") {
        auto *light = new StatusLight(&window);
        set = [light](int v) { light->setLit(v != 0); };
        w = light;
    } else {
        auto *label = new LedLabel(&window);
        set = [label](int v) { label->setText(QString::number(v)); };
        w = label;
    }
    set(first);
    // Shown after the first value is set, so that the paints caused by that value and by showing
    // the window happen before counting starts.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PaintCounter widgetPaints(w);
    PaintCounter probePaints(probe);
    probe->update(); // let the first paint settle
    QTRY_VERIFY(probePaints.count > 0);
    // Reset only after the probe has painted, so what is counted from here on comes after the
    // first value has reached the screen.
    widgetPaints.count = probePaints.count = 0;

    set(second);
    // Qt gathers update requests and paints them together from the event loop. Once the probe's
    // paint has arrived, a repaint asked for by the second value would have arrived as well, so
    // the absence of one can be checked without waiting a fixed time.
    probe->update(); // marks the end of this round of updates
    QTRY_VERIFY(probePaints.count > 0);
    // Asks whether the widget painted at all and not how often, since the number of paint events
    // for one change is not fixed.
    QCOMPARE(widgetPaints.count > 0, repaints);
}

// ---- Slider -----------------------------------------------------------------

void TestWidgets::sliderSetPosition_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("emits");

    QTest::newRow("move") << 0 << 127 << 10 << 64 << 64 << 1;
    QTest::newRow("same value") << 0 << 127 << 64 << 64 << 64 << 0;
    QTest::newRow("above max") << 0 << 127 << 10 << 300 << 127 << 1;
    // 128 is clamped to 127 before it is compared with the current position, so nothing has
    // changed and no signal may go out.
    QTest::newRow("above max while at max") << 0 << 127 << 127 << 128 << 127 << 0;
    QTest::newRow("below min") << -70 << 70 << 0 << -71 << -70 << 1;
    QTest::newRow("below min while at min") << -70 << 70 << -70 << INT_MIN << -70 << 0;
}

void TestWidgets::sliderSetPosition()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, start);
    QFETCH(int, value);
    QFETCH(int, expected);
    QFETCH(int, emits);

    Slider s(Qt::Horizontal);
    s.setRange(min, max);
    s.setPosition(start);
    QCOMPARE(s.position(), start);
    // The spy is created after the start value is set, so that the signal for reaching the start
    // is not counted.
    QSignalSpy spy(&s, &Slider::changed);
    s.setPosition(value);
    QCOMPARE(s.position(), expected);
    QCOMPARE(spy.count(), emits);
    // Guards the access to the last signal, which does not exist when none is expected. The signal
    // must carry the clamped value, for example 127 when 300 was asked for.
    if (emits)
        QCOMPARE(spy.last().at(0).toInt(), expected);
}

void TestWidgets::sliderKeyboard_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    const auto H = Qt::Horizontal, V = Qt::Vertical;
    QTest::newRow("right +1") << H << 0 << 127 << 10 << int(Qt::Key_Right) << 11;
    QTest::newRow("left -1") << H << 0 << 127 << 10 << int(Qt::Key_Left) << 9;
    QTest::newRow("up +1 (vertical, top is max)") << V << -70 << 70 << 0 << int(Qt::Key_Up) << 1;
    QTest::newRow("down -1") << V << -70 << 70 << 0 << int(Qt::Key_Down) << -1;
    // The page step is a tenth of the range in whole numbers: 127 / 10 = 12, so 10 goes to 22. For
    // -70..70 it is 140 / 10 = 14.
    QTest::newRow("page up +range/10") << H << 0 << 127 << 10 << int(Qt::Key_PageUp) << 22;
    QTest::newRow("page down -range/10") << V << -70 << 70 << 0 << int(Qt::Key_PageDown) << -14;
    QTest::newRow("page up stops at max") << H << 0 << 127 << 120 << int(Qt::Key_PageUp) << 127;
    QTest::newRow("page down stops at min") << H << 0 << 127 << 5 << int(Qt::Key_PageDown) << 0;
    QTest::newRow("home") << V << -70 << 70 << 33 << int(Qt::Key_Home) << -70;
    QTest::newRow("end") << H << 0 << 127 << 33 << int(Qt::Key_End) << 127;
    QTest::newRow("up at max stays") << V << -70 << 70 << 70 << int(Qt::Key_Up) << 70;
    // 5 / 10 is 0 in whole numbers, which would leave the page keys dead on a small range, so the
    // step is at least 1.
    QTest::newRow("tiny range page step is 1") << H << 0 << 5 << 2 << int(Qt::Key_PageUp) << 3;
}

void TestWidgets::sliderKeyboard()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);

    Slider s(orientation);
    s.setRange(min, max);
    s.setPosition(start);
    QSignalSpy spy(&s, &Slider::changed);
    QTest::keyClick(&s, Qt::Key(key));
    QCOMPARE(s.position(), expected);
    // keyClick sends a press and a release, and together they may step once at most. At the end of
    // the range, where the position stays as it was, no signal is expected.
    QCOMPARE(spy.count(), expected == start ? 0 : 1);
}

void TestWidgets::sliderMouse_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<double>("along"); // fraction of the gutter from left / top
    QTest::addColumn<int>("expected");

    // Range 0..100 in the horizontal, -70..70 in the vertical case.
    QTest::newRow("horizontal left end") << Qt::Horizontal << 0.0 << 0;
    QTest::newRow("horizontal right end") << Qt::Horizontal << 1.0 << 100;
    QTest::newRow("horizontal three quarters") << Qt::Horizontal << 0.75 << 75;
    QTest::newRow("vertical top is max") << Qt::Vertical << 0.0 << 70;
    QTest::newRow("vertical bottom is min") << Qt::Vertical << 1.0 << -70;
    QTest::newRow("vertical quarter from top") << Qt::Vertical << 0.25 << 35;
}

// A click on the gutter jumps the thumb; press is announced before the
// change (the map editor's "held" flag depends on that order) and the
// release after it.
void TestWidgets::sliderMouse()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(double, along);
    QFETCH(int, expected);

    Slider s(orientation);
    const bool horizontal = orientation == Qt::Horizontal;
    // The sizes are chosen so that values fall on whole pixels. The travel is 213 - 13 = 200 px
    // for 100 values, 2 px each, and 153 - 13 = 140 px for 140 values, 1 px each. Three quarters
    // across is then pixel 6 + 150 = 156 and value 75, with no rounding involved.
    s.resize(horizontal ? QSize(213, 24) : QSize(24, 153));
    if (horizontal)
        s.setRange(0, 100);
    else
        s.setRange(-70, 70);
    s.setPosition(horizontal ? 50 : 0); // away from every target: the click is a real change

    QStringList order;
    connect(&s, &Slider::mousePressed, this, [&] { order << "press"; });
    connect(&s, &Slider::changed, this, [&](int v) { order << QString::number(v); });
    connect(&s, &Slider::mouseReleased, this, [&] { order << "release"; });

    const QRect g = s.gutterRect();
    // Travel of the thumb centre: 6 px in from each end of the widget.
    const int first = 6, last = (horizontal ? s.width() : s.height()) - 7;
    const int pixel = first + int(std::lround(along * (last - first)));
    const QPoint at = horizontal ? QPoint(pixel, g.center().y()) : QPoint(g.center().x(), pixel);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(s.position(), expected);
    // The list also proves that each of the three signals came exactly once; a second change on
    // the release would show up as an extra entry.
    QCOMPARE(order, (QStringList{"press", QString::number(expected), "release"}));
}

void TestWidgets::sliderMouseRoundsToTheNearestValue_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("length"); // of the widget along its travel
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("offset"); // pixels from the travel's first pixel
    QTest::addColumn<int>("expected");
    // Pixels where no value lies exactly. The thumb centre travels from 6 px
    // in to 7 px before the end: over length - 13 pixels. Each value below
    // is the nearest to min + offset / travel * (max - min), worked out by
    // hand (vertical: the maximum at the top), none of them a half.
    // 160 px, 0..100: 147 px for 100 values.
    QTest::newRow("0..100, 1 px: 0.68") << Qt::Horizontal << 160 << 0 << 100 << 1 << 1;
    QTest::newRow("0..100, 2 px: 1.36") << Qt::Horizontal << 160 << 0 << 100 << 2 << 1;
    QTest::newRow("0..100, 73 px: 49.66") << Qt::Horizontal << 160 << 0 << 100 << 73 << 50;
    QTest::newRow("0..100, 74 px: 50.34") << Qt::Horizontal << 160 << 0 << 100 << 74 << 50;
    QTest::newRow("0..100, 146 px: 99.32") << Qt::Horizontal << 160 << 0 << 100 << 146 << 99;
    // The curve slider, 100 px high, -70..70: 87 px for 140 values.
    QTest::newRow("-70..70, 1 px from the top: 68.39") << Qt::Vertical << 100 << -70 << 70 << 1 << 68;
    QTest::newRow("-70..70, 43 px: 0.80") << Qt::Vertical << 100 << -70 << 70 << 43 << 1;
    // Rounding has to work below zero too. Adding 0.5 and cutting off the fraction would turn
    // -0.80 into 0, and -68.39 into -67, where the nearest values are -1 and -68.
    QTest::newRow("-70..70, 44 px: -0.80") << Qt::Vertical << 100 << -70 << 70 << 44 << -1;
    QTest::newRow("-70..70, 86 px: -68.39") << Qt::Vertical << 100 << -70 << 70 << 86 << -68;
    // A base correction slider, 200 px, 0..127: 187 px for 127 values.
    QTest::newRow("0..127, 3 px: 2.04") << Qt::Horizontal << 200 << 0 << 127 << 3 << 2;
    QTest::newRow("0..127, 93 px: 63.16") << Qt::Horizontal << 200 << 0 << 127 << 93 << 63;
    QTest::newRow("0..127, 94 px: 63.84") << Qt::Horizontal << 200 << 0 << 127 << 94 << 64;
    QTest::newRow("0..127, 186 px: 126.32") << Qt::Horizontal << 200 << 0 << 127 << 186 << 126;
}

void TestWidgets::sliderMouseRoundsToTheNearestValue()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, length);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, offset);
    QFETCH(int, expected);
    Slider s(orientation);
    const bool horizontal = orientation == Qt::Horizontal;
    s.resize(horizontal ? QSize(length, 24) : QSize(24, length));
    s.setRange(min, max);
    // Away from the target, so the click is a real change.
    s.setPosition(expected > (min + max) / 2 ? min : max);
    QSignalSpy spy(&s, &Slider::changed);
    const QRect g = s.gutterRect();
    const int pixel = 6 + offset;
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier,
                      horizontal ? QPoint(pixel, g.center().y()) : QPoint(g.center().x(), pixel));
    QCOMPARE(s.position(), expected);
    // One click is one change: the release lands on the same pixel and must not report the value a
    // second time.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
}

void TestWidgets::sliderThumbDrag()
{
    Slider s(Qt::Horizontal);
    // The travel is 140 - 13 = 127 px for 127 values, one pixel per value, so distances in pixels
    // can be read directly as changes of the position.
    s.resize(140, 24);
    s.setRange(0, 127);
    s.setPosition(0);
    QSignalSpy spy(&s, &Slider::changed);

    // Grab the thumb off-centre: it must not jump on the press.
    const QPoint grab = s.thumbRect().center() + QPoint(3, 0);
    // The grab is 3 px right of the thumb's centre. If the press moved the centre to the mouse,
    // the position would become 3 and a signal would go out; the offset has to be remembered for
    // the moves instead.
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, grab);
    QCOMPARE(spy.count(), 0);
    // Built by hand so that the event carries the left button as held. The mouse travels exactly
    // the distance from value 0 to value 64, starting at the off-centre grab, so the result is 64
    // only if the grab offset is kept during the drag.
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(s.pixelForValue(64) - s.pixelForValue(0), 0),
                     s.mapToGlobal(grab), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &move);
    QCOMPARE(s.position(), 64);
    // Far outside the widget the position stops at the maximum instead of following the mouse.
    QMouseEvent far(QEvent::MouseMove, QPoint(5000, grab.y()), s.mapToGlobal(QPoint(5000, grab.y())),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &far);
    QCOMPARE(s.position(), 127);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(5000, grab.y()));
    // The two signals are the moves to 64 and to 127. Neither the press nor the release adds one.
    QCOMPARE(spy.count(), 2);
    // After the release, moving the mouse does nothing.
    QApplication::sendEvent(&s, &move);
    // The replayed event still says that the left button is held. The slider must therefore go by
    // its own record of a drag, which the release ends, and not by the buttons in the event.
    QCOMPARE(s.position(), 127);
}

// ---- Arrow spinner --------------------------------------------------------------

void TestWidgets::spinnerClick_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<bool>("firstButton"); // left or top
    QTest::addColumn<bool>("expectUp");

    // First means left or top. Left lowers and right raises, but top raises and bottom lowers, so
    // the first button has opposite meanings in the two orientations.
    QTest::newRow("horizontal left is down") << Qt::Horizontal << true << false;
    QTest::newRow("horizontal right is up") << Qt::Horizontal << false << true;
    QTest::newRow("vertical top") << Qt::Vertical << true << true;
    QTest::newRow("vertical bottom") << Qt::Vertical << false << false;
}

void TestWidgets::spinnerClick()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(bool, firstButton);
    QFETCH(bool, expectUp);

    ArrowSpinner s(orientation);
    s.resize(orientation == Qt::Horizontal ? QSize(41, 20) : QSize(20, 41));
    QSignalSpy up(&s, &ArrowSpinner::upClicked);
    QSignalSpy down(&s, &ArrowSpinner::downClicked);

    const QRect upRect = s.upArrowRect();
    const QRect downRect = s.downArrowRect();
    // The two areas must not share a pixel, or one click could count for both directions. The
    // checks after it fix which arrow lies on which side.
    QVERIFY(!upRect.intersects(downRect));
    if (orientation == Qt::Horizontal)
        QVERIFY(downRect.right() < upRect.left());
    else
        QVERIFY(upRect.bottom() < downRect.top());

    // The click areas are the first and last 10 px of the 41 px length, written out here and not
    // taken from the arrow rectangles. The test would otherwise follow the widget if it swapped
    // its arrows.
    const QRect target = firstButton ? (orientation == Qt::Horizontal ? QRect(0, 0, 10, 20) : QRect(0, 0, 20, 10))
                                     : (orientation == Qt::Horizontal ? QRect(31, 0, 10, 20) : QRect(0, 31, 20, 10));
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, target.center());
    QCOMPARE(up.count(), expectUp ? 1 : 0);
    QCOMPARE(down.count(), expectUp ? 0 : 1);

    // Right button and the gap between the arrows do nothing.
    QTest::mouseClick(&s, Qt::RightButton, Qt::NoModifier, target.center());
    // The middle of the 41 px length is pixel 20, between the two end areas. The total below stays
    // at 1 from the first click, so neither of these two clicks may add to it.
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(s.width() / 2, s.height() / 2));
    QCOMPARE(up.count() + down.count(), 1);
}

void TestWidgets::spinnerKeyboard_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectUp");
    QTest::addColumn<int>("expectDown");

    QTest::newRow("vertical up") << Qt::Vertical << int(Qt::Key_Up) << 1 << 0;
    QTest::newRow("vertical down") << Qt::Vertical << int(Qt::Key_Down) << 0 << 1;
    // Keys across the spinner's own axis send no signal in either direction.
    QTest::newRow("vertical left ignored") << Qt::Vertical << int(Qt::Key_Left) << 0 << 0;
    QTest::newRow("horizontal left = down") << Qt::Horizontal << int(Qt::Key_Left) << 0 << 1;
    QTest::newRow("horizontal right = up") << Qt::Horizontal << int(Qt::Key_Right) << 1 << 0;
    QTest::newRow("horizontal up ignored") << Qt::Horizontal << int(Qt::Key_Up) << 0 << 0;
}

void TestWidgets::spinnerKeyboard()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, key);
    QFETCH(int, expectUp);
    QFETCH(int, expectDown);

    ArrowSpinner s(orientation);
    QSignalSpy up(&s, &ArrowSpinner::upClicked);
    QSignalSpy down(&s, &ArrowSpinner::downClicked);
    QTest::keyClick(&s, Qt::Key(key));
    QCOMPARE(up.count(), expectUp);
    QCOMPARE(down.count(), expectDown);
}

void TestWidgets::spinnerAutoRepeat()
{
    ArrowSpinner s(Qt::Vertical);
    s.resize(20, 41);
    // Short times keep the test quick. After the signal at the press, the next is due at about 30
    // ms and then one every 10 ms, so the fourth comes after some 50 ms.
    s.setRepeatDelay(30);
    s.setRepeatInterval(10);
    QSignalSpy up(&s, &ArrowSpinner::upClicked);
    QSignalSpy down(&s, &ArrowSpinner::downClicked);

    const QPoint at = s.upArrowRect().center();
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(up.count(), 1); // at once on the press
    // Runs the event loop until the condition holds or a timeout ends the test, so a slow machine
    // delays the test but does not fail it.
    QTRY_VERIFY(up.count() >= 4);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, at);
    const int held = int(up.count());
    // 80 ms is longer than the delay and several intervals together, so a timer that was still
    // running would have added signals by now.
    QTest::qWait(80);
    QCOMPARE(up.count(), held);
    QCOMPARE(down.count(), 0);

    // Disabled while held (as a handler might do): the repeat stops.
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, s.downArrowRect().center());
    QCOMPARE(down.count(), 1);
    // No release is sent here. Disabling alone has to end the repeat, otherwise the first repeated
    // signal would arrive within the 80 ms wait.
    s.setEnabled(false);
    QTest::qWait(80);
    QCOMPARE(down.count(), 1);
}

// ---- Scope ------------------------------------------------------------------

void TestWidgets::scopeAsksOncePerChannelWithMinPreset()
{
    Scope scope;
    scope.setMaxValue(500);
    scope.setMinValue(10);
    scope.setChannelCount(3);
    QList<QPair<int, int>> asked;
    // The handler gets the sample by reference with a preset value. It is recorded before being
    // overwritten, so the list shows what the scope offered and not what was answered.
    scope.onNeedData = [&](int channel, int &value) {
        asked.append({channel, value});
        value = 100 + channel;
    };
    scope.tick();
    // Channels are asked in rising order, once each per tick, and the preset is the minimum of 10.
    // A handler that leaves the value alone thus yields the minimum.
    QCOMPARE(asked, (QList<QPair<int, int>>{{0, 10}, {1, 10}, {2, 10}}));
    QCOMPARE(scope.sampleCount(), 1);
    QCOMPARE(scope.lastSample(0), 100);
    QCOMPARE(scope.lastSample(2), 102);

    scope.tick();
    QCOMPARE(asked.size(), 6);
    QCOMPARE(asked.at(3), (QPair<int, int>{0, 10})); // preset again, not the last value
}

void TestWidgets::scopeClampsSamples_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("expected");

    QTest::newRow("pressure inside") << 0 << 600 << true << 412 << 412;
    QTest::newRow("pressure 588+12 fills") << 0 << 600 << true << 600 << 600;
    QTest::newRow("pressure above") << 0 << 600 << true << 1035 << 600;
    QTest::newRow("lambda 1023 gives 510, drawn as 500") << 0 << 500 << true << 510 << 500;
    QTest::newRow("below min") << 0 << 500 << true << -3 << 0;
    QTest::newRow("raised minimum") << 10 << 500 << true << 0 << 10;
    // The given value of 0 is not used in this row. Without a handler the preset stays as it is,
    // and the sample becomes the minimum of 10.
    QTest::newRow("no handler: minimum") << 10 << 500 << false << 0 << 10;
}

void TestWidgets::scopeClampsSamples()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(bool, handler);
    QFETCH(int, given);
    QFETCH(int, expected);

    Scope scope;
    scope.setMaxValue(max);
    scope.setMinValue(min);
    if (handler)
        scope.onNeedData = [given](int, int &value) { value = given; };
    scope.tick();
    QCOMPARE(scope.lastSample(0), expected);
}

// Newest sample at the right edge; each tick moves the older ones one step
// left, on screen too.
void TestWidgets::scopeScrolls()
{
    Scope scope;
    scope.resize(120, 60);
    scope.setMaxValue(600);
    scope.setStepWidth(3);
    scope.setBarStyle(0, true);
    scope.setBaseOffset(200); // base line out of sight
    scope.setGridColor(Qt::black);
    // The handler reads this variable by reference, so setting it before a tick decides that
    // tick's sample.
    int next = 0;
    scope.onNeedData = [&](int, int &value) { value = next; };

    next = 600;
    scope.tick();
    next = 0;
    scope.tick();
    next = 300;
    scope.tick();
    QCOMPARE(scope.sampleCount(), 3);
    // The second argument is the age in ticks, 0 for the newest. The samples went in as 600, 0,
    // 300 and come back in reverse order.
    QCOMPARE(scope.sample(0, 0), 300);
    QCOMPARE(scope.sample(0, 1), 0);
    QCOMPARE(scope.sample(0, 2), 600);
    QCOMPARE(scope.sample(0, 3), 0); // not held: the minimum

    const QColor lime = scope.channelColor(0);
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = render(scope, dpr);
        // Steps one pixel left of the sample's own column to land inside its 3 px bar. At 120 px
        // width, ages 0, 1 and 2 have their columns at 119, 116 and 113, so the pixels looked at
        // are 118, 115 and 112.
        const auto pixel = [&](int age, int y) { return img.pixelColor(QPoint(scope.pixelXForAge(age) - 1, y) * dpr); };
        // Row 5 of 60 is near the top and is reached by the full bar but not by the half one. Row
        // 45 lies in the lower half, so a bar of 300 out of 600 covers it and a zero bar does not.
        const int high = 5, middle = 45;
        QCOMPARE(describe(pixel(2, high)), describe(lime));          // full bar, two steps left
        QCOMPARE(describe(pixel(1, middle)), describe(Qt::black));   // zero bar
        QCOMPARE(describe(pixel(0, middle)), describe(lime));        // half bar at the right edge
        QCOMPARE(describe(pixel(0, high)), describe(Qt::black));
    }
    QCOMPARE(scope.pixelXForAge(0), scope.width() - 1);
    QCOMPARE(scope.pixelXForAge(1) - scope.pixelXForAge(2), 3);
}

void TestWidgets::scopeKeepsBoundedHistory()
{
    Scope scope;
    // Set far above the counter, so that the samples are not clamped and can serve as serial
    // numbers.
    scope.setMaxValue(100000);
    int n = 0;
    scope.onNeedData = [&](int, int &value) { value = n++; };
    for (int i = 0; i < Scope::kHistory + 5; ++i)
        scope.tick();
    QCOMPARE(scope.sampleCount(), Scope::kHistory);
    QCOMPARE(scope.lastSample(0), Scope::kHistory + 4);
    // Samples 0 to kHistory + 4 were taken and the store holds kHistory of them, so 0 to 4 have
    // dropped out and the oldest one left is 5.
    QCOMPARE(scope.sample(0, Scope::kHistory - 1), 5);

    // Changing the number of channels discards what was held. Asking for the last sample of a
    // channel with no history then gives the minimum, here 0.
    scope.setChannelCount(2); // a fresh history
    QCOMPARE(scope.sampleCount(), 0);
    QCOMPARE(scope.lastSample(1), 0);
}

void TestWidgets::scopeBaseLine_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("expectedY");
    QTest::addColumn<bool>("drawn");

    // 101 px tall: 100 px from bottom row (100) to top row (0).
    QTest::newRow("default 50 %") << 50 << 50 << true;
    QTest::newRow("lambda 10 %") << 10 << 90 << true;
    QTest::newRow("bottom") << 0 << 100 << true;
    QTest::newRow("top (599 counts)") << 100 << 0 << true;
    QTest::newRow("above the top (605 counts)") << 101 << -1 << false;
}

void TestWidgets::scopeBaseLine()
{
    QFETCH(int, offset);
    QFETCH(int, expectedY);
    QFETCH(bool, drawn);

    Scope scope;
    scope.resize(100, 101);
    scope.setGridColor(Qt::black);
    // The 50 % row makes no call, so it tests the value a new scope starts with.
    if (offset != scope.baseOffset())
        scope.setBaseOffset(offset);
    QCOMPARE(scope.baseLineY(), expectedY);

    const QImage img = render(scope);
    // Counts down a single column. No samples were taken and the grid is black, so the base line
    // is what gives this colour; a count of one also shows that the line is one pixel thick.
    int baseColoured = 0;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(0, y) == scope.baseLineColor())
            ++baseColoured;
    QCOMPARE(baseColoured, drawn ? 1 : 0);
    if (drawn)
        QCOMPARE(img.pixelColor(0, expectedY), scope.baseLineColor());
}

void TestWidgets::scopeTimerDrivesTicks()
{
    Scope scope;
    scope.setInterval(5);
    QCOMPARE(scope.interval(), 5);
    // A tick by hand takes a sample even while the timer is off. The wait after it spans six
    // intervals, so a timer running by mistake would be noticed.
    scope.tick();
    QCOMPARE(scope.sampleCount(), 1);
    QTest::qWait(30);
    QCOMPARE(scope.sampleCount(), 1); // inactive: no sampling
    scope.setActive(true);
    QTRY_VERIFY(scope.sampleCount() >= 3);
    scope.setActive(false);
    // Read straight after switching off, before the event loop runs again. The count may not grow
    // from this point on.
    const int stopped = scope.sampleCount();
    QTest::qWait(30);
    QCOMPARE(scope.sampleCount(), stopped);
}

// Axes: round values of the unit down the left, seconds before now along
// the bottom, the traces between them.
void TestWidgets::scopeAxesLabels_data()
{
    QTest::addColumn<int>("max");
    // A sample s stands for (s - zero) * perSample in the unit. For lambda the factor is about
    // 0.011, so the top of the range is (110 - 10) * 0.011 = 1.1 V and the bottom is (0 - 10) *
    // 0.011 = -0.11 V. The outermost round values within that are 1.0 and 0.0.
    QTest::addColumn<double>("perSample");
    QTest::addColumn<int>("zero");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");

    // Lambda: counts × 500 / 1023 + 10, 0..110 is -0.11..1.1 V.
    QTest::newRow("lambda") << 110 << (1.0 / 186 * 1023 / 500) << 10 << "V" << "1.0 V" << "0.0 V";
    // Injection time in 0.01 ms, 0..5 ms.
    QTest::newRow("injection") << 500 << 0.01 << 0 << "ms" << "5 ms" << "0 ms";
    // Gas pressure: counts + 12, 0..600 is -0.05..2.63 bar.
    QTest::newRow("pressure") << 600 << 0.0044803225806451605 << 12 << "bar" << "2.5 bar" << "0.0 bar";
}

void TestWidgets::scopeAxesLabels()
{
    QFETCH(int, max);
    QFETCH(double, perSample);
    QFETCH(int, zero);
    QFETCH(QString, unit);
    QFETCH(QString, top);
    QFETCH(QString, bottom);

    Scope scope;
    // The labels take their room from the font, so a fixed size in pixels keeps the layout from
    // depending on the default font.
    QFont f = scope.font();
    f.setPixelSize(12);
    scope.setFont(f);
    scope.resize(400, 180);
    scope.setMaxValue(max);
    scope.setStepWidth(2);
    scope.setInterval(100);
    QVERIFY(scope.valueLabels().isEmpty()); // off until asked for
    // Without axes the plot fills the widget. Turning them on takes space from the left and the
    // bottom, which is checked further down.
    QCOMPARE(scope.plotRect(), scope.rect());
    scope.setValueScale(perSample, zero, 2, unit);
    scope.setAxes(true);
    // Round values, evenly spaced, from the lowest at or above the range's
    // bottom to the highest within its top.
    const QStringList values = scope.valueLabels();
    QVERIFY2(values.size() >= 3, qPrintable(values.join(QLatin1Char(','))));
    QCOMPARE(values.first(), top);
    QCOMPARE(values.last(), bottom);
    QList<double> numbers;
    for (const QString &v : values) {
        QVERIFY(v.endsWith(QLatin1Char(' ') + unit));
        // Takes the part before the space, so "2.5 bar" becomes 2.5.
        numbers << v.section(QLatin1Char(' '), 0, 0).toDouble();
    }
    // Compares each step with the one before it. The list runs from the highest value down, so the
    // differences are positive, and the fuzzy compare absorbs the error of decimal fractions.
    for (int i = 2; i < numbers.size(); ++i)
        QVERIFY(qFuzzyCompare(numbers[i - 2] - numbers[i - 1], numbers[i - 1] - numbers[i]));
    // 2 px a sample of 100 ms: the plot's width in seconds, labelled from 0 s
    // at the right edge back into the past, in whole seconds.
    const QStringList times = scope.timeLabels();
    QVERIFY(times.size() >= 3);
    QCOMPARE(times.last(), QStringLiteral("0 s"));
    const QRect plot = scope.plotRect();
    QVERIFY(plot.left() > 20 && plot.bottom() < scope.height() - 10);
    // A pixel is half a sample and a sample is 0.1 s, so a plot 360 px wide would show 18 s. The
    // oldest label must lie within that time but in its older half, or much of the axis would go
    // unlabelled.
    const double shownSeconds = plot.width() * 0.1 / 2;
    // Times before now are written as negative numbers, hence the sign change.
    const double oldest = -times.first().section(QLatin1Char(' '), 0, 0).toDouble();
    QVERIFY2(oldest <= shownSeconds && oldest >= shownSeconds / 2, qPrintable(times.join(QLatin1Char(','))));
    // The range spans the plot: its bottom on the plot's bottom row.
    QCOMPARE(scope.pixelYForValue(scope.minValue()), plot.bottom());
    // One pixel of slack for the top allows for rounding, while the bottom has to match exactly.
    QVERIFY(std::abs(scope.pixelYForValue(scope.maxValue()) - plot.top()) <= 1);
}

void TestWidgets::scopeGapsAreNotDrawn()
{
    Scope scope;
    scope.resize(100, 60);
    scope.setMaxValue(100);
    scope.setStepWidth(4);
    scope.setBaseOffset(200);
    scope.setGridColor(Qt::black);
    scope.setChannelColor(0, kRed);
    int n = 0;
    // 10 samples at 50, then 10 with nothing to show, then 5 at 50.
    scope.onNeedData = [&n](int, int &value) {
        // kNoSample tells the scope that there is nothing to show for this tick. It is stored as
        // it is and not clamped into 0..100, as the check on sample(0, 10) shows.
        value = (n >= 10 && n < 20) ? Scope::kNoSample : 50;
        ++n;
    };
    for (int i = 0; i < 25; ++i)
        scope.tick();
    // The 25 ticks gave n = 0 to 24, so age a belongs to n = 24 - a. Age 10 is n = 14, one of
    // those with nothing to show.
    QCOMPARE(scope.sample(0, 10), Scope::kNoSample);
    QCOMPARE(scope.lastSample(0), 50);
    const QImage img = render(scope);
    const int y = scope.pixelYForValue(50);
    // Looks one row up and down as well, so rounding of the line's height cannot fail the test. A
    // red above 100 also accepts a pixel dimmed by smoothing.
    auto redNear = [&](int x) {
        for (int dy = -1; dy <= 1; ++dy)
            if (img.pixelColor(x, y + dy).red() > 100)
                return true;
        return false;
    };
    QVERIFY(redNear(scope.pixelXForAge(2)));   // newest run
    QVERIFY(redNear(scope.pixelXForAge(20)));  // oldest run
    QVERIFY(!redNear(scope.pixelXForAge(15))); // the gap between them
}

void TestWidgets::scopeAutoRange()
{
    Scope scope;
    scope.resize(200, 100);
    scope.setMaxValue(2000);
    scope.setValueScale(0.01, 0, 1, QStringLiteral("ms"));
    // The first number is the lowest maximum the scale may shrink to and the second the highest it
    // may grow to. The floor applies at once and replaces the maximum of 2000 set before.
    scope.setAutoRange(500, 2000);
    QCOMPARE(scope.maxValue(), 500); // nothing held: the floor
    int value = 351;
    scope.onNeedData = [&value](int, int &v) { v = value; };
    scope.tick();
    QCOMPARE(scope.maxValue(), 500); // 3.51 ms fits under 5 ms
    value = 1240;
    scope.tick();
    // The exact new top is left to the scope; it has to hold 1240 without leaving too much empty
    // space above.
    QVERIFY(scope.maxValue() >= 1240 && scope.maxValue() <= 1600);
    // The range must grow before the sample is clamped. In the other order 1240 would be stored as
    // 500, and the lost height could not be recovered later.
    QCOMPARE(scope.lastSample(0), 1240); // not cut at the old top
    value = 2600;
    scope.tick();
    QCOMPARE(scope.maxValue(), 2000); // the ceiling
    QCOMPARE(scope.lastSample(0), 2000);
    // Once the long times have scrolled out, the scale comes back down.
    value = 300;
    // The old peaks hold the scale up as long as they are in view. 200 samples at one pixel or
    // more each push them off a plot 200 px wide.
    for (int i = 0; i < 200; ++i)
        scope.tick();
    QCOMPARE(scope.maxValue(), 500);
}

// ---- Lamp and LED label ----------------------------------------------------------

void TestWidgets::statusLightColour_data()
{
    QTest::addColumn<bool>("lit");
    QTest::addColumn<QColor>("litColor");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("lit lime") << true << kLime << kLime;
    QTest::newRow("lit red") << true << kRed << kRed;
    QTest::newRow("unlit is black") << false << kRed << QColor(Qt::black);
}

void TestWidgets::statusLightColour()
{
    QFETCH(bool, lit);
    QFETCH(QColor, litColor);
    QFETCH(QColor, expected);

    StatusLight light;
    light.resize(16, 16);
    light.setLitColor(litColor);
    light.setLit(lit);
    QCOMPARE(light.currentColor(), expected);

    // The body of the lamp (off the highlight) shows the colour's hue.
    const QImage img = render(light, 2.0);
    const QColor body = img.pixelColor(QPoint(10, 10) * 2);
    if (lit) {
        // The hue is compared instead of the full colour, since shading changes brightness across
        // the lamp. The limits on value then tell a lit lamp from a dark one, which need not be
        // pure black at this spot.
        QCOMPARE(body.hue(), litColor.hue());
        QVERIFY2(body.value() > 150, qPrintable(describe(body)));
    } else {
        QVERIFY2(body.value() < 90, qPrintable(describe(body)));
    }
}

void TestWidgets::ledLabelDrawsTextInItsColour()
{
    LedLabel label;
    label.resize(100, 24);
    label.setColor(kLime);
    // Rendered before any text is set, to show that the background is plain black. The colour test
    // on the text below relies on that.
    const QImage blank = render(label);
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            QCOMPARE(blank.pixelColor(x, y), QColor(Qt::black));

    label.setText("4.58");
    QCOMPARE(label.text(), QString("4.58"));
    const QImage img = render(label, 2.0);
    int textPixels = 0;
    int leftmost = img.width();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            QVERIFY(c.red() == 0 && c.blue() == 0); // only shades of the lime text on black
            // Smoothed edges give darker greens, so only nearly full ones count as text. This
            // keeps faint edge pixels from moving the left border of the text.
            if (c.green() > 200) {
                ++textPixels;
                leftmost = std::min(leftmost, x);
            }
        }
    QVERIFY(textPixels > 20);
    // The image is 200 device pixels wide, so text starting at or before pixel 40 counts as not
    // centred. Four characters aligned to the left would begin well before that.
    QVERIFY2(leftmost > img.width() / 5, "text is centred by default");
}

// ---- Map chart ----------------------------------------------------------------

void TestWidgets::makeMapChart(MapChart &chart)
{
    chart.resize(560, 300);
    // With a step of 0.032 the axis has whole steps from -31 * 0.032 = -0.992 to 0.992, which
    // makes 63 including zero. The ends at -1.001 and 1 lie just outside and are not steps
    // themselves.
    chart.setLeftAxis(-1.001, 1, 0.032);
    for (int k = 1; k <= 12; ++k)
        chart.addPoint(0, k % 2 ? QStringLiteral("-") : QString::number(k * 500), QColor());
}

void TestWidgets::chartAxisLabelFormat_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    QTest::newRow("zero") << en << 0.0 << "0 ms";
    // Rounding to three decimals leaves a zero with a minus sign, which would otherwise be printed
    // as -0.
    QTest::newRow("tiny negative is not -0") << en << -0.0001 << "0 ms";
    QTest::newRow("three decimals") << en << 0.992 << "0.992 ms";
    // 31 * 0.032 is not exactly 0.992 in binary floating point, and the stray digits must not
    // reach the label.
    QTest::newRow("float noise rounded") << en << 31 * 0.032 << "0.992 ms";
    QTest::newRow("trailing zeros dropped") << en << -0.16 << "-0.16 ms";
    QTest::newRow("whole") << en << 1.0 << "1 ms";
    QTest::newRow("rounded at the third decimal") << en << -1.0006 << "-1.001 ms";
    QTest::newRow("grouped thousands") << en << 1234.5 << "1,234.5 ms";
    QTest::newRow("German separators") << de << 1234.5 << "1.234,5 ms";
    QTest::newRow("German decimal") << de << -0.128 << "-0,128 ms";
}

void TestWidgets::chartAxisLabelFormat()
{
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(MapChart::formatAxisLabel(value, locale), expected);
}

void TestWidgets::chartValuePixelRoundTrip_data()
{
    QTest::addColumn<double>("value");

    for (double v : {1.0, -1.001, 0.0, 0.992, -0.992, 0.5, -0.05, 0.032, -0.5})
        QTest::newRow(qPrintable(QString::number(v))) << v;
}

// value -> pixel -> value lands within half a pixel's worth of the value.
void TestWidgets::chartValuePixelRoundTrip()
{
    QFETCH(double, value);
    MapChart chart;
    makeMapChart(chart);
    const QRect plot = chart.plotRect();
    // The plot has bottom - top steps between its first and last row, and they share the axis
    // length of 1 + 1.001 = 2.001. Rounding to the nearest row can be off by half a step at most;
    // the 1e-12 is for floating-point error.
    const double perPixel = 2.001 / (plot.bottom() - plot.top());

    const int y = chart.pixelYForValue(value);
    QVERIFY(y >= plot.top() && y <= plot.bottom());
    QVERIFY2(std::abs(chart.valueAtPixelY(y) - value) <= perPixel / 2 + 1e-12,
             qPrintable(QString("%1 -> %2 -> %3").arg(value).arg(y).arg(chart.valueAtPixelY(y))));
}

// pixel -> value -> pixel is exact over the whole plot, and the ends of the
// plot are the ends of the axis (the drag formula relies on it).
void TestWidgets::chartPixelValueRoundTrip()
{
    MapChart chart;
    makeMapChart(chart);
    const QRect plot = chart.plotRect();
    QVERIFY(plot.height() > 100);
    QCOMPARE(chart.valueAtPixelY(plot.top()), 1.0);
    QCOMPARE(chart.valueAtPixelY(plot.bottom()), -1.001);
    QCOMPARE(chart.pixelYForValue(1.0), plot.top());
    QCOMPARE(chart.pixelYForValue(-1.001), plot.bottom());
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        QCOMPARE(chart.pixelYForValue(chart.valueAtPixelY(y)), y);
    // Beyond the plot the mapping carries on (a drag past the edge).
    QVERIFY(chart.valueAtPixelY(plot.top() - 10) > 1.0);
    QVERIFY(chart.pixelYForValue(2.0) < plot.top());
    // Far-off values stay in int range.
    QVERIFY(chart.pixelYForValue(1e300) < -1000);
}

void TestWidgets::chartIndexPixelRoundTrip()
{
    MapChart chart;
    makeMapChart(chart);
    const QRect plot = chart.plotRect();
    const int spacing = chart.pixelXForIndex(1) - chart.pixelXForIndex(0);
    QVERIFY(spacing > 10);
    for (int i = 0; i < 12; ++i) {
        const int x = chart.pixelXForIndex(i);
        QVERIFY(x > plot.left() && x < plot.right());
        // The x position is rounded to a whole pixel, so the index that comes back may be off by a
        // fraction, but by less than one pixel's share of a column.
        QVERIFY(std::abs(chart.indexAtPixelX(x) - i) < 1.0 / spacing);
        if (i > 0)
            QVERIFY(std::abs(x - chart.pixelXForIndex(i - 1) - spacing) <= 1);
    }
    // Points sit in the middle of equal columns.
    QVERIFY(std::abs((chart.pixelXForIndex(0) - plot.left()) - (plot.right() - chart.pixelXForIndex(11))) <= 1);
}

void TestWidgets::chartAxisLabelsDoNotOverlap()
{
    MapChart chart;
    makeMapChart(chart);
    const int lineHeight = QFontMetrics(chart.font()).height();
    for (int h : {160, 300, 900}) {
        chart.resize(560, h);
        const QVector<double> values = chart.leftAxisLabelValues();
        QVERIFY(values.size() >= 3);
        QVERIFY(values.contains(0.0));
        for (int i = 0; i < values.size(); ++i) {
            const double steps = values[i] / 0.032;
            // A label must be a whole multiple of the step. The small limit allows for the error
            // of dividing by 0.032, which has no exact binary form.
            QVERIFY2(std::abs(steps - std::round(steps)) < 1e-6, "labels fall on whole steps");
            QVERIFY(values[i] >= -1.001 && values[i] <= 1.0);
            if (i > 0)
                QVERIFY(chart.pixelYForValue(values[i - 1]) - chart.pixelYForValue(values[i]) >= lineHeight);
        }
    }
    // Tall enough: every step carries a label.
    chart.resize(560, 63 * (lineHeight + 2) + 100);
    // 31 steps on either side of zero and zero itself make 63. The height gives each of them a
    // line plus 2 px, and 100 px for what surrounds the plot.
    QCOMPARE(chart.leftAxisLabelValues().size(), 63);
}

void TestWidgets::chartPointAt_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("expected");

    // Relative to point 4; marker 6x6 spans -3..+2 around it.
    QTest::newRow("centre") << 0.5 << 0 << 0 << 4 << 4;
    QTest::newRow("marker corner") << 0.5 << 2 << 2 << 0 << 4;
    QTest::newRow("just outside, no tolerance") << 0.5 << 3 << 0 << 0 << -1;
    // The tolerance widens the marker's -3..+2 on each side, to -7..+6 for 4 px. The offset (6,
    // -7) is its outermost corner, and 7 in the next row is one pixel too far.
    QTest::newRow("edge of tolerance") << 0.5 << 6 << -7 << 4 << 4;
    QTest::newRow("beyond tolerance") << 0.5 << 7 << 0 << 4 << -1;
    QTest::newRow("below, on the line's level") << 0.5 << 0 << 40 << 4 << -1;
    QTest::newRow("at the axis top") << 1.0 << 0 << 0 << 4 << 4;
    // A value the ECU reports beyond the axis is cut off, so not clickable.
    QTest::newRow("beyond the axis top") << 3.0 << 0 << 0 << 4 << -1;
}

void TestWidgets::chartPointAt()
{
    QFETCH(double, value);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, tolerance);
    QFETCH(int, expected);

    MapChart chart;
    makeMapChart(chart);
    chart.setPointY(4, value);
    const QPoint p(chart.pixelXForIndex(4), chart.pixelYForValue(value));
    QCOMPARE(chart.pointAt(p + QPoint(dx, dy), tolerance), expected);
}

void TestWidgets::chartPointClicked_data()
{
    QTest::addColumn<int>("point"); // -1: click off any point
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("left on point 5") << 5 << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("left with shift on point 1") << 0 << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("ctrl+shift on point 12") << 11 << Qt::LeftButton
                                            << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    QTest::newRow("right on point 3") << 2 << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("left off the points") << -1 << Qt::LeftButton << Qt::KeyboardModifiers();
}

void TestWidgets::chartPointClicked()
{
    QFETCH(int, point);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    MapChart chart;
    makeMapChart(chart);
    for (int i = 0; i < 12; ++i)
        chart.setPointY(i, (i - 6) * 0.1);

    QStringList order;
    QList<QVariantList> clicks;
    connect(&chart, &MapChart::mousePressed, this, [&](QMouseEvent *e) {
        order << "press";
        // Runs inside the slot because the event is valid only while it is being delivered; the
        // pointer must not be kept for later.
        QCOMPARE(e->button(), button);
    });
    connect(&chart, &MapChart::pointClicked, this,
            [&](int index, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint pos) {
                order << "point";
                clicks.append({index, int(b), int(m), pos});
            });
    connect(&chart, &MapChart::mouseReleased, this, [&](QMouseEvent *) { order << "release"; });

    // The values run from -0.6 to 0.5, so the spot at 0.9 and 20 px beside a point is clear of the
    // markers.
    const QPoint at = point >= 0 ? QPoint(chart.pixelXForIndex(point), chart.pixelYForValue(chart.pointY(point)))
                                 : QPoint(chart.pixelXForIndex(3) + 20, chart.pixelYForValue(0.9));
    QTest::mouseClick(&chart, button, modifiers, at);

    if (point < 0) {
        // The general mouse signals arrive even when no point is hit; pointClicked alone is left
        // out.
        QCOMPARE(order, (QStringList{"press", "release"}));
        return;
    }
    QCOMPARE(order, (QStringList{"press", "point", "release"}));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks[0][0].toInt(), point);
    QCOMPARE(clicks[0][1].toInt(), int(button));
    QCOMPARE(clicks[0][2].toInt(), int(modifiers));
    QCOMPARE(clicks[0][3].toPoint(), at);
}

// The map editor draws the engine-speed marker in onAfterDraw, also beyond
// the plot (speeds above the last point): clipping must be off.
void TestWidgets::chartAfterDrawPaintsOverPlot()
{
    MapChart chart;
    makeMapChart(chart);
    const QRect plot = chart.plotRect();
    // 7 px beside point 5 clears its marker, and the rows are later read at 0.3 while the points
    // lie at 0. The pixel there is blue from the hook or bare wall without it.
    const int xInside = chart.pixelXForIndex(5) + 7;
    const int xOutside = plot.right() + 3;
    int calls = 0;
    chart.onAfterDraw = [&](QPainter &p) {
        ++calls;
        // A clip left over from drawing the plot would cut off the line at xOutside, 3 px past the
        // right edge.
        QVERIFY(!p.hasClipping());
        p.setPen(QColor(0, 0, 255));
        p.drawLine(xInside, plot.top(), xInside, plot.bottom());
        p.drawLine(xOutside, plot.top(), xOutside, plot.bottom());
    };
    const QImage img = chart.grab().toImage();
    QCOMPARE(calls, 1);
    const QColor blue(0, 0, 255);
    const int y = chart.pixelYForValue(0.3);
    QCOMPARE(describe(img.pixelColor(xInside, y)), describe(blue));
    QCOMPARE(describe(img.pixelColor(xOutside, y)), describe(blue));
    // Without the hook that column shows the white back wall.
    chart.onAfterDraw = nullptr;
    QCOMPARE(describe(chart.grab().toImage().pixelColor(xInside, y)), describe(Qt::white));
}

// The chart keeps its picture between paints (the window redraws it at every
// engine-speed report); every change must still reach the screen.
void TestWidgets::chartRepaintShowsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("point moved") << "point";
    QTest::newRow("point added") << "add";
    QTest::newRow("series colour") << "colour";
    QTest::newRow("axis range") << "axis";
    QTest::newRow("resized") << "resize";
}

void TestWidgets::chartRepaintShowsChanges()
{
    QFETCH(QString, change);
    MapChart chart;
    makeMapChart(chart);
    chart.setSeriesColor(QColor(0, 255, 255));
    // Looks up the marker through the chart's own conversions at the time of the call, so it
    // follows the point after a move, a resize or a new axis. The points were added with an
    // invalid QColor, and the checks show that they then take the series colour.
    const auto markerColour = [&](int i, qreal dpr) {
        const QImage img = render(chart, dpr);
        return describe(img.pixelColor(QPoint(chart.pixelXForIndex(i), chart.pixelYForValue(chart.pointY(i))) * dpr));
    };
    for (qreal dpr : {1.0, 2.0}) {
        QCOMPARE(markerColour(4, dpr), describe(QColor(0, 255, 255)));
        QCOMPARE(render(chart, dpr).size(), chart.size() * dpr);
    }

    // Taken before the change, with the value still 0, to check afterwards that no marker is left
    // at the old place.
    const QPoint before(chart.pixelXForIndex(4), chart.pixelYForValue(0));
    if (change == "point") {
        chart.setPointY(4, 0.5);
    } else if (change == "add") {
        chart.addPoint(0, "6500", QColor());
    } else if (change == "colour") {
        chart.setSeriesColor(QColor(255, 0, 255));
    } else if (change == "axis") {
        chart.setLeftAxis(-2, 2, 0.5);
    } else {
        chart.resize(400, 200);
    }
    // Ratio 2 comes first because the last picture before the change was drawn at ratio 2 as well.
    // A stale picture would fit that ratio and be shown again, so the change itself has to discard
    // it.
    for (qreal dpr : {2.0, 1.0}) {
        const QString expected = describe(change == "colour" ? QColor(255, 0, 255) : QColor(0, 255, 255));
        QCOMPARE(markerColour(4, dpr), expected); // the marker where it now is
        if (change == "point" || change == "resize") { // elsewhere the line still runs there
            const QImage img = render(chart, dpr);
            QVERIFY2(describe(img.pixelColor(before * dpr)) != expected, "old marker left behind");
        }
    }
}

// Drawn for the target's pixel ratio, never a scaled-up 1x picture: the
// hairline frame of the plot is one device pixel wide at ratio 2.
void TestWidgets::chartIsSharpAtDoubleRatio()
{
    MapChart chart;
    makeMapChart(chart);
    render(chart, 1.0); // a 1x picture exists first
    const QImage img = render(chart, 2.0);
    const QRect plot = chart.plotRect();
    const int y = chart.pixelYForValue(0.3) * 2;
    // At ratio 2 the frame's column covers two device pixels. A picture scaled up from ratio 1
    // would blacken both; drawn sharply, the first is black and the second is already the white
    // wall.
    QCOMPARE(describe(img.pixelColor(plot.left() * 2, y)), describe(Qt::black));
    QCOMPARE(describe(img.pixelColor(plot.left() * 2 + 1, y)), describe(Qt::white));
}

void TestWidgets::chartPointCursor()
{
    MapChart chart;
    makeMapChart(chart);
    chart.setPointCursor(Qt::SizeVerCursor);
    const QPoint onPoint(chart.pixelXForIndex(2), chart.pixelYForValue(0));
    const QPoint offPoint = onPoint + QPoint(0, 40);
    const auto hover = [&](QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
        // The button is NoButton, as usual for a move, while buttons tells what is held down. That
        // second value is what separates a drag from plain hovering here.
        QMouseEvent e(QEvent::MouseMove, pos, chart.mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart, &e);
    };
    int moved = 0;
    connect(&chart, &MapChart::mouseMoved, this, [&](QMouseEvent *) { ++moved; });

    hover(offPoint);
    QCOMPARE(chart.cursor().shape(), Qt::ArrowCursor);
    hover(onPoint);
    QCOMPARE(chart.cursor().shape(), Qt::SizeVerCursor);
    // Dragging away with the button held keeps the drag cursor.
    hover(offPoint, Qt::LeftButton);
    QCOMPARE(chart.cursor().shape(), Qt::SizeVerCursor);
    hover(offPoint);
    QCOMPARE(chart.cursor().shape(), Qt::ArrowCursor);
    // The four hover calls each give a signal, also during the drag and off the points.
    QCOMPARE(moved, 4);
}

// The chart's picture lives in memory the image does not allocate itself:
// its rows, its padding and its release must still be right.
void TestWidgets::bigImageHoldsWhatIsPainted_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("small, ordinary image") << QSize(40, 30) << QImage::Format_RGB32;
    QTest::newRow("full-HD chart") << QSize(1917, 803) << QImage::Format_RGB32;
    // 1001 * 3 = 3003 bytes of pixels per row are padded to 3004, since QImage rows start on
    // 4-byte boundaries. Code that takes the row length to be width times pixel size would slant
    // the picture.
    QTest::newRow("odd width, 3-byte pixels, padded rows") << QSize(1001, 777) << QImage::Format_RGB888;
    // 1024 * 513 * 4 = 2101248 bytes, one row of 4096 bytes more than 2 MiB.
    QTest::newRow("just over 2 MiB") << QSize(1024, 513) << QImage::Format_ARGB32_Premultiplied;
}

void TestWidgets::bigImageHoldsWhatIsPainted()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QImage image = NewBigImage(size, format);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), format);
    QVERIFY(image.bytesPerLine() % 4 == 0);

    image.fill(Qt::white);
    {
        QPainter p(&image);
        // The two bars mark the last 5 columns and the last row, the places that go wrong first if
        // the row length or the total size is off. The inner braces end the painter before the
        // image is read or copied.
        p.fillRect(QRect(QPoint(size.width() - 5, 0), QSize(5, size.height())), Qt::red); // right edge
        p.fillRect(QRect(0, size.height() - 1, size.width(), 1), Qt::blue);               // last row
    }
    const QList<QPair<QPoint, QColor>> expected = {
        {{0, 0}, Qt::white},
        {{size.width() - 6, size.height() / 2}, Qt::white}, // a row's end does not run into the next
        {{size.width() - 1, size.height() / 2}, Qt::red},
        {{0, size.height() / 2 + 1}, Qt::white},
        {{size.width() / 2, size.height() - 1}, Qt::blue},
        {{size.width() / 2, size.height() - 2}, Qt::white},
    };
    for (const auto &[at, colour] : expected)
        QCOMPARE(image.pixelColor(at), colour);

    // A copy that is painted on gets its own pixels; the original keeps its own.
    QImage copy = image;
    // QImage shares its pixels until one of the copies is written to. The fill must give the copy
    // its own memory, including when the original's pixels lie in a buffer supplied from outside.
    copy.fill(Qt::green);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(copy.pixelColor(size.width() - 1, 0), QColor(Qt::green));
    QImage shown(size, QImage::Format_RGB32);
    // Drawing into an ordinary image reads the pixels the way the chart's paint does. The last
    // pixel of the last row shows that the source was read to its very end.
    QPainter(&shown).drawImage(0, 0, image);
    QCOMPARE(shown.pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::blue));
}

// Creates the QApplication that widgets need and runs the tests. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
