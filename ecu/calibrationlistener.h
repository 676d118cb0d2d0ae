#pragma once

// CalibrationListener: the two decisions the calibration engine leaves to
// whoever listens to it, in one place for the window and pellamor-cli.
//
// When the base correction is at 127 and the gas time is still longer
// (progress code 7), the whole correction map is raised by one step (flat:
// every point takes point 1 + 1); above 63 it gives up. At 0 with the gas
// time still shorter (code 11) the map is lowered by one, and at 0 it gives
// up. A map move pauses the run, sends the map, 200 ms later asks for it
// back, 200 ms later lets the run continue. Giving up ends the run and, 200 ms
// later, asks three times for petrol.
//
// The waits are a timed sequence, not sleeps: the caller's event loop keeps
// running, and CalPaused stays set for the whole map move so that no
// calibration step runs between its commands. The waits run on the link's
// clock unless another is given (a test hands both one DrivenClock).

#include "clock.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Tecu;

class CalibrationListener : public QObject {
    Q_OBJECT

public:
    enum class Decision {
        None,       // not a code this class acts on
        MapRaised,  // code 7: map one step up, move under way
        MapLowered, // code 11: map one step down, move under way
        GaveUp,     // the map cannot move further: run ended, petrol follows
        Stopped,    // beforeMapMove said no: run ended, map unchanged, nothing sent
    };

    static constexpr int kStepGapMs = 200;
    static constexpr int kMapTop = 63;
    static constexpr int kPetrolRequests = 3;
    static constexpr std::uint32_t kCodeRaise = 7;
    static constexpr std::uint32_t kCodeLower = 11;

    explicit CalibrationListener(Tecu &ecu, QObject *parent = nullptr);
    CalibrationListener(Tecu &ecu, Clock &clock, QObject *parent = nullptr);
    ~CalibrationListener() override;

    // Call from the OnCalibrationProgress handler with each code; acts on
    // codes 7 and 11 only. A code that arrives while a sequence is under way
    // is ignored (the engine is paused then, so none should).
    Decision onProgress(std::uint32_t code);

    // A map move or the petrol requests of a give-up are still to come.
    bool isBusy() const { return !m_steps.empty(); }
    // Whether the running map move holds the engine paused (CalPaused set by
    // this class, not by the fitter).
    bool holdsPause() const { return isBusy() && m_ownsPause; }

    // The pause state to restore when the running map move ends (normally
    // false: the run goes on). The page's pause button flips it while a move
    // is under way, so the fitter's click takes effect after the move
    // instead of letting an engine step in between.
    bool pauseAfterMove() const { return m_pauseAfter; }
    void setPauseAfterMove(bool paused) { m_pauseAfter = paused; }

    // The run was stopped by the fitter: the commands still pending go out
    // as planned (the ECU's map and the image stay in step), but the run's
    // flags are no longer touched.
    void release();
    // Drops every pending step.
    void cancel();
    // The program is closing: a map move still pending is dropped, but the
    // petrol requests of a give-up go out at once, so closing never leaves
    // the car on gas that the calibration meant to put back on petrol.
    void shutdown();

    // Called just before the first map move of a run changes the image's
    // map (the ECU's settings are backed up there: one backup per run, of
    // the map as the run found it). False stops the run instead: the map
    // stays as it is and nothing is sent (Decision::Stopped); the fuel
    // mode is left alone, as when the fitter stops a run.
    std::function<bool()> beforeMapMove;

    // Called once a sequence has sent its last command: after the request
    // of a map move (and the run continuing), after the last petrol request
    // of a give-up.
    std::function<void(Decision)> onFinished;

    // ---- Clock -------------------------------------------------------------
    qint64 nowMs() const { return m_timer->clock().nowMs(); }
    // Milliseconds until the next pending step, -1 when idle.
    int msToNextStep() const;

private:
    struct Step {
        int delayMs; // wait before this step, after the previous one
        std::function<void()> action;
    };

    void begin(Decision decision, std::vector<Step> steps);
    void runDueSteps(bool frontDue);
    void scheduleNext();
    Decision moveMap(int value, Decision decision);
    void giveUp();

    Tecu &m_ecu;
    ClockTimer *m_timer = nullptr;
    std::vector<Step> m_steps; // pending, in order; front is next
    Decision m_running = Decision::None;
    bool m_ownsPause = false;
    bool m_pauseAfter = false;
    bool m_released = false;
    // The run (Tecu::CalRunNumber) whose map is backed up already.
    std::optional<std::uint32_t> m_backedUpRun;
};
