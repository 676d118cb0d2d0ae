// How long the drive viewer takes to open recordings and show them: the
// reading of each CSV, the first paint of the window with both drives, and
// a paint after each of a run of zoom steps (where the per-pixel columns
// are made again), with the peak memory of the process.
//
//   drive_viewer_open FIRST.csv [SECOND.csv]

#include "ui/dialogs/driveviewerdialog.h"
#include "ui/text/extratexts.h"
#include "widgets/timechart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTextStream>

#include <algorithm>

namespace {
qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty() || files.size() > 2) {
        QTextStream(stderr) << "usage: drive_viewer_open FIRST.csv [SECOND.csv]\n";
        return 2;
    }
    const qint64 before = peakKb();
    QElapsedTimer total;
    total.start();
    DriveViewerDialog viewer([](int n) { return QStringLiteral("line %1").arg(n); },
                             [](const char *id) { return ExtraTexts::text(id, QStringLiteral("EN")); }, QString());
    viewer.resize(1280, 720);
    for (int i = 0; i < files.size(); ++i) {
        QElapsedTimer t;
        t.start();
        QString why;
        if (!viewer.openRecording(DriveViewerDialog::Slot(i), files.at(i), &why)) {
            QTextStream(stderr) << why << '\n';
            return 1;
        }
        out << "open " << files.at(i) << ": " << viewer.drive(DriveViewerDialog::Slot(i)).rows() << " rows in "
            << t.elapsed() << " ms\n";
    }
    viewer.show();
    QElapsedTimer t;
    t.start();
    const QPixmap first = viewer.grab();
    out << "first paint: " << t.elapsed() << " ms\n";
    out << "from start to first paint: " << total.elapsed() << " ms\n";

    TimeChart *chart = viewer.chart();
    qint64 worst = 0, sum = 0;
    const int steps = 30;
    for (int i = 0; i < steps; ++i) {
        t.restart();
        chart->zoom(i < steps / 2 ? 1.5 : 1 / 1.5, (chart->dataStart() + chart->dataEnd()) / 2);
        chart->grab();
        const qint64 us = t.nsecsElapsed() / 1000;
        worst = std::max(worst, us);
        sum += us;
    }
    out << "zoom step and paint: mean " << sum / steps / 1000.0 << " ms, worst " << worst / 1000.0 << " ms\n";
    out << "peak memory: " << peakKb() / 1024.0 << " MiB (" << before / 1024.0 << " MiB before the window)\n";
    return 0;
}
