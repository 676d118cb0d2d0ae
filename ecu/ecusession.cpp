#include "ecu/ecusession.h"

#include "ecu/ecuclass_k8.h"
#include "files/settingsrecord.h"

// A repeating look at the image on the session's clock.
struct EcuSession::Poll {
    ClockTimer timer;
    std::function<void()> tick;
    explicit Poll(Clock &clock) : timer(clock) {}
};

EcuSession::EcuSession(Tecu &ecu, Clock &clock) : m_ecu(ecu), m_clock(clock) {}

EcuSession::~EcuSession() = default;

void EcuSession::stopPoll(std::unique_ptr<Poll> &poll)
{
    if (!poll)
        return;
    poll->timer.stop();
    // Not destroyed here: this may run from inside the poll's own tick.
    poll->tick = nullptr;
}

// ---- The settings reported since link-up -------------------------------------

void EcuSession::noteLinkUp()
{
    m_linkSeen = true;
    m_linkUpStatusBaseline = m_ecu.StatusDecodeCount;
}

bool EcuSession::settingsReported() const
{
    return m_linkSeen && m_ecu.IsLinkUp() && m_ecu.StatusDecodeCount != m_linkUpStatusBaseline;
}

void EcuSession::whenSettingsReported(int pollMs, std::function<void()> ready, std::function<bool()> keepGoing)
{
    if (!m_settingsPoll) {
        m_settingsPoll = std::make_unique<Poll>(m_clock);
        QObject::connect(&m_settingsPoll->timer, &ClockTimer::timeout, &m_settingsPoll->timer, [this] {
            // A copy runs: the tick may replace or drop the one stored.
            if (const auto tick = m_settingsPoll->tick)
                tick();
        });
    }
    m_settingsPoll->tick = [this, ready = std::move(ready), keepGoing = std::move(keepGoing)] {
        if (!m_ecu.IsLinkUp() || (keepGoing && !keepGoing())) {
            stopPoll(m_settingsPoll);
            return;
        }
        if (!settingsReported())
            return;
        stopPoll(m_settingsPoll);
        if (ready)
            ready();
    };
    m_settingsPoll->timer.setInterval(pollMs);
    m_settingsPoll->timer.start();
}

void EcuSession::stopWaitingForSettings()
{
    stopPoll(m_settingsPoll);
}

bool EcuSession::isWaitingForSettings() const
{
    return m_settingsPoll && m_settingsPoll->timer.isActive();
}

// ---- Backups ----------------------------------------------------------------

QByteArray EcuSession::settingsRecord() const
{
    return SettingsRecord::Encode(SettingsFromImage(m_ecu));
}

EcuSession::Backup EcuSession::backupNow(const QString &directory, BackupHistory::Action action,
                                         const QDateTime &when) const
{
    Backup b;
    b.path = BackupHistory::writeNow(directory, settingsRecord(), m_ecu.EcuVersionMajor, m_ecu.EcuVersionMinor,
                                     action, when, BackupHistory::kKeep, false, &b.error, nullptr, &b.datedLater);
    return b;
}

void EcuSession::backupThen(BackupHistory &history, BackupHistory::Action action,
                            std::function<void(bool ok, const QString &pathOrError)> done) const
{
    history.backupThen(settingsRecord(), m_ecu.EcuVersionMajor, m_ecu.EcuVersionMinor, action, std::move(done));
}

// ---- Store ----------------------------------------------------------------------

void EcuSession::sendStore()
{
    m_ecu.SendStoreSettings();
    m_storeStatusBaseline = m_ecu.StatusDecodeCount;
    m_storeSent = true;
}

bool EcuSession::storeAnswered() const
{
    return m_storeSent && m_ecu.StatusDecodeCount != m_storeStatusBaseline && m_ecu.EcuBusy == 0;
}

void EcuSession::waitForStoreAnswer(std::function<void(bool answered)> done, std::function<bool()> keepGoing)
{
    if (!m_storePoll) {
        m_storePoll = std::make_unique<Poll>(m_clock);
        QObject::connect(&m_storePoll->timer, &ClockTimer::timeout, &m_storePoll->timer, [this] {
            // A copy runs: the tick may replace or drop the one stored.
            if (const auto tick = m_storePoll->tick)
                tick();
        });
    }
    const qint64 since = m_clock.nowMs();
    m_storePoll->tick = [this, since, done = std::move(done), keepGoing = std::move(keepGoing)] {
        if (keepGoing && !keepGoing()) {
            stopPoll(m_storePoll);
            return;
        }
        const bool answered = storeAnswered();
        const bool overdue = !m_ecu.IsLinkUp() || m_clock.nowMs() - since >= kStoreAnswerMs;
        if (!answered && !overdue)
            return;
        stopPoll(m_storePoll);
        if (done)
            done(answered);
    };
    m_storePoll->timer.setInterval(kStorePollMs);
    m_storePoll->timer.start();
}

// ---- Release ----------------------------------------------------------------

void EcuSession::release(std::function<void()> done)
{
    if (m_releasing)
        return;
    m_releasing = true;
    stopPoll(m_settingsPoll);
    stopPoll(m_storePoll);
    m_ecu.EventsEnabled = 0;
    m_ecu.ClearEvents();
    if (!m_ecu.IsPortOpen()) {
        if (done)
            done();
        return;
    }
    m_ecu.SendRelease();
    m_releaseDone = std::move(done);
    m_releaseGap = std::make_unique<ClockTimer>(m_clock);
    m_releaseGap->setSingleShot(true);
    // As QTimer::singleShot gives a gap this short: to the millisecond.
    m_releaseGap->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_releaseGap.get(), &ClockTimer::timeout, m_releaseGap.get(), [this] {
        m_ecu.SendReleaseAndClose(); // waits, briefly, until both frames have left
        // `done` may end this session (the window lets go of it once the
        // port is closed): nothing of it is touched after the call, and the
        // timer whose signal runs this goes later.
        const std::function<void()> finished = std::move(m_releaseDone);
        m_releaseGap.release()->deleteLater();
        if (finished)
            finished();
    });
    m_releaseGap->start(kReleaseGapMs);
}
