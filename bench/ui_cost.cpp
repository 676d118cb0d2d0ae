// Instructions the UI thread spends on the window's heavier moments, for
// callgrind: the first show and paint, a switch between languages (with
// the relayout and repaint it causes), and the file dialogs' warm-up. Run
// under callgrind with collection off at start; each part is collected on
// its own and named, so the counts do not depend on the machine's load:
//
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=OUT \
//       build/bench/ui_cost
//   callgrind_annotate OUT | head
//
// Without valgrind it runs the same steps and prints their wall times.

#include "ui/window/Unit1.h"
#include "ui/platform/appstyle.h"
#include "ui/controls/pagecontrol.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "ecu/ecuclass_k8.h"

#include <cstdio>
#include <functional>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(x)
#endif

namespace {

// Runs `step`, then lets the events it posted (layout, paint) run too;
// collected and dumped under `name`.
void part(const char *name, const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    CALLGRIND_TOGGLE_COLLECT;
    step();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
    std::printf("%-24s %8.1f ms\n", name, t.nsecsElapsed() / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(NewAppStyle());
    QTemporaryDir dir;
    TForm1::Options o;
    o.iniPath = dir.filePath(QStringLiteral("cost.ini"));
    o.portOverride = QStringLiteral("no-such-port");
    o.portLister = [] { return QStringList(); };
    o.portChooser = [] { return QString(); };
    QElapsedTimer built;
    built.start();
    TForm1 w(o);
    std::printf("%-24s %8.1f ms (not collected)\n", "construct", built.nsecsElapsed() / 1e6);
    w.resize(1366, 768);
    // Only the steps themselves are counted: the window's timers (scopes,
    // link, status) would add whatever fell due while valgrind ran slowly.
    auto stopTimers = [&w] {
        for (QTimer *t : w.findChildren<QTimer *>())
            t->stop();
        for (ClockTimer *t : w.findChildren<ClockTimer *>())
            t->stop();
        w.Ecu->LinkTimer->stop();
    };
    stopTimers();
    part("first-show", [&] {
        w.show();
        stopTimers(); // the scopes start again when shown
        w.repaint();
    });
    part("dialog-save", [&] { w.sd(); });
    part("dialog-open", [&] { w.od(); });
    for (const char *code : {"DE", "AR", "TH", "RU", "EN", "DE", "EN"})
        part(qPrintable(QStringLiteral("language-%1").arg(QLatin1String(code))), [&] {
            w.ShowLanguage(QLatin1String(code));
            w.repaint();
        });
    part("page-switch", [&] {
        w.tab1->setCurrentIndex(4);
        w.repaint();
    });
    return 0;
}
