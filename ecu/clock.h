#pragma once
// Clock: where everything that waits takes its time. The program runs on
// the steady clock and Qt's timers (Clock::system()); a test hands one
// DrivenClock to the link, the demo ECU, the calibrations, the upload and the
// window, and moves them all on together with advance(), in microseconds of
// real time and in a fixed order.
//
// ClockTimer is a QTimer look-alike on a Clock (interval, single shot,
// start/stop, timeout()); on the system clock it is a QTimer underneath, so
// the program's timing is exactly what it was with QTimer.

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

class QTimer;

class Clock {
public:
    using Id = quint64;
    virtual ~Clock();

    // Monotonic milliseconds since the clock began.
    virtual qint64 nowMs() const = 0;
    // Runs `fn` once, `ms` from now (0 or less: at the next chance, after
    // what is due already). The id lets the caller cancel it; ids are never 0.
    virtual Id schedule(qint64 ms, std::function<void()> fn) = 0;
    // Forgets a scheduled call; an unknown or spent id is ignored.
    virtual void cancel(Id id) = 0;
    // True for the steady clock with Qt's timers.
    virtual bool realTime() const { return false; }

    // The program's clock: steady time, Qt's event loop.
    static Clock &system();
};

// Time that moves only when told to. advance(ms) runs every call that falls
// due, each at its own time (nowMs() reads its due time while it runs),
// earliest first and, at one time, in the order they were scheduled; a call
// scheduled from inside a callback runs in the same advance() when it falls
// due within it. A callback may advance() the clock itself (a modal loop in
// a driven test); time then goes on from where that left it, never back.
class DrivenClock final : public Clock {
public:
    explicit DrivenClock(qint64 startMs = 0) : m_nowMs(startMs) {}
    qint64 nowMs() const override { return m_nowMs; }
    Id schedule(qint64 ms, std::function<void()> fn) override;
    void cancel(Id id) override;

    void advance(qint64 ms);
    // Runs what is due now (schedule(0, ...) calls) without moving time.
    void runDue() { advance(0); }
    int pending() const { return int(m_calls.size()); }
    // When the next call falls due; -1 when none is scheduled.
    qint64 nextDueMs() const;

private:
    struct Key {
        qint64 due;
        Id id;
        bool operator<(const Key &o) const { return due != o.due ? due < o.due : id < o.id; }
    };
    std::map<Key, std::function<void()>> m_calls;
    std::map<Id, qint64> m_dueOf;
    qint64 m_nowMs = 0;
    Id m_next = 1;
};

class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr) : ClockTimer(Clock::system(), parent) {}
    explicit ClockTimer(Clock &clock, QObject *parent = nullptr);
    ~ClockTimer() override;

    // Moves the timer to another clock; a running timer restarts on it.
    void setClock(Clock &clock);
    Clock &clock() const { return *m_clock; }

    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    void setSingleShot(bool single) { m_singleShot = single; }
    bool isSingleShot() const { return m_singleShot; }
    // Passed to the QTimer on the system clock; a driven clock is exact anyway.
    void setTimerType(Qt::TimerType type);
    bool isActive() const;
    // Milliseconds until the next timeout; -1 when not running (as QTimer).
    int remainingTime() const;

    void start();
    void start(int ms);
    void stop();

    // QTimer::singleShot on a Clock: `fn` runs once, `ms` from now (0: out
    // of the current call, after what is due already), unless `context` is
    // destroyed first. The timer is a child of `context` and goes once spent.
    static void singleShot(Clock &clock, int ms, QObject *context, std::function<void()> fn);

signals:
    void timeout();

private:
    void arm(qint64 ms);
    void fire();

    Clock *m_clock;
    std::unique_ptr<QTimer> m_qtimer; // system clock only
    Clock::Id m_pending = 0;          // driven clock only
    qint64 m_dueMs = 0;
    int m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
    Qt::TimerType m_type = Qt::CoarseTimer;
};
