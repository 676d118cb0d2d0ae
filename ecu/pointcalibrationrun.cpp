/*
 * Calibrates a list of map points one after another with a single PointCalibration engine. Tecu's
 * worker pass calls pass(), which steps the engine and then checks the time allowed for reaching
 * the band. The engine's callbacks drive the sequence: a progress report marks the arrival in the
 * band, and a finish records the result, then begins the next point or ends the run. Skip, stop
 * and timeout halt the engine first and record the point themselves.
 */
#include "pointcalibrationrun.h"

#include "ecuclass_k8.h"
#include "eculog.h"

#include <QStringList>

#include <algorithm>

PointCalibrationRun::PointCalibrationRun(Tecu &ecu) : PointCalibrationRun(ecu, ecu.clock()) {}

PointCalibrationRun::PointCalibrationRun(Tecu &ecu, Clock &clock)
    : m_ecu(ecu)
    , m_cal(ecu)
    , m_clock(clock)
{
    // The engine hooked itself; the run takes the pass, steps it, then
    // looks at its own clock.
    m_ecu.WorkerPassHook = [this] { pass(); };
    m_cal.onProgress = [this](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
        // m_inBand stays set if the speed leaves the band later, so the timeout covers the first
        // arrival and not later holds.
        if (code != PointCalibration::kCodeHold && !m_inBand) {
            // Every other report comes from a pass in the band.
            m_inBand = true;
            m_bandStart = now();
        }
        if (onProgress) {
            auto call = onProgress;
            call(state, count, code);
        }
    };
    m_cal.beforeFirstChange = [this] {
        // The engine asks again for each point that moves, because its start() clears its own
        // flag; m_backedUp narrows that to once per run.
        if (m_backedUp)
            return true;
        if (beforeFirstChange && !beforeFirstChange()) {
            // The engine stops itself; the map stays as it is.
            if (m_running)
                endPoint(Outcome::Stopped);
            m_running = false;
            return false;
        }
        m_backedUp = true;
        return true;
    };
    m_cal.onFinished = [this](PointCalibration::Result result) {
        if (!m_running)
            return;
        if (result == PointCalibration::Result::Found) {
            // The engine has already cleared its running flag, so next() can start it again from
            // inside this callback.
            endPoint(Outcome::Found);
            next();
        } else {
            endPoint(Outcome::LimitReached);
            finishRun();
        }
    };
}

PointCalibrationRun::~PointCalibrationRun()
{
    m_ecu.WorkerPassHook = nullptr;
}

bool PointCalibrationRun::parsePoints(const QString &text, QList<int> &points, QString *why)
{
    auto fail = [why](const QString &what) {
        if (why)
            *why = what;
        return false;
    };
    QList<int> out;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        // Searching from the second character keeps a leading minus out of it: "-3" is read as the
        // number -3 and refused as no valid point. In "2-4-6" the rest, "4-6", is not a number and
        // is refused too.
        const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
        bool okA = false, okB = true;
        const int a = (dash < 0 ? part : part.left(dash)).trimmed().toInt(&okA);
        const int b = dash < 0 ? a : part.mid(dash + 1).trimmed().toInt(&okB);
        if (!okA || !okB || !PointCalibration::isValidPoint(a) || !PointCalibration::isValidPoint(b))
            return fail(QStringLiteral("\"%1\" is not a map point from %2 to %3 nor a range of them")
                            .arg(part)
                            .arg(PointCalibration::kFirstPoint)
                            .arg(PointCalibration::kLastPoint));
        if (b < a)
            return fail(QStringLiteral("the range \"%1\" runs backwards").arg(part));
        for (int p = a; p <= b; ++p) {
            // Overlaps collapse: "4,2-5" gives 2, 3, 4, 5 after the sort.
            if (!out.contains(p))
                out << p;
        }
    }
    std::sort(out.begin(), out.end());
    // Written on success only, so a refused text leaves the caller's list as it was.
    points = out;
    return true;
}

qint64 PointCalibrationRun::now() const
{
    return m_clock.nowMs();
}

int PointCalibrationRun::foundCount() const
{
    return int(std::count_if(m_results.begin(), m_results.end(),
                             [](const PointResult &r) { return r.outcome == Outcome::Found; }));
}

bool PointCalibrationRun::start(const QList<int> &points, std::uint32_t sensitivity, int bandTimeoutMs)
{
    if (m_running || points.isEmpty() || m_cal.isRunning() || m_ecu.IsCalibrationRunning())
        return false;
    // Checked before anything changes, so a refused start keeps the last run's results. The points
    // are run in the order given.
    for (int p : points) {
        if (!PointCalibration::isValidPoint(p))
            return false;
    }
    m_points = points;
    m_results.clear();
    m_sensitivity = sensitivity;
    m_timeoutMs = bandTimeoutMs > 0 ? bandTimeoutMs : kDefaultBandTimeoutMs;
    m_index = 0;
    m_backedUp = false;
    m_running = true;
    beginPoint();
    // beginPoint() clears the flag if the engine refuses to start, and the caller then gets false.
    return m_running;
}

void PointCalibrationRun::beginPoint()
{
    const int point = m_points.at(m_index);
    m_inBand = false;
    m_pointStart = now();
    m_bandStart = m_pointStart;
    m_lastSecond = 0;
    m_fromValue = m_ecu.CorrectionMap[std::size_t(point - 1)];
    if (!m_cal.start(point, m_sensitivity)) {
        qCWarning(lcCalibration) << "point calibration of map point" << point << "cannot start";
        m_running = false;
        return;
    }
    qCInfo(lcCalibration).noquote() << QStringLiteral("point calibration: map point %1 (%2 of %3), value %4, sensitivity %5")
                                           .arg(point)
                                           .arg(m_index + 1)
                                           .arg(count())
                                           .arg(m_fromValue)
                                           .arg(m_sensitivity);
    if (onPointStarted) {
        auto call = onPointStarted;
        call(m_index, count(), point);
    }
}

void PointCalibrationRun::endPoint(Outcome outcome)
{
    const int point = m_points.value(m_index);
    PointResult r;
    r.point = point;
    r.fromValue = m_fromValue;
    r.toValue = m_ecu.CorrectionMap[std::size_t(point - 1)];
    // Has to be read before the next point begins, since the engine's start() sets the count back
    // to 0.
    r.mapCommands = m_cal.mapCommands();
    const qint64 t = now();
    // A point begun at 1000 ms, in its band at 6000 and ended at 40000 gives waitMs 5000 and ms
    // 34000. One that was not in its band by 61000 gives 60000 and 0.
    r.waitMs = (m_inBand ? m_bandStart : t) - m_pointStart;
    r.ms = m_inBand ? t - m_bandStart : 0;
    r.outcome = outcome;
    // In the order of Outcome.
    static const char *const kOutcomes[] = {"found", "limit reached, car back to petrol",
                                            "speed never in its band, skipped", "skipped by the fitter", "stopped"};
    const auto o = static_cast<std::size_t>(outcome);
    qCInfo(lcCalibration).noquote() << QStringLiteral("point calibration: map point %1 %2; value %3 to %4 in %5 map commands")
                                           .arg(point)
                                           .arg(QLatin1String(o < std::size(kOutcomes) ? kOutcomes[o] : "ended"))
                                           .arg(r.fromValue)
                                           .arg(r.toValue)
                                           .arg(r.mapCommands);
    // Stored before the call, so the listener already finds this result in results().
    m_results << r;
    if (onPointEnded) {
        auto call = onPointEnded;
        call(r);
    }
}

void PointCalibrationRun::next()
{
    if (!m_running)
        return;
    // A listener of the point just ended may have stopped the run, hence the test above before the
    // index moves on.
    if (++m_index >= count()) {
        finishRun();
        return;
    }
    beginPoint();
}

void PointCalibrationRun::finishRun()
{
    m_running = false;
    if (onFinished) {
        auto call = onFinished;
        call();
    }
}

void PointCalibrationRun::skip()
{
    if (!m_running)
        return;
    // The engine has to be stopped first: its start() refuses while it runs, and beginPoint()
    // would then end the run.
    m_cal.stop();
    endPoint(Outcome::Skipped);
    next();
}

void PointCalibrationRun::stop()
{
    m_cal.stop();
    if (m_running) {
        // Cleared before endPoint(), so a listener that calls stop() again does not record the
        // point twice. onFinished is not called for a stop.
        m_running = false;
        endPoint(Outcome::Stopped);
    }
}

void PointCalibrationRun::shutdown()
{
    // No result is recorded here, and neither onPointEnded nor onFinished is called.
    m_cal.shutdown();
    m_running = false;
}

void PointCalibrationRun::pass()
{
    // Stepped before the timeout test, so a speed arriving in this very pass still counts. With a
    // silent ECU the engine reports nothing, but the clock runs on and the point can time out.
    m_cal.step();
    if (!m_running)
        return;
    const qint64 elapsed = now() - m_pointStart;
    if (!m_inBand && elapsed >= m_timeoutMs) {
        // Nothing was changed by this point: it never began.
        m_cal.stop();
        endPoint(Outcome::TimedOut);
        next();
        return;
    }
    // Whole seconds are compared, so a late pass going from 1900 to 4100 ms gives one call, with
    // 4100.
    if (elapsed / 1000 != m_lastSecond) {
        m_lastSecond = elapsed / 1000;
        if (onSecond) {
            auto call = onSecond;
            call(elapsed);
        }
    }
}
