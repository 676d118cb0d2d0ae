#include "calibrationlistener.h"

#include "ecuclass_k8.h"
#include "eculog.h"

#include <algorithm>
#include <array>
#include <utility>

CalibrationListener::CalibrationListener(Tecu &ecu, QObject *parent) : CalibrationListener(ecu, ecu.clock(), parent) {}

CalibrationListener::CalibrationListener(Tecu &ecu, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_ecu(ecu)
    , m_timer(new ClockTimer(clock, this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &ClockTimer::timeout, this, [this] { runDueSteps(true); });
}

CalibrationListener::~CalibrationListener() = default;

CalibrationListener::Decision CalibrationListener::onProgress(std::uint32_t code)
{
    if (code != kCodeRaise && code != kCodeLower)
        return Decision::None;
    if (isBusy())
        return Decision::None;

    const int a = m_ecu.CorrectionMap[0];
    if (code == kCodeRaise) {
        if (a + 1 > kMapTop) {
            qCWarning(lcCalibration) << "given up: base correction at 127, map at" << a
                                     << "and the gas time still longer; car back to petrol";
            giveUp();
            return Decision::GaveUp;
        }
        return moveMap(a + 1, Decision::MapRaised);
    }
    if (a <= 0) {
        qCWarning(lcCalibration) << "given up: base correction at 0, map at 0 and the gas time still shorter;"
                                 << "car back to petrol";
        giveUp();
        return Decision::GaveUp;
    }
    return moveMap(a - 1, Decision::MapLowered);
}

CalibrationListener::Decision CalibrationListener::moveMap(int value, Decision decision)
{
    // One backup per run: the map the run found. Later moves only flatten
    // a map the run made itself, and a backup each would crowd the history.
    const bool backedUp = m_backedUpRun && *m_backedUpRun == m_ecu.CalRunNumber;
    if (beforeMapMove && !backedUp) {
        if (!beforeMapMove()) {
            qCWarning(lcCalibration) << "stopped before the map move: no backup of the ECU's settings";
            // No map move without its backup: the run ends before the image's
            // map changes, so nothing of the move can reach the ECU.
            m_ecu.SetCalibrationRun(false);
            m_ecu.CalPaused = false;
            return Decision::Stopped;
        }
        m_backedUpRun = m_ecu.CalRunNumber;
    }
    // The map becomes flat at point 1's new value; it is not shifted point
    // by point.
    std::array<std::uint8_t, 12> map{};
    map.fill(static_cast<std::uint8_t>(value));
    qCInfo(lcCalibration) << "base correction at its limit: whole map moved from" << int(m_ecu.CorrectionMap[0]) << "to" << value;
    m_ecu.CorrectionMap = map;
    m_pauseAfter = false;
    m_released = false;
    m_ownsPause = true;

    std::vector<Step> steps;
    steps.push_back({0, [this] { m_ecu.CalPaused = true; }});
    steps.push_back({kStepGapMs, [this, map] {
                         // Nothing else writes the image's map in between, but
                         // send exactly what was decided.
                         m_ecu.CorrectionMap = map;
                         m_ecu.SendCorrectionMap();
                     }});
    steps.push_back({kStepGapMs, [this] { m_ecu.SendRequest(); }});
    steps.push_back({kStepGapMs, [this] {
                         m_ownsPause = false;
                         if (!m_released)
                             m_ecu.CalPaused = m_pauseAfter;
                     }});
    begin(decision, std::move(steps));
    return decision;
}

void CalibrationListener::giveUp()
{
    m_released = false;
    m_ownsPause = false;
    std::vector<Step> steps;
    steps.push_back({0, [this] {
                         m_ecu.SetCalibrationRun(false);
                         m_ecu.CalPaused = false;
                     }});
    steps.push_back({kStepGapMs, [this] {
                         for (int i = 0; i < kPetrolRequests; ++i)
                             m_ecu.SendFuelMode(false);
                     }});
    begin(Decision::GaveUp, std::move(steps));
}

void CalibrationListener::begin(Decision decision, std::vector<Step> steps)
{
    m_running = decision;
    m_steps = std::move(steps);
    runDueSteps(false);
}

void CalibrationListener::runDueSteps(bool frontDue)
{
    // The first step of a sequence (delay 0) runs at once, inside the
    // report; each later one when its wait has passed.
    while (!m_steps.empty()) {
        if (!frontDue && m_steps.front().delayMs != 0)
            break;
        frontDue = false;
        Step step = std::move(m_steps.front());
        m_steps.erase(m_steps.begin());
        step.action();
        if (m_steps.empty() && m_running != Decision::None) {
            const Decision done = std::exchange(m_running, Decision::None);
            if (onFinished)
                onFinished(done);
            return;
        }
    }
    scheduleNext();
}

void CalibrationListener::scheduleNext()
{
    if (m_steps.empty())
        return;
    m_timer->start(m_steps.front().delayMs);
}

void CalibrationListener::release()
{
    m_released = true;
    m_ownsPause = false;
}

void CalibrationListener::cancel()
{
    m_timer->stop();
    m_steps.clear();
    m_running = Decision::None;
    m_ownsPause = false;
}

void CalibrationListener::shutdown()
{
    // Read before cancel() clears it. The run-ending step of a give-up has already run in begin,
    // so what is left is the petrol step.
    const bool petrolPending = m_running == Decision::GaveUp && !m_steps.empty();
    cancel();
    if (petrolPending) {
        for (int i = 0; i < kPetrolRequests; ++i)
            m_ecu.SendFuelMode(false);
    }
}

int CalibrationListener::msToNextStep() const
{
    if (m_steps.empty())
        return -1;
    return m_timer->isActive() ? m_timer->remainingTime() : 0;
}
