// pellamor-cli: the headless companion. `monitor` connects to the ECU like
// the window does and prints every event as one line; the lines of one
// event-loop pass go out together, and at once on every link state change
// and on exit.

#include "adaptcommand.h"
#include "clicommon.h"
#include "eventmonitor.h"
#include "linebuffer.h"
#include "signalwatch.h"
#include "historycommands.h"
#include "recordcommands.h"
#include "transfercommands.h"

#include "files/backuphistory.h"
#include "files/diagnosticlog.h"
#include "ecu/calibrationlistener.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/pointcalibrationrun.h"
#include "pointrunlines.h"
#include "ecu/porthint.h"
#include "files/settingsrecord.h"
#include "ecu/recorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The monitor's stdout while it runs; lines are written straight out otherwise.
LineBuffer *g_lines = nullptr;

void printLine(const QString &line)
{
    if (g_lines) {
        g_lines->append(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString &line)
{
    // What came before it on stdout goes first, as on a shared terminal.
    if (g_lines)
        g_lines->flush();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitCalibrationLimit = 4;
constexpr int kExitBackup = 7; // the backup before a calibration cannot be written: nothing sent
constexpr int kExitInterrupted = 130; // a signal during a calibration
constexpr int kExitSpeedNotInBand = 9;
constexpr int kDefaultBandTimeoutSec = 60;

// --duration: at least a millisecond, at most what a timer can count
// (INT_MAX ms, a little over 24 days).
constexpr double kMinDurationSec = 0.001;
constexpr double kMaxDurationSec = INT_MAX / 1000.0;

// Seconds as milliseconds, or -1 when the text is no finite number in range.
int durationMs(const QString &text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < kMinDurationSec || seconds > kMaxDurationSec)
        return -1;
    return static_cast<int>(std::lround(seconds * 1000.0));
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int code = DiagnosticLog::TakeLogOption(argc, argv, "pellamor-cli"); code >= 0) return code;
    if (IsPlotCommand(argc, argv))
        return RunPlotCommand(argc, argv);
    if (IsAdaptCommand(argc, argv))
        return RunAdaptCommand(argc, argv);
    // Qt's own event loop, not GLib's: the monitor wakes about 80 times a
    // second, and GLib's extra bookkeeping per wake measured about a tenth
    // of its CPU. Nothing here needs GLib's loop (no GUI, no plug-ins).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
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
        "            Ctrl+C (or SIGTERM) releases the ECU and exits 0.\n"
        "            --record BASE also writes BASE.csv (live values and\n"
        "            settings) and BASE.wirelog (every byte on the wire).\n"
        "  plot FILE.csv --out FILE.png [--columns rpm,lambda_v,...]\n"
        "               Draw a recording as a PNG chart (see plot --help).\n"
        "  adapt PETROL.csv GAS.csv [--json] [--min-seconds S] [--apply --port NAME]\n"
        "  adapt DRIVE.csv ...  Set the correction map from a drive on petrol and the\n"
        "               same road on gas; --apply sends it (see adapt --help).\n"
        "  save FILE    Write the ECU's settings to a settings file (.ECU;\n"
        "               \".DEF\" is added to a name without extension).\n"
        "  upload FILE  Check a settings file, then back up the ECU's settings\n"
        "               into the history and send every setting in the file\n"
        "               to the ECU (about 3 s), printing the progress.\n"
        "  store        Ask the ECU to store its settings.\n"
        "  recall       Ask the ECU to recall its stored settings.\n"
        "  show FILE    Check a settings file and print its fields (--json);\n"
        "               fields outside what the ECU accepts are marked.\n"
        "  diff A B     Print the fields in which settings file B differs from A,\n"
        "               one line each: name, value in A, value in B.\n"
        "  diff --port NAME FILE  The same between the ECU (A) and FILE (B).\n"
        "               diff exits 0 when equal, 1 when different.\n"
        "  history      List the automatic backups of ECU settings, newest first:\n"
        "               date, time, ECU version, action, file.\n"
        "  All but show wait up to --timeout seconds for the link, then release\n"
        "  the ECU when done.\n\n"
        "Port names: COM3 (on Linux /dev/ttyS2), ttyUSB0, /dev/ttyUSB0, /dev/pts/7.\n"
        "Exit codes: 0 done (also after Ctrl+C, SIGTERM or --duration outside\n"
        "              a calibration),\n"
        "            1 diff: the settings differ,\n"
        "            2 usage (unknown command or option, missing --port, a save\n"
        "              or --record name that is empty or ends in a slash,\n"
        "              --duration not a number of seconds in 0.001..2147483),\n"
        "            3 port cannot be opened or no link within the timeout,\n"
        "            4 calibration given up: the map cannot move further\n"
        "              (the car is put back on petrol first); with\n"
        "              --calibrate-point: a point reached 63 or 0,\n"
        "            5 settings file unreadable or invalid (also a field outside\n"
        "              what the ECU accepts; history: the backup folder cannot\n"
        "              be read; adapt: a recording unreadable or without rows\n"
        "              of its fuel), 6 upload not verified: the ECU's own report\n"
        "              after the last command differs from the file (the fields\n"
        "              are listed) or never came, or the ECU stayed busy too\n"
        "              long, the link was lost, a port error; only 0 means the\n"
        "              ECU holds the file (adapt --apply: the ECU holds another\n"
        "              map, or did not report the new one back),\n"
        "              7 settings file cannot be written, or the backup before\n"
        "              upload, calibration or adapt --apply cannot be written\n"
        "              (nothing sent), 8 recording cannot be written,\n"
        "            9 --calibrate-point: the engine speed did not come into\n"
        "              any point's band within --timeout (nothing changed),\n"
        "            10 adapt: no map point has enough data,\n"
        "            130 interrupted before the command was done (also a\n"
        "              calibration stopped by a signal: it says where the\n"
        "              map was left and which fuel the car is on)."));
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("monitor, save, upload, store, recall, show, diff, history, plot or adapt"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serial port to use."),
                                  QStringLiteral("NAME"));
    QCommandLineOption calibrateOption(
        QStringLiteral("calibrate"),
        QStringLiteral("Once the link is up, run the automatic idle calibration (sensitivity 2); "
                       "exit 0 when it completes. With the base correction at 127 (or 0) and still "
                       "not enough, the whole correction map is moved one step up (or down) and the "
                       "run goes on; when the map is at 63 (or 0) the run is given up, the car put "
                       "back on petrol, and the exit code is 4."));
    QCommandLineOption durationOption(
        QStringLiteral("duration"),
        QStringLiteral("Release the ECU and exit 0 after SEC seconds (0.001 to 2147483, decimals allowed)."),
        QStringLiteral("SEC"));
    QCommandLineOption calibratePointOption(
        QStringLiteral("calibrate-point"),
        QStringLiteral("Once the link is up, calibrate map point K (2..12), or several in one run (a list or "
                       "range: 2-12, 3,5,8), each with the engine held at K x 500 rpm (+-150): the same petrol "
                       "and gas comparison as --calibrate, but a move changes point K only, by as many steps "
                       "as the gas and petrol times say (up to 16 in one map command, then single steps), "
                       "and sends the whole map (no other point, no base correction). The points go in "
                       "order, each waiting for its speed; outside the band a point holds and goes on when "
                       "the speed is back. Prints the same OnCalibrationProgress lines as --calibrate (20: "
                       "holding, speed out of the band; 21: back in the band), each move on stderr, and at "
                       "the end what each point moved and how long it took. A point whose speed does not "
                       "come into its band within --timeout (default 60 s) is skipped. Exit 0 when a point "
                       "was found (car on gas), 4 when a point reached 63 or 0 and still not enough (car put "
                       "back on petrol, run over), 9 when no point's speed came into its band (nothing "
                       "changed). The ECU's settings are backed up into the history once, before the run's "
                       "first change."),
        QStringLiteral("K"));
    QCommandLineOption sensitivityOption(
        QStringLiteral("sensitivity"),
        QStringLiteral("--calibrate-point: sensitivity to start with, 1..15 (default 2, as --calibrate)."),
        QStringLiteral("S"));
    parser.addOption(portOption);
    parser.addOption(calibrateOption);
    parser.addOption(calibratePointOption);
    parser.addOption(sensitivityOption);
    parser.addOption(durationOption);
    QCommandLineOption recordOption(QStringLiteral("record"),
                                    QStringLiteral("monitor: record to BASE.csv and BASE.wirelog."),
                                    QStringLiteral("BASE"));
    parser.addOption(recordOption);
    QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds to wait for the link (default 15); with "
                                                    "--calibrate-point, for the engine speed to come into "
                                                    "each point's band (default 60)."),
                                     QStringLiteral("S"), QStringLiteral("15"));
    QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("show: print JSON."));
    parser.addOption(timeoutOption);
    parser.addOption(jsonOption);
    QCommandLineOption noBackupOption(
        QStringLiteral("no-backup"),
        QStringLiteral("upload, monitor --calibrate: go ahead without backing up the ECU's settings into the "
                       "history first. Without it, a backup that cannot be written stops the command before "
                       "anything is sent (exit code 7)."));
    parser.addOption(noBackupOption);
    parser.addOption({QStringLiteral("log"), QStringLiteral("Append a diagnostic log to FILE (problem reports)."), QStringLiteral("FILE")});
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // parse(), not process(): process() ends an unknown option with exit
    // code 1, and every usage error here is 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        printError(QStringLiteral("pellamor-cli: %1 (see --help)").arg(parser.errorText()));
        return kExitUsage;
    }
    if (parser.isSet(helpOption)) {
        printLine(parser.helpText().trimmed());
        return kExitOk;
    }
    if (parser.isSet(versionOption)) {
        printLine(QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion()));
        return kExitOk;
    }

    const QStringList args = parser.positionalArguments();
    // --timeout in ms; -1, with the message printed, when it is no number
    // of seconds above 0 and up to a day.
    const auto linkTimeoutMs = [&]() -> int {
        bool ok = false;
        const double timeout = parser.value(timeoutOption).toDouble(&ok);
        // Written so that NaN fails too (every comparison with it is false).
        if (!ok || !(timeout >= 0.001 && timeout <= 86400)) {
            printError(QStringLiteral("pellamor-cli: --timeout needs a number of seconds from 0.001 to 86400"));
            return -1;
        }
        return static_cast<int>(std::lround(timeout * 1000));
    };
    if (!args.isEmpty() && IsHistoryCommand(args.first())) {
        HistoryRequest request;
        request.command = args.first();
        request.files = args.mid(1);
        request.port = parser.value(portOption).trimmed();
        request.timeoutMs = linkTimeoutMs();
        if (request.timeoutMs < 0)
            return kExitUsage;
        return RunHistoryCommand(app, request);
    }
    if (!args.isEmpty() && IsTransferCommand(args.first())) {
        TransferRequest request;
        request.command = args.first();
        const int wantArgs = TransferNeedsFile(request.command) ? 2 : 1;
        if (args.size() != wantArgs) {
            printError(QStringLiteral("usage: pellamor-cli %1%2%3 (see --help)")
                           .arg(request.command,
                                TransferNeedsPort(request.command) ? QStringLiteral(" --port NAME") : QString(),
                                wantArgs == 2 ? QStringLiteral(" FILE") : QString()));
            return kExitUsage;
        }
        if (wantArgs == 2)
            request.file = args.at(1);
        // "dir/" or "" would be saved as the hidden file "dir/.DEF".
        if (request.command == QLatin1String("save") && QFileInfo(request.file).fileName().isEmpty()) {
            printError(QStringLiteral("pellamor-cli: save needs a file name, not \"%1\" (see --help)").arg(request.file));
            return kExitUsage;
        }
        request.port = parser.value(portOption).trimmed();
        if (TransferNeedsPort(request.command) && request.port.isEmpty()) {
            printError(QStringLiteral("pellamor-cli: --port NAME is required (for example --port /dev/ttyUSB0)"));
            return kExitUsage;
        }
        request.timeoutMs = linkTimeoutMs();
        if (request.timeoutMs < 0)
            return kExitUsage;
        request.json = parser.isSet(jsonOption);
        request.noBackup = parser.isSet(noBackupOption);
        return RunTransferCommand(app, request);
    }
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
    const bool noBackup = parser.isSet(noBackupOption);
    // "" or "dir/" would record into ".csv" and ".wirelog".
    if (parser.isSet(recordOption) && QFileInfo(parser.value(recordOption)).fileName().isEmpty()) {
        printError(QStringLiteral("pellamor-cli: --record needs a base name, not \"%1\"").arg(parser.value(recordOption)));
        return kExitUsage;
    }
    // --calibrate-point K [--sensitivity S] [--timeout S], checked up front.
    QList<int> calPoints;
    std::uint32_t calSensitivity = 2;
    int bandTimeoutMs = kDefaultBandTimeoutSec * 1000;
    if (parser.isSet(calibratePointOption)) {
        bool ok = false;
        QString why;
        if (!PointCalibrationRun::parsePoints(parser.value(calibratePointOption), calPoints, &why)) {
            printError(QStringLiteral("pellamor-cli: --calibrate-point needs a map point from %1 to %2 or a list or "
                                      "range of them (2-12, 3,5,8), not \"%3\": %4")
                           .arg(PointCalibration::kFirstPoint)
                           .arg(PointCalibration::kLastPoint)
                           .arg(parser.value(calibratePointOption), why));
            return kExitUsage;
        }
        if (calibrate) {
            printError(QStringLiteral("pellamor-cli: --calibrate and --calibrate-point exclude each other"));
            return kExitUsage;
        }
        if (parser.isSet(sensitivityOption)) {
            const int s = parser.value(sensitivityOption).trimmed().toInt(&ok);
            if (!ok || s < 1 || s > 15) {
                printError(QStringLiteral("pellamor-cli: --sensitivity needs a whole number from 1 to 15"));
                return kExitUsage;
            }
            calSensitivity = std::uint32_t(s);
        }
        if (parser.isSet(timeoutOption)) {
            bandTimeoutMs = linkTimeoutMs();
            if (bandTimeoutMs < 0)
                return kExitUsage;
        }
    } else if (parser.isSet(sensitivityOption)) {
        printError(QStringLiteral("pellamor-cli: --sensitivity needs --calibrate-point"));
        return kExitUsage;
    }
    // Checked before the port is touched: a bad value never reaches the ECU.
    int runMs = -1;
    if (parser.isSet(durationOption)) {
        runMs = durationMs(parser.value(durationOption));
        if (runMs < 0) {
            printError(QStringLiteral("pellamor-cli: --duration needs a number of seconds from %1 to %2, not \"%3\"")
                           .arg(kMinDurationSec)
                           .arg(static_cast<qint64>(kMaxDurationSec))
                           .arg(parser.value(durationOption)));
            return kExitUsage;
        }
    }

    LineBuffer lines(stdout);
    g_lines = &lines;
    struct Unset {
        ~Unset() { g_lines = nullptr; }
    } unsetLines;
    Tecu ecu;
    EventMonitor monitor(ecu, printLine);
    monitor.onLinkChange = [&lines] { lines.flush(); };
    // The same decisions at the base-correction limits as the window's.
    CalibrationListener calibration(ecu);
    // A map move flattens the whole map: the shaped one goes into the
    // history first, as in the window.
    // Written at once, not queued: without the backup nothing that would
    // overwrite the ECU's settings may go out (unless --no-backup).
    auto backupNow = [&ecu, noBackup](const QString &before) {
        if (noBackup)
            return true;
        QString why;
        int later = 0;
        const bool backedUp = !BackupHistory::writeNow(BackupHistory::defaultDirectory(),
                                                       SettingsRecord::Encode(SettingsFromImage(ecu)),
                                                       ecu.EcuVersionMajor, ecu.EcuVersionMinor,
                                                       BackupHistory::Action::BeforeCalibration,
                                                       QDateTime::currentDateTime(), BackupHistory::kKeep, false,
                                                       &why, nullptr, &later)
                                   .isEmpty();
        Cli::noteBackupsDatedLater(later);
        if (backedUp)
            return true;
        printError(QStringLiteral("pellamor-cli: cannot back up the ECU's settings before %1 (%2); stopped "
                                  "before it, --no-backup goes ahead without a backup")
                       .arg(before, why));
        return false;
    };
    std::function<void(int)> stopAll;
    calibration.beforeMapMove = [&] {
        // Without the backup the map is left as it is and the run ends.
        if (backupNow(QStringLiteral("the map move")))
            return true;
        QTimer::singleShot(0, &app, [&] { stopAll(kExitBackup); });
        return false;
    };

    // Map point calibration: the same history backup, once for the run,
    // before its first change.
    PointCalibrationRun pointRun(ecu);
    // Written at once like the others: without it the map is not sent.
    pointRun.beforeFirstChange = [&] {
        if (backupNow(QStringLiteral("the point calibration's first move")))
            return true;
        QTimer::singleShot(0, &app, [&] { stopAll(kExitBackup); });
        return false;
    };

    ecu.SetPortName(port);
    if (!ecu.OpenPort()) {
        printError(QStringLiteral("pellamor-cli: cannot open serial port %1 (absent, in use, or no permission)")
                       .arg(port));
        if (const QString hint = PortPermissionHint(port); !hint.isEmpty())
            printError(hint);
        return kExitPort;
    }
    std::unique_ptr<Recorder> recorder;
    if (parser.isSet(recordOption)) {
        recorder = StartCliRecording(ecu, parser.value(recordOption), [&] { stopAll(kExitRecording); });
        if (!recorder) {
            ecu.SendReleaseAndClose();
            return kExitRecording;
        }
    }
    monitor.start();

    bool shuttingDown = false;
    // Same as closing the window: silence, release, 100 ms, release and close.
    auto shutdown = [&](int exitCode) {
        if (shuttingDown)
            return;
        shuttingDown = true;
        calibration.shutdown();
        pointRun.shutdown(); // a give-up's petrol requests still due go out
        ecu.SetCalibrationRun(false);
        ecu.EventsEnabled = 0;
        ecu.ClearEvents();
        ecu.SendRelease();
        lines.flush();
        QTimer::singleShot(100, &app, [&ecu, &lines, &recorder, exitCode] {
            ecu.SendReleaseAndClose();
            const bool recorded = !recorder || StopCliRecording(*recorder);
            lines.flush();
            QCoreApplication::exit(exitCode == kExitOk && !recorded ? kExitRecording : exitCode);
        });
    };
    stopAll = shutdown;

    bool calibrationStarted = false;
    unsigned givenUpAt = 0;
    QTimer settingsPoll;
    settingsPoll.setInterval(10);
    std::uint32_t statusBaseline = 0;
    if (calibrate) {
        auto startCalibration = [&] {
            calibrationStarted = true;
            ecu.SetCalSensitivity(2);
            ecu.SetCalibrationRun(true);
        };
        // The calibration changes the base correction from its first step:
        // the ECU's settings go into the history before it starts.
        // Both handlers outlive this block: they keep their own copy of it.
        QObject::connect(&settingsPoll, &QTimer::timeout, &app, [&, startCalibration] {
            if (shuttingDown || calibrationStarted) {
                settingsPoll.stop();
                return;
            }
            // Until its first status report after link-up the image holds
            // the start values, not the ECU's settings.
            if (!ecu.IsLinkUp() || ecu.StatusDecodeCount == statusBaseline)
                return;
            settingsPoll.stop();
            if (!backupNow(QStringLiteral("the calibration"))) {
                shutdown(kExitBackup);
                return;
            }
            startCalibration();
        });
        monitor.onLinkUp = [&, startCalibration] {
            if (calibrationStarted)
                return;
            if (noBackup) {
                startCalibration();
                return;
            }
            statusBaseline = ecu.StatusDecodeCount;
            settingsPoll.start();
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

    // Each point waits up to --timeout for its band, then is skipped (the
    // run's own clock); once in it a point may hold as long as the fitter lets it.
    if (!calPoints.isEmpty()) {
        monitor.onLinkUp = [&] {
            if (calibrationStarted)
                return;
            calibrationStarted = true;
            if (!pointRun.start(calPoints, calSensitivity, bandTimeoutMs)) {
                printError(QStringLiteral("point calibration: cannot start"));
                shutdown(kExitUsage);
            }
        };
        pointRun.onPointStarted = [&](int index, int count, int point) {
            printError(QStringLiteral("point calibration: map point %1 (%2 of %3), hold the engine at %4")
                           .arg(point)
                           .arg(index + 1)
                           .arg(count)
                           .arg(PointRunLines::band(point)));
        };
        pointRun.onProgress = [&](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
            printLine(QStringLiteral("OnCalibrationProgress %1 %2 %3").arg(state).arg(count).arg(code));
            const int point = pointRun.currentPoint();
            if (code == PointCalibration::kCodeHold) {
                printError(QStringLiteral("point calibration: engine at %1 rpm, out of %2: holding")
                               .arg(ecu.EngineSpeed)
                               .arg(PointRunLines::band(point)));
            }
            if (code == PointCalibration::kCodeMovedUp || code == PointCalibration::kCodeMovedDown)
                printError(PointRunLines::move(point, pointRun.engine().lastMove(),
                                               ecu.CorrectionMap[std::size_t(point - 1)]));
        };
        pointRun.onPointEnded = [&](const PointCalibrationRun::PointResult &r) {
            using Outcome = PointCalibrationRun::Outcome;
            if (r.outcome == Outcome::Found) {
                printError(QStringLiteral("point calibration: map point %1 found at step %2 (value %3), moved %4 "
                                          "in %5, %6")
                               .arg(r.point)
                               .arg(PointRunLines::step(r.toValue - 32))
                               .arg(r.toValue)
                               .arg(PointRunLines::step(r.toValue - r.fromValue))
                               .arg(r.mapCommands == 1 ? QStringLiteral("1 move")
                                                       : QStringLiteral("%1 moves").arg(r.mapCommands))
                               .arg(PointRunLines::seconds(r.ms)));
            } else if (r.outcome == Outcome::TimedOut) {
                printError(QStringLiteral("point calibration: the engine speed never came into %1 within %2 s "
                                          "(last %3 rpm); point %4 skipped, nothing changed")
                               .arg(PointRunLines::band(r.point))
                               .arg(bandTimeoutMs / 1000.0)
                               .arg(ecu.EngineSpeed)
                               .arg(r.point));
            } else if (r.outcome == Outcome::LimitReached) {
                printError(r.toValue >= PointCalibration::kMapTop
                               ? QStringLiteral("point calibration given up: map point %1 at 63 and the gas time is "
                                                "still longer; car put back on petrol").arg(r.point)
                               : QStringLiteral("point calibration given up: map point %1 at 0 and the gas time is "
                                                "still shorter; car put back on petrol").arg(r.point));
            }
        };
        pointRun.onFinished = [&] {
            const auto &results = pointRun.results();
            for (const QString &line : PointRunLines::summary(results, bandTimeoutMs))
                printError(line);
            if (!results.isEmpty() && results.last().outcome == PointCalibrationRun::Outcome::LimitReached)
                shutdown(kExitCalibrationLimit);
            else
                shutdown(pointRun.foundCount() > 0 ? kExitOk : kExitSpeedNotInBand);
        };
    }

    // A signal in the middle of a calibration is an interruption: say where
    // it leaves the car, and exit 130 (a plain monitor still ends with 0).
    SignalWatch signalWatch([&] {
        if (shuttingDown)
            return;
        const bool idleRunning = ecu.IsCalibrationRunning() || calibration.isBusy();
        const bool pointRunning = pointRun.isRunning();
        if (!idleRunning && !pointRunning) {
            shutdown(kExitOk);
            return;
        }
        // A give-up's petrol requests still go out in the shutdown.
        const bool petrolDue = (calibration.isBusy() && !ecu.IsCalibrationRunning())
                               || (pointRunning && pointRun.engine().state() == PointCalibration::kStateGivingUp);
        const QString fuel = petrolDue ? QStringLiteral("petrol requested")
                                       : (ecu.RunningOnGas ? QStringLiteral("the car is on gas")
                                                           : QStringLiteral("the car is on petrol"));
        if (pointRunning) {
            const int point = pointRun.currentPoint();
            const int value = ecu.CorrectionMap[std::size_t(point - 1)];
            printError(QStringLiteral("point calibration interrupted: map point %1 left at step %2 (value %3) after "
                                      "%4 moves; %5")
                           .arg(point)
                           .arg(value - 32)
                           .arg(value)
                           .arg(pointRun.engine().moves())
                           .arg(fuel));
        } else {
            printError(QStringLiteral("calibration interrupted: base correction left at %1, map point 1 at %2; %3")
                           .arg(ecu.BaseCorrection)
                           .arg(int(ecu.CorrectionMap[0]))
                           .arg(fuel));
        }
        shutdown(kExitInterrupted);
    });

    if (runMs >= 0)
        QTimer::singleShot(runMs, &app, [&] { shutdown(kExitOk); });

    const int code = app.exec();
    lines.flush();
    return code;
}
