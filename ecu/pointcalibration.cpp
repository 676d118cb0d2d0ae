/*
 * Calibrates one point of the correction map by comparing the injection time on petrol with that
 * on gas. Tecu's worker pass calls step(), which advances the state machine in m_state: collect
 * petrol samples, test their steadiness, change to gas, average gas samples, compare, then move
 * the point and settle before measuring gas again. nextMove() picks the size of a move, move()
 * writes and sends it. Listeners are called in the middle of a step and may stop the run, so
 * step() tests m_running again before it goes on to a move.
 */
#include "pointcalibration.h"

#include "ecuclass_k8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The idle calibration's figures, so both compare alike.
constexpr std::uint32_t kPetrolSamples = 101;
// One fewer than kPetrolSamples: the steadiness test and the petrol average leave out the last
// sample collected.
constexpr std::uint32_t kSteadySamples = 100;
constexpr std::uint32_t kPassesPerSample = 5;
constexpr std::uint32_t kGasWaitPasses = 300;
constexpr std::uint32_t kGasSamples = 9;
constexpr std::uint32_t kEqualPasses = 9;
constexpr std::uint32_t kMaxSensitivity = 15;
constexpr std::uint8_t kCalibrationFrameCode = 26;
} // namespace

PointCalibration::PointCalibration(Tecu &ecu)
    : m_ecu(ecu)
{
    // Whoever assigns this hook afterwards takes the pass over and has to call step() itself, as
    // PointCalibrationRun does.
    m_ecu.WorkerPassHook = [this] { step(); };
}

PointCalibration::~PointCalibration()
{
    m_ecu.WorkerPassHook = nullptr;
}

bool PointCalibration::start(int point, std::uint32_t sensitivity)
{
    if (!isValidPoint(point) || m_running || m_ecu.IsCalibrationRunning())
        return false;
    m_point = point;
    // Kept in 1..15, since the compare divides by it: 0 becomes 1 and 40 becomes 15.
    m_sensitivity = sensitivity == 0 ? 1 : (sensitivity > kMaxSensitivity ? kMaxSensitivity : sensitivity);
    // m_sampledFrame is not reset, so a new run does not take a frame the last one already
    // sampled.
    m_state = 0;
    m_count = 0;
    m_passDivider = 0;
    m_wait = 0;
    m_gasSum = 0;
    m_equal = 0;
    m_moves = 0;
    m_lastMove = 0;
    m_mapCommands = 0;
    m_jumps = 0;
    m_diffBeforeMove = 0;
    m_gain = kStepTime;
    m_settle = kSettlePasses;
    m_holding = false;
    m_changed = false;
    m_running = true;
    return true;
}

void PointCalibration::stop()
{
    m_running = false;
    m_holding = false;
}

void PointCalibration::shutdown()
{
    // Has to come before stop(), which clears the flag tested here. onFinished is not called on
    // this path.
    if (m_running && m_state == kStateGivingUp) {
        for (int i = 0; i < kPetrolRequests; ++i)
            m_ecu.SendFuelMode(false);
    }
    stop();
}

void PointCalibration::report(std::uint32_t code)
{
    if (onProgress) {
        auto call = onProgress; // the listener may stop or restart us
        call(m_state, m_count, code);
    }
}

void PointCalibration::finish(Result result)
{
    // Cleared before the call so that the listener can start the next point from inside it;
    // start() refuses while this is set.
    m_running = false;
    if (onFinished) {
        auto call = onFinished;
        call(result);
    }
}

void PointCalibration::move(int delta)
{
    // A refusal leaves the map and the counters untouched; the caller learns of it from m_running
    // being false.
    if (!m_changed) {
        if (beforeFirstChange && !beforeFirstChange()) {
            stop();
            return;
        }
        m_changed = true;
    }
    auto &value = m_ecu.CorrectionMap[std::size_t(m_point - 1)];
    value = static_cast<std::uint8_t>(int(value) + delta);
    // The whole map from the image, as the map editor sends it.
    m_ecu.SendCorrectionMap();
    m_moves += delta;
    m_lastMove = delta;
    ++m_mapCommands;
}

// Turns the gap between the averages into map steps, up positive. With petrol 300, gas 332 and the
// nominal gain 3.2 the first move is 32 / 3.2 = 10 steps. If gas then reads 312, ten steps closed
// 20 units, the gain becomes 2.0 and the next move is 12 / 2.0 = 6. The caller must have ruled out
// a point already at its end, because at least one step is returned.
int PointCalibration::nextMove(bool up, int value)
{
    const int diff = int(m_gasAverage) - int(m_petrolAverage);
    // What the last jump did tells how far a step goes on this engine.
    if (m_lastMove > 1 || m_lastMove < -1) {
        const double gain = double(m_diffBeforeMove - diff) / double(m_lastMove);
        // Accepts 0.8 to 12.8. The positive lower bound also rejects a jump that widened the gap
        // and keeps the division below away from zero.
        if (gain >= kMinGain * kStepTime && gain <= kMaxGain * kStepTime)
            m_gain = gain;
    }
    m_diffBeforeMove = diff;
    int steps = static_cast<int>(std::lround(double(diff) / m_gain));
    // The sign comes from the compare, so a gap that rounds to 0 still moves one step.
    if (m_jumps >= kMaxJumps || (steps >= -1 && steps <= 1))
        return up ? 1 : -1;
    ++m_jumps;
    steps = std::clamp(steps, -kMaxJump, kMaxJump);
    // Never past the map's ends (a value above the top, as reported, only comes down).
    if (up)
        steps = std::max(1, std::min(steps, kMapTop - value));
    else
        steps = std::min(-1, std::max(steps, -value));
    return steps;
}

bool PointCalibration::freshFrame() const
{
    return m_ecu.LiveFrameCount != m_sampledFrame;
}

void PointCalibration::step()
{
    if (!m_running)
        return;
    // A silent ECU leaves its last values in the image: with no live frame
    // for kLiveStalePasses nothing advances (no sample, no move into a line
    // nobody hears, no count), and the run goes on where it was once the
    // frames come again.
    if (m_ecu.LiveFramePasses > Tecu::kLiveStalePasses)
        return;

    // Tested before the band, so an engine dropping to idle does not hold up the return to petrol.
    if (m_state == kStateGivingUp) {
        // The speed no longer matters: the run is over, the car goes back on petrol.
        if (++m_wait < kPetrolGapPasses)
            return;
        for (int i = 0; i < kPetrolRequests; ++i)
            m_ecu.SendFuelMode(false);
        finish(Result::LimitReached);
        return;
    }

    const int speed = static_cast<int>(m_ecu.EngineSpeed);
    // Both edges are inside: point 5 runs from 2350 to 2650 rpm.
    const bool inBand = std::abs(speed - centreRpm(m_point)) <= kBandRpm;
    if (!inBand) {
        if (!m_holding) {
            m_holding = true;
            report(kCodeHold);
        }
        return;
    }
    if (m_holding) {
        m_holding = false;
        report(kCodeResume);
        if (!m_running)
            return;
        // Gas measured meanwhile belonged to another speed: settle, then sample again.
        if (m_state >= 5 && m_state <= kStateSettle) {
            // A settling wait under way starts over but keeps its length, which may be a jump's
            // longer one. States 0 to 4 keep their counts and simply go on.
            if (m_state != kStateSettle)
                m_settle = kSettlePasses;
            m_state = kStateSettle;
            m_wait = 0;
            m_equal = 0;
        }
    }

    switch (m_state) {
    case 0:
        report(kCodeStart);
        m_count = 0;
        m_equal = 0;
        m_state = 1;
        break;

    case 1:
        if (m_ecu.RunningOnGas == 1)
            m_ecu.SendFuelMode(false);
        // Four passes go by and the fifth samples. The divider stays at 4 until a fresh frame
        // comes, so a late one is taken on the next pass.
        if (m_passDivider + 1 < kPassesPerSample) {
            ++m_passDivider;
            return;
        }
        // Each sample from a frame of its own: a frame already taken waits.
        if (!freshFrame())
            return;
        m_passDivider = 0;
        report(1);
        if (m_count < kPetrolSamples)
            m_samples[m_count] = static_cast<std::uint32_t>(m_ecu.InjectionTime[0]);
        m_sampledFrame = m_ecu.LiveFrameCount;
        ++m_count;
        if (m_count >= kPetrolSamples)
            m_state = 2;
        break;

    case 2: {
        std::uint64_t min = 10000, max = 0, sum = 0;
        for (std::uint32_t i = 0; i < kSteadySamples; ++i) {
            const std::uint64_t v = m_samples[i];
            min = v < min ? v : min;
            max = v > max ? v : max;
            sum += v;
        }
        const std::uint64_t avg = sum / kSteadySamples;
        m_petrolAverage = static_cast<std::uint32_t>(avg);
        const std::uint64_t s = m_sensitivity;
        // The lowest and highest samples must lie within about a tenth of the average, widened by
        // the sensitivity. With avg 300 and s 2 the lowest may be 269 (2710 > 2700) and the
        // highest 332 (3300 >= 3300). Testing max >= s first keeps the unsigned max - s from
        // wrapping.
        const bool steady = avg > 0 && max >= s && 10 * (min + s) > 9 * avg && 11 * avg >= 10 * (max - s);
        if (steady) {
            m_state = 3;
            m_ecu.SendFuelMode(true);
        } else {
            // A failed test loosens the next by one and collects new samples. Once at 15 it stays
            // there, reports code 2 and keeps trying.
            if (++m_sensitivity >= kMaxSensitivity + 1) {
                m_sensitivity = kMaxSensitivity;
                report(2);
            }
            m_state = 0;
        }
        break;
    }

    case 3:
        m_wait = 0;
        m_state = 4;
        report(3);
        break;

    case 4:
        // 300 passes (7.5 s) go by before the fuel is looked at; still on petrol, gas is requested
        // again and the full wait repeats.
        if (++m_wait <= kGasWaitPasses)
            return;
        if (m_ecu.RunningOnGas == 0) {
            report(4);
            m_ecu.SendFuelMode(true);
            m_wait = 0;
        } else {
            m_wait = 0;
            m_state = 5;
        }
        break;

    case 5:
        m_count = 0;
        m_gasSum = 0;
        m_wait = 0;
        m_state = 6;
        [[fallthrough]];

    case 6: {
        if (!freshFrame())
            return;
        m_sampledFrame = m_ecu.LiveFrameCount;
        m_gasSum += static_cast<std::uint32_t>(m_ecu.InjectionTime[0]);
        if (++m_wait < kGasSamples)
            return;
        m_state = 7;
        m_gasAverage = m_gasSum / kGasSamples;
        m_ecu.TxBuffer[0] = kCalibrationFrameCode;
        m_ecu.TxLength = 1;
        m_ecu.SendFrame();
        report(5);
        break;
    }

    case 7: {
        const std::uint32_t s = m_sensitivity == 0 ? 1 : m_sensitivity;
        // Dividing sorts the times into buckets as wide as the sensitivity. With s 2, petrol 300
        // and gas 301 both give 150 and match; gas 302 gives 151 and asks for more correction.
        const std::uint32_t g = m_gasAverage / s;
        const std::uint32_t p = m_petrolAverage / s;
        const int value = m_ecu.CorrectionMap[std::size_t(m_point - 1)];
        if (g != p) {
            const bool up = g > p; // gas time longer: more correction
            if (up ? value >= kMapTop : value <= 0) {
                report(up ? kCodeTop : kCodeBottom);
                if (!m_running)
                    return;
                m_state = kStateGivingUp;
                m_wait = 0;
                return;
            }
            report(up ? kCodeUp : kCodeDown);
            if (!m_running)
                return;
            const int delta = nextMove(up, value);
            move(delta);
            if (!m_running)
                return; // refused before it was sent (no backup): nothing moved
            // Ten steps settle for 80 + 9 * 4 = 116 passes, 2.9 s.
            m_settle = settlePasses(delta);
            report(up ? kCodeMovedUp : kCodeMovedDown);
            m_state = kStateSettle;
            m_wait = 0;
            m_equal = 0;
        } else {
            // The averages do not change while this state repeats; leaving the band clears the
            // count and has gas measured again.
            if (++m_equal < kEqualPasses)
                return;
            report(kCodeFound);
            finish(Result::Found);
        }
        break;
    }

    case kStateSettle:
        if (++m_wait < m_settle)
            return;
        m_state = 5;
        break;

    default:
        break;
    }
}
