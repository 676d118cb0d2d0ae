/*
 * Supplies the time and the delayed calls that waiting code depends on, from two sources. The real
 * one pairs an elapsed timer with one QTimer per scheduled call; the driven one keeps its calls
 * sorted by due time and runs them only inside advance(). ClockTimer sits on either: on a
 * real-time clock it forwards to a QTimer of its own, otherwise it keeps one scheduled call
 * pending and fire() renews it for a repeating timer before timeout() goes out.
 */
#include "ecu/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

Clock::~Clock() = default;

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    bool realTime() const override { return true; }

    Id schedule(qint64 ms, std::function<void()> fn) override
    {
        const Id id = m_next++;
        auto *t = new QTimer;
        t->setSingleShot(true);
        // The id is forgotten before fn runs, so a cancel(id) from inside the callback finds
        // nothing. The timer goes through deleteLater() because it is still emitting and its
        // connection owns this lambda.
        QObject::connect(t, &QTimer::timeout, t, [this, id, fn = std::move(fn)] {
            forget(id);
            fn();
        });
        m_timers[id] = t;
        t->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(Id id) override { forget(id); }

private:
    void forget(Id id)
    {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

    QElapsedTimer m_elapsed;
    std::map<Id, QTimer *> m_timers;
    Id m_next = 1;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock::Id DrivenClock::schedule(qint64 ms, std::function<void()> fn)
{
    const Id id = m_next++;
    const qint64 due = m_nowMs + std::max<qint64>(ms, 0);
    // Ids only grow, so two calls due at 500 run in the order they were scheduled. m_dueOf keeps
    // the due time from which cancel() rebuilds the key.
    m_calls.emplace(Key{due, id}, std::move(fn));
    m_dueOf.emplace(id, due);
    return id;
}

void DrivenClock::cancel(Id id)
{
    auto it = m_dueOf.find(id);
    if (it == m_dueOf.end())
        return;
    m_calls.erase(Key{it->second, id});
    m_dueOf.erase(it);
}

qint64 DrivenClock::nextDueMs() const
{
    return m_calls.empty() ? -1 : m_calls.begin()->first.due;
}

void DrivenClock::advance(qint64 ms)
{
    const qint64 end = m_nowMs + std::max<qint64>(ms, 0);
    while (!m_calls.empty() && m_calls.begin()->first.due <= end) {
        // The entry leaves both maps before its callback runs, so the callback may schedule,
        // cancel or advance freely. From time 0 with calls due at 100 and 300, advance(200) runs
        // the first at 100, keeps the second and ends at 200.
        auto node = m_calls.extract(m_calls.begin());
        m_dueOf.erase(node.key().id);
        m_nowMs = std::max(m_nowMs, node.key().due);
        node.mapped()();
    }
    // A callback may have advanced the clock itself (a nested loop waiting
    // in it): time never goes back.
    m_nowMs = std::max(m_nowMs, end);
}

ClockTimer::ClockTimer(Clock &clock, QObject *parent) : QObject(parent), m_clock(&clock) {}

ClockTimer::~ClockTimer()
{
    // The scheduled call captures this, so it must not outlive the timer.
    if (m_pending)
        m_clock->cancel(m_pending);
}

void ClockTimer::setClock(Clock &clock)
{
    if (&clock == m_clock)
        return;
    // Read before stop() clears it. The restarted wait is the full interval, not what was left of
    // it.
    const bool wasActive = isActive();
    stop();
    m_qtimer.reset();
    m_clock = &clock;
    if (wasActive)
        start();
}

void ClockTimer::setInterval(int ms)
{
    m_intervalMs = std::max(ms, 0);
    if (m_qtimer)
        m_qtimer->setInterval(m_intervalMs);
    else if (m_active)
        start();
}

void ClockTimer::setTimerType(Qt::TimerType type)
{
    m_type = type;
    if (m_qtimer)
        m_qtimer->setTimerType(type);
}

bool ClockTimer::isActive() const
{
    return m_qtimer ? m_qtimer->isActive() : m_active;
}

int ClockTimer::remainingTime() const
{
    if (m_qtimer)
        return m_qtimer->remainingTime();
    if (!m_active)
        return -1;
    return int(std::max<qint64>(0, m_dueMs - m_clock->nowMs()));
}

void ClockTimer::start(int ms)
{
    m_intervalMs = std::max(ms, 0);
    start();
}

void ClockTimer::start()
{
    if (m_clock->realTime()) {
        if (!m_qtimer) {
            m_qtimer = std::make_unique<QTimer>();
            connect(m_qtimer.get(), &QTimer::timeout, this, &ClockTimer::timeout);
        }
        m_qtimer->setTimerType(m_type);
        m_qtimer->setSingleShot(m_singleShot);
        m_qtimer->start(m_intervalMs);
        return;
    }
    // Cancels a call still pending, so a restart never leaves two armed.
    stop();
    m_active = true;
    m_dueMs = m_clock->nowMs();
    arm(m_intervalMs);
}

void ClockTimer::stop()
{
    if (m_qtimer)
        m_qtimer->stop();
    if (m_pending)
        m_clock->cancel(m_pending);
    m_pending = 0;
    m_active = false;
}

void ClockTimer::singleShot(Clock &clock, int ms, QObject *context, std::function<void()> fn)
{
    auto *timer = new ClockTimer(clock, context);
    timer->setSingleShot(true);
    // As QTimer::singleShot: a short wait is kept to the millisecond.
    timer->setTimerType(ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    connect(timer, &ClockTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater(); // not now: this runs inside its signal
        fn();
    });
    timer->start(ms);
}

void ClockTimer::arm(qint64 ms)
{
    // A repeating timer keeps its own beat (due + interval), as QTimer does,
    // so a slow slot does not stretch the period.
    m_dueMs += ms;
    // A call due at 100 but run at 130, with an interval of 100, is next due at 200 and asks for a
    // wait of 70.
    m_pending = m_clock->schedule(m_dueMs - m_clock->nowMs(), [this] { fire(); });
}

void ClockTimer::fire()
{
    m_pending = 0;
    // The state is settled before the signal, so a slot may call start() or stop() and have the
    // last word. The 1 ms floor keeps a repeating timer of interval 0 from falling due at the same
    // instant without end inside advance().
    if (m_singleShot)
        m_active = false;
    else
        arm(std::max(m_intervalMs, 1));
    emit timeout();
}
