#pragma once

#include "ecu/clock.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

// Runs a handler on the event loop when SIGINT or SIGTERM arrives. The
// signal handler only writes a byte into a pipe the loop watches, so a
// waiting monitor wakes for a signal and for nothing else (a polling timer
// would wake it 20 times a second for the whole run).
class SignalWatch : public QObject
{
public:
    // Where there is no pipe, it looks at the stop flag every kPollMs on `clock`.
    explicit SignalWatch(std::function<void()> onSignal, Clock &clock = Clock::system(), QObject *parent = nullptr);

    static constexpr int kPollMs = 50;

private:
    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    ClockTimer *m_poll = nullptr; // where there is no pipe
};
