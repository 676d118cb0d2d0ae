// pellamor-cli: the headless companion. main() reads the command line and
// hands it to the command named first, through the table below; each
// command lives in its own file (monitor, the calibrations on it, the
// settings transfer, the history, recordings and their plots, adapt).

#include "adaptcommand.h"
#include "clicommon.h"
#include "historycommands.h"
#include "monitorcommand.h"
#include "recordcommands.h"
#include "transfercommands.h"

#include "files/diagnosticlog.h"
#include "ecu/pointcalibration.h"
#include "ecu/pointcalibrationrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <climits>
#include <cmath>

namespace {

// The two codes this file returns on its own account. The run functions below pass on whatever
// their Run...Command call returns, so the other codes are defined with those commands.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
// Only --calibrate-point waits this long by default. The --timeout option carries a default of its
// own, 15, which runMonitor must not pick up by accident.
constexpr int kDefaultBandTimeoutSec = 60;

// --duration: at least a millisecond, at most what a timer can count
// (INT_MAX ms, a little over 24 days).
constexpr double kMinDurationSec = 0.001;
// The division is done in double to keep the fraction: the limit is 2147483.647 s, which times
// 1000 is INT_MAX again and still fits the int that durationMs returns.
constexpr double kMaxDurationSec = INT_MAX / 1000.0;

// Seconds as milliseconds, or -1 when the text is no finite number in range.
int durationMs(const QString &text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < kMinDurationSec || seconds > kMaxDurationSec)
        return -1;
    // Rounded rather than cut: 1.9996 s is 1999.6 ms and becomes 2000, where a plain cast would
    // give 1999. The lower limit of 0.001 s keeps the result at 1 or more.
    return static_cast<int>(std::lround(seconds * 1000.0));
}

// The parsed command line, as each command's own parsing reads it.
struct CommandLine {
    // The references point at locals of main(), which stay alive until the chosen command has
    // returned. A CommandLine must not be kept beyond that.
    QCoreApplication &app;
    const QCommandLineParser &parser;
    // A copy, unlike the options. Index 0 is the command name, so a command's first file is at
    // index 1.
    QStringList args; // the positional arguments, the command first
    // These options all have the same type and are filled by position in main(). Swapping two of
    // them there or here still compiles, and each would then read the other's value.
    const QCommandLineOption &port;
    const QCommandLineOption &calibrate;
    const QCommandLineOption &calibratePoint;
    const QCommandLineOption &sensitivity;
    const QCommandLineOption &duration;
    const QCommandLineOption &record;
    const QCommandLineOption &timeout;
    const QCommandLineOption &json;
    const QCommandLineOption &noBackup;

    // --timeout in ms; -1, with the message printed, when it is no number
    // of seconds above 0 and up to a day.
    int linkTimeoutMs() const
    {
        // Without --timeout on the command line, value() returns the option's default "15", so the
        // result is 15000 and no separate case is needed. Callers only test for a negative result
        // and return kExitUsage, because the message has been printed here.
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        // Written so that NaN fails too (every comparison with it is false).
        if (!ok || !(seconds >= 0.001 && seconds <= 86400)) {
            // The limits in this text repeat the numbers in the condition above and have to change
            // along with them.
            Cli::err(QStringLiteral("pellamor-cli: --timeout needs a number of seconds from 0.001 to 86400"));
            return -1;
        }
        // At the upper limit this is 86400000, well inside an int.
        return static_cast<int>(std::lround(seconds * 1000));
    }
};

// Serves both diff and history, told apart by request.command. The number of files and the
// presence of a port are not checked here: they go into the request as given, an absent port as an
// empty string.
int runHistory(const CommandLine &c)
{
    HistoryRequest request;
    // first() needs a non-empty list. That holds because main() gets here only after the first
    // argument has matched a name in kCommands.
    request.command = c.args.first();
    // With the command alone on the line, mid(1) is an empty list and not an error.
    request.files = c.args.mid(1);
    request.port = c.parser.value(c.port).trimmed();
    request.timeoutMs = c.linkTimeoutMs();
    if (request.timeoutMs < 0)
        return kExitUsage;
    return RunHistoryCommand(c.app, request);
}

// Serves the five commands that share TransferRequest. The checks run from the argument count over
// the file name and port to the timeout, and each failure returns before RunTransferCommand is
// called, so a usage error has no effect on the ECU or a file.
int runTransfer(const CommandLine &c)
{
    TransferRequest request;
    request.command = c.args.first();
    // The command itself is counted: 2 means command plus file, 1 the command alone. A surplus
    // argument is refused as well, so a command without a file fails when one is given.
    const int wantArgs = TransferNeedsFile(request.command) ? 2 : 1;
    if (c.args.size() != wantArgs) {
        // The usage line is put together from the same two questions the checks ask, so it names
        // only what this command needs. One that needs both reads "--port NAME FILE" after its
        // name.
        Cli::err(QStringLiteral("usage: pellamor-cli %1%2%3 (see --help)")
                     .arg(request.command,
                          TransferNeedsPort(request.command) ? QStringLiteral(" --port NAME") : QString(),
                          wantArgs == 2 ? QStringLiteral(" FILE") : QString()));
        return kExitUsage;
    }
    // Index 1 exists here because the count was checked above. For the other commands request.file
    // stays empty.
    if (wantArgs == 2)
        request.file = c.args.at(1);
    // "dir/" or "" would be saved as the hidden file "dir/.DEF".
    if (request.command == QLatin1String("save") && QFileInfo(request.file).fileName().isEmpty()) {
        Cli::err(QStringLiteral("pellamor-cli: save needs a file name, not \"%1\" (see --help)").arg(request.file));
        return kExitUsage;
    }
    // Trimmed before the test, so a port given as blanks counts as missing.
    request.port = c.parser.value(c.port).trimmed();
    // Asked only of commands that talk to the ECU; the others run without a port.
    if (TransferNeedsPort(request.command) && request.port.isEmpty()) {
        Cli::err(QStringLiteral("pellamor-cli: --port NAME is required (for example --port /dev/ttyUSB0)"));
        return kExitUsage;
    }
    // Read for each of the transfer commands, including one that needs no port, so a bad --timeout
    // is a usage error there too.
    request.timeoutMs = c.linkTimeoutMs();
    if (request.timeoutMs < 0)
        return kExitUsage;
    // Both switches are handed on whatever the command is; no combination is refused here.
    request.json = c.parser.isSet(c.json);
    request.noBackup = c.parser.isSet(c.noBackup);
    return RunTransferCommand(c.app, request);
}

// Also what an unknown command or none comes to: the monitor's usage.
int runMonitor(const CommandLine &c)
{
    // main() also ends here when no table row matched, so the arguments may be empty or start with
    // any word. The size is tested first, and only then is first() evaluated, which an empty list
    // would not allow.
    const QCommandLineParser &parser = c.parser;
    if (c.args.size() != 1 || c.args.first() != QLatin1String("monitor")) {
        Cli::err(QStringLiteral("usage: pellamor-cli monitor --port NAME [--calibrate] (see --help)"));
        return kExitUsage;
    }
    // Covers a missing option as well as one given with an empty or blank name.
    if (!parser.isSet(c.port) || parser.value(c.port).trimmed().isEmpty()) {
        Cli::err(QStringLiteral("pellamor-cli: --port NAME is required (for example --port /dev/ttyUSB0)"));
        return kExitUsage;
    }
    // Fields that are not set below keep the defaults from MonitorRequest: sensitivity 2, no
    // recording, no time limit.
    MonitorRequest request;
    request.port = parser.value(c.port).trimmed();
    request.calibrate = parser.isSet(c.calibrate);
    request.noBackup = parser.isSet(c.noBackup);
    // "" or "dir/" would record into ".csv" and ".wirelog".
    if (parser.isSet(c.record) && QFileInfo(parser.value(c.record)).fileName().isEmpty()) {
        Cli::err(QStringLiteral("pellamor-cli: --record needs a base name, not \"%1\"").arg(parser.value(c.record)));
        return kExitUsage;
    }
    // Left empty otherwise, which MonitorRun::start() takes as "do not record".
    if (parser.isSet(c.record))
        request.recordBase = parser.value(c.record);
    // --calibrate-point K [--sensitivity S] [--timeout S], checked up front.
    request.bandTimeoutMs = kDefaultBandTimeoutSec * 1000;
    // calPoints stays empty without this option, and RunMonitorCommand creates the point
    // calibration only when the list has entries.
    if (parser.isSet(c.calibratePoint)) {
        bool ok = false;
        QString why;
        // parsePoints writes straight into the request and puts the reason for a refusal into why.
        // After a refusal the request is dropped, so a half-filled list does no harm.
        if (!PointCalibrationRun::parsePoints(parser.value(c.calibratePoint), request.calPoints, &why)) {
            // The typed text and the reason go in through one arg() call, which fills %3 and %4
            // together. In two calls, a "%4" typed by the user would be taken for the next
            // placeholder.
            Cli::err(QStringLiteral("pellamor-cli: --calibrate-point needs a map point from %1 to %2 or a list or "
                                    "range of them (2-12, 3,5,8), not \"%3\": %4")
                         .arg(PointCalibration::kFirstPoint)
                         .arg(PointCalibration::kLastPoint)
                         .arg(parser.value(c.calibratePoint), why));
            return kExitUsage;
        }
        // RunMonitorCommand tests the two requests separately and would create both commands on
        // the same run, so the pair is turned away here.
        if (request.calibrate) {
            Cli::err(QStringLiteral("pellamor-cli: --calibrate and --calibrate-point exclude each other"));
            return kExitUsage;
        }
        if (parser.isSet(c.sensitivity)) {
            // toInt accepts whole numbers only: "2.5" and "abc" clear ok, while 0 and 16 fail the
            // range. The conversion to unsigned below therefore never sees a negative number.
            const int s = parser.value(c.sensitivity).trimmed().toInt(&ok);
            if (!ok || s < 1 || s > 15) {
                Cli::err(QStringLiteral("pellamor-cli: --sensitivity needs a whole number from 1 to 15"));
                return kExitUsage;
            }
            request.calSensitivity = std::uint32_t(s);
        }
        // isSet matters here: value() would return the option's default of 15 when --timeout is
        // absent and replace the 60 s set above.
        if (parser.isSet(c.timeout)) {
            request.bandTimeoutMs = c.linkTimeoutMs();
            if (request.bandTimeoutMs < 0)
                return kExitUsage;
        }
    } else if (parser.isSet(c.sensitivity)) {
        // Refused rather than ignored, since the sensitivity is stored only in the branch for
        // --calibrate-point.
        Cli::err(QStringLiteral("pellamor-cli: --sensitivity needs --calibrate-point"));
        return kExitUsage;
    }
    // Checked before the port is touched: a bad value never reaches the ECU.
    if (parser.isSet(c.duration)) {
        // Evaluated only when the option is given, because runMs at -1 is also how the request
        // says "no time limit". A rejected value passed on would start a run that does not end by
        // itself.
        request.runMs = durationMs(parser.value(c.duration));
        if (request.runMs < 0) {
            // The cast drops the fraction of the upper limit, so the message shows 2147483
            // although values up to 2147483.647 are accepted. The typed text is filled in last, so
            // that nothing in it is taken for a later placeholder.
            Cli::err(QStringLiteral("pellamor-cli: --duration needs a number of seconds from %1 to %2, not \"%3\"")
                         .arg(kMinDurationSec)
                         .arg(static_cast<qint64>(kMaxDurationSec))
                         .arg(parser.value(c.duration)));
            return kExitUsage;
        }
    }
    return RunMonitorCommand(c.app, request);
}

// The commands on the core application object; plot and adapt make their
// own (plot draws with fonts) and are dispatched before it exists.
struct Command {
    // Compared as Latin-1 with the first positional argument, so names here have to stay within
    // that character set.
    const char *name;
    int (*run)(const CommandLine &);
};
// A new command on the application object needs a row here and a function of this signature. Rows
// may share a function, which then tells its commands apart by args.first(). The help text in
// main() is separate and has to be extended by hand.
constexpr Command kCommands[] = {
    {"monitor", runMonitor}, {"save", runTransfer}, {"upload", runTransfer}, {"store", runTransfer},
    {"recall", runTransfer}, {"show", runTransfer}, {"diff", runHistory},    {"history", runHistory},
};

} // namespace

// The order matters: the log option first, then plot and adapt, which return before any
// QCoreApplication exists, then the application, the parser and the dispatch. The returned value
// is the process exit code.
int main(int argc, char *argv[])
{
    // Placed ahead of plot and adapt so that it applies to them too. A result of 0 or more ends
    // the program with that code; a negative one means carry on.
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
    // Must come after the variable is set: Qt chooses the event dispatcher while this object is
    // constructed, and setting it later would change nothing. A value already in the environment
    // is left as it is.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellamor-cli"));
    // Read back by the --version branch below, so the number is written in one place only.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.09"));

    QCommandLineParser parser;
    // Plain text that nothing checks against the code. The exit codes repeat kExitUsage,
    // MonitorExit and HistoryExit, and 2147483 repeats kMaxDurationSec, so a change to one of
    // those must be made here as well.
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
    // This only feeds the help text. The parser does not insist on a command or check its name;
    // runMonitor turns away a missing or unknown one.
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("monitor, save, upload, store, recall, show, diff, history, plot or adapt"));
    // The value name at the end makes the option take a value, so a --port at the end of the line
    // with nothing after it already fails in parse().
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serial port to use."),
                                  QStringLiteral("NAME"));
    // No value name, so this is a mere switch, read with isSet. The same goes for --json and
    // --no-backup.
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
    // The help spells out 2..12 and 60 s, whereas runMonitor takes them from PointCalibration and
    // kDefaultBandTimeoutSec. They need to be kept equal by hand.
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
    // The default named in the help is not given to the option; it comes from
    // MonitorRequest::calSensitivity, which runMonitor leaves alone when the option is absent.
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
    // The only option here with a default value. value() then returns "15" even when isSet is
    // false, and linkTimeoutMs relies on the first while runMonitor relies on the second.
    QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds to wait for the link (default 15); with "
                                                    "--calibrate-point, for the engine speed to come into "
                                                    "each point's band (default 60)."),
                                     QStringLiteral("S"), QStringLiteral("15"));
    QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("show: print JSON."));
    parser.addOption(timeoutOption);
    parser.addOption(jsonOption);
    // For the monitor this covers --calibrate-point as well: runMonitor copies the switch either
    // way, and MonitorRun::backupNow tests nothing but the switch.
    QCommandLineOption noBackupOption(
        QStringLiteral("no-backup"),
        QStringLiteral("upload, monitor --calibrate: go ahead without backing up the ECU's settings into the "
                       "history first. Without it, a backup that cannot be written stops the command before "
                       "anything is sent (exit code 7)."));
    parser.addOption(noBackupOption);
    // No variable is kept because nothing below reads the value. Declaring it makes --help list it
    // and lets the parser accept it.
    parser.addOption({QStringLiteral("log"), QStringLiteral("Append a diagnostic log to FILE (problem reports)."), QStringLiteral("FILE")});
    // With parse() these two options are merely recognised, so the branches below have to act on
    // them.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // parse(), not process(): process() ends an unknown option with exit
    // code 1, and every usage error here is 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        Cli::err(QStringLiteral("pellamor-cli: %1 (see --help)").arg(parser.errorText()));
        return kExitUsage;
    }
    // Tested before the dispatch, so "upload FILE --help" prints the help and sends nothing. An
    // unknown option on the same line has already ended with 2 above.
    if (parser.isSet(helpOption)) {
        Cli::out(parser.helpText().trimmed());
        return kExitOk;
    }
    if (parser.isSet(versionOption)) {
        Cli::out(QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion()));
        return kExitOk;
    }

    // Built only after parse(), which is what fills the positional arguments.
    const CommandLine commandLine{app,
                                  parser,
                                  parser.positionalArguments(),
                                  portOption,
                                  calibrateOption,
                                  calibratePointOption,
                                  sensitivityOption,
                                  durationOption,
                                  recordOption,
                                  timeoutOption,
                                  jsonOption,
                                  noBackupOption};
    // value(0) gives an empty string when there is no argument, where first() would not be
    // allowed. It matches no row and falls through to the usage message.
    const QString name = commandLine.args.value(0);
    // The match is exact and case-sensitive, so "Save" is an unknown command.
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            return command.run(commandLine);
    }
    // Reached only with a name outside the table, so runMonitor returns its usage error here even
    // when a valid port is given.
    return runMonitor(commandLine);
}
