#pragma once

// PointCalibrationRun: several map points calibrated in one run, one after
// another in order, for the window and pellamor-cli alike.
//
// Each point waits for its speed (the engine holds outside the band); a
// point whose speed has not come into its band within the band timeout is
// skipped and the run goes on with the next. The ECU's settings are backed
// up once for the run, before its first change of the map. A point that
// reaches the map's end (codes 7 and 11) ends the whole run, on petrol, as
// a single point's run does: the car or its injectors need looking at.
//
// Times come from the link's clock unless another is given (the window's
// tests drive it).
// The run hooks Tecu's worker pass while it exists: one engine step per
// pass, then its own timeout check.

#include "ecu/clock.h"
#include "ecu/pointcalibration.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

class Tecu;

class PointCalibrationRun {
public:
    static constexpr int kDefaultBandTimeoutMs = 60000;

    enum class Outcome {
        Found,        // the point matches: car on gas
        LimitReached, // 63 or 0 and still not enough: car put back on petrol, run over
        TimedOut,     // the speed never came into the band: skipped, nothing changed by it
        Skipped,      // the fitter skipped it
        Stopped,      // the run was stopped (or its backup failed) during this point
    };
    struct PointResult {
        int point = 0;
        int fromValue = 0;  // map value when the point began
        int toValue = 0;    // map value when it ended
        int mapCommands = 0;
        qint64 ms = 0;      // from its first pass in the band to its end (0 if never in it)
        qint64 waitMs = 0;  // waiting for the speed before that
        Outcome outcome = Outcome::Stopped;
    };

    explicit PointCalibrationRun(Tecu &ecu);
    PointCalibrationRun(Tecu &ecu, Clock &clock);
    ~PointCalibrationRun();
    PointCalibrationRun(const PointCalibrationRun &) = delete;
    PointCalibrationRun &operator=(const PointCalibrationRun &) = delete;

    // "5", "2-12", "3,5,8" or "2-4,9": points 2..12, each at most once, in
    // ascending order. False with `why` for anything else.
    static bool parsePoints(const QString &text, QList<int> &points, QString *why = nullptr);

    // Starts the run (refused while one runs, for an empty list or a point
    // outside 2..12, and while the idle calibration runs).
    bool start(const QList<int> &points, std::uint32_t sensitivity = 2,
               int bandTimeoutMs = kDefaultBandTimeoutMs);
    // The current point ends as Skipped (nothing sent: fuel and map as they
    // are) and the next one begins. For the fitter's hand, not for a
    // listener inside a report (the engine's step is still under way then).
    void skip();
    // Ends the run at once and sends nothing.
    void stop();
    // The program is closing: the engine's pending petrol requests go out.
    void shutdown();

    bool isRunning() const { return m_running; }
    // Position of the current point in the run (0-based) and the run's length.
    int index() const { return m_index; }
    int count() const { return int(m_points.size()); }
    int currentPoint() const { return m_running ? m_points.value(m_index) : 0; }
    const QList<int> &points() const { return m_points; }
    // Time since the current point began, ms.
    qint64 pointElapsedMs() const { return m_running ? now() - m_pointStart : 0; }
    const QList<PointResult> &results() const { return m_results; }
    int foundCount() const;
    PointCalibration &engine() { return m_cal; }
    const PointCalibration &engine() const { return m_cal; }

    // One worker pass (the hook calls it).
    void pass();

    // The engine's reports, as they come.
    std::function<void(std::uint32_t state, std::uint32_t count, std::uint32_t code)> onProgress;
    std::function<void(int index, int count, int point)> onPointStarted;
    std::function<void(const PointResult &result)> onPointEnded;
    // The run is over by itself (every point done or skipped, or a limit).
    std::function<void()> onFinished;
    // Once per run, before its first change of the map; false stops the run.
    std::function<bool()> beforeFirstChange;
    // The current point's elapsed time has passed another whole second.
    std::function<void(qint64 elapsedMs)> onSecond;

private:
    qint64 now() const;
    void beginPoint();
    void endPoint(Outcome outcome);
    void next();
    void finishRun();

    Tecu &m_ecu;
    PointCalibration m_cal;
    Clock &m_clock;
    QList<int> m_points;
    QList<PointResult> m_results;
    std::uint32_t m_sensitivity = 2;
    int m_timeoutMs = kDefaultBandTimeoutMs;
    int m_index = 0;
    bool m_running = false;
    bool m_backedUp = false;
    bool m_inBand = false;
    qint64 m_pointStart = 0;
    qint64 m_bandStart = 0;
    qint64 m_lastSecond = 0;
    int m_fromValue = 0;
};
