// Every instrument widget on one board, set up as the main window uses them,
// rendered at device pixel ratios 1 and 2 for a look by eye:
//
//   widget_gallery [out.png]   writes out.png (default /tmp/widget_gallery.png)
//                              and the same name with "@2x" before ".png"
//   widget_gallery --measure   prints the average time of one paint per widget
//
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.

#include "widgets/arrowspinner.h"
#include "widgets/gradientbar.h"
#include "widgets/ledlabel.h"
#include "widgets/levelbar.h"
#include "widgets/mapchart.h"
#include "widgets/quantilechart.h"
#include "widgets/stepbars.h"
#include "widgets/timechart.h"
#include "widgets/scope.h"
#include "widgets/slider.h"
#include "widgets/statuslight.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// Keeps the root widget by value beside plain pointers to widgets placed under it. The pointers in
// the list own nothing: each widget belongs to the root through Qt's parent chain and dies with
// it, so the list is good only as long as the root lives.
struct Board {
    QWidget root;
    QList<QPair<QString, QWidget *>> widgets; // for --measure
    // Read twice by build(): as the position of the first level bar and for the marker on the map
    // chart, so that both show the same speed.
    int engineSpeed = 3250;
};

// Setting the layout makes the box the parent of the widgets already placed in it. The box itself
// has no parent until the caller adds it to a layout that belongs to the root.
QGroupBox *group(const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet("color: white;");
    return l;
}

// Fills an empty board from top to bottom, one group box per section. Widgets are created without
// a parent and get one when their layout is installed, so nothing is deleted here. A widget that
// is created but never added to a layout would leak and be missing from the picture. Call it once
// per board, after the QApplication exists.
void build(Board &b)
{
    b.root.setObjectName("gallery");
    b.root.setAutoFillBackground(true);
    QPalette pal = b.root.palette();
    pal.setColor(QPalette::Window, QColor(64, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    b.root.setPalette(pal);
    auto *top = new QVBoxLayout(&b.root);

    // Instrument strip.
    auto *strip = new QGridLayout;
    auto *rpm = new LevelBar;
    rpm->setFixedSize(328, 49);
    rpm->setMaxValue(8000);
    rpm->setPercent1(70);
    rpm->setZoneColors(1, QColor(0, 34, 0), kLime);
    rpm->setZoneColors(2, QColor(128, 128, 0), QColor(255, 255, 0));
    rpm->setZoneColors(3, QColor(47, 0, 0), kRed);
    rpm->setSpacing(3);
    rpm->setTickHeight(10);
    rpm->setPosition(b.engineSpeed);
    // The same size and scale as the bar before it, but with the class's own zone colours left in
    // place and a position near the top: 7800 of 8000 is 97.5 %, against about 41 % for 3250.
    auto *rpmHigh = new LevelBar;
    rpmHigh->setFixedSize(328, 49);
    rpmHigh->setMaxValue(8000);
    rpmHigh->setPercent1(60);
    rpmHigh->setSpacing(3);
    rpmHigh->setTickHeight(10);
    rpmHigh->setPosition(7800);
    auto *temp = new LevelBar;
    temp->setFixedSize(212, 16);
    temp->setPercent1(100);
    temp->setZoneColors(1, QColor(31, 0, 0), kLime);
    temp->setTickHeight(5);
    temp->setPosition(45);
    auto *press = new LevelBar;
    press->setFixedSize(205, 16);
    press->setMaxValue(1023);
    press->setPercent1(100);
    press->setZoneColors(1, QColor(31, 0, 0), kRed);
    press->setTickHeight(5);
    press->setPosition(230);
    auto *petrol = new GradientBar;
    petrol->setFixedSize(206, 16);
    // Positions are hundredths of a millisecond, as the caption shows: 850 reads as 8.5 and 1700
    // as 17.0, on a scale that ends at 20.
    petrol->setMaxValue(2000);
    petrol->setPosition(850);
    auto *gas = new GradientBar;
    gas->setFixedSize(206, 16);
    gas->setMaxValue(2000);
    gas->setPosition(1700);
    strip->addWidget(caption("VrLevelBar1 3250 rpm / 7800 rpm"), 0, 0, 1, 2);
    strip->addWidget(rpm, 1, 0);
    strip->addWidget(rpmHigh, 1, 1);
    strip->addWidget(caption("VrLevelBar2 45 °C (lime), VrLevelBar3 230 counts (red)"), 2, 0, 1, 2);
    strip->addWidget(temp, 3, 0);
    strip->addWidget(press, 3, 1);
    strip->addWidget(caption("VrProgressBar1 8.5 mS, VrProgressBar2 17.0 mS"), 4, 0, 1, 2);
    strip->addWidget(petrol, 5, 0);
    strip->addWidget(gas, 5, 1);
    top->addWidget(group("Instrument strip", strip));
    // Only widgets entered in this list are timed by measure(). Near duplicates such as the second
    // speed bar are drawn on the board but left out of it.
    b.widgets += {{"LevelBar 328x49", rpm}, {"LevelBar 212x16", temp}, {"GradientBar blocks", petrol}};

    // Injector test rows and the calibration bar.
    auto *rows = new QGridLayout;
    // Four rows that differ on purpose: row 1 has its light off, row 2 is red instead of lime, and
    // the bars stand at 350, 850, 1350 and 1850 of 2000.
    for (int n = 0; n < 4; ++n) {
        auto *light = new StatusLight;
        light->setFixedSize(16, 16);
        light->setLitColor(n == 2 ? kRed : kLime);
        light->setLit(n != 1);
        auto *bar = new GradientBar;
        bar->setFixedSize(206, 16);
        bar->setMaxValue(2000);
        bar->setSmooth(true);
        bar->setStartColor(n == 2 ? kRed : kLime);
        bar->setEndColor(QColor(128, 0, 0));
        bar->setPosition(350 + n * 500);
        rows->addWidget(light, n, 0);
        // arg() replaces both %1 markers with the same number, so the first row reads "c1 / b1a".
        rows->addWidget(caption(QString("c%1 / b%1a").arg(n + 1)), n, 1);
        rows->addWidget(bar, n, 2);
        if (n == 0)
            b.widgets += {{"StatusLight", light}, {"GradientBar smooth", bar}};
    }
    auto *calp = new GradientBar;
    calp->setFixedSize(460, 46);
    calp->setMaxValue(200);
    // Equal start and end colours leave no gradient to see; the position is 60 % of the range.
    calp->setStartColor(Qt::white);
    calp->setEndColor(Qt::white);
    calp->setPosition(120);
    rows->addWidget(caption("calp"), 4, 1);
    rows->addWidget(calp, 4, 2);

    // Sliders and spinners.
    auto *controls = new QGridLayout;
    auto *base = new Slider(Qt::Horizontal);
    base->setFixedSize(220, 26);
    base->setRange(0, 127);
    base->setGutterColor(QColor(166, 202, 240));
    base->setPosition(64);
    auto *baseDefault = new Slider(Qt::Horizontal);
    baseDefault->setFixedSize(220, 26);
    baseDefault->setRange(0, 127);
    baseDefault->setPosition(20);
    auto *tabanspin = new ArrowSpinner(Qt::Horizontal);
    tabanspin->setFixedSize(41, 20);
    auto *bb = new Slider(Qt::Vertical);
    bb->setFixedSize(26, 150);
    // A range on both sides of zero: position 20 lies 90 steps above the minimum out of 140, not
    // 20.
    bb->setRange(-70, 70);
    bb->setPosition(20);
    auto *spin1 = new ArrowSpinner(Qt::Vertical);
    spin1->setFixedSize(20, 41);
    auto *spin3 = new ArrowSpinner(Qt::Vertical);
    spin3->setFixedSize(20, 41);
    spin3->setColors(QColor(0, 128, 0), kLime);
    auto *led = new LedLabel("4.58");
    led->setFixedSize(90, 24);
    controls->addWidget(caption("VrTrackBar13 (sky gutter) / VrTrackBar1"), 0, 0, 1, 3);
    controls->addWidget(base, 1, 0);
    controls->addWidget(tabanspin, 1, 1);
    controls->addWidget(baseDefault, 2, 0);
    controls->addWidget(caption("bb, VrSpinner1, VrSpinner3, presssetpointd"), 3, 0, 1, 3);
    auto *vrow = new QHBoxLayout;
    vrow->addWidget(bb);
    vrow->addWidget(spin1);
    vrow->addWidget(spin3);
    vrow->addWidget(led);
    vrow->addStretch();
    controls->addLayout(vrow, 4, 0, 1, 3);
    b.widgets += {{"Slider", base}, {"ArrowSpinner", tabanspin}, {"LedLabel", led}};

    auto *middle = new QHBoxLayout;
    middle->addWidget(group("Injector test / calibration", rows));
    middle->addWidget(group("Sliders and spinners", controls));
    top->addLayout(middle);

    // Scopes, filled with a few seconds of made-up signal.
    auto *scopes = new QHBoxLayout;
    auto *regpresa = new Scope;
    regpresa->setFixedSize(360, 120);
    regpresa->setMaxValue(600);
    regpresa->setBarStyle(0, true);
    // The product is 38.41, cut to 38.
    regpresa->setBaseOffset(int(230 * 0.167));
    // One tick counter for both scopes. The callbacks hold it by reference, so the loop below
    // moves both signals on simply by counting it up.
    int t = 0;
    // A sine around 312 with a small sawtooth of 0 to 24 on top. The result stays between 252 and
    // 396, inside the scope's maximum of 600.
    regpresa->onNeedData = [&t](int, int &v) { v = 12 + 300 + int(60 * std::sin(t * 0.15)) + (t % 7) * 4; };
    auto *lambda = new Scope;
    lambda->setFixedSize(360, 120);
    lambda->setMaxValue(500);
    lambda->setBaseOffset(10);
    lambda->setStepWidth(3);
    lambda->onNeedData = [&t](int, int &v) {
        // A square wave that changes level every 12 ticks, starting low. Multiplying before the
        // integer division matters, since 170 / 1023 alone would be 0: 170 gives 83 + 10 = 93, and
        // 20 gives 9 + 10 = 19.
        const int counts = (t / 12) % 2 ? 170 : 20;
        v = counts * 500 / 1023 + 10;
    };
    for (t = 0; t < 200; ++t) {
        regpresa->tick();
        lambda->tick();
    }
    // The callbacks refer to the local counter, which is gone once build() returns. They must be
    // cleared before then, or a later call would read a dead variable.
    regpresa->onNeedData = nullptr;
    lambda->onNeedData = nullptr;
    scopes->addWidget(regpresa);
    scopes->addWidget(lambda);
    top->addWidget(group("regpresa (bars), VrScope1 (line, base 10 %)", scopes));
    b.widgets += {{"Scope 360x120 bars", regpresa}, {"Scope 360x120 line", lambda}};

    // The engine map chart with the editor's engine-speed marker.
    auto *chart = new MapChart;
    chart->setFixedSize(640, 300);
    chart->setLeftAxis(-1.001, 1, 0.032);
    chart->setPointCursor(Qt::SizeVerCursor);
    // Heights in axis steps of 0.032, one for each point from 500 to 6000 rpm. The extremes, 10
    // and -31, give 0.32 and -0.992, which both fit the axis. Only even points carry their speed
    // as a label; the odd ones get a dash.
    const int steps[12] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 10, -4, -31};
    for (int k = 1; k <= 12; ++k)
        chart->addPoint(steps[k - 1] * 0.032, k % 2 ? QStringLiteral("-") : QString::number(k * 500), QColor());
    const int speed = b.engineSpeed;
    // Runs at paint time, after build() has returned, hence the captures by value. Positions are
    // asked from the chart on each call rather than stored, so the marker follows the chart's
    // geometry.
    chart->onAfterDraw = [chart, speed](QPainter &p) {
        const int p0 = chart->pixelXForIndex(0), p1 = chart->pixelXForIndex(1);
        // Engine speed per pixel, as neighbouring points are 500 rpm apart.
        const double q = 500.0 / (p1 - p0);
        const QRect plot = chart->plotRect();
        // Point 0 stands for 500 rpm, so that much is taken off. At 3250 the line falls 5.5 point
        // spacings to the right of point 0; speeds below 500 are held at point 0.
        const int xl = std::max(p0, int(p0 + speed / q - 500 / q));
        p.setPen(QColor(0, 0, 255));
        p.drawLine(xl, plot.top(), xl, plot.bottom());
        // The ball sits on the point at or below the speed, while the line runs between points.
        // 3250 / 500 is 6 in integers, so j is 5, the 3000 rpm point. The clamp keeps j within the
        // twelve points for speeds under 500 or over 6000.
        const int j = std::clamp(speed / 500 - 1, 0, 11);
        const QPointF c(chart->pixelXForIndex(j), chart->pixelYForValue(chart->pointY(j)));
        // The focal point is shifted up and to the left, which puts the white highlight off centre
        // and makes the disc look like a ball.
        QRadialGradient g(c, 10, c - QPointF(3, 3));
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(200, 0, 0));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 10, 10);
    };
    auto *chartBox = new QVBoxLayout;
    chartBox->addWidget(chart);
    top->addWidget(group("ch", chartBox));
    b.widgets += {{"MapChart 640x300", chart}};

    // The drive viewer's time chart: ten minutes of 25 ms rows, two drives.
    auto *time = new TimeChart;
    time->setFixedSize(640, 220);
    time->setStrips({QStringLiteral("RPM"), QStringLiteral("Petrol / Gas")}, {QStringLiteral("rpm"), QStringLiteral("ms")}, {0, 1});
    {
        // 24000 rows of 0.025 s make 600 s. The enclosing block lets t, rpm, petrol and gas be
        // declared again, although build() already uses these names for the tick counter and three
        // bars.
        const int n = 24000;
        auto t = std::make_shared<std::vector<double>>(n);
        auto rpm = std::make_shared<std::vector<float>>(n);
        auto petrol = std::make_shared<std::vector<float>>(n);
        auto gas = std::make_shared<std::vector<float>>(n);
        for (int i = 0; i < n; ++i) {
            const double s = i * 0.025;
            (*t)[i] = s;
            (*rpm)[i] = float(2200 + 1400 * std::sin(s / 40) + 80 * std::sin(s * 3));
            (*petrol)[i] = float(3.2 + 0.9 * std::sin(s / 7) + 0.2 * std::sin(s * 5));
            (*gas)[i] = (*petrol)[i] + 0.15f;
        }
        // All three series share one time vector, so every value vector must have as many entries
        // as it. The leading number follows the order of the strip names: 0 for the speed, 1 for
        // both petrol and gas.
        time->addSeries({0, t, rpm, 0, QColor(0, 0, 170)});
        time->addSeries({1, t, petrol, 0, QColor(200, 0, 0)});
        time->addSeries({1, t, gas, 0, QColor(0, 190, 200)});
        time->setCursor(TimeChart::Cursor::A, 120);
        time->setCursor(TimeChart::Cursor::B, 420);
    }
    auto *timeBox = new QVBoxLayout;
    timeBox->addWidget(time);
    top->addWidget(group("Drive viewer: TimeChart", timeBox));
    b.widgets += {{"TimeChart 640x220", time}};

    // The map adaptation's times over speed and steps per point.
    auto *spread = new QuantileChart;
    spread->setFixedSize(640, 200);
    spread->setXAxis(0, 4500, 100, 500);
    spread->setUnits(QStringLiteral("rpm"), QStringLiteral("ms"));
    QVector<QuantileChart::Box> petrolBoxes, gasBoxes;
    // Twelve boxes, from 900 to 4200 rpm. At 900 the middle value m is 2.95, so the petrol box
    // holds 2.15, 2.65, 2.95, 3.25 and 3.75; the gas box is the same shape moved up by 0.1.
    for (int rpm = 900; rpm < 4500; rpm += 300) {
        const double m = 2.5 + rpm / 2000.0;
        petrolBoxes.push_back({double(rpm), m - 0.8, m - 0.3, m, m + 0.3, m + 0.8});
        gasBoxes.push_back({double(rpm), m - 0.7, m - 0.2, m + 0.1, m + 0.4, m + 0.9});
    }
    spread->setSeries({{QStringLiteral("Petrol"), QColor(200, 0, 0), petrolBoxes}, {QStringLiteral("Gas"), QColor(0, 140, 0), gasBoxes}});
    auto *bars = new StepBars;
    bars->setFixedSize(640, 150);
    QVector<StepBars::Bar> barList;
    const double diffs[12] = {0, 0.2, 4.9, -2.9, 7.8, 2.1, 0, -6.1, 3.8, 0, 0, 0};
    for (int k = 0; k < 12; ++k) {
        StepBars::Bar bar;
        bar.label = QString::number((k + 1) * 500);
        // Bars for 1000 to 4500 rpm have data. A zero difference among them still prints "0.0", as
        // at 3500, while the bars without data print a dash.
        bar.hasData = k >= 1 && k <= 8;
        bar.value = diffs[k];
        // Orange from a difference of 0.5 in either direction, green below it: -2.9 is orange, 0.2
        // is green.
        bar.color = std::abs(diffs[k]) >= 0.5 ? QColor(240, 130, 0) : QColor(0, 140, 0);
        bar.text = bar.hasData ? QString::number(diffs[k], 'f', 1) : QStringLiteral("—");
        barList << bar;
    }
    bars->setBars(barList);
    auto *adaptBox = new QVBoxLayout;
    adaptBox->addWidget(spread);
    adaptBox->addWidget(bars);
    top->addWidget(group("Map adaptation: QuantileChart, StepBars", adaptBox));
    b.widgets += {{"QuantileChart 640x200", spread}, {"StepBars 640x150", bars}};

    // The root is never shown, so the layout is worked out by hand: once before the size hint is
    // read, and again after the resize so that the children take their places at the final size.
    b.root.layout()->activate();
    b.root.resize(b.root.sizeHint());
    b.root.layout()->activate();
}

// The image has dpr times the widget's width and height in pixels. Setting the ratio before
// rendering lets the widget paint in its usual coordinates; without it, a render at ratio 2 would
// fill only the top left quarter.
QImage renderAt(QWidget &w, qreal dpr)
{
    QImage img(w.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::black);
    w.render(&img);
    return img;
}

// Times each listed widget by itself at both ratios, painting 400 times into one image that is not
// cleared between rounds. The total in nanoseconds becomes microseconds per paint: 20,000,000 ns
// in all gives 50.0.
int measure(Board &b)
{
    QTextStream out(stdout);
    constexpr int kRounds = 400;
    for (qreal dpr : {1.0, 2.0}) {
        for (auto &[name, w] : b.widgets) {
            QImage img(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            w->render(&img); // warm caches
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kRounds; ++i)
                w->render(&img);
            const double us = timer.nsecsElapsed() / 1000.0 / kRounds;
            out << QString("dpr %1  %2  %3 us per paint\n").arg(dpr).arg(name, -22).arg(us, 8, 'f', 1);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declared after the application object and therefore destroyed before it, as widgets need a
    // living QApplication.
    Board board;
    build(board);

    const QStringList args = app.arguments().mid(1);
    // Found at any place among the arguments, and then no image is written.
    if (args.contains("--measure"))
        return measure(board);

    const QString out = args.isEmpty() ? QStringLiteral("/tmp/widget_gallery.png") : args.first();
    QString out2 = out;
    out2.replace(QRegularExpression("\\.png$"), "@2x.png");
    if (out2 == out)
        out2 += "@2x.png";
    // The second image is rendered only if the first was saved. If the second save fails, the
    // first file stays on disk and the exit code is still 1.
    if (!renderAt(board.root, 1.0).save(out) || !renderAt(board.root, 2.0).save(out2)) {
        QTextStream(stderr) << "cannot write " << out << " / " << out2 << "\n";
        return 1;
    }
    QTextStream(stdout) << out << "\n" << out2 << "\n";
    return 0;
}
