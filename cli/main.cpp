// pellamor-cli: the headless companion. `monitor` connects to the ECU like
// the window does and prints every event as one line, flushed at once.

#include "eventmonitor.h"

#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/porthint.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<int> g_signal{0};

void onSignal(int sig)
{
    g_signal.store(sig);
}

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitCalibrationLimit = 4;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellamor-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.09"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Headless companion of Pellamor ECU Setup.\n\n"
        "  monitor   Connect to the ECU and print every event as one line:\n"
        "            the event name, then its arguments in decimal.\n"
        "            OnCorrectionMapChanged prints the twelve map values,\n"
        "            OnLinkUp prints the ECU version as major.minor.\n"
        "            Ctrl+C (or SIGTERM) releases the ECU and exits 0.\n\n"
        "Port names: COM3 (on Linux /dev/ttyS2), ttyUSB0, /dev/ttyUSB0, /dev/pts/7.\n"
        "Exit codes: 0 done, 2 usage, 3 port cannot be opened,\n"
        "            4 calibration given up: the map cannot move further\n"
        "              (the car is put back on petrol first)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("monitor"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serial port to use."),
                                  QStringLiteral("NAME"));
    QCommandLineOption calibrateOption(
        QStringLiteral("calibrate"),
        QStringLiteral("Once the link is up, run the automatic idle calibration (sensitivity 2); "
                       "exit 0 when it completes. With the base correction at 127 (or 0) and still "
                       "not enough, the whole correction map is moved one step up (or down) and the "
                       "run goes on; when the map is at 63 (or 0) the run is given up, the car put "
                       "back on petrol, and the exit code is 4."));
    QCommandLineOption durationOption(QStringLiteral("duration"),
                                      QStringLiteral("Release the ECU and exit 0 after SEC seconds."),
                                      QStringLiteral("SEC"));
    parser.addOption(portOption);
    parser.addOption(calibrateOption);
    parser.addOption(durationOption);
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1 || args.first() != QLatin1String("monitor")) {
        printError(QStringLiteral("usage: pellamor-cli monitor --port NAME [--calibrate] (see --help)"));
        return kExitUsage;
    }
    if (!parser.isSet(portOption) || parser.value(portOption).trimmed().isEmpty()) {
        printError(QStringLiteral("pellamor-cli: --port NAME is required (for example --port /dev/ttyUSB0)"));
        return kExitUsage;
    }
    const QString port = parser.value(portOption).trimmed();
    const bool calibrate = parser.isSet(calibrateOption);

    Tecu ecu;
    EventMonitor monitor(ecu, printLine);
    // The same decisions at the base-correction limits as the window's.
    CalibrationListener calibration(ecu);

    ecu.SetPortName(port);
    if (!ecu.OpenPort()) {
        printError(QStringLiteral("pellamor-cli: cannot open serial port %1 (absent, in use, or no permission)")
                       .arg(port));
        if (const QString hint = PortPermissionHint(port); !hint.isEmpty())
            printError(hint);
        return kExitPort;
    }
    monitor.start();

    bool shuttingDown = false;
    // Same as closing the window: silence, release, 100 ms, release and close.
    auto shutdown = [&](int exitCode) {
        if (shuttingDown)
            return;
        shuttingDown = true;
        calibration.shutdown();
        ecu.SetCalibrationRun(false);
        ecu.EventsEnabled = 0;
        ecu.ClearEvents();
        ecu.SendRelease();
        QTimer::singleShot(100, &app, [&ecu, exitCode] {
            ecu.SendReleaseAndClose();
            QCoreApplication::exit(exitCode);
        });
    };

    bool calibrationStarted = false;
    unsigned givenUpAt = 0;
    if (calibrate) {
        monitor.onLinkUp = [&] {
            if (calibrationStarted)
                return;
            calibrationStarted = true;
            ecu.SetCalSensitivity(2);
            ecu.SetCalibrationRun(true);
        };
        monitor.onProgress = [&](unsigned, unsigned, unsigned code) {
            if (code == 14) {
                shutdown(kExitOk);
                return;
            }
            const auto decision = calibration.onProgress(code);
            if (decision == CalibrationListener::Decision::MapRaised
                || decision == CalibrationListener::Decision::MapLowered) {
                printError(QStringLiteral("calibration: base correction at %1 and the gas time still %2; "
                                          "whole correction map moved to %3")
                               .arg(code == 7 ? 127 : 0)
                               .arg(code == 7 ? QStringLiteral("longer") : QStringLiteral("shorter"))
                               .arg(int(ecu.CorrectionMap[0])));
            } else if (decision == CalibrationListener::Decision::GaveUp) {
                givenUpAt = code;
            }
        };
        // After giving up, the petrol requests are out: report and leave.
        calibration.onFinished = [&](CalibrationListener::Decision decision) {
            if (decision != CalibrationListener::Decision::GaveUp)
                return;
            printError(givenUpAt == 7
                           ? QStringLiteral("calibration given up: base correction at 127 and map at 63, the gas "
                                            "time is still longer (injector nozzles small or regulator pressure "
                                            "low); car put back on petrol")
                           : QStringLiteral("calibration given up: base correction at 0 and map at 0, the gas "
                                            "time is still shorter (injector nozzles big or regulator pressure "
                                            "high); car put back on petrol"));
            shutdown(kExitCalibrationLimit);
        };
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &app, [&] {
        if (g_signal.load() != 0)
            shutdown(kExitOk);
    });
    signalPoll.start(50);

    if (parser.isSet(durationOption)) {
        bool ok = false;
        const double seconds = parser.value(durationOption).toDouble(&ok);
        if (!ok || seconds <= 0) {
            printError(QStringLiteral("pellamor-cli: --duration needs a positive number of seconds"));
            return kExitUsage;
        }
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] { shutdown(kExitOk); });
    }

    return app.exec();
}
