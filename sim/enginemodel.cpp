#include "enginemodel.h"

#include "files/regularfile.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Petrol injection time of cylinder 1 at idle, raw 4 us units, drawn evenly
// from this table: the PC's times (floor(raw * 0.4)) are 3.50 ms once,
// 3.51 ms six times and 3.52 ms once in eight, mean 3.51 ms. That mean sits in
// the middle of the calibration's comparison quantum (the calibration at sensitivity
// 2, as every run starts: 350..351 compare equal), so the slight bias the
// settling lag leaves in the 9-sample gas average after a move does not flip
// the comparison at the right base correction.
constexpr std::array<int, 8> kPetrolRaw{877, 878, 878, 879, 879, 879, 879, 880};

// Per-cylinder offsets of the petrol injection time, raw 4 us units; cylinder
// 1 (the calibration's reference) has none.
constexpr std::array<int, 8> kCylinderOffsetRaw{0, 5, -4, 3, -2, 6, -5, 1};

// Slow swing of the engine speed about its mean, as a fraction (+-1.2 %); the
// live frames add +-0.4 % of noise on top.
double speedSwing(qint64 nowMs)
{
    return 0.012 * std::sin(kTwoPi * double(nowMs) / 1700.0);
}

} // namespace

int EngineModel::uniform(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(m_rng);
}

// ---- Idle and the calibration model -------------------------------------------

void EngineModel::step(qint64 nowMs, bool onGas, int baseCorrection, const Map &map)
{
    // The petrol ECU's fuel trim follows the mixture error on gas with a
    // first-order lag; the lambda probe swings around stoichiometric.
    if (m_range) {
        stepRange(nowMs, onGas, baseCorrection, map);
    } else {
        static const double alpha = 1.0 - std::exp(-double(kStepMs) / kTrimTimeConstantMs);
        const double target = trimTarget(onGas, baseCorrection, map);
        m_trim += (target - m_trim) * alpha;
        if (std::abs(target - m_trim) < 0.05)
            m_trim = target;
    }
    m_lambdaPhase = std::fmod(m_lambdaPhase + kTwoPi * 1.4 * kStepMs / 1000.0, kTwoPi);
}

double EngineModel::trimTarget(bool onGas, int baseCorrection, const Map &map) const
{
    if (!onGas)
        return 0.0;
    // Richness in base-correction steps; the idle map point adds its own
    // steps (32 is zero, one map step = one base-correction step = 32 us).
    const int richness = baseCorrection + (int(map[kIdleMapIndex]) - kMapZero);
    // Too little gas (below the right value): the petrol ECU lengthens its
    // injection, so the time the ECU reports on gas grows.
    return double(kRawPerCorrectionStep) * (m_rightBaseCorrection - richness);
}

int EngineModel::petrolRaw(int cylinder, qint64 nowMs, bool unsteady)
{
    double raw = kPetrolRaw[uniform(0, int(kPetrolRaw.size()) - 1)];
    if (m_range) // the idle table, scaled to the speed's curve at the load now
        raw *= petrolTimeMs(m_rpm, load(nowMs)) / petrolTimeMs(kIdleRpm);
    raw += kCylinderOffsetRaw[cylinder];
    if (unsteady)
        raw *= 1.0 + 0.3 * std::sin(kTwoPi * double(nowMs) / 1300.0 + cylinder);
    return static_cast<int>(std::lround(raw));
}

double EngineModel::liveRpm(qint64 nowMs)
{
    return m_range ? double(rangeLiveRpm(nowMs))
                   : kIdleRpm + 12.0 * std::sin(kTwoPi * double(nowMs) / 2700.0) + uniform(-6, 6);
}

int EngineModel::lambdaCounts()
{
    return std::clamp(92 + static_cast<int>(std::lround(82.0 * std::tanh(2.5 * std::sin(m_lambdaPhase)))) + uniform(-3, 3), 0, 186);
}

int EngineModel::temperatureCenti(qint64 nowMs)
{
    // From 15 deg C towards 70 deg C, time constant 20 s (67 deg C after 1 min).
    return static_cast<int>(std::lround(100.0 * (70.0 - 55.0 * std::exp(-double(nowMs) / 20000.0))));
}

// ---- Rev range model ------------------------------------------------------

double EngineModel::petrolTimeMs(double rpm)
{
    // A car revved in neutral: 3.51 ms at idle, falling smoothly towards
    // 2.6 ms as the speed rises (less manifold vacuum lost per cycle).
    return 2.6 + 0.914 * std::exp(-(rpm - kIdleRpm) / 1400.0);
}

double EngineModel::petrolTimeMs(double rpm, double load)
{
    return petrolTimeMs(rpm) + (load >= 0 ? kFullLoadExtraMs * std::min(load, 1.0) : 0.0);
}

double EngineModel::load(qint64 nowMs) const
{
    if (!m_range || m_load < 0)
        return kNoLoad;
    // The driver's foot is never quite still: +-0.03 about the asked load,
    // less towards no load and full load, which it holds.
    const double swing = std::min({0.03, m_load, 1.0 - m_load});
    return m_load + swing * std::sin(kTwoPi * double(nowMs) / 2300.0);
}

bool EngineModel::overrunCut() const
{
    return m_range && m_load == 0 && m_rpm > kOverrunCutRpm;
}

double EngineModel::interpolatePoints(const std::array<double, 12> &points, double rpm)
{
    const double x = rpm / kMapPointRpm - 1.0; // 0 at point 1, 11 at point 12
    if (!(x > 0.0))
        return points.front();
    if (x >= 11.0)
        return points.back();
    const int i = static_cast<int>(x);
    const double f = x - i;
    return points[std::size_t(i)] * (1.0 - f) + points[std::size_t(i) + 1] * f;
}

double EngineModel::mixtureErrorSteps(double rpm, int baseCorrection, const Map &correctionMap) const
{
    std::array<double, 12> map{}, need{};
    for (std::size_t i = 0; i < 12; ++i) {
        map[i] = double(correctionMap[i]) - kMapZero;
        need[i] = m_need[i];
    }
    return double(m_rightBaseCorrection - baseCorrection) + interpolatePoints(need, rpm)
        - interpolatePoints(map, rpm);
}

const std::vector<int> &EngineModel::fitterSpeeds()
{
    static const std::vector<int> speeds = [] {
        std::vector<int> v{kIdleRpm};
        for (int point = 2; point <= kMapPoints; ++point)
            v.push_back(point * kMapPointRpm);
        v.push_back(kIdleRpm);
        return v;
    }();
    return speeds;
}

void EngineModel::setFitterDrive(qint64 nowMs)
{
    setDriveProfile({}, nowMs);
    m_fitter = true;
    m_fitterIndex = 0;
    m_fitterHoldStartMs = nowMs;
    m_fitterGasAverageMs = -1;
    m_targetRpm = fitterSpeeds().front();
}

void EngineModel::gasAverageAsked(qint64 nowMs)
{
    if (m_fitter && std::abs(m_rpm - m_targetRpm) <= 150)
        m_fitterGasAverageMs = nowMs;
}

void EngineModel::stepFitter(qint64 nowMs)
{
    const auto &speeds = fitterSpeeds();
    const bool done = m_fitterGasAverageMs >= 0 && nowMs - m_fitterGasAverageMs >= kFitterReadMs;
    if (m_fitterIndex + 1 < speeds.size() && (done || nowMs - m_fitterHoldStartMs >= kFitterMaxHoldMs)) {
        ++m_fitterIndex;
        m_fitterHoldStartMs = nowMs;
        m_fitterGasAverageMs = -1;
    }
    m_targetRpm = speeds[m_fitterIndex];
}

void EngineModel::stepRange(qint64 nowMs, bool onGas, int baseCorrection, const Map &map)
{
    if (m_fitter)
        stepFitter(nowMs);
    if (!m_profile.empty()) {
        const double t = double(nowMs - m_profileStartMs) / 1000.0;
        int rpm = kIdleRpm;
        double load = kNoLoad;
        for (const DrivePoint &p : m_profile) {
            if (p.seconds > t)
                break;
            rpm = p.rpm;
            load = p.load;
        }
        m_targetRpm = rpm;
        m_load = load;
    }
    static const double speedAlpha = 1.0 - std::exp(-double(kStepMs) / kSpeedTimeConstantMs);
    static const double trimAlpha = 1.0 - std::exp(-double(kStepMs) / kRangeTrimTimeConstantMs);
    m_rpm += (m_targetRpm - m_rpm) * speedAlpha;
    const double speed = m_rpm * (1.0 + speedSwing(nowMs));
    const double target = onGas ? kRawPerCorrectionStep * mixtureErrorSteps(speed, baseCorrection, map) : 0.0;
    m_trim += (target - m_trim) * trimAlpha;
}

int EngineModel::rangeLiveRpm(qint64 nowMs)
{
    const double rpm = m_rpm * (1.0 + speedSwing(nowMs) + 0.004 * (uniform(-100, 100) / 100.0));
    return static_cast<int>(std::lround(rpm));
}

void EngineModel::setTargetRpm(int rpm)
{
    if (!m_range)
        m_rpm = kIdleRpm;
    m_range = true;
    m_profile.clear();
    m_fitter = false;
    m_load = kNoLoad;
    m_targetRpm = std::clamp(rpm, int(kMinTargetRpm), int(kMaxTargetRpm));
}

void EngineModel::setDriveProfile(const DriveProfile &profile, qint64 nowMs)
{
    if (!m_range)
        m_rpm = kIdleRpm;
    m_range = true;
    m_fitter = false;
    m_profile = profile;
    m_profileStartMs = nowMs;
    m_targetRpm = kIdleRpm;
    m_load = kNoLoad;
}

void EngineModel::setMapNeed(const std::array<int, 12> &need)
{
    for (std::size_t i = 0; i < 12; ++i)
        m_need[i] = std::clamp(need[i], -kMaxNeed, kMaxNeed);
}

EngineModel::DriveProfile EngineModel::workshopProfile()
{
    DriveProfile p{{0, kIdleRpm}};
    double t = 10;
    for (int rpm = 1500; rpm <= 4000; rpm += 500, t += 75)
        p.push_back({t, rpm});
    p.push_back({t, kIdleRpm});
    return p;
}

EngineModel::DriveProfile EngineModel::roadProfile()
{
    // Warm-up at idle (the reducer warms, a car set to gas changes over),
    // then up the rev range in 250 rpm steps, each held 8 s at one load and
    // 8 s at another, with a lift-off (overrun cut) after some of them.
    DriveProfile p{{0, kIdleRpm, 0.12}};
    double t = 20;
    constexpr std::array<std::pair<double, double>, 5> loads{
        {{0.20, 0.55}, {0.40, 0.15}, {0.30, 0.70}, {0.60, 0.25}, {0.10, 0.45}}};
    int n = 0;
    for (int rpm = 1000; rpm <= 4500; rpm += 250, ++n) {
        const auto &[first, second] = loads[std::size_t(n) % loads.size()];
        p.push_back({t, rpm, first});
        p.push_back({t + 8, rpm, second});
        t += 16;
        if (rpm >= 2000 && n % 3 == 0) { // lift off: the petrol ECU cuts the fuel
            p.push_back({t, rpm, 0.0});
            t += 3;
        }
    }
    p.push_back({t, kIdleRpm, 0.12});
    p.push_back({t + 10, kIdleRpm, 0.12});
    return p;
}

bool EngineModel::parseDriveProfile(const QByteArray &text, DriveProfile &out, QString *why)
{
    auto fail = [why](int line, const QString &what) {
        if (why)
            *why = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    };
    DriveProfile profile;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() > kMaxProfileLines + 1)
        return fail(kMaxProfileLines + 1, QStringLiteral("more than %1 lines").arg(kMaxProfileLines));
    int number = 0;
    for (const QByteArray &raw : lines) {
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() != 2 && fields.size() != 3)
            return fail(number, QStringLiteral("expected \"seconds,rpm\" or \"seconds,rpm,load\""));
        bool okT = false, okR = false;
        const double seconds = fields[0].trimmed().toDouble(&okT);
        const int rpm = fields[1].trimmed().toInt(&okR);
        if (!okT || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxProfileSeconds)
            return fail(number, QStringLiteral("seconds must be a number from 0 to %1").arg(kMaxProfileSeconds));
        if (!profile.empty() && seconds < profile.back().seconds)
            return fail(number, QStringLiteral("seconds go back"));
        if (!okR || rpm < kMinTargetRpm || rpm > kMaxTargetRpm)
            return fail(number, QStringLiteral("rpm must be a whole number from %1 to %2").arg(kMinTargetRpm).arg(kMaxTargetRpm));
        double load = kNoLoad;
        if (fields.size() == 3) {
            bool okL = false;
            load = fields[2].trimmed().toDouble(&okL);
            if (!okL || !(load >= 0 && load <= 1))
                return fail(number, QStringLiteral("load must be a number from 0 to 1"));
        }
        profile.push_back({seconds, rpm, load});
    }
    if (profile.empty())
        return fail(number, QStringLiteral("no \"seconds,rpm\" line"));
    out = std::move(profile);
    return true;
}

bool EngineModel::readDriveProfile(const QString &path, DriveProfile &out, QString *why)
{
    // A FIFO or device would block open() or read: refused unopened.
    QFile file;
    QString reason;
    if (!RegularFile::open(file, path, kMaxProfileFileBytes, &reason)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    const QByteArray text = file.read(kMaxProfileFileBytes + 1);
    if (text.size() > kMaxProfileFileBytes) {
        if (why)
            *why = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxProfileFileBytes);
        return false;
    }
    QString lineWhy;
    if (!parseDriveProfile(text, out, &lineWhy)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, lineWhy);
        return false;
    }
    return true;
}

