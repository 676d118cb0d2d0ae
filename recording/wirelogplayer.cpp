/*
 * Turns elapsed clock time into a recorded position, m_origin + elapsed * m_speed, and sends the
 * ECU chunks which that position has reached. play() is the one step that sends: it takes chunks
 * from m_next on, then sets the timer for the next due chunk or the end of a hold. Bytes from the
 * PC, the timer, a seek, a resume and a speed or clock change lead back into it. A recorded set-up
 * request can hold it, after which m_origin shifts so that later chunks keep their spacing.
 */
#include "wirelogplayer.h"

#include <algorithm>
#include <climits>
#include <cmath>

WireLogPlayer::WireLogPlayer(WireLog::Recording recording, Clock &clock)
    : m_recording(std::move(recording))
    , m_clock(&clock)
    , m_timer(std::make_unique<ClockTimer>(clock))
{
    // Single shot because play() works out a new wait each time it runs.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &ClockTimer::timeout, [this] { play(); });
    if (!m_recording.chunks.isEmpty())
        m_origin = m_recording.chunks.constFirst().ms;
}

WireLogPlayer::~WireLogPlayer() = default;

void WireLogPlayer::setSpeed(double speed)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed))
        return;
    const bool running = m_started && !m_paused && !m_waiting;
    // Read before m_speed changes, since the position is computed from it.
    const qint64 at = positionMs();
    m_speed = speed;
    if (running) {
        anchorAt(at);
        play();
    }
}

void WireLogPlayer::anchorAt(qint64 recordedMs)
{
    // At speed 2 with 1000 ms elapsed, anchoring at 5000 gives origin 3000, and positionMs() then
    // yields 3000 + 2000 = 5000.
    m_origin = recordedMs - static_cast<qint64>(double(elapsedMs()) * m_speed);
}

void WireLogPlayer::pause()
{
    if (!m_started || m_paused)
        return;
    // Must come before m_paused is set: from then on positionMs() returns m_pausedAt itself.
    m_pausedAt = positionMs();
    m_paused = true;
    m_timer->stop();
}

void WireLogPlayer::resume()
{
    if (!m_started || !m_paused)
        return;
    m_paused = false;
    anchorAt(m_pausedAt);
    // A hold starts its full kSyncWaitMs afresh after a pause.
    if (m_waiting)
        m_waitSince = elapsedMs();
    play();
}

void WireLogPlayer::seek(qint64 recordedMs)
{
    if (!m_started)
        return;
    const auto &chunks = m_recording.chunks;
    recordedMs = std::clamp<qint64>(recordedMs, chunks.isEmpty() ? 0 : chunks.constFirst().ms,
                                    m_recording.durationMs());
    // Needs the chunks in time order. With chunks at 100, 200, 200 and 300, a seek to 200 picks
    // the first of the two equal ones.
    const auto first = std::lower_bound(chunks.cbegin(), chunks.cend(), recordedMs,
                                        [](const WireLog::Chunk &c, qint64 ms) { return c.ms < ms; });
    m_next = first - chunks.cbegin();
    m_waiting = false;
    m_seeked = true;
    m_finishedReported = false;
    if (m_paused) {
        m_pausedAt = recordedMs;
        return;
    }
    anchorAt(recordedMs);
    play();
}

void WireLogPlayer::setClock(Clock &clock)
{
    if (&clock == m_clock)
        return;
    // Position and time waited are taken while the old clock and its m_startMs still apply.
    const qint64 at = positionMs();
    const qint64 waited = m_waiting ? elapsedMs() - m_waitSince : 0;
    m_timer->stop();
    m_clock = &clock;
    m_timer->setClock(clock);
    if (!m_started)
        return;
    m_startMs = clock.nowMs();
    // Elapsed time restarts at 0 here, so 800 ms already waited becomes -800 and still counts.
    m_waitSince = -waited;
    if (m_paused)
        return;
    if (!m_waiting)
        anchorAt(at);
    play();
}

qint64 WireLogPlayer::elapsedMs() const
{
    return m_clock->nowMs() - m_startMs;
}

void WireLogPlayer::receiveFromPc(const QByteArray &bytes)
{
    m_received += bytes.size();
    if (bytes.isEmpty())
        return;
    // Notes the code of each whole frame, as the link's codec reads it.
    for (char c : bytes) {
        if (m_pcFrames.feed(static_cast<std::uint8_t>(c)) && m_pcFrames.length() > 0) {
            const std::uint8_t code = m_pcFrames.payload()[0];
            if (code < 32)
                m_pcCodes |= 1u << code;
        }
    }
    // start() leaves m_pcCodes alone, so a request in these first bytes can still release a hold.
    if (!m_started)
        start();
    else if (m_waiting)
        play();
}

// The set-up request in a recorded PC chunk, or -1.
int WireLogPlayer::setupCode(const QByteArray &pcBytes)
{
    FrameCodec::Reader frames(FrameCodec::kToEcu);
    for (char c : pcBytes) {
        if (frames.feed(static_cast<std::uint8_t>(c)) && frames.length() > 0) {
            const int code = frames.payload()[0];
            if (code == 12 || code == 24 || code == 5)
                return code;
        }
    }
    return -1;
}

void WireLogPlayer::start()
{
    if (m_started)
        return;
    m_started = true;
    m_finishedReported = false;
    m_paused = false;
    m_seeked = false;
    m_next = 0;
    m_waiting = false;
    m_startMs = m_clock->nowMs();
    if (!m_recording.chunks.isEmpty())
        m_origin = m_recording.chunks.constFirst().ms;
    play();
}

void WireLogPlayer::stop()
{
    m_timer->stop();
    m_started = false;
    m_paused = false;
    m_seeked = false;
    m_next = 0;
    m_waiting = false;
    m_pcCodes = 0;
    m_pcFrames.reset();
}

qint64 WireLogPlayer::dueWallMs(qint64 recordedMs) const
{
    // Rounded up so nothing goes out early: 5 recorded ms past the origin at speed 2 is 2.5 ms,
    // due at 3.
    return static_cast<qint64>(std::ceil(double(recordedMs - m_origin) / m_speed));
}

qint64 WireLogPlayer::positionMs() const
{
    if (!m_started)
        return 0;
    if (m_paused)
        return m_pausedAt;
    if (m_waiting) // held at a set-up request: the drive's clock stands
        return std::min<qint64>(m_origin + static_cast<qint64>(double(m_waitSince) * m_speed), m_recording.durationMs());
    return std::min<qint64>(m_origin + static_cast<qint64>(double(elapsedMs()) * m_speed),
                            m_recording.durationMs());
}

void WireLogPlayer::play()
{
    if (!m_started || m_paused)
        return;
    const auto &chunks = m_recording.chunks;
    QByteArray out;
    while (m_next < chunks.size()) {
        const WireLog::Chunk &c = chunks[m_next];
        if (c.direction == WireLog::Direction::ToEcu) {
            const int code = m_next == 0 || m_seeked ? -1 : setupCode(c.bytes);
            if (code >= 0) {
                const qint64 now = elapsedMs();
                if (!m_waiting && dueWallMs(c.ms) > now)
                    break; // not yet due
                if (!m_waiting) {
                    m_waiting = true;
                    m_waitSince = now;
                }
                const bool sent = (m_pcCodes >> code) & 1u;
                if (!sent && now - m_waitSince < kSyncWaitMs)
                    break; // hold until the program asks, or give up waiting
                // Go on from here: this request happens now.
                m_waiting = false;
                m_pcCodes = 0;
                // A request recorded at 4000 and met at 5000, at speed 1, gives origin -1000; the
                // chunk recorded at 4050 is then due at 5050.
                m_origin = c.ms - static_cast<qint64>(double(now) * m_speed);
            }
        } else {
            if (dueWallMs(c.ms) > elapsedMs())
                break;
            out += c.bytes;
        }
        ++m_next;
    }
    // m_next is already past these chunks, so a callback that re-enters play() does not send them
    // twice.
    if (!out.isEmpty() && onTransmit)
        onTransmit(out);
    if (m_next < chunks.size()) {
        const qint64 wait = m_waiting ? kSyncWaitMs - (elapsedMs() - m_waitSince)
                                      : dueWallMs(chunks[m_next].ms) - elapsedMs();
        m_timer->start(static_cast<int>(std::clamp<qint64>(wait, 0, INT_MAX)));
    } else if (!m_finishedReported) {
        m_finishedReported = true;
        if (onFinished)
            onFinished();
    }
}
