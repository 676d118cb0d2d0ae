// ecusim: serves the simulated ECU on a pseudo-terminal, so the program (or
// any serial tool) can talk to it through a real serial device path.
//
//   ecusim [--fault NAME]... [--right-base N] [--base N] [--map N|V1,...,V12] [--seed N] [--ecu-version M.m]
//          [--silent-after SEC [--resume-after SEC]] [--link PATH] [--log-commands] [--busy-ms MS] [--silence-ms MS]
//          [--rpm N | --drive workshop|fitter|road|FILE] [--map-need V1,...,V12] [--start-on-gas]
//   ecusim --replay FILE [--speed N] [--link PATH]
//
// The first line on stdout is the device path to open (e.g. /dev/pts/7).
// SIGUSR1 toggles the Silence fault (link loss and recovery by hand);
// SIGINT and SIGTERM end it cleanly. POSIX only.

#include "ecu/clock.h"
#include "sim/ecusimulator.h"
#include "recording/wirelogplayer.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_UNIX

#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Index 0 is the read end watched in main, index 1 the write end used by onSignal. It is global
// because a signal handler receives no context pointer. main creates the pipe before it installs
// the handler, so the handler never sees the -1 values.
int g_signalPipe[2] = {-1, -1};

constexpr int kRightBaseLimit = 100000;

// Does no more than pass the signal number on as one byte, because very few calls are allowed
// inside a signal handler and write() is one of them. The logging, the silence toggle and the quit
// happen later, in the event loop.
extern "C" void onSignal(int sig)
{
    // write() may change errno, and the interrupted code may be just about to test it, as the read
    // loop in main does for EINTR and EAGAIN.
    const int saved = errno;
    const unsigned char c = static_cast<unsigned char>(sig);
    // The pipe is non-blocking, so when it is full the byte is lost instead of the handler
    // hanging.
    [[maybe_unused]] const ssize_t r = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// Writes to stderr, because a caller reads the device path as the first line of stdout. The flush
// makes the line appear at once even when stderr is redirected.
void logLine(const QString &text)
{
    std::fprintf(stderr, "ecusim: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Makes a descriptor non-blocking and closes it on exec. The read loops in main depend on the
// first part: they read until nothing is left, and on a blocking descriptor that last read would
// stall the event loop.
bool setFlags(int fd)
{
    // The present flags are read first so that O_NONBLOCK is added to them instead of replacing
    // them.
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Has no destructor: main closes both descriptors itself once the event loop has ended.
struct Pty {
    int master = -1;
    int slave = -1; // held open: keeps the line settings and spares us EIO/HUP
    QString path;
};

// Fills pty step by step and returns false with error set at the first step that fails. The order
// is fixed: the slave device can be opened only after grantpt and unlockpt have succeeded on the
// master.
bool openPty(Pty &pty, QString &error)
{
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char *name = ::ptsname(pty.master);
    if (!name) {
        error = QStringLiteral("ptsname failed");
        return false;
    }
    // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
    pty.path = QString::fromLocal8Bit(name);
    // O_NOCTTY keeps the device from becoming this process's controlling terminal.
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (pty.slave < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(pty.path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw 19200 8N1 on both sides: no echo, no line editing, no CR/LF mapping.
    for (int fd : {pty.slave, pty.master}) {
        termios t{};
        // The line settings are best effort: when they cannot be read, that side is left as it is
        // and opening goes on. The speed is only a stored setting here, since a pseudo-terminal
        // does not pace its bytes by it.
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::cfsetispeed(&t, B19200);
            ::cfsetospeed(&t, B19200);
            // CLOCAL ignores the modem control lines, which a pseudo-terminal does not have, and
            // CREAD enables receiving.
            t.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    // The slave was opened non-blocking already, but it still needs the close-on-exec flag.
    if (!setFlags(pty.master) || !setFlags(pty.slave)) {
        error = QStringLiteral("cannot configure the pseudo-terminal");
        return false;
    }
    return true;
}

// The rev-range options (--rpm, --drive, --map-need), kept together.
struct RevRangeOptions {
    // The option objects serve twice: all() hands them to the parser, and apply() uses the same
    // objects to ask for their values. The limits in this help text come from the constants that
    // apply() checks against, so the two agree.
    QCommandLineOption rpm{QStringLiteral("rpm"),
                           QStringLiteral("Run the engine over the rev range and hold N rpm (%1..%2).")
                               .arg(EcuSimulator::kMinTargetRpm)
                               .arg(EcuSimulator::kMaxTargetRpm),
                           QStringLiteral("N")};
    QCommandLineOption drive{QStringLiteral("drive"),
                             QStringLiteral("Run the engine over the rev range following a profile: \"workshop\" (idle, "
                                            "then 1500 to 4000 rpm in 500 rpm steps held 75 s each, then idle), "
                                            "\"fitter\" (idle, then every map point's speed 1000 to 6000 rpm, each "
                                            "held until a calibration has finished at it or for 120 s, then idle), "
                                            "\"road\" (about five minutes: 20 s of warm-up at idle, then 1000 to "
                                            "4500 rpm in 250 rpm steps, each held 8 s at one load and 8 s at another, "
                                            "with overrun cuts, then idle) or a file of \"seconds,rpm\" or "
                                            "\"seconds,rpm,load\" lines (load 0..1; no load above 1500 rpm cuts the "
                                            "fuel)."),
                             QStringLiteral("workshop|fitter|road|FILE")};
    QCommandLineOption startOnGas{QStringLiteral("start-on-gas"),
                                  QStringLiteral("Change over to gas by itself once the reducer has reached the "
                                                 "change-over temperature (the car set to gas before a cold start).")};
    // The range -31..31 is typed out here and in the error text of apply(), while the check itself
    // uses EcuSimulator::kMaxNeed; a change of that constant means changing both texts.
    QCommandLineOption need{QStringLiteral("map-need"),
                            QStringLiteral("Hidden correction need of the twelve map points, in map steps -31..31 "
                                           "(default all 0); applies with --rpm or --drive."),
                            QStringLiteral("V1,...,V12")};

    // An option missing from this list would be unknown to the parser, so a new member must be
    // added here as well as handled in apply().
    QList<QCommandLineOption> all() const { return {rpm, drive, need, startOnGas}; }

    // Applies the options; an empty result means fine, else the error text.
    // With --rpm or --drive and no --base, the ECU starts at the right base
    // correction: the idle calibration is taken as done, so a point's right
    // value is its need.
    QString apply(const QCommandLineParser &parser, EcuSimulator &sim, bool baseGiven) const
    {
        if (parser.isSet(rpm) && parser.isSet(drive))
            return QStringLiteral("--rpm and --drive exclude each other");
        if (parser.isSet(need)) {
            const QStringList parts = parser.value(need).split(QLatin1Char(','));
            std::array<int, 12> values{};
            // The count decides first, so a list such as "1,2" never reaches parts.at(i). After
            // that ok carries the result from point to point and ends the loop at the first bad
            // value.
            bool ok = parts.size() == 12;
            for (int i = 0; ok && i < 12; ++i) {
                values[std::size_t(i)] = parts.at(i).trimmed().toInt(&ok);
                ok = ok && std::abs(values[std::size_t(i)]) <= EcuSimulator::kMaxNeed;
            }
            if (!ok)
                return QStringLiteral("--map-need needs twelve whole numbers -31..31 separated by commas");
            sim.setMapNeed(values);
        }
        if (parser.isSet(rpm)) {
            bool ok = false;
            const int n = parser.value(rpm).trimmed().toInt(&ok);
            if (!ok || n < EcuSimulator::kMinTargetRpm || n > EcuSimulator::kMaxTargetRpm)
                return QStringLiteral("--rpm needs a whole number %1..%2")
                    .arg(EcuSimulator::kMinTargetRpm)
                    .arg(EcuSimulator::kMaxTargetRpm);
            sim.setTargetRpm(n);
        } else if (parser.isSet(drive)) {
            // Stays empty for "fitter", which has its own call because its holds may end when a
            // calibration finishes and so cannot be written as a fixed list of times.
            EcuSimulator::DriveProfile profile;
            const QString value = parser.value(drive);
            QString why;
            if (value == QLatin1String("fitter")) {
                sim.setFitterDrive();
            } else {
                // The profile names are matched before anything is taken as a file, so a file that
                // is itself called road has to be given with a path, as in ./road.
                if (value == QLatin1String("workshop"))
                    profile = EcuSimulator::workshopProfile();
                else if (value == QLatin1String("road"))
                    profile = EcuSimulator::roadProfile();
                else if (!EcuSimulator::readDriveProfile(value, profile, &why))
                    return QStringLiteral("--drive: %1").arg(why);
                sim.setDriveProfile(profile);
            }
        }
        if (parser.isSet(startOnGas))
            sim.setStartOnGas(true);
        // Asked after --rpm and --drive have been applied above. An explicit --base wins, so a
        // wrong starting correction can still be simulated.
        if (sim.revRangeModel() && !baseGiven) {
            EcuSimulator::Settings settings = sim.settings();
            // The right base may lie outside what a setting can hold, so the nearest possible
            // value is used: --right-base 150 starts the ECU at 127, and -5 starts it at 0.
            settings.baseCorrection = std::clamp(sim.rightBaseCorrection(), 0, 127);
            sim.setSettings(settings);
        }
        return {};
    }
};

} // namespace

// Works in a fixed order: check the arguments and set up the simulator, load a recording if one is
// asked for, open the device, wire signals and data to the event loop, print the path, run, clean
// up. Argument errors return before the device or the link exists, so they leave nothing behind.
int main(int argc, char **argv)
{
    // Must exist before the arguments are read and before the notifiers and timers below are
    // created.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ecusim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a simulated Pellamor gas ECU on a pseudo-terminal.\n"
                       "Prints the device path to open as the first line on stdout.\n"
                       "SIGUSR1 toggles silence (link loss and recovery); SIGINT/SIGTERM quit.\n"
                       "Fault names: %1.\n"
                       "Exit codes: 0 stopped by SIGINT/SIGTERM, 1 no pseudo-terminal,\n"
                       "2 bad arguments (unknown option, value out of range).")
            .arg(EcuSimulator::faultNames().join(QStringLiteral(", "))));
    const QCommandLineOption helpOpt = parser.addHelpOption();
    const QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Switch on a fault mode (repeatable)."), QStringLiteral("NAME"));
    const QCommandLineOption rightOpt(QStringLiteral("right-base"),
                                      QStringLiteral("Base correction at which gas and petrol times agree (default %1; may lie outside 0..127).")
                                          .arg(EcuSimulator::kDefaultRightBaseCorrection),
                                      QStringLiteral("N"));
    const QCommandLineOption baseOpt(QStringLiteral("base"), QStringLiteral("Base correction the ECU starts with, 0..127 (default 50)."), QStringLiteral("N"));
    const QCommandLineOption mapOpt(QStringLiteral("map"), QStringLiteral("Correction map the ECU starts with: one value 0..127 for every point (default 32), or twelve separated by commas."), QStringLiteral("N[,...]"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the random generator."), QStringLiteral("N"));
    const QCommandLineOption versionOpt(QStringLiteral("ecu-version"), QStringLiteral("ECU version to report (default 1.9)."), QStringLiteral("MAJOR.MINOR"));
    const QCommandLineOption silentOpt(QStringLiteral("silent-after"), QStringLiteral("Fall silent SEC seconds after start."), QStringLiteral("SEC"));
    const QCommandLineOption resumeOpt(QStringLiteral("resume-after"), QStringLiteral("With --silent-after: speak again SEC seconds after falling silent."), QStringLiteral("SEC"));
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Also make PATH a symbolic link to the device (removed on exit)."), QStringLiteral("PATH"));
    const QCommandLineOption commandsOpt(QStringLiteral("log-commands"),
                                         QStringLiteral("Log every command frame received (its payload in hex) on stderr."));
    const QCommandLineOption busyOpt(QStringLiteral("busy-ms"),
                                     QStringLiteral("Store, recall and a new map keep the ECU busy MS ms, 0..60000 "
                                                    "(default 250, 150, 80)."),
                                     QStringLiteral("MS"));
    const QCommandLineOption silenceMsOpt(QStringLiteral("silence-ms"),
                                          QStringLiteral("How long the fault silent-mid-upload keeps the ECU deaf and mute, "
                                                         "0..60000 ms (default %1).")
                                              .arg(EcuSimulator::kDefaultMidUploadSilenceMs),
                                          QStringLiteral("MS"));
    const QCommandLineOption otherOpt(QStringLiteral("other-fitting"),
                                      QStringLiteral("Start with a second set of settings, every one differing from the defaults."));
    const QCommandLineOption replayOpt(QStringLiteral("replay"),
                                       QStringLiteral("Serve a wire log recorded by Pellamor ECU Setup instead of the simulated ECU: "
                                                      "the recorded ECU's bytes at their recorded pace from the first byte the "
                                                      "program sends; nothing else is answered."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption speedOpt(QStringLiteral("speed"), QStringLiteral("With --replay: play N times as fast (default 1)."),
                                      QStringLiteral("N"));
    parser.addOptions({faultOpt, rightOpt, baseOpt, mapOpt, seedOpt, versionOpt, silentOpt, resumeOpt, linkOpt, commandsOpt, otherOpt,
                       replayOpt, speedOpt, busyOpt, silenceMsOpt});
    const RevRangeOptions revRange;
    parser.addOptions(revRange.all());
    // Exit codes: 0 after SIGINT/SIGTERM or --help, 2 for any argument
    // error (unknown option included), 1 when the pseudo-terminal fails.
    auto fail = [](const QString &msg) {
        logLine(msg);
        return 2;
    };
    // parse() is used instead of process(), which would end the program by itself with its own
    // exit code; this way errors give 2. It also means that --help has to be handled by hand
    // below.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // Comes after the parse check, so --help together with an unknown option is still an error and
    // gives 2.
    if (parser.isSet(helpOpt)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    // Seconds for a timer: finite, not negative, at most INT_MAX ms.
    auto seconds = [](const QString &text, double &out) {
        bool ok = false;
        out = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(out) && out >= 0 && out <= INT_MAX / 1000.0;
    };

    EcuSimulator sim;
    for (const QString &name : parser.values(faultOpt)) {
        const auto fault = EcuSimulator::faultFromName(name);
        if (!fault)
            return fail(QStringLiteral("unknown fault \"%1\" (known: %2)").arg(name, EcuSimulator::faultNames().join(QStringLiteral(", "))));
        sim.setFault(*fault);
    }
    if (parser.isSet(commandsOpt)) {
        sim.onCommand = [](const QByteArray &payload) {
            logLine(QStringLiteral("command %1").arg(QString::fromLatin1(payload.toHex(' '))));
        };
    }
    // Replaces the settings as a whole, so it has to run before --base and --map, which change
    // single values in what is there. After them it would wipe out what they set.
    if (parser.isSet(otherOpt))
        sim.setSettings(EcuSimulator::otherFitting());
    // Shared by the number checks below; each conversion overwrites it, so it must be tested
    // before the next one.
    bool ok = true;
    if (parser.isSet(busyOpt)) {
        const int ms = parser.value(busyOpt).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000)
            return fail(QStringLiteral("--busy-ms needs a whole number 0..60000"));
        sim.setBusyMs(ms);
    }
    if (parser.isSet(silenceMsOpt)) {
        const int ms = parser.value(silenceMsOpt).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000)
            return fail(QStringLiteral("--silence-ms needs a whole number 0..60000"));
        sim.setSilenceMs(ms);
    }
    if (parser.isSet(rightOpt)) {
        // Far beyond what any map move reaches, and small enough that the
        // model's arithmetic on it never overflows.
        const int right = parser.value(rightOpt).toInt(&ok);
        if (!ok || right < -kRightBaseLimit || right > kRightBaseLimit)
            return fail(QStringLiteral("--right-base needs a whole number from %1 to %2").arg(-kRightBaseLimit).arg(kRightBaseLimit));
        sim.setRightBaseCorrection(right);
    }
    if (parser.isSet(baseOpt) || parser.isSet(mapOpt)) {
        // A local copy is changed and handed back once both options have passed, so a rejected
        // value never reaches the simulator and --base alone leaves the map as it was.
        EcuSimulator::Settings settings = sim.settings();
        if (parser.isSet(baseOpt)) {
            settings.baseCorrection = parser.value(baseOpt).toInt(&ok);
            if (!ok || settings.baseCorrection < 0 || settings.baseCorrection > 127)
                return fail(QStringLiteral("--base needs a whole number 0..127"));
        }
        if (parser.isSet(mapOpt)) {
            // One value for a flat map, or twelve separated by commas.
            const QStringList parts = parser.value(mapOpt).split(QLatin1Char(','));
            // Any other count fails here, before a point is read.
            ok = parts.size() == 1 || parts.size() == int(settings.correctionMap.size());
            for (int i = 0; ok && i < int(settings.correctionMap.size()); ++i) {
                // A single part is read again for each point: "--map 40" puts 40 everywhere, while
                // in a list of twelve the part at index i goes to point i.
                const int point = parts.value(parts.size() == 1 ? 0 : i).trimmed().toInt(&ok);
                ok = ok && point >= 0 && point <= 127;
                // A value out of range may be cut down by this cast, but ok is false by then and
                // the copy is dropped with the error below.
                settings.correctionMap[std::size_t(i)] = static_cast<std::uint8_t>(point);
            }
            if (!ok)
                return fail(QStringLiteral("--map needs one value 0..127 or twelve separated by commas"));
        }
        sim.setSettings(settings);
    }
    if (parser.isSet(seedOpt)) {
        sim.setSeed(parser.value(seedOpt).toUInt(&ok));
        if (!ok)
            return fail(QStringLiteral("--seed needs a non-negative whole number"));
    }
    if (parser.isSet(versionOpt)) {
        // value() gives an empty string for a missing part, so "2" fails in the conversion instead
        // of reading past the list. The parts are whole numbers, not a decimal fraction: "1.10"
        // means minor version 10, not 1.
        const QStringList parts = parser.value(versionOpt).split(QLatin1Char('.'));
        bool okMinor = false;
        const int major = parts.value(0).toInt(&ok);
        const int minor = parts.value(1).toInt(&okMinor);
        if (parts.size() != 2 || !ok || !okMinor || major < 0 || major > 255 || minor < 0 || minor > 255)
            return fail(QStringLiteral("--ecu-version needs MAJOR.MINOR, each 0..255"));
        sim.setVersion(major, minor);
    }
    // Has to follow --right-base, --base and --map: apply() works on the settings they left and
    // derives the starting base from the right base.
    if (const QString why = revRange.apply(parser, sim, parser.isSet(baseOpt)); !why.isEmpty())
        return fail(why);
    // -1 stands for "not given", because 0 is a valid time. The test of silentAfter below uses
    // this to refuse --resume-after on its own.
    double silentAfter = -1, resumeAfter = -1;
    if (parser.isSet(silentOpt)) {
        if (!seconds(parser.value(silentOpt), silentAfter))
            return fail(QStringLiteral("--silent-after needs seconds from 0 to 2147483"));
    }
    if (parser.isSet(resumeOpt)) {
        if (!seconds(parser.value(resumeOpt), resumeAfter) || silentAfter < 0)
            return fail(QStringLiteral("--resume-after needs seconds from 0 to 2147483 and --silent-after"));
    }

    // Stays null for the simulated ECU. Later code tests this pointer to choose between replay and
    // simulation.
    std::unique_ptr<WireLogPlayer> player;
    if (parser.isSet(replayOpt)) {
        double speed = 1;
        if (parser.isSet(speedOpt)) {
            speed = parser.value(speedOpt).toDouble(&ok);
            // Written as a negated range, so that NaN is refused too: each comparison with it is
            // false.
            if (!ok || !(speed >= WireLogPlayer::kMinSpeed && speed <= WireLogPlayer::kMaxSpeed))
                return fail(QStringLiteral("--speed needs a number from %1 to %2")
                                .arg(WireLogPlayer::kMinSpeed)
                                .arg(WireLogPlayer::kMaxSpeed));
        }
        // A regular file only: a FIFO or a device is refused, never waited on.
        WireLog::Recording recording;
        QString why;
        if (!WireLog::read(parser.value(replayOpt), recording, &why))
            return fail(why);
        // The recording is moved into the player, so from here on it must be reached through
        // player->recording().
        player = std::make_unique<WireLogPlayer>(std::move(recording));
        player->setSpeed(speed);
    } else if (parser.isSet(speedOpt)) {
        return fail(QStringLiteral("--speed needs --replay"));
    }

    // The arguments are settled at this point; failures from here on return 1 instead of 2.
    Pty pty;
    QString error;
    if (!openPty(pty, error)) {
        logLine(error);
        return 1;
    }

    QString linkPath;
    if (parser.isSet(linkOpt)) {
        linkPath = parser.value(linkOpt);
        const QByteArray lp = linkPath.toLocal8Bit();
        struct stat st {};
        // lstat looks at the link itself, not at its target, so a link left by an earlier run is
        // replaced even when its device is gone. Anything else at that path is not removed, and
        // symlink() then fails.
        if (::lstat(lp.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(lp.constData());
        if (::symlink(pty.path.toLocal8Bit().constData(), lp.constData()) != 0) {
            logLine(QStringLiteral("cannot create link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno))));
            // A link that cannot be made does not stop the run. The empty path keeps the cleanup
            // at the end from deleting something this run did not create.
            linkPath.clear();
        }
    }

    // Signals arrive through a self-pipe, handled in the event loop.
    if (::pipe(g_signalPipe) != 0 || !setFlags(g_signalPipe[0]) || !setFlags(g_signalPipe[1])) {
        logLine(QStringLiteral("cannot create the signal pipe"));
        return 1;
    }
    // Installed only after the pipe is ready, because the handler writes to it at once.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by one of these signals are restarted where the system allows it,
    // instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    // SIGHUP has no case of its own in the notifier below, so it ends the program just as SIGINT
    // and SIGTERM do.
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The signal and the timers switch the same fault, so the latest call wins. A SIGUSR1 during a
    // timed silence ends it early, and the resume timer then merely clears the fault again.
    auto setSilence = [&sim](bool on, const char *why) {
        sim.setFault(EcuSimulator::Fault::Silence, on);
        logLine(QStringLiteral("%1 (%2)").arg(on ? QStringLiteral("silent") : QStringLiteral("speaking again"), QLatin1String(why)));
    };

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        unsigned char sig = 0;
        // Empties the pipe on each wake-up, so signals that arrived together are handled one by
        // one: two waiting SIGUSR1 bytes toggle twice. The loop ends because the read end is
        // non-blocking.
        while (::read(g_signalPipe[0], &sig, 1) == 1) {
            if (sig == SIGUSR1)
                setSilence(!sim.hasFault(EcuSimulator::Fault::Silence), "SIGUSR1");
            else
                QCoreApplication::quit();
        }
    });

    // ECU -> PC: never block; what the line cannot take now is lost.
    qint64 dropped = 0;
    sim.onTransmit = [&](const QByteArray &bytes) {
        const ssize_t n = ::write(pty.master, bytes.constData(), static_cast<size_t>(bytes.size()));
        // A short write loses the rest: 10 of 30 bytes written adds 20 to the count. A failed
        // write returns -1, which max() turns into 0, so the whole block is counted.
        if (n < bytes.size())
            dropped += bytes.size() - std::max<ssize_t>(n, 0);
    };
    if (player) {
        // Copies the function just set, so a replay writes to the device, and counts losses, in
        // the same way as the simulator.
        player->onTransmit = sim.onTransmit;
        // Reports the end without quitting; the device stays open until a signal ends the event
        // loop.
        player->onFinished = [&] {
            logLine(QStringLiteral("replay finished: %1 ms played, %2 bytes from the program ignored")
                        .arg(player->recording().durationMs())
                        .arg(player->receivedFromPc()));
        };
    }

    // PC -> ECU.
    QSocketNotifier readNotifier(pty.master, QSocketNotifier::Read);
    // After a read error, look again later instead of spinning: a back-off
    // on the pseudo-terminal itself, which only real time serves.
    QTimer rearm;
    rearm.setSingleShot(true);
    rearm.setInterval(200);
    QObject::connect(&rearm, &QTimer::timeout, &app, [&] { readNotifier.setEnabled(true); });
    QObject::connect(&readNotifier, &QSocketNotifier::activated, &app, [&] {
        char buf[512];
        // Reads in blocks until the device has nothing more to give, so a long burst from the
        // program is taken in during one activation. Where one block ends and the next begins says
        // nothing about frame limits.
        for (;;) {
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0) {
                if (player)
                    player->receiveFromPc(QByteArray(buf, static_cast<qsizetype>(n)));
                else
                    sim.receiveFromPc(QByteArray(buf, static_cast<qsizetype>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            // Reached at end of file, where n is 0, or on an error other than EINTR and EAGAIN.
            // The descriptor may stay readable in that state, and an enabled notifier would then
            // fire without pause.
            readNotifier.setEnabled(false);
            rearm.start();
            return;
        }
    });

    // On the simulator's own clock, so the silence starts where its time says.
    if (silentAfter >= 0) {
        // The second timer is created when the first one fires, so --resume-after counts from the
        // start of the silence: with 10 and 5 the ECU falls silent at 10 s and speaks again at 15
        // s. The lambdas refer to locals of main, which live on while the event loop runs.
        ClockTimer::singleShot(sim.clock(), static_cast<int>(std::lround(silentAfter * 1000)), &app, [&] {
            setSilence(true, "--silent-after");
            if (resumeAfter >= 0)
                ClockTimer::singleShot(sim.clock(), static_cast<int>(std::lround(resumeAfter * 1000)), &app,
                                       [&] { setSilence(false, "--resume-after"); });
        });
    }

    // Printed once the device, the link and the read handler are in place, so a caller may open
    // the path as soon as it sees the line. Without the flush the line would sit in the buffer
    // when stdout is a pipe, and the caller would wait for it.
    std::printf("%s\n", qPrintable(pty.path));
    std::fflush(stdout);
    if (player) {
        logLine(QStringLiteral("replaying %1 (%2 ms) on %3 at speed %4; it starts with the first byte received")
                    .arg(parser.value(replayOpt))
                    .arg(player->recording().durationMs())
                    .arg(pty.path)
                    .arg(player->speed()));
        // The replay has its own run and cleanup; sim.start() is never reached on this path.
        const int rc = app.exec();
        // The player's callback writes to pty.master, so the player has to go before the
        // descriptors are closed.
        player.reset();
        if (!linkPath.isEmpty())
            ::unlink(linkPath.toLocal8Bit().constData());
        ::close(pty.slave);
        ::close(pty.master);
        return rc;
    }
    QStringList faults;
    // Walks the faults by number, which relies on the enum values running from 0 to kFaultCount -
    // 1 without gaps.
    for (int i = 0; i < EcuSimulator::kFaultCount; ++i) {
        if (sim.hasFault(static_cast<EcuSimulator::Fault>(i)))
            faults << EcuSimulator::faultName(static_cast<EcuSimulator::Fault>(i));
    }
    // Each arg() fills the lowest markers still open, so the calls must stay in the order of the
    // numbers in the text.
    logLine(QStringLiteral("ECU %1.%2 on %3%4, right base correction %5, faults: %6")
                .arg(sim.versionMajor())
                .arg(sim.versionMinor())
                .arg(pty.path, linkPath.isEmpty() ? QString() : QStringLiteral(" (link %1)").arg(linkPath))
                .arg(sim.rightBaseCorrection())
                .arg(faults.isEmpty() ? QStringLiteral("none") : faults.join(QStringLiteral(", "))));

    // Started last, when onTransmit is set and the path has been printed.
    sim.start();
    const int rc = app.exec();
    sim.stop();
    // The callback refers to pty and dropped, which are declared after sim and so are destroyed
    // before it. Clearing it here also keeps a late transmission from writing to a closed
    // descriptor.
    sim.onTransmit = nullptr;

    // Holds a path only when this run made the link, so nothing else is removed.
    if (!linkPath.isEmpty())
        ::unlink(linkPath.toLocal8Bit().constData());
    ::close(pty.slave);
    ::close(pty.master);
    if (dropped > 0)
        logLine(QStringLiteral("%1 bytes dropped while nobody was reading").arg(dropped));
    // Shows what the connected program has left in the ECU; map point 1 is index 0, given as the
    // raw stored value.
    logLine(QStringLiteral("stopped on %1, base correction %2, map point 1 %3")
                .arg(sim.runningOnGas() ? QStringLiteral("gas") : QStringLiteral("petrol"))
                .arg(sim.settings().baseCorrection)
                .arg(int(sim.settings().correctionMap[0])));
    if (sim.revRangeModel()) {
        QStringList map;
        // Printed relative to kMapZero, so a stored value equal to it shows as 0 and the list can
        // be held against the one given to --map-need.
        for (std::uint8_t v : sim.settings().correctionMap)
            map << QString::number(int(v) - EcuSimulator::kMapZero);
        logLine(QStringLiteral("map steps %1").arg(map.join(QLatin1Char(','))));
    }
    return rc;
}

#else // not Q_OS_UNIX

// Keeps the program buildable where pseudo-terminals are lacking; it returns the same code as a
// failure to create one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "ecusim: not supported on this platform (it needs POSIX pseudo-terminals)\n");
    return 1;
}

#endif
