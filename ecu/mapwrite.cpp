#include "ecu/mapwrite.h"

#include "ecu/ecuclass_k8.h"
#include "ecu/eculog.h"

#include <utility>

MapWrite::MapWrite(Tecu &ecu, QObject *parent) : MapWrite(ecu, ecu.clock(), parent) {}

MapWrite::MapWrite(Tecu &ecu, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_ecu(ecu)
    , m_timer(clock)
    , m_deadline(clock)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &ClockTimer::timeout, this, [this] { poll(); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &ClockTimer::timeout, this, [this] { overdue(); });
}

// ---- Once ---------------------------------------------------------------------

void MapWrite::start(const Map &map)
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
    m_ecu.CorrectionMap = map;
    m_ecu.SendCorrectionMap();
    m_timer.start();
    m_deadline.start(kReportMs);
}

bool MapWrite::checkOnce()
{
    if (!m_ecu.IsLinkUp()) {
        finish(Result::LinkDown);
        return true;
    }
    if (m_ecu.MapDecodeCount != m_baseline) {
        m_reported = m_ecu.CorrectionMap;
        finish(m_reported == m_map ? Result::Verified : Result::Mismatch);
        return true;
    }
    return false;
}

void MapWrite::poll()
{
    if (m_started && !isDone())
        checkOnce();
}

void MapWrite::finish(Result r)
{
    m_timer.stop();
    m_deadline.stop();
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

void MapWrite::overdue()
{
    if (m_started) {
        // A report or a lost link due at this same moment decides first.
        if (isDone() || checkOnce())
            return;
        if (m_asked) {
            finish(Result::NoReport);
            return;
        }
        // No report of its own: ask once for the map it holds.
        m_asked = true;
        m_ecu.SendRequest();
        m_deadline.start(kReportMs);
        return;
    }

    // Kept.
    if (!m_waiting)
        return;
    if (othersWriting && othersWriting()) {
        m_waiting.reset();
        qCInfo(lcLink) << "map edit not confirmed while another writer sends maps: left to it";
        emit delivery(Delivery::GivenWay);
        return;
    }
    if (m_ecu.IsLinkUp() && m_resendsLeft > 0) {
        --m_resendsLeft;
        m_ecu.CorrectionMap = *m_waiting;
        m_ecu.SendCorrectionMap();
        qCWarning(lcLink) << "map edit not confirmed by the ECU's report: sent again";
        m_deadline.start(kKeptReportMs);
        emit delivery(Delivery::Resending);
        return;
    }
    // The ECU took none of it: kept, as while the link is down, and sent
    // again once the link has been down and come back.
    m_kept = m_waiting;
    m_waiting.reset();
    qCWarning(lcLink) << "map edit not confirmed by the ECU's report: kept until the link is back";
    emit delivery(Delivery::Kept);
}

// ---- Kept ---------------------------------------------------------------------

void MapWrite::sendWaiting(const Map &map)
{
    m_kept.reset();
    // Sent is not yet held: the ECU reports the map it keeps.
    m_waiting = map;
    m_resendsLeft = kKeptResends;
    m_deadline.start(kKeptReportMs);
    emit delivery(Delivery::Waiting);
}

void MapWrite::send(const Map &map, bool keepIfDown)
{
    m_ecu.CorrectionMap = map;
    // The frame goes out whatever the link's state; what the link's state
    // changes is only what counts as done.
    m_ecu.SendCorrectionMap();
    if (m_ecu.IsLinkUp()) {
        sendWaiting(map);
        return;
    }
    m_waiting.reset();
    m_deadline.stop();
    if (!keepIfDown) {
        m_kept.reset();
        emit delivery(Delivery::Refused);
        return;
    }
    m_kept = map;
    emit delivery(Delivery::Kept);
}

void MapWrite::reportSeen()
{
    // A decoded map packet, or only the image announced again: only the
    // first says what the ECU holds.
    const bool reported = m_ecu.MapDecodeCount != m_decodesSeen;
    m_decodesSeen = m_ecu.MapDecodeCount;
    if (!reported || !m_waiting || *m_waiting != m_ecu.CorrectionMap)
        return;
    m_waiting.reset();
    m_deadline.stop();
    qCInfo(lcLink) << "map edit confirmed by the ECU's report";
    emit delivery(std::exchange(m_late, false) ? Delivery::ConfirmedLate : Delivery::Confirmed);
}

void MapWrite::linkLost()
{
    if (m_waiting && othersWriting && othersWriting())
        m_waiting.reset();
    // Told once: the link reports itself lost at each tick while it is down.
    if (m_waiting) {
        m_kept = m_waiting;
        m_waiting.reset();
        m_deadline.stop();
        emit delivery(Delivery::Kept);
    }
}

void MapWrite::keep(const Map &map)
{
    m_waiting.reset();
    m_deadline.stop();
    m_kept = map;
    emit delivery(Delivery::Kept);
}

bool MapWrite::linkBack()
{
    if (!m_kept)
        return false;
    const Map map = *m_kept;
    m_late = true;
    m_ecu.CorrectionMap = map;
    m_ecu.SendCorrectionMap();
    qCInfo(lcLink) << "map edit kept while the link was down: sent now";
    sendWaiting(map);
    return true;
}

bool MapWrite::drop()
{
    const bool had = m_kept || m_waiting;
    m_kept.reset();
    m_waiting.reset();
    m_deadline.stop();
    m_late = false;
    return had;
}
