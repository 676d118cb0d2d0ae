#pragma once

// WireLogPlayer: plays the ECU's side of a wire log back in real time (or
// faster). It sends exactly the bytes the ECU sent in the recording, at
// their recorded spacing, and answers nothing: what the PC sends is only
// looked at for timing. The clock starts with the PC's first byte (the
// program's first request), which stands for the first thing in the
// recording, so a program connecting at any time sees the drive from its
// beginning.
//
// The link set-up keeps step: where the recorded PC sent a set-up request
// (map request 12, version request 24, start of live data 5), playback
// waits until the program sends the same request (at most kSyncWaitMs) and
// goes on from there, so the recorded answers follow the program's own
// requests as they did on the road. Other recorded commands (a fuel switch,
// a setting) never hold playback up: the program playing back does not
// send them.
//
// What the PC sends is read as frames, by the link's own codec
// (ecu/framecodec.h): a request counts when it is a whole frame with a
// good checksum, as the link itself would take it.
//
// Its time comes from the clock it is given: the program's, or a
// DrivenClock in tests, on which a drive replays on the link's own ticks,
// the same on every run.

#include "ecu/clock.h"
#include "ecu/framecodec.h"
#include "files/wirelog.h"

#include <cstdint>
#include <functional>
#include <memory>

class WireLogPlayer {
public:
    explicit WireLogPlayer(WireLog::Recording recording, Clock &clock = Clock::system());
    ~WireLogPlayer();
    WireLogPlayer(const WireLogPlayer &) = delete;
    WireLogPlayer &operator=(const WireLogPlayer &) = delete;

    // Playback speed factor (2 = twice as fast), kMinSpeed..kMaxSpeed; other
    // values are ignored. The bounds keep every due time a plain number.
    static constexpr double kMinSpeed = 0.01;
    static constexpr double kMaxSpeed = 1000;
    // While playing, the position carries on from where it is at the new pace.
    void setSpeed(double speed);
    double speed() const { return m_speed; }

    // Bytes the ECU sent, due now.
    std::function<void(const QByteArray &)> onTransmit;
    // Raised once after the last recorded byte went out.
    std::function<void()> onFinished;

    // Moves playback onto another clock; a drive under way carries on from
    // where it is.
    void setClock(Clock &clock);
    Clock &clock() const { return *m_clock; }

    // Bytes from the PC: the first starts the clock; the frames in them are
    // looked at for the set-up requests.
    void receiveFromPc(const QByteArray &bytes);
    // Starts the clock now (no-op when running).
    void start();
    // Stops and rewinds: the next start plays from the beginning again.
    void stop();

    // Holds the position: nothing is sent until resume(), which goes on
    // from the same recorded time. No-ops when not started.
    void pause();
    void resume();
    bool isPaused() const { return m_paused; }
    // Moves to a recorded time (clamped to the recording): the next bytes
    // sent are the first recorded at or after it. The set-up holds belong
    // to the drive's start; after a seek they hold nothing. No-op when not
    // started.
    void seek(qint64 recordedMs);

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_next >= m_recording.chunks.size() && m_started; }
    qint64 receivedFromPc() const { return m_received; }
    // Recorded time of the playback position.
    qint64 positionMs() const;
    const WireLog::Recording &recording() const { return m_recording; }

    static constexpr int kSyncWaitMs = 3000;

private:
    void play();
    static int setupCode(const QByteArray &pcBytes);
    void schedule();
    qint64 dueWallMs(qint64 recordedMs) const;
    qint64 elapsedMs() const; // since start()
    void anchorAt(qint64 recordedMs); // the position is recordedMs now

    WireLog::Recording m_recording;
    double m_speed = 1.0;
    qint64 m_origin = 0; // recorded time that the start stands for
    qsizetype m_next = 0;
    bool m_started = false;
    bool m_finishedReported = false;
    bool m_paused = false;
    qint64 m_pausedAt = 0; // recorded time held while paused
    bool m_seeked = false; // set-up holds are passed over
    qint64 m_received = 0;
    // Set-up requests seen from the PC since the last sync point: bit code.
    std::uint32_t m_pcCodes = 0;
    FrameCodec::Reader m_pcFrames{FrameCodec::kToEcu};
    bool m_waiting = false;     // held at a sync point
    qint64 m_waitSince = 0;
    Clock *m_clock;
    qint64 m_startMs = 0;       // the clock's time at start()
    std::unique_ptr<ClockTimer> m_timer;
};
