/*
 * Turns recordings of drives on petrol and on gas into a proposed twelve-value correction map,
 * prints it as a table or JSON, and can write it to the ECU. RunAdaptCommand() checks the
 * arguments, feeds the recordings into one MapAdaptation, petrol before gas, and prints the result
 * before it decides about sending. With --apply, and when the proposal changes something, that
 * result goes to an ApplySession, whose link callbacks compare maps, back up, write and verify, in
 * that order. The outcome comes back as an AdaptExit code.
 */
#include "adaptcommand.h"

#include "clicommon.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/mapadaptation.h"
#include "ecu/mapwrite.h"
#include "files/backuphistory.h"
#include "files/recordingcsv.h"
#include "files/settingsrecord.h"

#include <QCommandLineParser>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Cli::err;
using Cli::out;

// run() returns the value of waitForLink() unchanged as the command's exit code, so the session's
// own codes must have the same numbers as the ones this command documents. A change on either side
// stops the build here.
static_assert(AdaptExit::NoLink == Cli::EcuLinkSession::kNoLink);
static_assert(AdaptExit::Interrupted == Cli::EcuLinkSession::kInterrupted);

// Upper limit in seconds for --min-seconds, one hour; the limit itself is accepted.
constexpr double kMaxMinSeconds = 3600;

// Joins the twelve values with commas and no spaces, the form used for maps in the table and in
// the messages.
QString mapText(const std::array<int, 12> &map)
{
    QStringList v;
    for (int x : map)
        v << QString::number(x);
    return v.join(QLatin1Char(','));
}

// Gives a difference with three decimals and an explicit plus sign. The sign is chosen after
// rounding, so a value that rounds to zero carries none: 0.0324 gives "+0.032", while 0.0004 and
// -0.0004 both give "0.000".
QString signedMs(double ms)
{
    const QString t = QString::number(ms, 'f', 3);
    return ms > 0 && t != QLatin1String("0.000") ? QLatin1Char('+') + t : (t == QLatin1String("-0.000") ? QStringLiteral("0.000") : t);
}

// A recording into the model; the message printed and false when it
// cannot be read.
bool feed(const QString &path, MapAdaptation &model, MapAdaptation::Use use)
{
    RecordingCsv csv;
    QString error;
    // The second call runs only if the file opened. Both report into the same string, so the
    // message below belongs to whichever step failed.
    if (!csv.open(path, &error) || !MapAdaptation::feedRecording(csv, model, use, &error)) {
        err(QStringLiteral("pellamor-cli adapt: %1").arg(error));
        return false;
    }
    return true;
}

// Prints, in order, the lines about the files, the rows left out with their reasons, one line per
// point, the two maps and the notes. minSeconds is used only in the text for points without enough
// data.
void printTable(const MapAdaptation::Result &r, double minSeconds, const QStringList &files)
{
    const MapAdaptation::Counters &c = r.counters;
    for (const QString &f : files)
        out(f);
    QStringList left;
    // Reasons with a count of zero are dropped, and if none remains the whole "left out" line is
    // missing.
    auto add = [&left](qint64 n, const char *why) {
        if (n > 0)
            left << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(why));
    };
    add(c.linkDown, "link down");
    add(c.cold, "reducer below the change-over temperature");
    add(c.settling, "within 3 s of a fuel or map change");
    add(c.overrun, "overrun cut (time 0)");
    add(c.unsteady, "engine speed not steady");
    add(c.outOfRange, "engine speed out of range");
    add(c.otherMap, "gas rows under an earlier map");
    add(c.ignoredFuel, "of the other fuel");
    add(c.unreadable, "unreadable");
    if (!left.isEmpty())
        out(QStringLiteral("left out: %1").arg(left.join(QStringLiteral(", "))));
    out(QStringLiteral("point   rpm  seconds  petrol ms  gas ms  difference ms  map  proposed  status"));
    for (const auto &p : r.points) {
        // The order of the cases matters: idle and no-data points get their own wording, and
        // "(limited)" is added only to a point that is neither.
        QString status = MapAdaptation::statusText(p.status);
        if (p.status == MapAdaptation::Status::Idle)
            status = QStringLiteral("idle point, kept for the idle calibration");
        else if (p.status == MapAdaptation::Status::NoData)
            status = QStringLiteral("no data (less than %1 s)").arg(minSeconds);
        else if (p.limited)
            status += QStringLiteral(" (limited)");
        // Tests for any matched time at all, not for the required minimum. With a minimum of 3 s,
        // a point with 1.2 s still shows its mean times although its status says "no data"; a
        // point with 0 s shows dashes.
        const bool data = p.seconds > 0;
        out(QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9")
                .arg(p.point, 5)
                .arg(p.rpm, 4)
                .arg(p.seconds, 7, 'f', 1)
                .arg(data ? QString::number(p.petrolMs, 'f', 2) : QStringLiteral("-"), 9)
                .arg(data ? QString::number(p.gasMs, 'f', 2) : QStringLiteral("-"), 6)
                .arg(data ? signedMs(p.differenceMs) : QStringLiteral("-"), 13)
                .arg(p.map, 3)
                .arg(p.proposed, 8)
                .arg(status));
    }
    out(QStringLiteral("map now:      %1").arg(mapText(r.map)));
    out(QStringLiteral("proposed map: %1").arg(mapText(r.proposed)));
    out(QStringLiteral("base correction %1 (not changed)").arg(r.baseCorrection));
    for (const QString &n : r.notes)
        out(QStringLiteral("note: %1").arg(n));
}

// The shape the fitters' tools read: proposed_map, then one object per
// point the road can set (2..12) in a fixed key order.
void printJson(const MapAdaptation::Result &r)
{
    // QString::number() writes a dot as the decimal sign in any locale, so the numbers can go into
    // the JSON as they are, without quotes. Rounded differences below half of the last decimal are
    // set to 0.0 first, because -0.0003 would otherwise come out as "-0.000".
    QStringList points;
    for (const auto &p : r.points) {
        // The idle point is missing from "points", but its value is still in "proposed_map", which
        // holds the whole map. A reader must match entries by their "point" number, not by their
        // position in the list.
        if (p.status == MapAdaptation::Status::Idle)
            continue;
        points << QStringLiteral("    {\"point\": %1, \"rpm\": %2, \"seconds\": %3, \"difference_ms\": %4, \"map\": %5, "
                                 "\"proposed\": %6, \"status\": \"%7\"}")
                      .arg(p.point)
                      .arg(p.rpm)
                      .arg(QString::number(p.seconds, 'f', 1))
                      .arg(QString::number(std::abs(p.differenceMs) < 0.0005 ? 0.0 : p.differenceMs, 'f', 3))
                      .arg(p.map)
                      .arg(p.proposed)
                      .arg(MapAdaptation::statusText(p.status));
    }
    QStringList map;
    for (int v : r.proposed)
        map << QString::number(v);
    out(QStringLiteral("{\n  \"proposed_map\": [%1],\n  \"points\": [\n%2\n  ]\n}")
            .arg(map.join(QStringLiteral(", ")), points.join(QStringLiteral(",\n"))));
}

// Sends the proposed map once the link is up and checks it against the
// map the ECU reports back.
class ApplySession : public Cli::EcuLinkSession {
public:
    ApplySession(QCoreApplication &app, const QString &port, int timeoutMs, const MapAdaptation::Result &result)
        : EcuLinkSession(app, port, timeoutMs)
        , m_result(result)
    {
    }

    // Returns the command's exit code. Once the port is open, the rest happens in the callbacks
    // below, which end the session through finish().
    int run()
    {
        if (!openPort())
            return AdaptExit::NoLink;
        return waitForLink();
    }

private:
    // The exit code is the same before and after sending; only the message tells the user whether
    // the ECU may already hold the new map.
    void interrupted() override
    {
        err(m_sent ? QStringLiteral("pellamor-cli adapt: interrupted after the map was sent, before it was verified")
                   : QStringLiteral("pellamor-cli adapt: interrupted, nothing sent"));
        finish(AdaptExit::Interrupted);
    }

    // Each check that fails calls finish() and returns before a MapWrite exists, so nothing has
    // been sent at that point. The backup has to come before the write, since afterwards it could
    // no longer hold the old map.
    void linkReady() override
    {
        // Copied into an int array so that one comparison with m_result.map covers all twelve
        // values. A different base correction also refuses the write, even when the maps are
        // equal. If the result carries no map (hasMap is false), the comparison is skipped.
        std::array<int, 12> now{};
        for (std::size_t i = 0; i < 12; ++i)
            now[i] = m_ecu.CorrectionMap[i];
        // The proposal corrects the map the gas drive was made under; on
        // another map it would correct the wrong thing.
        if (m_result.hasMap && (now != m_result.map || int(m_ecu.BaseCorrection) != m_result.baseCorrection)) {
            err(QStringLiteral("pellamor-cli adapt: the ECU's map (%1, base correction %2) is not the one the gas "
                               "drive was made with (%3, base correction %4); nothing sent, drive again on gas")
                    .arg(mapText(now))
                    .arg(m_ecu.BaseCorrection)
                    .arg(mapText(m_result.map))
                    .arg(m_result.baseCorrection));
            finish(AdaptExit::NotApplied);
            return;
        }
        const EcuSession::Backup backup =
            m_session.backupNow(BackupHistory::defaultDirectory(), BackupHistory::Action::BeforeCalibration);
        if (!backup.ok()) {
            err(QStringLiteral("pellamor-cli adapt: cannot back up the ECU's settings before the map is sent, so "
                               "nothing was sent (%1)")
                    .arg(backup.error));
            finish(AdaptExit::BackupFailed);
            return;
        }
        // One place for a map written and confirmed, as the window's Apply:
        // sent once, then the ECU's own map report compared with it (asked
        // for once if it does not come).
        std::array<std::uint8_t, 12> map{};
        // The proposal is held as int and narrowed to a byte here without a check, so it relies on
        // the model keeping its values within the 0..63 that the help text promises.
        for (std::size_t i = 0; i < 12; ++i)
            map[i] = std::uint8_t(m_result.proposed[i]);
        m_write = std::make_unique<MapWrite>(m_ecu);
        // Connected before start(), so a result reported while start() is still running is not
        // lost. The lambda uses this session, which owns the sender; destroying m_write ends the
        // connection.
        QObject::connect(m_write.get(), &MapWrite::finished, &m_app, [this](MapWrite::Result r) { written(r); });
        // Set before start(), so that an interruption from here on is reported as "after the map
        // was sent" and never as "nothing sent".
        m_sent = true;
        err(QStringLiteral("map sent: %1").arg(mapText(m_result.proposed)));
        m_write->start(map);
    }

    // Ends the session for every final result. Verified is the only one that gives Ok; the three
    // failures break out of the switch and share NotApplied, so a failed check never looks like
    // success to a calling script.
    void written(MapWrite::Result r)
    {
        std::array<int, 12> now{};
        for (std::size_t i = 0; i < 12; ++i)
            now[i] = m_write->reported()[i];
        switch (r) {
        case MapWrite::Result::Verified:
            err(QStringLiteral("map verified: the ECU reports %1").arg(mapText(now)));
            finish(AdaptExit::Ok);
            return;
        case MapWrite::Result::Mismatch:
            err(QStringLiteral("pellamor-cli adapt: the ECU reports the map %1, not the one sent (%2)")
                    .arg(mapText(now), mapText(m_result.proposed)));
            break;
        case MapWrite::Result::NoReport:
            err(QStringLiteral("pellamor-cli adapt: the ECU did not report its map after the new one was sent; "
                               "not verified"));
            break;
        case MapWrite::Result::LinkDown:
            err(QStringLiteral("pellamor-cli adapt: the link to the ECU was lost before the map was verified"));
            break;
        // Not a final result: the session stays open and goes on waiting.
        case MapWrite::Result::Pending:
            return;
        }
        finish(AdaptExit::NotApplied);
    }

    // A copy of the proposal and of the map it was made from, so the session does not depend on
    // the caller's object.
    MapAdaptation::Result m_result;
    // Null until linkReady() has passed its checks. It must stay alive while written() runs, which
    // reads the reported map from it.
    std::unique_ptr<MapWrite> m_write;
    bool m_sent = false;
};

} // namespace

// Looks at the raw arguments, so it needs no QCoreApplication. The word must come first and match
// exactly; "adapt" after an option is not recognised.
bool IsAdaptCommand(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "adapt") == 0;
}

// Creates its own QCoreApplication, and Qt allows one at a time, so the caller must not have made
// one already. Usage errors are found before a recording is read, and the port is not touched
// until a proposal that changes something exists.
int RunAdaptCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellamor-cli"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets the correction map from the road: a recording of a drive on petrol and one of the same\n"
        "road driven the same way on gas (or one recording that holds both), made with\n"
        "`pellamor-cli monitor --record` or the window's recorder. At each engine speed the petrol\n"
        "ECU's time on gas is compared with its time on petrol, in 100 rpm bins; the twelve points\n"
        "are fitted to the differences as the ECU reads the map between them (0.032 ms a step).\n"
        "Rows count when the link is up, the reducer is warm (at least the change-over\n"
        "temperature), 3 s have passed since the fuel or the map changed, the time is not 0\n"
        "(overrun cut) and the engine speed has stayed within 5 % for 2 s; gas rows only under the\n"
        "map in force at the end of the gas drive.\n"
        "Prints per point: speed, seconds of matched data, mean times on petrol and on gas,\n"
        "difference, map now, proposed, and whether it changed, had too little data (no data)\n"
        "or already matched. A point moves by at most 8 steps a round and stays in 0..63; point 1\n"
        "(500 rpm) is left to the idle calibration and the base correction is never changed.\n"
        "--apply --port NAME checks that the ECU holds the map the gas drive was made with, backs\n"
        "its settings up into the history, sends the proposed map once and verifies it from the\n"
        "ECU's map report. Nothing is sent when no point changes.\n"
        "Exit codes: 0 a proposal (and with --apply: sent and verified, or nothing to change),\n"
        "            2 usage, 3 port cannot be opened or no link within --timeout,\n"
        "            5 a recording cannot be read or has no rows of its fuel,\n"
        "            6 --apply: the ECU holds another map than the gas drive's (nothing sent),\n"
        "              or it did not report the new map back,\n"
        "            7 --apply: the backup cannot be written (nothing sent),\n"
        "            10 no point has enough data (nothing sent), 130 interrupted."));
    const QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("Print the proposal as JSON."));
    const QCommandLineOption minOpt(QStringLiteral("min-seconds"),
                                    QStringLiteral("Seconds of matched data a point needs around it (default 3)."),
                                    QStringLiteral("S"));
    const QCommandLineOption applyOpt(QStringLiteral("apply"), QStringLiteral("Send the proposed map to the ECU."));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Serial port of the ECU (with --apply)."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"),
                                        QStringLiteral("Seconds to wait for the link (default 15)."), QStringLiteral("S"),
                                        QStringLiteral("15"));
    parser.addOptions({jsonOpt, minOpt, applyOpt, portOpt, timeoutOpt});
    const QCommandLineOption helpOpt = parser.addHelpOption();
    // Prints the reason and gives the exit code, so a failed check can return it in one statement.
    auto usage = [](const QString &why) {
        err(QStringLiteral("pellamor-cli adapt: %1 (see adapt --help)").arg(why));
        return AdaptExit::Usage;
    };
    // parse() reports errors back, where process() would print and exit with a code of its own;
    // that keeps the documented exit code for usage errors.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    // Comes before the check of the file arguments, so "adapt --help" works without any recording.
    if (parser.isSet(helpOpt)) {
        // The program's name as typed, not the path it was started by.
        QString help = parser.helpText().trimmed();
        help.replace(0, help.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: pellamor-cli adapt [options] PETROL.csv GAS.csv | DRIVE.csv"));
        out(help);
        return AdaptExit::Ok;
    }
    // The command word itself counts as the first positional argument, so the files start at index
    // 1: size 2 means one combined drive, size 3 a petrol and a gas drive.
    const QStringList args = parser.positionalArguments(); // "adapt" FILE [FILE]
    if (args.size() < 2 || args.size() > 3)
        return usage(QStringLiteral("needs PETROL.csv GAS.csv, or one DRIVE.csv"));
    MapAdaptation::Settings settings;
    // The option has no default in the parser; without it the model's own setting stays in force.
    if (parser.isSet(minOpt)) {
        bool ok = false;
        settings.minSeconds = parser.value(minOpt).trimmed().toDouble(&ok);
        if (!ok || !(settings.minSeconds > 0 && settings.minSeconds <= kMaxMinSeconds))
            return usage(QStringLiteral("--min-seconds needs a number of seconds above 0, up to %1").arg(kMaxMinSeconds));
    }
    const bool apply = parser.isSet(applyOpt);
    const QString port = parser.value(portOpt).trimmed();
    // --apply and --port are accepted only together. A port without --apply is refused rather than
    // ignored, so nobody takes a plain proposal for a map that was sent.
    if (apply && port.isEmpty())
        return usage(QStringLiteral("--apply needs --port NAME"));
    if (!apply && parser.isSet(portOpt))
        return usage(QStringLiteral("--port goes with --apply"));
    bool ok = false;
    const double timeout = parser.value(timeoutOpt).toDouble(&ok);
    // The lower limit is one millisecond, the unit the session takes, and the upper one, 86400 s,
    // gives 86,400,000 ms, which fits in an int.
    if (!ok || !(timeout >= 0.001 && timeout <= 86400))
        return usage(QStringLiteral("--timeout needs a number of seconds from 0.001 to 86400"));

    MapAdaptation model(settings);
    QStringList files; // what each recording gave, for the table
    if (args.size() == 3) {
        if (!feed(args.at(1), model, MapAdaptation::Use::PetrolOnly))
            return AdaptExit::Unreadable;
        // A copy, not a reference: the counts after the petrol file are needed again once the gas
        // file has been fed into the same model.
        const MapAdaptation::Counters p = model.counters();
        if (p.petrolRows == 0) {
            err(QStringLiteral("pellamor-cli adapt: %1 has no rows on petrol").arg(args.at(1)));
            return AdaptExit::Unreadable;
        }
        if (!feed(args.at(2), model, MapAdaptation::Use::GasOnly))
            return AdaptExit::Unreadable;
        const MapAdaptation::Counters g = model.counters();
        // Compares with the count taken before this file, so gas rows already counted from the
        // petrol recording do not pass for rows of the gas drive. With 40 before and 40 after, the
        // second file added none.
        if (g.gasRows == p.gasRows) {
            err(QStringLiteral("pellamor-cli adapt: %1 has no rows on gas").arg(args.at(2)));
            return AdaptExit::Unreadable;
        }
        files << QStringLiteral("petrol drive %1: %2 rows on petrol, %3 used").arg(args.at(1)).arg(p.petrolRows).arg(p.petrolUsed)
              << QStringLiteral("gas drive %1: %2 rows on gas, %3 used")
                     .arg(args.at(2))
                     .arg(g.gasRows - p.gasRows)
                     .arg(g.gasUsed);
    } else {
        if (!feed(args.at(1), model, MapAdaptation::Use::Both))
            return AdaptExit::Unreadable;
        const MapAdaptation::Counters &c = model.counters();
        // If both fuels are missing, the message names petrol.
        if (c.petrolRows == 0 || c.gasRows == 0) {
            err(QStringLiteral("pellamor-cli adapt: %1 has no rows on %2; it needs a drive on petrol and one on gas")
                    .arg(args.at(1), c.petrolRows == 0 ? QStringLiteral("petrol") : QStringLiteral("gas")));
            return AdaptExit::Unreadable;
        }
        files << QStringLiteral("drive %1: %2 rows on petrol, %3 used; %4 rows on gas, %5 used")
                     .arg(args.at(1))
                     .arg(c.petrolRows)
                     .arg(c.petrolUsed)
                     .arg(c.gasRows)
                     .arg(c.gasUsed);
    }
    const MapAdaptation::Result result = model.result();
    if (parser.isSet(jsonOpt))
        printJson(result);
    else
        printTable(result, settings.minSeconds, files);
    // Checked after printing, so the user still sees how much data each point had. It applies
    // without --apply as well, and a script can tell "no data" from a proposal by the exit code.
    if (!result.hasProposal()) {
        err(QStringLiteral("pellamor-cli adapt: no point has %1 s of matched data; drive longer at the engine "
                           "speeds of the points")
                .arg(settings.minSeconds));
        return AdaptExit::NoData;
    }
    if (!apply)
        return AdaptExit::Ok;
    // Ends with success before the port is opened, so a map that already matches causes neither a
    // backup nor a write.
    if (!result.changesSomething()) {
        err(QStringLiteral("pellamor-cli adapt: the map already matches; nothing sent"));
        return AdaptExit::Ok;
    }
    // Seconds become whole milliseconds, rounded so that a product just under a whole number does
    // not lose one: 2.5 gives 2500. The session is declared after app and is therefore destroyed
    // before it.
    ApplySession session(app, port, int(std::lround(timeout * 1000)), result);
    return session.run();
}
