#pragma once

// UploadSequence: sends a whole settings set to the ECU, one command at a
// time, in a fixed order of 18 steps. After each command it waits at least
// 100 ms, then as long as the ECU reports itself busy (up to 1000 polls of
// 10 ms); the twelve map points are copied into the image 100 ms apart
// before the map goes out. Nothing blocks: a single-shot timer wakes the
// sequence at each deadline, so the caller's window keeps painting.
//
// The sequence stops with a failure on a busy timeout, a closed port or a
// lost link; nothing already sent is undone.
//
// Time can be driven by hand (tests): setManualTiming(true), then read
// nextDelayMs() and call wake() after that much time has passed.

#include "files/settingsrecord.h"

#include <QObject>
#include <QTimer>

class Tecu;

class UploadSequence : public QObject {
    Q_OBJECT

public:
    static constexpr int kStepCount = 18;
    static constexpr int kPacingMs = 100;    // after each command and each map point
    static constexpr int kBusyPollMs = 10;
    static constexpr int kBusyPollLimit = 1000; // busy seen more often than this in a row: failure
    static constexpr int kProgressSteps = 32;

    enum class Failure { None, BusyTimeout, PortClosed, LinkLost };

    UploadSequence(Tecu &ecu, const EcuSettings &settings, QObject *parent = nullptr);
    ~UploadSequence() override;

    void setManualTiming(bool manual) { m_manual = manual; }

    // Runs step 1 at once and the rest as their waits end. Once only.
    void start();
    // Stops without sending anything more (program shutdown); reported as
    // a failure of kind `why`.
    void abort(Failure why = Failure::PortClosed);

    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    bool succeeded() const { return m_done && m_failure == Failure::None; }
    Failure failure() const { return m_failure; }
    int progress() const { return m_progress; }
    // The step being carried out or waited after (1..18; 0 before start).
    int currentStep() const { return m_step; }

    // Manual timing: milliseconds until the next wake-up (-1 when none).
    int nextDelayMs() const { return m_nextDelay; }
    void wake();

    static QString failureText(Failure f);

signals:
    void progressChanged(int steps); // 1..32
    void stepStarted(int step);      // 1..18, just before its command
    void finished(bool ok);

private:
    enum class Phase { Command, MapPoint, Pacing, BusyWait };

    void run();
    void sendStep(int step);
    void schedule(int ms);
    void advanceProgress();
    void fail(Failure why);
    bool linkHealthy() const;

    Tecu &m_ecu;
    EcuSettings m_settings;
    QTimer m_timer;
    bool m_manual = false;
    bool m_running = false;
    bool m_done = false;
    Failure m_failure = Failure::None;
    Phase m_phase = Phase::Command;
    int m_step = 0;
    int m_mapPoint = 0;
    int m_busyPolls = 0;
    int m_progress = 0;
    int m_nextDelay = -1;
};
