#pragma once

// PointCalibration: calibrates one engine map point (2..12) with the engine
// held at that point's speed, in one place for the window and pellamor-cli.
//
// It runs the same phases as the idle calibration (petrol samples, the
// steadiness test, the change-over wait, nine gas samples, the compare with
// the same quantum) and reports the same progress codes, but a move changes
// map point K by one step and sends the whole map as the map editor does; no
// base-correction command is sent and no other point changes.
//
// Our own additions, because the engine now has to be held at a speed:
// - outside the band (K x 500 rpm +-150) nothing advances: no sample, no
//   move, no counter; code 20 says the run holds, code 21 that it goes on.
//   Back in the band during a gas phase, the gas samples start again after
//   the settling wait, since the mixture seen meanwhile was another speed's;
// - after each move the run waits kSettlePasses (2 s; a jump a little
//   longer, settlePasses) before sampling gas again: a real petrol ECU's
//   trim takes about a second to follow the mixture, and sampling sooner
//   would count the last move's effect only in part and overshoot;
// - at the point's limit (63 with the gas time still longer, code 7; 0 with
//   it still shorter, code 11) the run ends on petrol as the idle
//   calibration's give-up does: 200 ms later three petrol requests;
// - every sample comes from a live frame newer than the last one sampled,
//   and with no live frame for 300 ms (Tecu::kLiveStalePasses) the run
//   holds as outside the band, but without a report: nothing counts, not
//   even the waits, so no move is decided on the frozen values of a silent
//   ECU; it goes on where it was when frames come again.
//
// One step per worker pass: it hooks Tecu's worker pass while it exists.

#include <array>
#include <cstdint>
#include <functional>

class Tecu;

class PointCalibration {
public:
    static constexpr int kFirstPoint = 2;
    static constexpr int kLastPoint = 12;
    static constexpr int kPointRpm = 500;
    static constexpr int kBandRpm = 150;
    static constexpr int kMapTop = 63;
    static constexpr std::uint32_t kSettlePasses = 80;  // 2 s at 25 ms
    // A jump settles 100 ms longer for each step beyond the first: the
    // petrol ECU's trim follows a bigger change of mixture for longer.
    static constexpr std::uint32_t kSettlePassesPerStep = 4;
    static constexpr std::uint32_t settlePasses(int steps)
    {
        const std::uint32_t n = std::uint32_t(steps < 0 ? -steps : steps);
        return kSettlePasses + (n > 1 ? (n - 1) * kSettlePassesPerStep : 0);
    }
    static constexpr std::uint32_t kPetrolGapPasses = 8; // 200 ms
    static constexpr int kPetrolRequests = 3;
    // Jumps: at most 16 steps in one map command, at most four jumps per
    // run (then single steps only, whatever is read: no hunting).
    static constexpr int kMaxJump = 16;
    static constexpr int kMaxJumps = 4;
    // One map step in the injection-time unit (0.032 ms in 0.01 ms).
    static constexpr double kStepTime = 3.2;
    // A gain measured after a jump is believed within these bounds
    // (times the nominal step); outside them the nominal one is kept.
    static constexpr double kMinGain = 0.25, kMaxGain = 4.0;

    // Progress codes of our own (the rest are the idle calibration's).
    static constexpr std::uint32_t kCodeHold = 20;   // speed left the band: holding
    static constexpr std::uint32_t kCodeResume = 21; // speed back in the band
    static constexpr std::uint32_t kCodeStart = 0, kCodeFound = 14, kCodeMovedUp = 9, kCodeMovedDown = 13,
                                   kCodeUp = 8, kCodeDown = 12, kCodeTop = 7, kCodeBottom = 11;

    // States: 0..7 as the idle calibration's, then these two.
    static constexpr std::uint32_t kStateSettle = 8;
    static constexpr std::uint32_t kStateGivingUp = 9;

    enum class Result { Found, LimitReached };

    explicit PointCalibration(Tecu &ecu);
    ~PointCalibration();
    PointCalibration(const PointCalibration &) = delete;
    PointCalibration &operator=(const PointCalibration &) = delete;

    static bool isValidPoint(int point) { return point >= kFirstPoint && point <= kLastPoint; }
    static int centreRpm(int point) { return point * kPointRpm; }

    // Starts calibrating `point` (2..12) at `sensitivity` (1..15; 2 as the
    // idle runs). Refused (false) for another point, while this or the idle
    // calibration runs.
    bool start(int point, std::uint32_t sensitivity = 2);
    // Ends the run at once and sends nothing: the car stays in its fuel mode
    // and the point keeps its last value.
    void stop();
    // The program is closing: a give-up's petrol requests still pending go
    // out now (the car must not stay on gas the run meant to leave); then stop.
    void shutdown();

    bool isRunning() const { return m_running; }
    bool isHolding() const { return m_running && m_holding; }
    int point() const { return m_point; }
    std::uint32_t state() const { return m_state; }
    std::uint32_t sampleCount() const { return m_count; }
    std::uint32_t sensitivity() const { return m_sensitivity; }
    std::uint32_t petrolAverage() const { return m_petrolAverage; }
    std::uint32_t gasAverage() const { return m_gasAverage; }
    // Steps moved in this run, net (up positive).
    int moves() const { return m_moves; }
    // The last move's steps (up positive; 0 before the first) and the map
    // commands sent in this run.
    int lastMove() const { return m_lastMove; }
    int mapCommands() const { return m_mapCommands; }
    // Injection-time units per map step the run goes by (kStepTime until a
    // jump has been measured).
    double gain() const { return m_gain; }

    // One worker pass (called by Tecu's pass hook; tests may call it).
    void step();

    // Each report: state, sample count, code (as OnCalibrationProgress).
    std::function<void(std::uint32_t state, std::uint32_t count, std::uint32_t code)> onProgress;
    // Once per run, just before the first change of the map (back up the
    // ECU's settings there). False stops the run with the map unchanged.
    std::function<bool()> beforeFirstChange;
    // The run ended by itself: point found (car on gas), or limit reached
    // (after the petrol requests went out).
    std::function<void(Result)> onFinished;

private:
    void report(std::uint32_t code);
    void move(int delta);
    void finish(Result result);
    int nextMove(bool up, int value);
    bool freshFrame() const;

    Tecu &m_ecu;
    bool m_running = false;
    bool m_holding = false;
    bool m_changed = false;
    int m_point = 0;
    int m_moves = 0;
    int m_lastMove = 0;
    int m_mapCommands = 0;
    int m_jumps = 0;
    int m_diffBeforeMove = 0; // gas minus petrol average before the last move
    double m_gain = kStepTime;
    std::uint32_t m_state = 0;
    std::uint32_t m_count = 0;
    std::array<std::uint32_t, 101> m_samples{};
    std::uint32_t m_sensitivity = 2;
    std::uint32_t m_petrolAverage = 0;
    std::uint32_t m_gasAverage = 0;
    std::uint32_t m_passDivider = 0;
    std::uint32_t m_wait = 0;
    std::uint32_t m_gasSum = 0;
    std::uint32_t m_equal = 0;
    std::uint32_t m_settle = kSettlePasses;
    std::uint32_t m_sampledFrame = 0; // Tecu::LiveFrameCount of the last sample
};
