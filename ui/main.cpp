// Program entry: the main window on the configured port, the demo ECU, or
// the screenshot run.

#include "Unit1.h"
#include "screenshots.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTextStream>

#include <exception>

namespace {

// Long enough for the link to come up (about four supervision ticks of 1 s).
constexpr int kSettleMs = 6000;

// Printed for --help and after a command line error. The parser's options are declared with empty
// descriptions, so a new option has to be described here by hand.
const char *const kUsage =
    "Usage: PellamorSetup [options]\n"
    "Set-up and tuning program for sequential LPG injection ECUs.\n\n"
    "Options:\n"
    "  --demo                 Talk to the built-in simulated ECU.\n"
    "  --port NAME            Use this port for this run (COM3, ttyUSB0, /dev/pts/7, DEMO).\n"
    "  --language NAME        Show this language for this run (EN, DE, Deutsch...).\n"
    "  --screenshots DIR      Save every page as PNG into DIR and exit.\n"
    "  -h, --help             Show this help.\n"
    "  -v, --version          Show the program version.\n";

} // namespace

// Returns 0 after --help or --version, 2 for a bad command line or an unknown language, and 1
// after an exception. Otherwise the result comes from the screenshot run or the event loop.
int main(int argc, char *argv[])
{
    // Parsed before the application exists, so --help and --version need no display.
    QStringList arguments;
    // The program name in argv[0] is kept, because parse() expects it as the first entry and skips
    // it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption demo(QStringLiteral("demo"), QString());
    // The value name makes the option take an argument; --demo has none and is a plain switch.
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption language(QStringLiteral("language"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption screenshots(QStringLiteral("screenshots"), QString(), QStringLiteral("DIR"));
    parser.addOptions({help, version, demo, port, language, screenshots});
    // parse() reports an error by returning false, where process() would end the program itself
    // and needs an application object.
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << parser.errorText() << "\n\n" << kUsage;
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
    const bool shooting = parser.isSet(screenshots);
    // Must be set before QApplication is constructed, which picks its platform plugin then. A
    // value already in the environment is kept.
    if (shooting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PellamorSetup"));
    QApplication::setOrganizationName(QStringLiteral("Pellamor"));
    QApplication::setApplicationVersion(QStringLiteral("1.09"));
    // The installed desktop entry and icon (the menu, the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("pellamor-ecu-setup"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pellamor-ecu-setup")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // --demo wins when --port is given as well. With neither, portOverride keeps its default.
    TForm1::Options options;
    if (parser.isSet(demo))
        options.portOverride = QString::fromLatin1(TForm1::kDemoPortName);
    else if (parser.isSet(port))
        options.portOverride = parser.value(port);
    if (shooting)
        options.portChooser = [] { return QString(); }; // nobody there to answer

    // The window lives inside the try block, so it is destroyed before a handler runs, while app
    // still exists and can show the message box.
    try {
        TForm1 window(options);
        // Checked only now, because the window itself decides whether it knows the name.
        if (parser.isSet(language) && !window.ShowLanguage(parser.value(language))) {
            QTextStream(stderr) << "Unknown language: " << parser.value(language) << '\n';
            return 2;
        }
        if (shooting) {
            // Message 1 of the current language, trimmed and in lower case: "TR " gives "tr". It
            // is read after ShowLanguage(), so it follows --language.
            const QString tag = window.LangMsg(1).trimmed().toLower();
            return RunScreenshots(window, parser.value(screenshots), tag, kSettleMs);
        }
        window.show();
        return QApplication::exec();
    } catch (const std::exception &error) {
        QMessageBox::critical(nullptr, QString::fromLatin1(TForm1::kCaption), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        // Something not derived from std::exception was thrown. There is no text to show, so the
        // box carries just the caption.
        QMessageBox::critical(nullptr, QString::fromLatin1(TForm1::kCaption), QString());
    }
    return 1;
}
