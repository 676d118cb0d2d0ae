// Program entry: the main window on the configured port, the demo ECU, or
// the screenshot run.

#include "ui/window/Unit1.h"
#include "files/diagnosticlog.h"
#include "ui/platform/appstyle.h"
#include "ui/window/dialogwarmup.h"
#include "ui/platform/fontwarmup.h"
#include "ui/controls/pagecontrol.h"
#include "ui/window/screenshots.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTextStream>

#include <exception>

#ifdef Q_OS_WIN
#include <cstdio>
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Long enough for the link to come up (about four supervision ticks of 1 s).
constexpr int kSettleMs = 6000;

const char *const kUsage =
    "Usage: PellamorSetup [options] [FILE.ECU]\n"
    "Set-up and tuning program for sequential LPG injection ECUs.\n"
    "FILE.ECU, a settings file, is offered for loading into the ECU once it is\n"
    "connected, with the same checks and confirmation as Load from File.\n\n"
    "Options:\n"
    "  --demo                 Talk to the built-in simulated ECU.\n"
    "  --port NAME            Use this port for this run (COM3, ttyUSB0, /dev/pts/7, DEMO).\n"
    "  --language NAME        Show this language for this run (EN, DE, Deutsch...).\n"
    "  --page N               Start on page N (1 Status ... 5 Engine Map ... 7 Graphic).\n"
    "  --screenshots DIR      Save every page as PNG into DIR and exit.\n"
    "  --log FILE             Append a diagnostic log to FILE (problem reports).\n"
    "  -h, --help             Show this help.\n"
    "  -v, --version          Show the program version.\n";

#ifdef Q_OS_WIN
// A window program gets no console of its own. Started from one (cmd,
// PowerShell), --help and the argument errors are printed there; output
// that is already redirected (a pipe, a file) is left where it goes.
void printToParentConsole()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}
#endif

#ifdef Q_OS_UNIX
// SIGTERM (a logout, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP end the
// program the way the close button does: the ECU is released twice and the
// exit code is 0. The handler only writes to a pipe; the event loop does
// the rest.
int g_quitPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int sig)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kShutdownPollMs = 20;

// Installed before the window exists: a signal during start-up waits in the
// pipe until the window can close.
void catchQuitSignals()
{
    if (::pipe(g_quitPipe) != 0) {
        g_quitPipe[0] = g_quitPipe[1] = -1;
        return;
    }
    for (int fd : g_quitPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// The window once it exists; a signal that comes before (while the port
// chooser of start-up is open, say) is kept until it does.
TForm1 *g_window = nullptr;
bool g_quitBeforeWindow = false;

void closeWindowAndExit(TForm1 &window)
{
    window.close();
    // On the window's clock, like the close sequence it waits for.
    auto *watch = new ClockTimer(window.windowClock(), &window);
    QObject::connect(watch, &ClockTimer::timeout, &window, [&window, watch] {
        if (window.isShutDown()) {
            watch->stop();
            QCoreApplication::exit(0);
        }
    });
    watch->start(kShutdownPollMs);
}

// Watches from before the window is made: start-up may open the port
// chooser, whose own loop must hear a signal too.
void watchQuitSignals(QCoreApplication &app)
{
    if (g_quitPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        unsigned char sig = 0;
        while (::read(g_quitPipe[0], &sig, 1) == 1) {
        }
        static bool closing = false;
        if (closing)
            return;
        closing = true;
        // Dialogs first, so that no nested loop keeps the program alive,
        // then the window's own close sequence; a second signal while that
        // runs changes nothing.
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *other : windows) {
            if (other != g_window && other->isVisible())
                other->close();
        }
        if (g_window)
            closeWindowAndExit(*g_window);
        else
            g_quitBeforeWindow = true; // the chooser is closed; start-up ends, then the window
    });
}
#endif

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    if (argc > 1)
        printToParentConsole();
#endif
    if (const int code = DiagnosticLog::TakeLogOption(argc, argv, "PellamorSetup"); code >= 0) return code;
    // Parsed before the application exists, so --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption demo(QStringLiteral("demo"), QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption language(QStringLiteral("language"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption screenshots(QStringLiteral("screenshots"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption page(QStringLiteral("page"), QString(), QStringLiteral("N"));
    parser.addOptions({help, version, demo, port, language, screenshots, page});
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << parser.errorText() << "\n\n" << kUsage;
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        QTextStream(stderr) << "Only one settings file can be loaded\n\n" << kUsage;
        return 2;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << QString::fromLatin1(TForm1::kCaption).trimmed() << '\n';
        return 0;
    }
    int startPage = 0;
    if (parser.isSet(page)) {
        bool ok = false;
        startPage = parser.value(page).toInt(&ok);
        if (!ok || startPage < 1 || startPage > 7) {
            QTextStream(stderr) << "--page needs a page number 1..7\n\n" << kUsage;
            return 2;
        }
    }
    // Checked before the window opens its port: a bad argument must not
    // reach the ECU (not even as the release sent on closing).
    if (parser.isSet(language) && !TForm1::IsKnownLanguage(parser.value(language))) {
        QTextStream(stderr) << "Unknown language: " << parser.value(language) << "\n\n" << kUsage;
        return 2;
    }
    const bool shooting = parser.isSet(screenshots);
    if (shooting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PellamorSetup"));
    QApplication::setOrganizationName(QStringLiteral("Pellamor"));
    QApplication::setApplicationVersion(QStringLiteral("1.09"));
    // The installed desktop entry and icon (the menu, the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("pellamor-ecu-setup"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pellamor-ecu-setup")));
    QApplication::setStyle(NewAppStyle());
#ifdef Q_OS_UNIX
    catchQuitSignals();
    watchQuitSignals(app);
#endif

    TForm1::Options options;
    if (parser.isSet(demo))
        options.portOverride = QString::fromLatin1(TForm1::kDemoPortName);
    else if (parser.isSet(port))
        options.portOverride = parser.value(port);
    if (shooting)
        options.portChooser = [] { return QString(); }; // nobody there to answer
    else if (!parser.positionalArguments().isEmpty())
        options.settingsFile = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();

    try {
        TForm1 window(options);
#ifdef Q_OS_UNIX
        g_window = &window;
        const struct Forget {
            ~Forget() { g_window = nullptr; }
        } forget;
        if (g_quitBeforeWindow) {
            closeWindowAndExit(window);
            return QApplication::exec();
        }
#endif
        if (parser.isSet(language) && !window.ShowLanguage(parser.value(language))) {
            QTextStream(stderr) << "Unknown language: " << parser.value(language) << '\n';
            return 2;
        }
        if (shooting) {
            const QString tag = window.LangMsg(1).trimmed().toLower();
            return RunScreenshots(window, parser.value(screenshots), tag, kSettleMs);
        }
        if (startPage > 0)
            window.tab1->setCurrentIndex(startPage - 1);
        window.show();
        FontWarmup::AfterFirstPaint(&window);
        DialogWarmup::AfterFirstPaint(&window);
        return QApplication::exec();
    } catch (const std::exception &error) {
        QMessageBox::critical(nullptr, QString::fromLatin1(TForm1::kCaption), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString::fromLatin1(TForm1::kCaption), QString());
    }
    return 1;
}
