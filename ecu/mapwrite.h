#pragma once

// MapWrite: sends a whole correction map and counts it written only when
// the ECU reports back the map it kept, which must be the one sent. Nothing
// blocks: the waits run on a Clock (the link's unless another is given), so
// the window keeps painting.
//
// Two ways of waiting, one class:
//
// - once (start()): a map written as one decision of the fitter's (the map
//   adaptation's Apply, in the window and pellamor-cli alike). Sent once;
//   the ECU's next map report decides (Verified or Mismatch). Without a
//   report within kReportMs the map is asked for once ([12]) and waited for
//   again (NoReport). A lost link ends it (LinkDown). Reports and the link
//   are polled every kPollMs.
//
// - kept (send(), the map editor's way): each edit replaces the one before.
//   A report of another map is an earlier edit's and is waited past; without
//   the edit's report within kKeptReportMs the map goes again, kKeptResends
//   times at most, and is then kept. An edit made or sent while the link is
//   down is kept too, and goes out when the link is back (linkBack()).
//   The owner passes on what it hears of the link: each map report
//   (reportSeen()), link lost and link back, so the map goes out at the same
//   moment as the link's events, in their order. It says where the edit
//   stands with delivery().

#include "ecu/clock.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class Tecu;

class MapWrite : public QObject {
    Q_OBJECT

public:
    using Map = std::array<std::uint8_t, 12>;

    static constexpr int kReportMs = 1500; // per wait, twice at most
    static constexpr int kPollMs = 20;
    // Kept: how long a sent map waits for its report before it goes again.
    static constexpr int kKeptReportMs = 3000;
    static constexpr int kKeptResends = 2;

    enum class Result { Pending, Verified, Mismatch, NoReport, LinkDown };

    // Where a kept write's edit stands, as told to its owner.
    enum class Delivery {
        Waiting,       // sent, its report not yet in
        Resending,     // no report in time: sent again
        Kept,          // not on the ECU: goes out when the link is back
        Refused,       // link down and nothing to keep it for: dropped
        Confirmed,     // the ECU reports the edit
        ConfirmedLate, // ... the edit kept while the link was down
        GivenWay,      // overdue while another writer sends maps: left to it
    };

    MapWrite(Tecu &ecu, QObject *parent = nullptr);
    MapWrite(Tecu &ecu, Clock &clock, QObject *parent = nullptr);

    // ---- Once ----
    // Writes `map` (0..63 per point, 32 = no correction) into the image and
    // sends it. Once only. LinkDown at once when there is no link.
    void start(const Map &map);
    Result result() const { return m_result; }
    bool isDone() const { return m_result != Result::Pending; }
    // The map the ECU reported (valid once a report came).
    Map reported() const { return m_reported; }

    // ---- Kept ----
    // Writes `map` into the image and sends it, whatever the link's state
    // (the frame goes out on an open port as it always has). With the link
    // up it waits for the report; with it down it is kept when `keepIfDown`,
    // refused otherwise. Replaces any edit still waiting or kept.
    void send(const Map &map, bool keepIfDown = true);
    // A map report reached the owner (or the image was only announced
    // again: told apart by the link's count of decoded map packets).
    void reportSeen();
    // The link was lost: an edit still waiting for its report is kept.
    void linkLost();
    // An edit the owner had not sent yet (still in its own delay) when the
    // link went: kept, newer than any other.
    void keep(const Map &map);
    // The link is back (called from its link-up event, before the link
    // counts as up): a kept edit goes out now. False when none was kept.
    bool linkBack();
    // Forgets everything waiting and kept (another port's ECU); true when
    // something was.
    bool drop();
    const std::optional<Map> &kept() const { return m_kept; }
    bool isWaiting() const { return m_waiting.has_value(); }
    // The edit waiting now is one that was kept while the link was down.
    bool isLate() const { return m_late; }
    // Another writer sends maps meanwhile (a calibration, an upload): a
    // waiting edit that falls overdue then is left to it, not sent over it.
    std::function<bool()> othersWriting;

signals:
    void finished(MapWrite::Result result);
    void delivery(MapWrite::Delivery state);

private:
    void poll(); // once: one kPollMs step
    void overdue();
    bool checkOnce(); // once: true when the link or a report decided
    void finish(Result r);
    void sendWaiting(const Map &map);

    Tecu &m_ecu;
    ClockTimer m_timer;    // once: the polls
    ClockTimer m_deadline; // the wait for the report
    Map m_map{};
    Map m_reported{};
    std::uint32_t m_baseline = 0;
    bool m_asked = false;
    bool m_started = false;
    Result m_result = Result::Pending;

    std::uint32_t m_decodesSeen = 0; // kept: map packets the owner has told of
    std::optional<Map> m_waiting; // sent, not yet reported back
    std::optional<Map> m_kept;    // kept until the link is back
    int m_resendsLeft = 0;
    bool m_late = false;
};
