// The drive viewer's time chart: one sample among an hour's worth still
// shows (per-pixel min/max), zoom and pan stay inside the drive whatever
// the input, the cursors sit where the mouse clicked and read the value
// the recording held there.

#include "widgets/timechart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr double kRow = 0.025; // the recorder's tick

std::shared_ptr<std::vector<double>> ticks(int n, double start = 0)
{
    auto t = std::make_shared<std::vector<double>>(std::size_t(n));
    for (int i = 0; i < n; ++i)
        (*t)[std::size_t(i)] = start + i * kRow;
    return t;
}

std::shared_ptr<std::vector<float>> constant(int n, float v)
{
    return std::make_shared<std::vector<float>>(std::size_t(n), v);
}

QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

// Pixel rows of column x in rect r that show colour c.
int rowsOfColour(const QImage &img, int x, const QRect &r, const QColor &c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (img.pixelColor(x, y) == c)
            ++n;
    }
    return n;
}

} // namespace

class TestTimeChart : public QObject {
    Q_OBJECT

private slots:
    void aSingleSampleInAnHourStillShows();
    void holdsValuesAndGaps();
    void viewStaysInsideTheDrive_data();
    void viewStaysInsideTheDrive();
    void mouseAndKeys();
    void secondDriveShiftedToTheFirstsStart();
    void timeLabels_data();
    void timeLabels();
};

void TestTimeChart::aSingleSampleInAnHourStillShows()
{
    // An hour at 25 ms, flat at 1000 rpm but for one row at 6000 rpm: a
    // chart that picked one sample per pixel would lose it.
    const int n = 144000;
    auto values = std::make_shared<std::vector<float>>(std::size_t(n), 1000.0f);
    values->at(70001) = 6000.0f;
    values->at(n - 1) = 0.0f; // the range: 0..6000
    TimeChart chart;
    chart.setStrips({QStringLiteral("RPM")}, {QStringLiteral("rpm")}, {0});
    chart.resize(800, 200);
    const QColor red(200, 0, 0);
    const int s = chart.addSeries({0, ticks(n), values, 0, red});
    QCOMPARE(chart.viewStart(), 0.0);
    QCOMPARE(chart.viewEnd(), (n - 1) * kRow);
    // Every pixel column of the plot holds the drive.
    QCOMPARE(chart.drawnColumns(s), chart.plotRect().width());

    const QImage img = render(chart);
    const int spikeX = chart.pixelXForTime(70001 * kRow);
    const QRect strip = chart.stripRect(0);
    const int top = chart.pixelYForValue(0, 6000), flat = chart.pixelYForValue(0, 1000);
    // The spike's column runs from 1000 to 6000 rpm.
    bool found = false;
    for (int x = spikeX - 1; x <= spikeX + 1; ++x)
        found = found || (img.pixelColor(x, top) == red && img.pixelColor(x, flat) == red);
    QVERIFY2(found, qPrintable(QStringLiteral("spike at x=%1 not drawn").arg(spikeX)));
    // Elsewhere the line is flat: one pixel high.
    QCOMPARE(rowsOfColour(img, strip.left() + 100, strip, red), 1);
    QCOMPARE(img.pixelColor(strip.left() + 100, flat), red);
}

void TestTimeChart::holdsValuesAndGaps()
{
    // Rows at 0, 1, 2, 3 s: 10, (none), 30, 40.
    auto t = std::make_shared<std::vector<double>>(std::vector<double>{0, 1, 2, 3});
    auto v = std::make_shared<std::vector<float>>(std::vector<float>{10, NAN, 30, 40});
    TimeChart chart;
    chart.setStrips({QStringLiteral("x")}, {}, {0});
    chart.resize(400, 150);
    const int s = chart.addSeries({0, t, v});
    struct Case {
        double time, expected;
    } cases[] = {{0, 10}, {0.99, 10}, {1, NAN}, {1.5, NAN}, {2, 30}, {2.7, 30}, {3, 40}, {-0.1, NAN}, {3.1, NAN}};
    for (const Case &c : cases) {
        const double got = chart.valueAt(s, c.time);
        if (std::isnan(c.expected))
            QVERIFY2(std::isnan(got), qPrintable(QString::number(c.time)));
        else
            QCOMPARE(got, c.expected);
    }
    QVERIFY(std::isnan(chart.valueAt(s + 1, 0)));
    // The gap draws nothing.
    const QImage img = render(chart);
    const QRect strip = chart.stripRect(0);
    QCOMPARE(rowsOfColour(img, chart.pixelXForTime(1.5), strip, Qt::blue), 0);
    QCOMPARE(rowsOfColour(img, chart.pixelXForTime(0.5), strip, Qt::blue), 1);
    // Columns that do not match the times show nothing and break nothing.
    const int bad = chart.addSeries({0, t, constant(3, 1)});
    QCOMPARE(chart.drawnColumns(bad), 0);
    QVERIFY(std::isnan(chart.valueAt(bad, 1)));
}

void TestTimeChart::viewStaysInsideTheDrive_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    // A drive of 100 s.
    QTest::newRow("whole") << "view" << 0.0 << 100.0 << 0.0 << 100.0;
    QTest::newRow("reversed") << "view" << 60.0 << 40.0 << 40.0 << 60.0;
    QTest::newRow("beyond both ends") << "view" << -50.0 << 500.0 << 0.0 << 100.0;
    QTest::newRow("past the end keeps its span") << "view" << 95.0 << 105.0 << 90.0 << 100.0;
    QTest::newRow("before the start") << "view" << -20.0 << -10.0 << 0.0 << 10.0;
    QTest::newRow("narrower than the least span") << "view" << 50.0 << 50.0 << 50.0 << 50.0 + TimeChart::kMinSpanSeconds;
    QTest::newRow("not a number: unchanged") << "view" << qQNaN() << 20.0 << 10.0 << 30.0;
    QTest::newRow("infinite: unchanged") << "view" << 0.0 << qInf() << 10.0 << 30.0;
    QTest::newRow("zoom in x2 about 20") << "zoom" << 2.0 << 20.0 << 15.0 << 25.0;
    QTest::newRow("zoom in without end") << "zoom" << 1e12 << 20.0 << 20.0 - TimeChart::kMinSpanSeconds / 2
                                         << 20.0 + TimeChart::kMinSpanSeconds / 2;
    QTest::newRow("zoom out past the whole") << "zoom" << 1e-9 << 20.0 << 0.0 << 100.0;
    QTest::newRow("zoom by nothing: unchanged") << "zoom" << 0.0 << 20.0 << 10.0 << 30.0;
    QTest::newRow("zoom by minus: unchanged") << "zoom" << -2.0 << 20.0 << 10.0 << 30.0;
    QTest::newRow("pan right") << "pan" << 5.0 << 0.0 << 15.0 << 35.0;
    QTest::newRow("pan far right") << "pan" << 1e9 << 0.0 << 80.0 << 100.0;
    QTest::newRow("pan far left") << "pan" << -1e9 << 0.0 << 0.0 << 20.0;
    QTest::newRow("pan by NaN: unchanged") << "pan" << qQNaN() << 0.0 << 10.0 << 30.0;
}

void TestTimeChart::viewStaysInsideTheDrive()
{
    QFETCH(QString, op);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, start);
    QFETCH(double, end);
    TimeChart chart;
    chart.setStrips({QStringLiteral("x")}, {}, {0});
    chart.resize(600, 150);
    chart.addSeries({0, ticks(4001), constant(4001, 1)}); // 0..100 s
    chart.setView(10, 30);
    QSignalSpy changed(&chart, &TimeChart::viewChanged);
    if (op == QLatin1String("view"))
        chart.setView(a, b);
    else if (op == QLatin1String("zoom"))
        chart.zoom(a, b);
    else
        chart.pan(a);
    QVERIFY(std::abs(chart.viewStart() - start) < 1e-9);
    QVERIFY(std::abs(chart.viewEnd() - end) < 1e-9);
    QVERIFY(chart.viewStart() >= chart.dataStart() && chart.viewEnd() <= chart.dataEnd());
    QCOMPARE(changed.isEmpty(), start == 10.0 && end == 30.0);
}

void TestTimeChart::mouseAndKeys()
{
    TimeChart chart;
    chart.setStrips({QStringLiteral("x"), QStringLiteral("y")}, {}, {0, 0});
    chart.resize(700, 300);
    auto v = std::make_shared<std::vector<float>>(std::size_t(4001));
    for (std::size_t i = 0; i < v->size(); ++i)
        (*v)[i] = float(i / 40); // one step per second
    const int s = chart.addSeries({1, ticks(4001), v});
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QRect plot = chart.plotRect();
    const int y = plot.center().y();

    // A left click is cursor A, a right click cursor B, at the time under it.
    QSignalSpy cursors(&chart, &TimeChart::cursorsChanged);
    const int xa = plot.left() + plot.width() / 4, xb = plot.left() + plot.width() * 3 / 4;
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(xa, y));
    QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(xb, y));
    QCOMPARE(cursors.count(), 2);
    const double ta = chart.cursor(TimeChart::Cursor::A), tb = chart.cursor(TimeChart::Cursor::B);
    QVERIFY2(std::abs(ta - 25) < 0.2, qPrintable(QString::number(ta)));
    QVERIFY2(std::abs(tb - 75) < 0.2, qPrintable(QString::number(tb)));
    QCOMPARE(chart.valueAt(s, ta), std::floor(ta));
    // A click outside the plot places nothing.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(chart.cursor(TimeChart::Cursor::A), ta);

    // The wheel zooms in around the mouse: the time under it stays there.
    const QPoint at(xa, y);
    const double under = chart.timeAtPixelX(at.x());
    QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 3 * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    QVERIFY(chart.viewEnd() - chart.viewStart() < 100.0 / 1.9);
    QVERIFY(std::abs(chart.timeAtPixelX(at.x()) - under) < 0.1);

    // A drag pans by as much as the mouse moved, and places no cursor.
    const double span = chart.viewEnd() - chart.viewStart(), before = chart.viewStart();
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(xb, y));
    QTest::mouseMove(&chart, QPoint(xb - 50, y));
    QTest::mouseMove(&chart, QPoint(xb - 100, y));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(xb - 100, y));
    QVERIFY(std::abs((chart.viewStart() - before) - 100 * span / plot.width()) < 1e-6);
    QCOMPARE(chart.cursor(TimeChart::Cursor::A), ta);

    // Keys: arrows pan a tenth, Home shows the whole drive, End of a pan at
    // the edge stays there.
    chart.setFocus();
    const double s0 = chart.viewStart();
    QTest::keyClick(&chart, Qt::Key_Right);
    QVERIFY(std::abs(chart.viewStart() - (s0 + span * TimeChart::kKeyPanFraction)) < 1e-6);
    for (int i = 0; i < 200; ++i)
        QTest::keyClick(&chart, Qt::Key_PageDown);
    QCOMPARE(chart.viewEnd(), chart.dataEnd());
    QTest::keyClick(&chart, Qt::Key_Minus);
    QTest::keyClick(&chart, Qt::Key_Home);
    QCOMPARE(chart.viewStart(), chart.dataStart());
    QCOMPARE(chart.viewEnd(), chart.dataEnd());
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(&chart, Qt::Key_Plus);
    QVERIFY(std::abs(chart.viewEnd() - chart.viewStart() - TimeChart::kMinSpanSeconds) < 1e-9);
}

void TestTimeChart::secondDriveShiftedToTheFirstsStart()
{
    TimeChart chart;
    chart.setStrips({QStringLiteral("x")}, {}, {0});
    chart.resize(500, 150);
    // The second drive's clock starts at 300 s; shifted by -300 it starts
    // with the first.
    const int first = chart.addSeries({0, ticks(401), constant(401, 1)});
    const int second = chart.addSeries({0, ticks(801, 300), constant(801, 2), -300});
    QCOMPARE(chart.dataStart(), 0.0);
    QVERIFY(std::abs(chart.dataEnd() - 20.0) < 1e-9);
    QCOMPARE(chart.valueAt(first, 5), 1.0);
    QCOMPARE(chart.valueAt(second, 5), 2.0);
    QVERIFY(std::isnan(chart.valueAt(first, 15)));
    QCOMPARE(chart.valueAt(second, 15), 2.0);
}

void TestTimeChart::timeLabels_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << 10.0 << "0:00";
    QTest::newRow("minutes") << 125.0 << 5.0 << "2:05";
    QTest::newRow("tenths") << 3.25 << 0.5 << "0:03.3";
    QTest::newRow("tenths round up to the minute") << 59.96 << 0.1 << "1:00.0";
    QTest::newRow("an hour") << 3725.0 << 60.0 << "1:02:05";
    QTest::newRow("negative") << -12.0 << 1.0 << "-0:12";
    QTest::newRow("not a number") << qQNaN() << 1.0 << "";
}

void TestTimeChart::timeLabels()
{
    QFETCH(double, seconds);
    QFETCH(double, step);
    QFETCH(QString, text);
    QCOMPARE(TimeChart::formatTime(seconds, step), text);
}

QTEST_MAIN(TestTimeChart)
#include "test_timechart.moc"
