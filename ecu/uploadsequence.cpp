/*
 * Drives the upload as a state machine: run() does the work that is due, arms one wake-up through
 * schedule() and returns, and wake() carries on from the saved phase. An ordinary step goes from
 * Command through Pacing to BusyWait; step 15 sends nothing and fills the image's map in MapPoint
 * before its Pacing. The port and the link are checked on every pass, before the phase does its
 * work. Both endings set the state first and emit finished() last, so a slot sees the final
 * result.
 */
#include "uploadsequence.h"

#include "ecuclass_k8.h"

// The settings are copied, so later edits by the caller do not reach the upload; the ECU is held
// by reference and must outlive this object.
UploadSequence::UploadSequence(Tecu &ecu, const EcuSettings &settings, QObject *parent)
    : QObject(parent)
    , m_ecu(ecu)
    , m_settings(settings)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UploadSequence::wake);
}

UploadSequence::~UploadSequence() = default;

void UploadSequence::start()
{
    if (m_running || m_done)
        return;
    m_running = true;
    m_step = 1;
    m_phase = Phase::Command;
    // Step 1 goes out inside this call, so finished(false) can be emitted before start() returns.
    run();
}

void UploadSequence::abort(Failure why)
{
    // None is turned into PortClosed because succeeded() would otherwise report an aborted upload
    // as a success. Before start() and after the end this does nothing.
    if (m_running)
        fail(why == Failure::None ? Failure::PortClosed : why);
}

void UploadSequence::wake()
{
    if (!m_running)
        return;
    m_nextDelay = -1;
    run();
}

bool UploadSequence::linkHealthy() const
{
    return m_ecu.Port && m_ecu.Port->isOpen() && m_ecu.IsLinkUp();
}

// The delay is noted in both modes; with manual timing the timer stays off and wake() has to be
// called.
void UploadSequence::schedule(int ms)
{
    m_nextDelay = ms;
    if (!m_manual)
        m_timer.start(ms);
}

// A full upload makes exactly 32 calls: one for each of the 18 steps, twelve for the map points
// and one extra each for steps 17 and 18.
void UploadSequence::advanceProgress()
{
    if (m_progress < kProgressSteps)
        ++m_progress;
    emit progressChanged(m_progress);
}

void UploadSequence::fail(Failure why)
{
    m_timer.stop();
    m_nextDelay = -1;
    m_running = false;
    m_done = true;
    m_failure = why;
    emit finished(false);
}

void UploadSequence::run()
{
    // Each pass does the work due now and returns after arming the next
    // wake-up; the loop only chains phases that follow without a wait.
    for (;;) {
        if (!m_ecu.Port || !m_ecu.Port->isOpen())
            return fail(Failure::PortClosed);
        if (!m_ecu.IsLinkUp())
            return fail(Failure::LinkLost);

        switch (m_phase) {
        case Phase::Command:
            if (m_step == 15) {
                m_mapPoint = 0;
                m_phase = Phase::MapPoint;
                emit stepStarted(m_step);
                continue;
            }
            if (m_step == 17 || m_step == 18)
                advanceProgress();
            emit stepStarted(m_step);
            sendStep(m_step);
            if (!m_ecu.Port->isOpen())
                return fail(Failure::PortClosed);
            m_phase = Phase::Pacing;
            continue;

        case Phase::MapPoint:
            // The twelfth point gets its own 100 ms as well, and Pacing adds a thirteenth wait:
            // 1300 ms before the busy check of step 15.
            if (m_mapPoint < 12) {
                m_ecu.CorrectionMap[static_cast<std::size_t>(m_mapPoint)] =
                    m_settings.CorrectionMap[static_cast<std::size_t>(m_mapPoint)];
                ++m_mapPoint;
                advanceProgress();
                schedule(kPacingMs);
                return;
            }
            m_phase = Phase::Pacing;
            continue;

        // The wait comes before EcuBusy is first looked at, and the poll count starts afresh for
        // this step.
        case Phase::Pacing:
            advanceProgress();
            m_busyPolls = 0;
            m_phase = Phase::BusyWait;
            schedule(kPacingMs);
            return;

        case Phase::BusyWait:
            if (m_ecu.EcuBusy) {
                // Busy readings 1 to 1000 each wait 10 ms more; the 1001st in a row, after 10 s,
                // fails.
                if (++m_busyPolls > kBusyPollLimit)
                    return fail(Failure::BusyTimeout);
                schedule(kBusyPollMs);
                return;
            }
            if (m_step == kStepCount) {
                m_running = false;
                m_done = true;
                emit finished(true);
                return;
            }
            ++m_step;
            m_phase = Phase::Command;
            continue;
        }
    }
}

void UploadSequence::sendStep(int step)
{
    const EcuSettings &s = m_settings;
    Tecu &e = m_ecu;
    switch (step) {
    case 1: e.SendRelease(); break;
    case 2:
    case 3: e.SendBaseCorrection(s.BaseCorrection); break;
    case 4: e.SendInjectorEnables(static_cast<std::uint8_t>(s.InjectorEnableMask & 0xFF)); break;
    case 5: e.SendRpmPin(s.RpmPin); break;
    case 6: e.SendInjectorProtection(static_cast<std::uint8_t>(s.InjectorProtection & 0xFF)); break;
    case 7: e.SendRpmDivider(s.RpmDivider); break;
    case 8: e.SendChangeOverTemp(s.ChangeOverTemp); break;
    case 9: e.SendChangeOverRpm(s.ChangeOverRpm); break;
    case 10: e.SendMinGasPressure(static_cast<std::uint16_t>(s.MinGasPressure & 0xFFFF)); break;
    case 11: e.SendTankHigh(s.TankHigh); break; // with the image's TankLow
    case 12: e.SendTankLow(s.TankLow); break;   // with the image's TankHigh
    case 13: e.SendMapSensor(s.MapSensor); break;
    case 14: e.SendFastChange(s.FastChange); break;
    // Sends the map that step 15 put into the image, so it must follow that step.
    case 16: e.SendCorrectionMap(); break;
    case 17: e.SendRequest(); break;
    case 18: e.SendStartLive(); break;
    default: break;
    }
}

QString UploadSequence::failureText(Failure f)
{
    switch (f) {
    case Failure::None: return {};
    case Failure::BusyTimeout: return QStringLiteral("the ECU stayed busy for more than 10 s");
    case Failure::PortClosed: return QStringLiteral("the serial port closed");
    case Failure::LinkLost: return QStringLiteral("the link to the ECU was lost");
    }
    return {};
}
