// The longest UI-thread stall of the main window per fitter action, linked
// to an ECU on a real serial device (ecusim's pseudo-terminal). The window is
// built as the program builds it (fonts warmed after the first paint),
// maximised, and driven through: every page, every language, F1 (petrol ->
// gas -> petrol), save to a file, load it into the ECU (the upload), store in
// the ECU, link loss and recovery (ecusim falls silent on SIGUSR1). A 5 ms
// timer on the UI thread records the gap between its ticks; the longest gap
// minus 5 ms during an action is that action's stall. On Linux the line also
// says how much of that gap the UI thread ran and how much it waited for a
// CPU held by other processes. Modal dialogs are
// answered by the probe (file name typed, message confirmed).
//
//   stall_probe --port PTY [--sim-pid PID] [--size WxH] [--rounds N] [--cold-dialogs]
//     -> one line per action: name, longest stall (ms), how long the action took

#include "ui/window/Unit1.h"
#include "ui/platform/appstyle.h"
#if __has_include("ui/platform/fontwarmup.h")
#include "ui/platform/fontwarmup.h"
#define HAVE_FONT_WARMUP 1
#endif
#if __has_include("ui/window/dialogwarmup.h")
#include "ui/window/dialogwarmup.h"
#define HAVE_DIALOG_WARMUP 1
#endif
#include "ui/controls/pagecontrol.h"
#include "ui/dialogs/uploaddiffdialog.h"

#include "ui/dialogs/Msgdlg_.h"
#include "ecu/ecuclass_k8.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

QElapsedTimer g_clock;

// The UI thread's own time on a CPU and its time spent waiting for one
// (runnable, but other processes had the cores), from the kernel's
// schedstat, in ns; -1 where not known. Over the longest gap they tell a
// stall of our code (busy) from one of the machine's load (waiting).
struct SchedTimes {
    qint64 onCpu = -1;
    qint64 waiting = -1;
};

SchedTimes schedTimes()
{
    SchedTimes t;
#ifdef Q_OS_LINUX
    if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long run = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &run, &wait) == 2)
            t = {run, wait};
        std::fclose(f);
    }
#endif
    return t;
}

// With STALL_PROBE_TRACE set, every event that keeps the UI thread longer
// than 8 ms is named on stderr (receiver, event type, time): a first hint of
// where a stall comes from. Unset, it only forwards.
class ProbeApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_trace)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = event->type(); // the event may be gone afterwards
        const QByteArray who = QByteArray(receiver->metaObject()->className()) + " "
            + receiver->objectName().toUtf8();
        const SchedTimes before = schedTimes();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        if (m_depth > 0 && ms > 1.0) {
            // Kept for the long outer event this one runs inside.
            m_inner.append(QByteArray("      ") + QByteArray(2 * m_depth, ' ') + QByteArray::number(ms, 'f', 1)
                           + " ms " + who + ", event " + QByteArray::number(type));
        }
        if (ms > 8.0) {
            const SchedTimes after = schedTimes();
            std::fprintf(stderr, "  [trace] %8.1f ms (busy %.1f) at %lld: depth %d, %s, event %d\n", ms,
                         (after.onCpu - before.onCpu) / 1e6, static_cast<long long>(g_clock.elapsed()),
                         m_depth, who.constData(), type);
            if (m_depth == 0) // inner events over 1 ms, innermost first
                for (const QByteArray &line : std::as_const(m_inner))
                    std::fprintf(stderr, "%s\n", line.constData());
        }
        if (m_depth == 0)
            m_inner.clear();
        return done;
    }

private:
    const bool m_trace = qEnvironmentVariableIsSet("STALL_PROBE_TRACE");
    int m_depth = 0;
    QList<QByteArray> m_inner;
};


void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    const qint64 until = g_clock.elapsed() + timeoutMs;
    while (!done()) {
        if (g_clock.elapsed() > until)
            return false;
        waitMs(20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ProbeApplication app(argc, argv);
    QApplication::setStyle(NewAppStyle()); // as the program does
    const QStringList args = app.arguments();
    auto value = [&](const char *name, const QString &fallback = {}) {
        const auto at = args.indexOf(QLatin1String(name));
        return at >= 0 ? args.value(at + 1, fallback) : fallback;
    };
    const QString port = value("--port");
    const qint64 simPid = value("--sim-pid", QStringLiteral("0")).toLongLong();
    const QStringList size = value("--size", QStringLiteral("1920x1080")).split(QLatin1Char('x'));
    const int rounds = std::max(1, value("--rounds", QStringLiteral("1")).toInt());
    // The file dialogs built when first used, as before their warm-up: to compare.
    const bool coldDialogs = args.contains(QLatin1String("--cold-dialogs"));
    if (port.isEmpty()) {
        std::fprintf(stderr, "usage: stall_probe --port PTY [--sim-pid PID] [--size WxH] [--rounds N] [--cold-dialogs]\n");
        return 2;
    }
    g_clock.start();

    QTemporaryDir dir;
    TForm1::Options o;
    o.iniPath = dir.filePath(QStringLiteral("stall.ini"));
    o.portOverride = port;
    o.portLister = [] { return QStringList(); };
    o.portChooser = [] { return QString(); };
    const qint64 createStart = g_clock.elapsed();
    TForm1 f(o);
    const qint64 createMs = g_clock.elapsed() - createStart;

    // The probe.
    double worst = 0;
    SchedTimes worstSched; // busy and waiting during the worst gap
    SchedTimes lastSched;
    int ticks = 0;
    qint64 lastNs = -1;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = g_clock.nsecsElapsed();
        const SchedTimes sched = schedTimes();
        const double gap = (now - lastNs) / 1e6 - 5.0;
        if (lastNs >= 0 && gap > worst) {
            worst = gap;
            worstSched = lastSched.onCpu < 0 || sched.onCpu < 0
                ? SchedTimes{}
                : SchedTimes{sched.onCpu - lastSched.onCpu, sched.waiting - lastSched.waiting};
        }
        lastNs = now;
        lastSched = sched;
        ++ticks;
    });

    // Answers whatever modal dialog an action opens.
    QString fileToChoose;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (qEnvironmentVariableIsSet("STALL_PROBE_DEBUG"))
            std::fprintf(stderr, "modal: %s\n", modal->metaObject()->className());
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            // As if the fitter typed the name and pressed Save or Open; the
            // open dialog takes the name once it has read the folder.
            const QFileInfo chosen(fileToChoose);
            if (files->selectedFiles().value(0) != chosen.absoluteFilePath()) {
                files->setDirectory(chosen.absolutePath());
                files->selectFile(chosen.fileName());
                if (auto *typed = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    typed->setText(chosen.absoluteFilePath());
            }
            if (qEnvironmentVariableIsSet("STALL_PROBE_DEBUG"))
                std::fprintf(stderr, "selected: %s\n", qPrintable(files->selectedFiles().join(u',')));
            if (files->selectedFiles().value(0) == chosen.absoluteFilePath())
                static_cast<QDialog *>(files)->done(QDialog::Accepted);
        } else if (auto *diff = qobject_cast<UploadDiffDialog *>(modal)) {
            // The fitter has looked at the differences and goes on.
            diff->uploadButton()->click();
        } else if (auto *msg = qobject_cast<Tmsgdlg *>(modal)) {
            std::printf("  (message confirmed)\n");
            msg->Button1->click();
        }
    });
    answer.start(100);

    struct Row {
        QString name;
        double worst;
        int ticks;
    };
    QList<Row> rows;
    auto measure = [&](const QString &name, const std::function<void()> &action, int settleMs) {
        worst = 0;
        worstSched = {};
        ticks = 0;
        lastNs = g_clock.nsecsElapsed();
        lastSched = schedTimes();
        const qint64 began = g_clock.elapsed();
        if (qEnvironmentVariableIsSet("STALL_PROBE_TRACE"))
            std::fprintf(stderr, "  [trace] %s from %lld\n", qPrintable(name), static_cast<long long>(began));
        action();
        const qint64 tookMs = g_clock.elapsed() - began;
        waitMs(settleMs);
        // Several rounds: the worst of them.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.name == name; });
        if (it == rows.end())
            rows.append({name, worst, ticks});
        else
            *it = {name, std::max(it->worst, worst), it->ticks + ticks};
        if (worstSched.onCpu >= 0)
            std::printf("%-28s %7.1f ms   (UI thread busy %5.1f, waiting for a CPU %5.1f; action took %lld ms)\n",
                        qPrintable(name), worst, worstSched.onCpu / 1e6, worstSched.waiting / 1e6,
                        static_cast<long long>(tookMs));
        else
            std::printf("%-28s %7.1f ms   (action took %lld ms)\n", qPrintable(name), worst,
                        static_cast<long long>(tookMs));
        std::fflush(stdout);
    };

    probe.start(5);
    measure(QStringLiteral("show, first paint"), [&] {
        f.resize(size.value(0).toInt(), size.value(1).toInt());
        f.showMaximized();
#ifdef HAVE_FONT_WARMUP
        FontWarmup::AfterFirstPaint(&f); // as the program does
#endif
#ifdef HAVE_DIALOG_WARMUP
        if (!coldDialogs)
            DialogWarmup::AfterFirstPaint(&f);
#endif
    }, 1000);
    measure(QStringLiteral("link set-up"), [&] {
        if (!waitFor([&] { return f.Ecu->IsLinkUp(); }, 15000))
            std::fprintf(stderr, "no link\n");
    }, 500);
    // Fonts and file dialogs warm in idle time after the first paint (the
    // dialogs 5 s after it): measured apart.
    measure(QStringLiteral("idle (warm-ups)"), [] {}, 2500);

    const QString settingsFile = dir.filePath(QStringLiteral("probe.ECU"));
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < f.tab1->count(); ++i)
            measure(QStringLiteral("page %1").arg(i + 1), [&] { f.tab1->setCurrentIndex(i); }, 800);
        f.tab1->setCurrentIndex(0);
        for (const char *code : {"TH", "AR", "FA", "RU", "DE", "IT", "TR", "EN"})
            measure(QStringLiteral("language %1").arg(QLatin1String(code)),
                    [&] { f.ShowLanguage(QLatin1String(code)); }, 800);
        measure(QStringLiteral("F1 to gas"), [&] {
            f.asivic->trigger();
            waitFor([&] { return f.Ecu->RunningOnGas != 0; }, 5000);
        }, 500);
        measure(QStringLiteral("F1 to petrol"), [&] {
            f.asivic->trigger();
            waitFor([&] { return f.Ecu->RunningOnGas == 0; }, 5000);
        }, 500);
        fileToChoose = settingsFile;
        measure(QStringLiteral("save to file"), [&] { f.adosyayayaz->trigger(); }, 500);
        measure(QStringLiteral("load file + upload"), [&] { f.adosyadanoku->trigger(); }, 1000);
        measure(QStringLiteral("store in ECU"), [&] { f.aecuyekaydet->trigger(); }, 1000);
#ifdef Q_OS_UNIX
        if (simPid > 0) {
            measure(QStringLiteral("link loss"), [&] {
                ::kill(static_cast<pid_t>(simPid), SIGUSR1);
                waitFor([&] { return !f.Ecu->IsLinkUp(); }, 8000);
            }, 500);
            measure(QStringLiteral("link recovery"), [&] {
                ::kill(static_cast<pid_t>(simPid), SIGUSR1);
                waitFor([&] { return f.Ecu->IsLinkUp(); }, 15000);
            }, 1000);
        }
#endif
    }
    probe.stop();

    std::printf("\nwindow built in %lld ms (before the probe ran)\n", static_cast<long long>(createMs));
    double overall = 0;
    for (const Row &r : rows)
        if (r.name != QLatin1String("show, first paint") && r.name != QLatin1String("link set-up"))
            overall = std::max(overall, r.worst);
    std::printf("longest stall over the actions after start-up: %.1f ms\n", overall);
    f.close();
    waitFor([&] { return f.isShutDown(); }, 3000);
    return 0;
}
