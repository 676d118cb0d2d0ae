#include "ecu/mapwrite.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/eculog.h"

MapWrite::MapWrite(Tecu &ecu, QObject *parent) : MapWrite(ecu, ecu.clock(), parent) {}

MapWrite::MapWrite(Tecu &ecu, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_ecu(ecu)
    , m_timer(clock)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &ClockTimer::timeout, this, [this] { poll(); });
}

void MapWrite::start(const std::array<std::uint8_t, 12> &map)
{
    if (m_started)
        return;
    m_started = true;
    m_map = map;
    if (!m_ecu.IsLinkUp()) {
        finish(Result::LinkDown);
        return;
    }
    m_baseline = m_ecu.MapDecodeCount;
    for (std::size_t i = 0; i < map.size(); ++i)
        m_ecu.CorrectionMap[i] = map[i];
    m_ecu.SendCorrectionMap();
    m_timer.start();
}

void MapWrite::poll()
{
    if (!m_started || isDone())
        return;
    if (!m_ecu.IsLinkUp()) {
        finish(Result::LinkDown);
        return;
    }
    if (m_ecu.MapDecodeCount != m_baseline) {
        for (std::size_t i = 0; i < m_reported.size(); ++i)
            m_reported[i] = m_ecu.CorrectionMap[i];
        finish(m_reported == m_map ? Result::Verified : Result::Mismatch);
        return;
    }
    m_elapsedMs += kPollMs;
    if (m_elapsedMs < kReportMs)
        return;
    if (m_asked) {
        finish(Result::NoReport);
        return;
    }
    // No report of its own: ask once for the map it holds.
    m_asked = true;
    m_elapsedMs = 0;
    m_ecu.SendRequest();
}

void MapWrite::finish(Result r)
{
    m_timer.stop();
    m_result = r;
    if (r == Result::Verified)
        qCInfo(lcLink) << "map write confirmed by the ECU's report";
    else
        qCWarning(lcLink) << "map write not confirmed:"
                          << (r == Result::Mismatch ? "the ECU reports another map"
                                                    : r == Result::NoReport ? "no map report from the ECU"
                                                                            : "the link is down");
    emit finished(r);
}
