// Fault matrix, end to end: `pellamor-cli monitor --duration N` against an
// ECU on a real pseudo-terminal in each of the simulator's fault modes, and
// against line noise the test writes itself. Every row runs at the same time
// (started in initTestCase); each row then checks what came out of its own
// run: link-up and link-lost lines, the exit code, that the monitor ended
// on time, and the CPU time the monitor process used (from wait4's
// rusage), so a spinning program fails here.

#include "tests/common/ecusimprocess.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <memory>
#include <random>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
extern char **environ;
#endif

namespace {

constexpr int kDurationS = 10;      // the monitor's --duration
constexpr int kExitSlackMs = 8000;  // late start-up and shutdown on a busy machine
constexpr int kLineRate = 1920;     // bytes per second at 19200 baud 8N1

enum class Source { Sim, FloodLineRate, FloodFull, Replug };

// Unplug and re-plug: once the link is up, the ECU's pseudo-terminal
// vanishes (the simulator is killed), and after a pause a new one appears
// under the same path.
constexpr int kReplugDurationS = 16;
constexpr int kUnpluggedMs = 3000;

struct Row {
    const char *name;
    Source source;
    QStringList simArgs;
    int up;             // OnLinkUp lines, exactly
    int lostMin, lostMax;
    double cpuMax;      // CPU seconds per second of run, at most
    QByteArray mustHave; // a line the monitor must print ("" for none)
    int durationS = kDurationS;
};

// One OnLinkLost per second while nothing reloads the watchdog; the first
// tick comes 0.1 s after the port opens. Generous for a loaded machine.
constexpr int kLostQuietMin = kDurationS - 4;
constexpr int kLostQuietMax = kDurationS + 1;

QList<Row> rows()
{
    auto fault = [](const char *f) { return QStringList{QStringLiteral("--fault"), QLatin1String(f)}; };
    return {
        // A sound ECU: lost once before the link, then up once.
        {"healthy", Source::Sim, {}, 1, 1, 1, 0.15, ""},
        {"silence", Source::Sim, fault("silence"), 0, kLostQuietMin, kLostQuietMax, 0.15, ""},
        {"noise", Source::Sim, fault("noise"), 1, 1, 1, 0.15, ""},
        {"bad-checksum", Source::Sim, fault("bad-checksum"), 0, kLostQuietMin, kLostQuietMax, 0.15, ""},
        // The map answer reloads the watchdog for about 100 s: lost once, then
        // set-up waits for the version.
        {"no-version", Source::Sim, fault("no-version"), 0, 1, 1, 0.15, ""},
        // Busy packets keep the watchdog loaded; one may come before the first tick.
        {"stays-busy", Source::Sim, fault("stays-busy"), 0, 0, 1, 0.15, ""},
        {"refuses-gas", Source::Sim, fault("refuses-gas"), 1, 1, 1, 0.15, ""},
        {"no-slave", Source::Sim, fault("no-slave"), 1, 1, 1, 0.15, "OnSlaveEcuPresence 0"},
        {"unsteady-petrol", Source::Sim, fault("unsteady-petrol"), 1, 1, 1, 0.15, ""},
        {"engine-stopped", Source::Sim, fault("engine-stopped"), 1, 1, 1, 0.15, ""},
        {"empty-tank", Source::Sim, fault("empty-tank"), 1, 1, 1, 0.15, ""},
        // Random bytes as fast as a 19200-baud line carries them.
        {"flood-line-rate", Source::FloodLineRate, {}, 0, kLostQuietMin, kLostQuietMax, 0.15, ""},
        // Random bytes as fast as the pseudo-terminal takes them: the monitor
        // must still tick, ask and end on time, using at most half a core.
        {"flood-full-speed", Source::FloodFull, {}, 0, kLostQuietMin, kLostQuietMax, 0.5, ""},
        // The link comes back by itself, and the monitor does not spin while
        // the device is gone.
        {"unplug-replug", Source::Replug, {}, 2, 2, kReplugDurationS + 2, 0.15, "", kReplugDurationS},
    };
}

#ifdef Q_OS_UNIX

// A pseudo-terminal the test drives itself: random bytes into the monitor,
// the monitor's frames out of it.
class Flood {
public:
    Flood(bool fullSpeed, unsigned seed)
        : m_fullSpeed(fullSpeed)
    {
        std::mt19937 rng(seed);
        m_noise.resize(65536);
        for (auto &c : m_noise)
            c = static_cast<char>(rng() & 0xFF);
    }
    ~Flood()
    {
        m_writer.reset();
        m_reader.reset();
        m_timer.reset();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    QString open()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return {};
        const char *name = ::ptsname(m_master);
        if (!name)
            return {};
        const QString path = QString::fromLocal8Bit(name);
        // Held open so the master never sees a hang-up between the monitor's
        // open and close.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        for (int fd : {m_slave, m_master}) {
            termios t{};
            if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
                ::cfmakeraw(&t);
                ::tcsetattr(fd, TCSANOW, &t);
            }
        }
        m_reader = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_reader.get(), &QSocketNotifier::activated, [this] { drain(); });
        if (m_fullSpeed) {
            m_writer = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
            QObject::connect(m_writer.get(), &QSocketNotifier::activated, [this] { writeSome(1 << 20); });
        } else {
            m_timer = std::make_unique<QTimer>();
            QObject::connect(m_timer.get(), &QTimer::timeout, [this] { writeSome(kLineRate / 20); });
            m_timer->start(50);
        }
        return path;
    }

    void stop()
    {
        m_writer.reset();
        m_timer.reset();
    }

    // What the monitor wrote: its frames.
    QByteArray received() const { return m_received; }
    qint64 bytesSent() const { return m_sent; }

private:
    void writeSome(qint64 budget)
    {
        while (budget > 0) {
            const qint64 at = m_sent % m_noise.size();
            const qint64 n = std::min<qint64>({budget, m_noise.size() - at, 4096});
            const ssize_t w = ::write(m_master, m_noise.constData() + at, static_cast<size_t>(n));
            if (w <= 0)
                return; // full (EAGAIN): the notifier calls again
            m_sent += w;
            budget -= w;
        }
    }
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t r = ::read(m_master, buf, sizeof buf);
            if (r <= 0)
                return;
            m_received.append(buf, r);
        }
    }

    bool m_fullSpeed;
    QByteArray m_noise;
    int m_master = -1;
    int m_slave = -1;
    qint64 m_sent = 0;
    QByteArray m_received;
    std::unique_ptr<QSocketNotifier> m_reader, m_writer;
    std::unique_ptr<QTimer> m_timer;
};

struct Run {
    Row row;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<Flood> flood;
    QString port;
    QString error; // why the run could not start
    pid_t cli = -1;
    QElapsedTimer clock;
    bool exited = false;
    int status = 0;
    qint64 wallMs = 0;
    double cpuS = 0;
    QByteArray out, err;
    // Unplug and re-plug.
    int replugStep = 0; // 0 waiting for link-up, 1 unplugged, 2 plugged in again, 3 up again
    QElapsedTimer replugClock;
    qint64 replugToUpMs = -1;
};

pid_t spawnMonitor(const QString &port, int durationS, const QString &outPath, const QString &errPath)
{
    const QByteArray cli = QByteArrayLiteral(CLI_PATH);
    const QByteArray portArg = port.toLocal8Bit();
    const QByteArray duration = QByteArray::number(durationS);
    const QByteArray out = outPath.toLocal8Bit(), err = errPath.toLocal8Bit();
    char *argv[] = {const_cast<char *>(cli.constData()), const_cast<char *>("monitor"),
                    const_cast<char *>("--port"), const_cast<char *>(portArg.constData()),
                    const_cast<char *>("--duration"), const_cast<char *>(duration.constData()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

#endif

int countLines(const QByteArray &out, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(prefix))
            ++n;
    return n;
}

} // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void outcome_data();
    void outcome();

private:
#ifdef Q_OS_UNIX
    void startSim(Run &run);
    void stepReplug(Run &run);
    std::vector<std::unique_ptr<Run>> m_runs;
#endif
    QTemporaryDir m_dir;
};

#ifdef Q_OS_UNIX
void TestFaultMatrix::startSim(Run &run)
{
    run.sim = std::make_unique<QProcess>();
    run.sim->setProgram(QStringLiteral(ECUSIM_PATH));
    run.sim->setArguments(run.row.simArgs);
    run.sim->start();
}

// Drives the unplug and re-plug row from the polling loop.
void TestFaultMatrix::stepReplug(Run &run)
{
    if (run.row.source != Source::Replug || run.exited || run.cli < 0)
        return;
    QFile out(m_dir.filePath(QLatin1String(run.row.name) + QLatin1String(".out")));
    const QByteArray text = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    const int ups = countLines(text, "OnLinkUp");
    if (run.replugStep == 0 && ups == 1) {
        // Pulled: the pseudo-terminal's master goes away with its process.
        pullAdapter(*run.sim, m_dir.filePath(QStringLiteral("ecu-link")));
        run.replugStep = 1;
        run.replugClock.start();
    } else if (run.replugStep == 1 && run.replugClock.elapsed() >= kUnpluggedMs) {
        startSim(run); // the same --link path
        run.replugStep = 2;
        run.replugClock.start();
    } else if (run.replugStep == 2 && ups == 2) {
        run.replugToUpMs = run.replugClock.elapsed();
        run.replugStep = 3;
    }
}
#endif

void TestFaultMatrix::initTestCase()
{
#ifndef Q_OS_UNIX
    QSKIP("needs pseudo-terminals");
#else
    QVERIFY(m_dir.isValid());
    unsigned seed = 11;
    for (const Row &row : rows()) {
        auto run = std::make_unique<Run>();
        run->row = row;
        if (row.source == Source::Sim || row.source == Source::Replug) {
            run->row.simArgs << QStringLiteral("--seed") << QString::number(seed++);
            if (row.source == Source::Replug)
                run->row.simArgs << QStringLiteral("--link") << m_dir.filePath(QStringLiteral("ecu-link"));
            startSim(*run);
        } else {
            run->flood = std::make_unique<Flood>(row.source == Source::FloodFull, seed++);
            run->port = run->flood->open();
            if (run->port.isEmpty())
                run->error = QStringLiteral("cannot open a pseudo-terminal");
        }
        m_runs.push_back(std::move(run));
    }
    // Each simulator prints its device path first.
    for (auto &run : m_runs) {
        if (!run->sim)
            continue;
        QProcess &sim = *run->sim;
        if (!sim.waitForStarted(10000)) {
            run->error = QStringLiteral("ecusim did not start");
            continue;
        }
        for (int i = 0; i < 100 && !sim.canReadLine(); ++i)
            sim.waitForReadyRead(100);
        run->port = QString::fromLocal8Bit(sim.readLine()).trimmed();
        if (!run->port.startsWith(QLatin1String("/dev/")))
            run->error = QStringLiteral("ecusim printed no device path: ") + run->port;
        else if (run->row.source == Source::Replug)
            run->port = m_dir.filePath(QStringLiteral("ecu-link")); // a name that outlives the device
    }
    for (auto &run : m_runs) {
        if (!run->error.isEmpty())
            continue;
        const QString base = m_dir.filePath(QLatin1String(run->row.name));
        run->cli = spawnMonitor(run->port, run->row.durationS, base + QLatin1String(".out"),
                                base + QLatin1String(".err"));
        run->clock.start();
        if (run->cli < 0)
            run->error = QStringLiteral("cannot start pellamor-cli");
    }

    // Wait for every monitor, reaping each one with its resource usage.
    QElapsedTimer total;
    total.start();
    const qint64 deadline = kReplugDurationS * 1000 + kExitSlackMs + 10000;
    for (;;) {
        bool waiting = false;
        for (auto &run : m_runs) {
            if (run->cli < 0 || run->exited)
                continue;
            int status = 0;
            rusage ru{};
            const pid_t r = ::wait4(run->cli, &status, WNOHANG, &ru);
            if (r == run->cli) {
                run->exited = true;
                run->status = status;
                run->wallMs = run->clock.elapsed();
                run->cpuS = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec
                    + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
            } else {
                waiting = true;
                stepReplug(*run);
            }
        }
        if (!waiting)
            break;
        if (total.elapsed() > deadline) {
            for (auto &run : m_runs) {
                if (run->cli > 0 && !run->exited) {
                    ::kill(run->cli, SIGKILL);
                    ::waitpid(run->cli, nullptr, 0);
                    run->error = QStringLiteral("pellamor-cli still running after %1 ms; killed").arg(deadline);
                }
            }
            break;
        }
        QTest::qWait(50);
    }
    for (auto &run : m_runs) {
        if (run->flood)
            run->flood->stop();
        const QString base = m_dir.filePath(QLatin1String(run->row.name));
        QFile out(base + QLatin1String(".out")), err(base + QLatin1String(".err"));
        if (out.open(QIODevice::ReadOnly))
            run->out = out.readAll();
        if (err.open(QIODevice::ReadOnly))
            run->err = err.readAll();
    }
    QTest::qWait(200); // the far end of the floods reads the monitor's last frames
#endif
}

void TestFaultMatrix::cleanupTestCase()
{
#ifdef Q_OS_UNIX
    for (auto &run : m_runs) {
        if (run->sim && run->sim->state() != QProcess::NotRunning) {
            run->sim->terminate();
            if (!run->sim->waitForFinished(3000))
                run->sim->kill();
            run->sim->waitForFinished(1000);
        }
    }
    m_runs.clear();
#endif
}

void TestFaultMatrix::outcome_data()
{
    QTest::addColumn<int>("index");
    const QList<Row> all = rows();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

void TestFaultMatrix::outcome()
{
#ifdef Q_OS_UNIX
    QFETCH(int, index);
    QVERIFY(index < static_cast<int>(m_runs.size()));
    const Run &run = *m_runs[static_cast<std::size_t>(index)];
    const Row &row = run.row;
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    const QByteArray summary = "exit status " + QByteArray::number(run.status) + ", " + QByteArray::number(run.wallMs)
        + " ms, CPU " + QByteArray::number(run.cpuS, 'f', 2) + " s; stderr: " + run.err.left(400)
        + "\nlast lines: " + run.out.right(600);

    const double cpuPerSecond = run.cpuS / std::max(run.wallMs / 1000.0, 0.001);
    qInfo("%s: CPU %.2f s over %.1f s (%.1f %% of a core)", row.name, run.cpuS, run.wallMs / 1000.0,
          100 * cpuPerSecond);
    QVERIFY2(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0, summary.constData());
    QVERIFY2(run.err.isEmpty(), summary.constData());
    // Ended by --duration, not much before (a coarse timer may fire up to 5 %
    // early) and not much after.
    QVERIFY2(run.wallMs >= row.durationS * 1000 * 94 / 100, summary.constData());
    QVERIFY2(run.wallMs <= row.durationS * 1000 + kExitSlackMs, summary.constData());

    const int up = countLines(run.out, "OnLinkUp");
    const int lost = countLines(run.out, "OnLinkLost");
    QVERIFY2(up == row.up, qPrintable(QStringLiteral("OnLinkUp %1 times, expected %2").arg(up).arg(row.up)));
    QVERIFY2(lost >= row.lostMin && lost <= row.lostMax,
             qPrintable(QStringLiteral("OnLinkLost %1 times, expected %2..%3").arg(lost).arg(row.lostMin).arg(row.lostMax)));
    if (!row.mustHave.isEmpty())
        QVERIFY2(run.out.split('\n').contains(row.mustHave), row.mustHave.constData());
    if (row.up > 0) {
        // Live data arrived after the link came up: an idling engine, or
        // none at all when it is stopped.
        const QByteArray afterUp = run.out.mid(run.out.indexOf("OnLinkUp"));
        int idling = 0, stopped = 0, other = 0;
        for (const QByteArray &line : afterUp.split('\n')) {
            if (!line.startsWith("OnRpm "))
                continue;
            const int rpm = line.mid(6).toInt();
            (rpm == 0 ? stopped : (rpm >= 600 && rpm <= 1000 ? idling : other))++;
        }
        if (QByteArray(row.name) == "engine-stopped")
            QVERIFY2(stopped > 0 && idling == 0 && other == 0, summary.constData());
        else
            QVERIFY2(idling > 0 && other == 0, summary.constData());
    }

    QVERIFY2(cpuPerSecond <= row.cpuMax, summary.constData());

    if (row.source == Source::Replug) {
        QVERIFY2(run.replugStep == 3, summary.constData());
        qInfo("%s: link up again %.1f s after the device came back", row.name, run.replugToUpMs / 1000.0);
    }

    if (run.flood) {
        // The far end: the monitor kept asking once a second through the
        // flood, and released the ECU when it ended. (A tick between the two
        // release frames still asks, with its events already cleared.)
        const QByteArray request = QByteArray::fromHex("00f0010c0d00");
        const QByteArray release = QByteArray::fromHex("00f001060700");
        const int requests = static_cast<int>(run.flood->received().count(request));
        QVERIFY2(requests >= kLostQuietMin && requests <= kLostQuietMax + 1,
                 qPrintable(QStringLiteral("%1 requests").arg(requests)));
        QVERIFY2(run.flood->received().contains(release), run.flood->received().toHex().right(60).constData());
        qInfo("%s: %lld bytes of noise sent", row.name, static_cast<long long>(run.flood->bytesSent()));
        QVERIFY(run.flood->bytesSent() >= (row.source == Source::FloodFull ? 10 * kLineRate * kDurationS
                                                                           : kLineRate * (kDurationS - 2)));
    }
#endif
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
