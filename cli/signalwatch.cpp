/*
 * Brings a stop signal to the event loop, through a notifier on the signal pipe or, failing that,
 * a timer that checks the stop flag.
 */
#include "signalwatch.h"

#include "clicommon.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

SignalWatch::SignalWatch(std::function<void()> onSignal, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal))
{
    const int fd = Cli::stopSignalPipe();
#ifdef Q_OS_UNIX
    if (fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this, fd] {
            unsigned char byte = 0;
            // Empties the pipe, or the notifier would fire again at once; several waiting bytes
            // give one call. The read end must be non-blocking, or the last read would hang the
            // loop.
            while (::read(fd, &byte, 1) == 1) {
            }
            if (m_onSignal)
                m_onSignal();
        });
    }
#endif
    if (!m_notifier) {
        m_poll = new ClockTimer(clock, this);
        connect(m_poll, &ClockTimer::timeout, this, [this] {
            if (Cli::stopRequested() && m_onSignal)
                m_onSignal();
        });
        m_poll->start(kPollMs);
    }
    // Comes last, so that a watcher is in place before signals are caught.
    Cli::catchStopSignals();
}
