#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

// Runs a handler on the event loop when SIGINT or SIGTERM arrives. The
// signal handler only writes a byte into a pipe the loop watches, so a
// waiting monitor wakes for a signal and for nothing else (a polling timer
// would wake it 20 times a second for the whole run).
class SignalWatch : public QObject
{
public:
    explicit SignalWatch(std::function<void()> onSignal, QObject *parent = nullptr);

private:
    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr; // where there is no pipe
};
