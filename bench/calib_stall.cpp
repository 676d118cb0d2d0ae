// Measures how long the main window stops answering during a calibration
// run that needs map moves, on the demo ECU in real time.
//
// The demo ECU is set up so that the run has to raise the whole correction
// map: it starts at base correction START and matches only at RIGHT (above
// 127, so 127 plus some map steps). The fitter's part is played by the
// program: Start on the calibration page, Continue while the reducer is
// cold. A 5 ms timer on the UI thread records the gap between its ticks; the
// longest gap minus 5 ms is the longest stall.
//
//   calib_stall [RIGHT [START]] [--screenshot FILE]
//     (defaults 140 and 122) -> phases, map moves, stall median/p99/max
//
// With --screenshot the window is grabbed to FILE shortly after the second
// map move (a PNG, for looking at the page during a run), and again 500 ms
// later to FILE-b; the grabs themselves stall the window, so measure without.

#include "sim/simbyteport.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString screenshot;
    const auto shotAt = args.indexOf(QStringLiteral("--screenshot"));
    if (shotAt >= 0) {
        screenshot = args.value(shotAt + 1);
        args.remove(shotAt, std::min<qsizetype>(2, args.size() - shotAt));
    }
    const int right = args.value(0, QStringLiteral("140")).toInt();
    const int start = args.value(1, QStringLiteral("122")).toInt();

    QTemporaryDir dir;
    TForm1::Options o;
    o.iniPath = dir.filePath(QStringLiteral("stall.ini"));
    o.portOverride = QStringLiteral("DEMO");
    TForm1 f(o);
    auto *demo = dynamic_cast<SimBytePort *>(f.Ecu->Port.get());
    if (!demo) {
        std::fprintf(stderr, "demo port missing\n");
        return 1;
    }
    EcuSimulator::Settings settings = demo->simulator().settings();
    settings.baseCorrection = start;
    demo->simulator().setSettings(settings);
    demo->simulator().setRightBaseCorrection(right);
    f.show();
    f.tab1->setCurrentWidget(f.tabcalib);

    QElapsedTimer clock;
    clock.start();
    std::vector<double> gaps, moveGaps;
    qint64 lastNs = -1;
    bool measuring = false;
    bool lastTickInMove = false;
    double worst = 0;
    qint64 worstAtMs = 0;
    CalibrationListener *listener = f.calListener();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const bool inMove = listener->isBusy();
        if (measuring && lastNs >= 0) {
            const double gap = (now - lastNs) / 1e6 - 5.0;
            gaps.push_back(gap);
            // A gap that touches a map move (begins or ends inside one).
            if (inMove || lastTickInMove)
                moveGaps.push_back(gap);
            if (gap > worst) {
                worst = gap;
                worstAtMs = now / 1000000;
            }
        }
        lastNs = now;
        lastTickInMove = inMove;
    });
    probe.start(5);

    int mapMoves = 0;
    int lastPoint = -1;
    qint64 startedMs = -1, completedMs = -1;
    bool shot = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (startedMs < 0 && f.Ecu->IsLinkUp()) {
            f.startbtn->click();
            if (f.Ecu->CalPaused)
                f.pausebtn->click(); // the demo reducer is cold: continue anyway
            startedMs = clock.elapsed();
            lastPoint = f.Ecu->CorrectionMap[0];
            measuring = true;
            std::printf("run started at base correction %d, right value %d\n", start, right);
            std::fflush(stdout);
        }
        if (startedMs >= 0 && f.Ecu->CorrectionMap[0] != lastPoint) {
            ++mapMoves;
            lastPoint = f.Ecu->CorrectionMap[0];
            std::printf("%6.1f s  map moved to %d\n", (clock.elapsed() - startedMs) / 1000.0, lastPoint);
            std::fflush(stdout);
            if (mapMoves == 2 && !screenshot.isEmpty() && !shot) {
                shot = true;
                // Two shots half a blink period (500 ms) apart: the advice line blinks.
                QTimer::singleShot(300, &f, [&] {
                    f.grab().save(screenshot);
                    std::printf("advice line: \"%s\" %s, %dx%d at %d,%d\n", qPrintable(f.Label44->text()),
                                f.Label44->isHidden() ? "hidden" : "shown", f.Label44->width(),
                                f.Label44->height(), f.Label44->x(), f.Label44->y());
                });
                QTimer::singleShot(800, &f, [&] {
                    QString second = screenshot;
                    second.insert(second.lastIndexOf(QLatin1Char('.')), QStringLiteral("-b"));
                    f.grab().save(second);
                });
            }
        }
        if (startedMs >= 0 && completedMs < 0 && f.startbtn->isEnabled()) {
            completedMs = clock.elapsed();
            measuring = false;
            std::printf("%6.1f s  run ended: \"%s\", ECU base correction %d, map point 1 %d\n",
                        (completedMs - startedMs) / 1000.0, qPrintable(f.Label44->text()),
                        demo->simulator().settings().baseCorrection,
                        int(demo->simulator().settings().correctionMap[0]));
            QTimer::singleShot(500, &app, [] { QCoreApplication::quit(); });
        }
    });
    driver.start(50);
    QTimer::singleShot(240000, &app, [] {
        std::fprintf(stderr, "timed out\n");
        QCoreApplication::exit(2);
    });

    const int rc = app.exec();
    if (gaps.empty())
        return rc ? rc : 1;
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * gaps.size()))]; };
    std::printf("map moves: %d\nUI stall over %zu ticks of 5 ms: median %.2f ms, p99 %.2f ms, max %.2f ms "
                "(at %.1f s into the run)\n",
                mapMoves, gaps.size(), at(0.5), at(0.99), gaps.back(), (worstAtMs - startedMs) / 1000.0);
    if (!moveGaps.empty())
        std::printf("during map moves (%zu ticks): max %.2f ms\n", moveGaps.size(),
                    *std::max_element(moveGaps.begin(), moveGaps.end()));
    return rc;
}
