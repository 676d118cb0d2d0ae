/*
 * Prints lines for pellamor-cli's commands, turns stop signals into a flag and runs the event loop
 * around one ECU link. A session calls openPort() and then waitForLink(), which stays in the loop
 * while check() runs every 10 ms. check() hands control to linkReady() or interrupted(), and the
 * code given to finish() travels through the release and the loop's exit back out of
 * waitForLink(). m_ready and m_finishing keep these steps from running twice.
 */
#include "clicommon.h"

#include "linebuffer.h"

#include "ecu/porthint.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Cli {

namespace {

LineBuffer *g_lines = nullptr;
std::atomic<int> g_stopSignal{0};
#ifdef Q_OS_UNIX
std::atomic<int> g_stopPipeWrite{-1};
#endif

void onStopSignal(int sig)
{
    // Stored before the byte goes out, so a loop woken by the pipe already sees stopRequested() as
    // true.
    g_stopSignal.store(sig);
#ifdef Q_OS_UNIX
    // Wakes a loop that watches the pipe (see stopSignalPipe()).
    if (const int fd = g_stopPipeWrite.load(); fd >= 0) {
        // write() may change errno, and the signal can land between a failed call and the code
        // that reads its errno.
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(sig);
        // On a full pipe this fails at once, which loses nothing: the unread bytes already wake
        // the reader.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        errno = saved;
    }
#endif
}

} // namespace

void out(const QString &line, Flush flush)
{
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, static_cast<std::size_t>(b.size()), stdout);
    std::fputc('\n', stdout);
    if (flush == Flush::Now)
        std::fflush(stdout);
}

void err(const QString &line)
{
    if (g_lines)
        g_lines->flush();
    const QByteArray b = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", b.constData());
    std::fflush(stderr);
}

void portNotOpened(const QString &port, bool withHint)
{
    err(QStringLiteral("pellamor-cli: cannot open serial port %1 (absent, in use, or no permission)").arg(port));
    if (!withHint)
        return;
    if (const QString hint = PortPermissionHint(port); !hint.isEmpty())
        err(hint);
}

void setLineBuffer(LineBuffer *lines)
{
    g_lines = lines;
}

bool loadSettingsFile(const QString &path, EcuSettings *settings)
{
    using namespace SettingsRecord;
    const Loaded file = LoadFile(WithDefaultExtension(path));
    if (!file.ok()) {
        // *settings keeps its old contents when the load fails.
        err(QStringLiteral("%1 (%2)").arg(EnglishMessage(file.message), file.detail));
        return false;
    }
    *settings = file.settings;
    return true;
}

void noteBackupsDatedLater(int count)
{
    if (count > 0)
        err(QStringLiteral("pellamor-cli: %1 backups carry dates later than now (the clock was ahead once); the "
                           "history keeps the ones written last")
                .arg(count));
}

void catchStopSignals()
{
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool stopRequested()
{
    return g_stopSignal.load() != 0;
}

int stopSignalPipe()
{
#ifdef Q_OS_UNIX
    // The static initialiser runs once, so later calls get the same read end, or the same -1 if no
    // pipe could be made.
    static const int readEnd = [] {
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        // Non-blocking, or a full pipe would hang the signal handler; close-on-exec, so that
        // started programs do not inherit the ends.
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        // Published last: until here the handler finds -1 and writes nothing.
        g_stopPipeWrite.store(fds[1]);
        return fds[0];
    }();
    return readEnd;
#else
    return -1;
#endif
}

EcuLinkSession::EcuLinkSession(QCoreApplication &app, const QString &port, int timeoutMs, Clock &clock)
    : m_app(app)
    , m_clock(clock)
    , m_ecu(clock)
    , m_session(m_ecu, clock)
    , m_poll(clock)
    , m_linkTimeout(clock)
    , m_port(port)
    , m_timeoutMs(timeoutMs)
{
    QObject::connect(&m_poll, &ClockTimer::timeout, &m_app, [this] { check(); });
    m_linkTimeout.setSingleShot(true);
    QObject::connect(&m_linkTimeout, &ClockTimer::timeout, &m_app, [this] {
        // A timeout that fires while the command acts or the run is ending must not replace its
        // exit code.
        if (!m_ready && !m_finishing) {
            err(QStringLiteral("pellamor-cli: no link to the ECU on %1 within %2 s")
                    .arg(m_port)
                    .arg(m_timeoutMs / 1000.0));
            finish(kNoLink);
        }
    });
}

bool EcuLinkSession::openPort()
{
    m_ecu.SetPortName(m_port);
    if (!m_ecu.OpenPort()) {
        portNotOpened(m_port, false);
        return false;
    }
    return true;
}

int EcuLinkSession::waitForLink()
{
    m_ecu.OnLinkUp = [this] {
        m_ecu.EventsEnabled = 1; // status packets are decoded from now on
        m_session.noteLinkUp();
    };
    m_poll.start(kPollMs);
    // As QTimer::singleShot would time it: a short timeout to the millisecond.
    m_linkTimeout.setTimerType(m_timeoutMs < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_linkTimeout.start(m_timeoutMs);
    catchStopSignals();
    const int code = m_app.exec();
    m_poll.stop();
    m_linkTimeout.stop();
    return code;
}

void EcuLinkSession::check()
{
    if (m_finishing)
        return;
    // Looked at before m_ready, so a signal still ends a run whose linkReady() has returned
    // without finishing.
    if (stopRequested()) {
        interrupted();
        return;
    }
    if (m_ready)
        return;
    if (!m_ecu.IsPortOpen()) {
        err(QStringLiteral("pellamor-cli: serial port %1 closed").arg(m_port));
        finish(kNoLink);
        return;
    }
    // Until the first status packet after link-up the image holds the
    // start values, not the ECU's.
    if (!m_session.settingsReported())
        return;
    // Set before the call, so that check() cannot enter linkReady() a second time.
    m_ready = true;
    linkReady();
}

void EcuLinkSession::finish(int code)
{
    // The first code wins: a call during the release returns without replacing it.
    if (m_session.isReleasing())
        return;
    m_finishing = true;
    // With the port closed the release ends at once, still inside this
    // call: the loop ends at its next pass.
    m_session.release([this, code] {
        ClockTimer::singleShot(m_clock, 0, &m_context, [code] { QCoreApplication::exit(code); });
    });
}

} // namespace Cli
