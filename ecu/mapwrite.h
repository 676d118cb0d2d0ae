#pragma once

// MapWrite: sends a whole correction map once and waits for the ECU to
// report the map it kept, which must be the one sent. The ECU reports its
// map when it has stored a new one; if no report comes within kReportMs
// the map is asked for once ([12]) and waited for again. Nothing blocks:
// a timer polls the link's map reports, so the window keeps painting. The
// timer runs on the link's clock unless another is given.
//
// Used where a map is written as one decision of the fitter's (the map
// adaptation's Apply), in the window and pellamor-cli alike.

#include "ecu/clock.h"

#include <QObject>

#include <array>
#include <cstdint>

class Tecu;

class MapWrite : public QObject {
    Q_OBJECT

public:
    static constexpr int kReportMs = 1500; // per wait, twice at most
    static constexpr int kPollMs = 20;

    enum class Result { Pending, Verified, Mismatch, NoReport, LinkDown };

    MapWrite(Tecu &ecu, QObject *parent = nullptr);
    MapWrite(Tecu &ecu, Clock &clock, QObject *parent = nullptr);

    // Writes `map` (0..63 per point, 32 = no correction) into the image and
    // sends it. Once only. LinkDown at once when there is no link.
    void start(const std::array<std::uint8_t, 12> &map);
    Result result() const { return m_result; }
    bool isDone() const { return m_result != Result::Pending; }
    // The map the ECU reported (valid once a report came).
    std::array<std::uint8_t, 12> reported() const { return m_reported; }

signals:
    void finished(MapWrite::Result result);

private:
    void poll(); // one kPollMs step
    void finish(Result r);

    Tecu &m_ecu;
    ClockTimer m_timer;
    std::array<std::uint8_t, 12> m_map{};
    std::array<std::uint8_t, 12> m_reported{};
    std::uint32_t m_baseline = 0;
    int m_elapsedMs = 0;
    bool m_asked = false;
    bool m_started = false;
    Result m_result = Result::Pending;
};
