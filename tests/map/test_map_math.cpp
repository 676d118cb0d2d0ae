// The map editor's arithmetic, value by value: steps, chart values and map
// values; the drag's pixel to value; the sine shaping; the engine-speed
// marker and ball; the base correction in milliseconds.

#include "ui/text/formatnumber.h"
#include "ui/controls/mapmath.h"

#include <QtTest>

#include <limits>

using namespace MapMath;

// Checks the map editor's conversions between steps, chart values and map values, along with the
// drag, sine, marker and base correction results built on them. Most checks come in pairs: a
// `_data` slot fills a table and the slot of the same name runs once per row, fetching columns by
// the names given there. Column names and types must therefore match on both sides. The functions
// under test take plain values and the tests share no state, so their order does not matter. The
// declaration here lets a vector of steps be a table column.
Q_DECLARE_METATYPE(std::vector<int>)

class TestMapMath : public QObject {
    Q_OBJECT

private slots:
    void everyStepComesBackAsItsMapValue_data();
    void everyStepComesBackAsItsMapValue();
    void reportedValuesGoBackUnchanged();
    void mapToChart_data();
    void mapToChart();
    void keyStep_data();
    void keyStep();
    void drag_data();
    void drag();
    void sine_data();
    void sine();
    void marker_data();
    void marker();
    void baseCorrection_data();
    void baseCorrection();
};

void TestMapMath::everyStepComesBackAsItsMapValue_data()
{
    QTest::addColumn<int>("n");
    for (int n = kMinStep; n <= kMaxStep; ++n)
        QTest::addRow("step %d", n) << n;
}

void TestMapMath::everyStepComesBackAsItsMapValue()
{
    // The map value is the step plus 32, so step -31 is 1 and step 31 is 63. Chart values round
    // down to a step (see the drag rows), so a product landing a hair under a whole step would
    // come back one too low; hence the exact comparison.
    QFETCH(int, n);
    const double y = chartFromStep(n);
    QCOMPARE(int(mapFromChart(y)), n + 32);
    QCOMPARE(stepFromChart(y), n);
    QCOMPARE(stepFromMap(std::uint8_t(n + 32)), n);
}

// Whatever the ECU reports, 0..127, is shown and sent back as it was.
void TestMapMath::reportedValuesGoBackUnchanged()
{
    // Values above 63 lie beyond what keys or a drag can set, yet must survive the round trip:
    // clamping in either conversion would alter them.
    for (int m = 0; m <= 127; ++m)
        QCOMPARE(int(mapFromChart(chartFromMap(std::uint8_t(m)))), m);
}

void TestMapMath::mapToChart_data()
{
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("ms");
    // One step is 0.032 on the chart: (1 - 32) * 0.032 = -0.992.
    QTest::newRow("1") << 1 << -31 << -0.992;
    QTest::newRow("32 is zero") << 32 << 0 << 0.0;
    QTest::newRow("63") << 63 << 31 << 0.992;
    QTest::newRow("0 below the range") << 0 << -32 << -1.024;
    QTest::newRow("127 reported") << 127 << 95 << 3.04;
    QTest::newRow("122 from byte 0x85") << 122 << 90 << 2.88;
}

void TestMapMath::mapToChart()
{
    QFETCH(int, m);
    QFETCH(int, step);
    QFETCH(double, ms);
    QCOMPARE(stepFromMap(std::uint8_t(m)), step);
    // An absolute tolerance, because the relative comparison QCOMPARE makes for doubles is of no
    // use around 0.0.
    QVERIFY(qAbs(chartFromMap(std::uint8_t(m)) - ms) < 1e-12);
}

void TestMapMath::keyStep_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    QTest::newRow("0 up") << 0 << true << 1;
    QTest::newRow("5 up") << 5 << true << 6;
    QTest::newRow("31 up stays") << 31 << true << 31;
    QTest::newRow("-31 down stays") << -31 << false << -31;
    QTest::newRow("-30 down") << -30 << false << -31;
    // The step is taken first and the result clamped to -31..31, so 60 gives 31 in either
    // direction.
    QTest::newRow("reported 60 up is clamped") << 60 << true << 31;
    QTest::newRow("reported 60 down is clamped") << 60 << false << 31;
    QTest::newRow("-32 up") << -32 << true << -31;
    // Exactly -32 is the one value below the range that a down key leaves alone; anything lower is
    // pulled up to -31, as the int min row shows.
    QTest::newRow("-32 (the ECU's 0) down stays") << -32 << false << -32;
    // Adding 1 before limiting the value would overflow here.
    QTest::newRow("int max up") << std::numeric_limits<int>::max() << true << 31;
    QTest::newRow("int min down") << std::numeric_limits<int>::min() << false << -31;
}

void TestMapMath::keyStep()
{
    QFETCH(int, n);
    QFETCH(bool, up);
    QFETCH(int, expected);
    QCOMPARE(steppedValue(n, up), expected);
}

void TestMapMath::drag_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("a");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("sent");
    // A plot from pixel 20 to pixel 220.
    QTest::newRow("top edge") << 20 << 1.0 << 31 << 63;
    // Pixels outside the plot are held at its edges, so the chart value stays within -1..1.
    QTest::newRow("above the top") << -500 << 1.0 << 31 << 63;
    // The grid shows the step that goes out: the bottom is the ECU's 0.
    QTest::newRow("bottom edge") << 220 << -1.0 << -32 << 0;
    QTest::newRow("below the bottom") << 5000 << -1.0 << -32 << 0;
    QTest::newRow("middle") << 120 << 0.0 << 0 << 32;
    // Pixel 125 is 105 of 200 down, so 1 - 2 * 105 / 200 = -0.05. Divided by 0.032 that is -1.56,
    // which rounds down to -2, not towards zero; 0.05 likewise gives 1, not 2.
    QTest::newRow("-0.05 shows -2, sends 30") << 125 << -0.05 << -2 << 30;
    QTest::newRow("0.05 shows 1, sends 33") << 115 << 0.05 << 1 << 33;
    QTest::newRow("one pixel below the middle") << 121 << -0.01 << -1 << 31;
}

void TestMapMath::drag()
{
    QFETCH(int, y);
    QFETCH(double, a);
    QFETCH(int, shown);
    QFETCH(int, sent);
    const double value = dragValue(y, 20, 220);
    QVERIFY2(qAbs(value - a) < 1e-12, qPrintable(QString::number(value)));
    // What is shown and what is sent must agree: in each row, sent is shown plus 32.
    QCOMPARE(sentStep(value), shown);
    QCOMPARE(int(mapFromChart(value)), sent);
}

void TestMapMath::sine_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("point1");
    QTest::addColumn<std::vector<int>>("steps");
    QTest::newRow("10") << 10 << 32 << std::vector<int>{2, 3, 5, 6, 7, 8, 9, 10, 10, 10, 10};
    QTest::newRow("70") << 70 << 32 << std::vector<int>{11, 21, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    // With position 0 the curve is flat and shows the base alone, one step above point 1: 32 is
    // step 0, so all eleven steps are 1.
    QTest::newRow("0") << 0 << 32 << std::vector<int>(11, 1);
    QTest::newRow("-20") << -20 << 32
                         << std::vector<int>{-1, -4, -7, -10, -12, -14, -16, -17, -18, -18, -18};
    QTest::newRow("-70 clamps at -31") << -70 << 32
                                       << std::vector<int>{-9, -19, -29, -31, -31, -31, -31, -31, -31, -31, -31};
    // Point 1 above the range: the base is far above, every point clamps.
    QTest::newRow("point 1 reported at 100") << 0 << 100 << std::vector<int>(11, 31);
    // Map value 1 is step -31, and the base one above it is -30. For 100 in the row before, the
    // base is 68 + 1 = 69, which clamps to 31.
    QTest::newRow("point 1 at step -31") << 0 << 1 << std::vector<int>(11, -30);
}

void TestMapMath::sine()
{
    QFETCH(int, position);
    QFETCH(int, point1);
    QFETCH(std::vector<int>, steps);
    const auto got = sineSteps(position, std::uint8_t(point1));
    QCOMPARE(std::vector<int>(got.begin(), got.end()), steps);
}

void TestMapMath::marker_data()
{
    QTest::addColumn<uint>("rpm");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("ball");
    // Point 1 at pixel 100, 40 pixels per point (500 rpm).
    QTest::newRow("0: at point 1") << 0u << 100 << 0;
    QTest::newRow("500: point 1") << 500u << 100 << 0;
    QTest::newRow("800") << 800u << 124 << 0;
    // Both results round down: 100 + 499 / 12.5 = 139.92 gives pixel 139, and the ball stays on
    // index 0 until 1000 is reached. Below 500 the marker waits at point 1.
    QTest::newRow("999") << 999u << 139 << 0;
    QTest::newRow("1000: point 2") << 1000u << 140 << 1;
    // Half-way between points 6 (300) and 7 (340); ball on point 6.
    QTest::newRow("3250") << 3250u << 320 << 5;
    QTest::newRow("6000: point 12") << 6000u << 540 << 11;
    // Two point spacings right of point 12 (540).
    QTest::newRow("7000") << 7000u << 620 << 11;
    // The ball stops at index 11 while the marker runs on past the last point. The expected pixel
    // is worked out in double, so the largest unsigned value neither wraps nor turns negative.
    QTest::newRow("largest") << 0xFFFFFFFFu << int(std::min(2147483647.0, 100 + (4294967295.0 - 500) / 12.5)) << 11;
}

void TestMapMath::marker()
{
    QFETCH(uint, rpm);
    QFETCH(int, x);
    QFETCH(int, ball);
    // 100 and 140 are the pixels of points 1 and 2; their distance sets the scale for the whole
    // axis.
    QCOMPARE(markerX(rpm, 100, 140), x);
    QCOMPARE(ballIndex(rpm), ball);
}

void TestMapMath::baseCorrection_data()
{
    QTest::addColumn<uint>("v");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "0.00";
    // Not the chart's 0.032 per unit, which would make 2.048 of 64 and 4.064 of 127.
    QTest::newRow("64") << 64u << "2.06";
    QTest::newRow("127") << 127u << "4.08";
    QTest::newRow("57") << 57u << "1.83";
}

void TestMapMath::baseCorrection()
{
    QFETCH(uint, v);
    QFETCH(QString, text);
    // The locale is fixed so that the decimal point does not depend on the machine running the
    // test.
    QCOMPARE(FormatFixed(baseCorrectionMs(v), 2, QLocale(QLocale::English, QLocale::UnitedStates)), text);
}

QTEST_APPLESS_MAIN(TestMapMath)
#include "test_map_math.moc"
