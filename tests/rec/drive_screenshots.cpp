// Screenshots of the drive viewer (a petrol drive and a gas drive overlaid,
// cursors placed) and of the map adaptation with its proposal, in English
// and Arabic, on the window with the demo ECU. The drives are made here: a
// five-minute road profile from 900 to 4500 rpm at varied load, driven on
// petrol and then the same way on gas, the gas mixture off by a known need
// per map point.
//
//   xvfb-run -a -s "-screen 0 1400x1000x24" drive_screenshots OUT_DIR [WIDTHxHEIGHT]
//
// With a size, both windows are shown at that size (a small screen) and
// the files get it in their names.
// Writes OUT_DIR/xvfb_{en,ar}_drive_viewer.png and xvfb_{en,ar}_map_adaptation.png.

#include "ui/dialogs/driveviewerdialog.h"
#include "ui/dialogs/mapadaptationdialog.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/recorder.h"
#include "ui/window/Unit1.h"
#include "widgets/timechart.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <array>
#include <cmath>

namespace {

// Percent-like need per map point: index i stands for 500 * (i + 1) rpm, so the 5 at index 2
// belongs to 1500 rpm and the last entry to 6000 rpm. The order must match the map_500rpm to
// map_6000rpm columns.
constexpr std::array<int, 12> kNeed{0, 0, 5, -3, 8, 2, 0, -6, 4, 0, 0, 0};

// Speed and load over the drive: holds and ramps through the speeds.
void profile(double t, double &rpm, double &load)
{
    // Eleven speeds at 27 s each last 297 s, which nearly fills the 300 s that writeDrive asks
    // for. At t = 50, k is 1 and in is 23, so rpm is 3/7 of the way from 1500 to 2000, about 1714.
    static const double speeds[] = {900, 1500, 2000, 2600, 3000, 3600, 4000, 4500, 3400, 2400, 1200};
    const double hold = 20, ramp = 7, segment = hold + ramp;
    const int n = int(std::size(speeds));
    // Capping k and k + 1 at the last entry keeps both lookups in range. Past 297 s, from and to
    // are both 1200, so the drive ends on a steady speed.
    const int k = std::min(n - 1, int(t / segment));
    const double in = t - k * segment;
    const double from = speeds[k], to = speeds[std::min(n - 1, k + 1)];
    rpm = in < hold ? from : from + (to - from) * (in - hold) / ramp;
    // The two sines keep load between 0.05 and 0.85, and their different periods vary it within
    // each hold.
    load = 0.45 + 0.3 * std::sin(t / 3.1) + 0.1 * std::sin(t / 0.7);
}

// Interpolates kNeed linearly between neighbouring map points. At 2250 rpm, x is 3.5, so the
// result is halfway between -3 and 8, which is 2.5.
double need(double rpm)
{
    const double x = rpm / 500.0 - 1;
    // The upper limit is 10, not 11, because i + 1 is read too. Clamping f as well gives the end
    // value below 500 rpm and above 6000 rpm instead of extrapolating.
    const int i = std::clamp(int(std::floor(x)), 0, 10);
    const double f = std::clamp(x - i, 0.0, 1.0);
    return kNeed[std::size_t(i)] * (1 - f) + kNeed[std::size_t(i + 1)] * f;
}

// Writes 12000 rows, 40 per second, with the header and cell order both taken from
// Recorder::csvColumns(). Returns false when the file can't be opened or has reported an error by
// the end.
bool writeDrive(const QString &path, bool gas, const std::array<std::uint8_t, 12> &map, int base)
{
    const QStringList columns = Recorder::csvColumns();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(columns.join(QLatin1Char(',')).toUtf8() + '\n');
    // Fixed seeds make each run produce the same drives, while the two fuels get different noise,
    // as two real drives would.
    quint32 noise = gas ? 7 : 3;
    // The unsigned multiply wraps modulo 2^32 by design. The top 24 bits are scaled to a value
    // from -0.5 up to just under 0.5, so the rpm moves by at most 7.5 either way.
    auto jitter = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return (noise >> 8) / double(1 << 24) - 0.5;
    };
    for (int i = 0; i < 300 * 40; ++i) {
        const double t = i * 0.025;
        double rpm = 0, load = 0;
        profile(t, rpm, load);
        rpm += 15 * jitter();
        // Both drives use this same formula, so apart from noise the gas time differs from the
        // petrol time only by need().
        const double petrolMs = 1.6 + 3.2 * load + rpm / 4000.0 + 0.05 * jitter();
        QMap<QString, QString> r;
        r[QStringLiteral("time_s")] = QString::number(t, 'f', 3);
        r[QStringLiteral("rpm")] = QString::number(int(rpm));
        if (gas) {
            // At 2500 rpm the need is 8, which lengthens the gas time by 0.256 ms; a negative need
            // shortens it.
            const QString ms = QString::number(petrolMs + need(rpm) * 0.032, 'f', 2);
            for (int k = 1; k <= 4; ++k)
                r[QStringLiteral("gas_ms_%1").arg(k)] = ms;
        } else {
            r[QStringLiteral("petrol_ms")] = QString::number(petrolMs, 'f', 2);
        }
        r[QStringLiteral("fuel")] = gas ? QStringLiteral("gas") : QStringLiteral("petrol");
        r[QStringLiteral("lambda_v")] = QString::number(0.45 + 0.4 * std::sin(t * 1.9), 'f', 3);
        r[QStringLiteral("pressure_bar")] = QString::number(gas ? 1.05 + 0.08 * load : 0.0, 'f', 3);
        r[QStringLiteral("reducer_c")] = QStringLiteral("62.00");
        r[QStringLiteral("change_over_c")] = QStringLiteral("35");
        r[QStringLiteral("link")] = QStringLiteral("1");
        r[QStringLiteral("base_correction")] = QString::number(base);
        for (int k = 1; k <= 12; ++k)
            r[QStringLiteral("map_%1rpm").arg(k * 500)] = QString::number(map[std::size_t(k - 1)]);
        // Cells are looked up by column name, so a column without a value, such as petrol_ms on
        // gas, stays empty and the later ones keep their places.
        QStringList cells;
        for (const QString &c : columns)
            cells << r.value(c);
        f.write(cells.join(QLatin1Char(',')).toUtf8() + '\n');
    }
    return f.error() == QFile::NoError;
}

// Runs the event loop by hand, since app.exec() is never called; without it the windows would
// neither paint nor handle timers. The short sleep keeps the wait from spinning a core.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (app.arguments().size() < 2 || app.arguments().size() > 3) {
        err << "usage: drive_screenshots OUT_DIR [WIDTHxHEIGHT]\n";
        return 2;
    }
    QSize forced;
    if (app.arguments().size() == 3) {
        const QStringList wh = app.arguments().at(2).split(QLatin1Char('x'));
        // A missing or non-numeric part becomes 0 and is refused by the minimum below, so "800"
        // alone ends with exit code 2.
        forced = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        if (forced.width() < 200 || forced.height() < 200) {
            err << "a size such as 800x600\n";
            return 2;
        }
    }
    // A default QSize is invalid, so isValid() tells whether a size was given. 800x600 yields
    // "_800x600".
    const QString suffix = forced.isValid() ? QStringLiteral("_%1x%2").arg(forced.width()).arg(forced.height()) : QString();
    const QDir out(app.arguments().at(1));
    QDir().mkpath(out.path());
    QTemporaryDir tmp;
    int failures = 0;
    // Each language gets its own main window, but both passes share the temporary settings,
    // history and CSV paths; the second pass overwrites the drives.
    for (const QString code : {QStringLiteral("EN"), QStringLiteral("AR")}) {
        TForm1::Options o;
        o.iniPath = tmp.filePath(QStringLiteral("PellamorSetup.ini"));
        o.portOverride = QStringLiteral("DEMO");
        o.historyDir = tmp.filePath(QStringLiteral("history"));
        TForm1 w(o);
        w.ShowLanguage(code);
        w.show();
        QElapsedTimer up;
        up.start();
        // Events must run while waiting for the link, and the wait is limited to 15 s so that the
        // program can't hang here.
        while (!w.Ecu->IsLinkUp() && up.elapsed() < 15000)
            settle(50);
        settle(800);
        // The map and base correction are read from the ECU once and written into both recordings,
        // so the two drives agree on the state they were made with.
        std::array<std::uint8_t, 12> map{};
        for (int i = 0; i < 12; ++i)
            map[std::size_t(i)] = w.Ecu->CorrectionMap[std::size_t(i)];
        const QString petrol = tmp.filePath(QStringLiteral("road-petrol.csv")), gas = tmp.filePath(QStringLiteral("road-gas.csv"));
        const int base = int(w.Ecu->BaseCorrection);
        if (!writeDrive(petrol, false, map, base) || !writeDrive(gas, true, map, base)) {
            err << "cannot write the drives\n";
            return 1;
        }
        const QString tag = code.toLower();

        w.DriveViewer1->trigger();
        DriveViewerDialog *viewer = w.driveViewer();
        viewer->resize(forced.isValid() ? forced : QSize(1200, 720));
        QString why;
        // The second recording is opened only if the first succeeds, so why holds the message of
        // the one that failed.
        if (!viewer->openRecording(DriveViewerDialog::First, petrol, &why)
            || !viewer->openRecording(DriveViewerDialog::Second, gas, &why)) {
            err << why << '\n';
            return 1;
        }
        TimeChart *chart = viewer->chart();
        chart->setView(40, 130);
        chart->setCursor(TimeChart::Cursor::A, 50);
        chart->setCursor(TimeChart::Cursor::B, 118);
        settle(300);
        const QString viewerFile = out.filePath(QStringLiteral("xvfb_%1_drive_viewer%2.png").arg(tag, suffix));
        // A picture that can't be saved is counted rather than ending the run, so the remaining
        // ones are still attempted.
        failures += !viewer->grab().save(viewerFile);
        QTextStream(stdout) << viewerFile << '\n';
        viewer->close();

        w.adaptBtn->click();
        MapAdaptationDialog *adapt = w.mapAdaptation();
        adapt->resize(forced.isValid() ? forced : QSize(1240, 800));
        // The same two CSV files feed this dialog, so both screenshots show the same drives.
        if (!adapt->setPetrolDrive(petrol, &why) || !adapt->setGasDrive(gas, &why)) {
            err << why << '\n';
            return 1;
        }
        settle(300);
        const QString adaptFile = out.filePath(QStringLiteral("xvfb_%1_map_adaptation%2.png").arg(tag, suffix));
        failures += !adapt->grab().save(adaptFile);
        QTextStream(stdout) << adaptFile << '\n';
        adapt->close();
        w.close();
        // Lets events left over from closing run before w is destroyed at the end of this pass.
        settle(300);
    }
    // Exit code 1 covers unsaved pictures as well as the early returns for drives that can't be
    // written or loaded; 2 is kept for bad arguments.
    return failures ? 1 : 0;
}
