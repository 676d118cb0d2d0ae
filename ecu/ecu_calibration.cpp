// Automatic idle calibration: finds the base correction at which the gas
// injection time of cylinder 1 matches the petrol time. One step per worker
// pass; every step is reported through OnCalibrationProgress.

#include "ecuclass_k8.h"
#include "eculog.h"

namespace {
constexpr std::uint32_t kPetrolSamples = 101;    // indexes 0..100
constexpr std::uint32_t kSteadySamples = 100;    // sample 100 is not used
constexpr std::uint32_t kPassesPerSample = 5;
constexpr std::uint32_t kGasWaitPasses = 300;    // a wait lasts 301 passes
constexpr std::uint32_t kGasSamples = 9;
constexpr std::uint32_t kEqualPasses = 9;
constexpr std::uint32_t kMaxSensitivity = 15;
constexpr std::uint8_t kCalibrationFrameCode = 26;
} // namespace

void Tecu::SetCalibrationRun(bool run)
{
    // Starting and ending both rewind to step 0 and forget the last logged code, so the next run
    // logs its first code again. CalRunNumber rises only on the change from stopped to running; a
    // repeated call with true restarts the steps under the same number.
    if (run != CalRunning)
        qCInfo(lcCalibration) << (run ? "idle calibration started, sensitivity" : "idle calibration ended, sensitivity")
                              << CalSensitivity;
    m_calLoggedCode = kNoCalCode;
    CalState = 0;
    if (run && !CalRunning)
        ++CalRunNumber;
    CalRunning = run;
}

void Tecu::SetCalSensitivity(std::uint32_t s)
{
    CalSensitivity = s == 0 ? 1 : (s > kMaxSensitivity ? kMaxSensitivity : s);
}

void Tecu::calReport(std::uint32_t code)
{
    // Reported on every pass while it holds: the log takes each change only.
    if (code != m_calLoggedCode) {
        m_calLoggedCode = code;
        qCInfo(lcCalibration) << "progress code" << code << "in step" << CalState << "base correction"
                              << BaseCorrection;
    }
    if (OnCalibrationProgress) {
        // Called through a copy, so the handler may replace or clear its own slot while it runs.
        ProgressEvent call = OnCalibrationProgress;
        call(CalState, CalSampleCount, code);
    }
}

void Tecu::CalibrationStep()
{
    if (CalPaused) {
        calReport(99);
        return;
    }

    // Step 1 collects petrol times, 2 judges their spread and asks for gas, 3 and 4 wait for gas,
    // 5 and 6 average the gas times, and 7 compares the two averages. A difference moves the base
    // correction by one and goes back to 5 for new gas samples.
    switch (CalState) {
    case 0:
        calReport(0);
        CalSampleCount = 0;
        CalEqualCounter = 0;
        CalState = 1;
        break;

    case 1:
        // Keep asking for petrol while the ECU still reports gas.
        if (RunningOnGas == 1)
            SendFuelMode(false);
        // One pass in five takes a sample, so 101 samples need 505 passes. PublishLive() works out
        // the sampling pass from the same divider with its own literal 5, which must stay equal to
        // kPassesPerSample.
        if (++CalPassDivider < kPassesPerSample)
            return;
        CalPassDivider = 0;
        calReport(1);
        if (CalSampleCount < kPetrolSamples)
            CalSamples[CalSampleCount] = static_cast<std::uint32_t>(InjectionTime[0]);
        ++CalSampleCount;
        if (CalSampleCount >= kPetrolSamples)
            CalState = 2;
        break;

    case 2: {
        std::uint64_t min = 10000, max = 0, sum = 0;
        for (std::uint32_t i = 0; i < kSteadySamples; ++i) {
            const std::uint64_t v = CalSamples[i];
            if (v < min)
                min = v;
            if (v > max)
                max = v;
            sum += v;
        }
        const std::uint64_t avg = sum / kSteadySamples;
        CalPetrolAverage = static_cast<std::uint32_t>(avg);
        // With an average of 100 and a sensitivity of 2, the samples count as steady when the
        // smallest is at least 89 and the largest at most 112. Testing max >= s first keeps the
        // unsigned max - s from wrapping.
        const std::uint64_t s = CalSensitivity;
        // Ties count as unsteady at the lower bound and steady at the upper.
        const bool steady = avg > 0 && max >= s && 10 * (min + s) > 9 * avg
            && 11 * avg >= 10 * (max - s);
        if (steady) {
            CalState = 3;
            SendFuelMode(true);
        } else {
            // An unsteady window widens the tolerance by one and samples afresh from step 0. At 15
            // it stays there, and each further failure reports code 2.
            if (++CalSensitivity >= kMaxSensitivity + 1) {
                CalSensitivity = kMaxSensitivity;
                calReport(2);
            }
            CalState = 0;
        }
        break;
    }

    case 3:
        CalWaitCounter = 0;
        CalState = 4;
        calReport(3);
        break;

    case 4:
        if (++CalWaitCounter <= kGasWaitPasses)
            return;
        // With the ECU still on petrol after the wait, gas is asked for again and another full
        // wait begins.
        if (RunningOnGas == 0) {
            calReport(4);
            SendFuelMode(true);
            CalWaitCounter = 0;
        } else {
            // Must be zero here, because step 6 counts its gas samples in the same counter.
            CalWaitCounter = 0;
            CalState = 5;
        }
        break;

    case 5:
        CalSampleCount = 0;
        CalGasSum = 0;
        CalState = 6;
        [[fallthrough]];

    case 6: {
        CalGasSum += static_cast<std::uint32_t>(InjectionTime[0]);
        if (++CalWaitCounter < kGasSamples)
            return;
        CalState = 7;
        const std::uint32_t average = CalGasSum / kGasSamples;
        TxBuffer[0] = kCalibrationFrameCode;
        TxLength = 1;
        SendFrame();
        CalGasAverage = average;
        calReport(5);
        break;
    }

    case 7: {
        // The division sets how coarse the match is: with 10, times of 253 and 257 both become 25
        // and count as equal, while 259 and 260 become 25 and 26 and differ.
        const std::uint32_t s = CalSensitivity == 0 ? 1 : CalSensitivity;
        const std::uint32_t g = CalGasAverage / s;
        const std::uint32_t p = CalPetrolAverage / s;
        const std::uint32_t bc = BaseCorrection;
        if (g > p) {
            // Gas time longer: more correction.
            if (bc > 80) {
                calReport(6);
                // A listener may answer code 7 by moving the whole map. This pass still carries
                // on: bc + 1 is 128, which the command limits to 127.
                if (bc == 127)
                    calReport(7);
            } else {
                calReport(8);
            }
            SendBaseCorrection(bc + 1);
            calReport(9);
            CalState = 5;
            CalWaitCounter = 0;
            CalEqualCounter = 0;
        } else if (g < p) {
            if (bc < 5) {
                calReport(10);
                if (bc == 0)
                    calReport(11);
            } else {
                calReport(12);
            }
            // One below 0 wraps to all bits set, which the command sends as 0.
            SendBaseCorrection(bc - 1);
            calReport(13);
            CalState = 5;
            CalWaitCounter = 0;
            CalEqualCounter = 0;
        } else {
            // Each correction move clears the counter, so nine passes without a difference end the
            // run.
            if (++CalEqualCounter < kEqualPasses)
                return;
            calReport(14);
            CalRunning = false;
        }
        break;
    }

    default:
        break;
    }
}
