/*
 * Compares injection times on petrol and on gas at like engine speeds and works out how far the
 * points of the correction map should move. Samples come from the live image (Sample::fromImage)
 * or a recording (feedRecording) into addSample(), which filters them and sorts them into speed
 * bins, one set per fuel. result() takes the difference of the two fuels in each bin, fits changes
 * of the map points to these differences and limits the steps. Gas bins belong to one map and
 * start again when it changes; petrol bins stay.
 */
#include "mapadaptation.h"

#include "ecuclass_k8.h"

#include "files/recordingcsv.h"
#include "files/recordingcsvformat.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Gaps and jumps back in time longer than this start the speed history again.
constexpr double kGapSeconds = 1.0;
constexpr double kMaxTimeMs = 300.0; // 16-bit raw times of 4 us: at most 262 ms

// Key of a bin's histogram: 4.237 ms becomes 424, and quantile() divides by 100 again.
int hundredths(double ms)
{
    return int(std::lround(ms * 100.0));
}

// Solves a x = b (n x n, row-major) by Gaussian elimination with partial
// pivoting; a singular column gives 0.
template <std::size_t N>
std::array<double, N> solve(std::array<std::array<double, N>, N> a, std::array<double, N> b)
{
    // Starts at 0, so an unknown whose column is skipped as singular adds nothing when the others
    // are solved.
    std::array<double, N> x{};
    std::array<bool, N> dead{};
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < N; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        }
        if (std::abs(a[pivot][c]) < 1e-12) {
            dead[c] = true;
            continue;
        }
        // The largest entry goes on the diagonal, which keeps the factors `f` between -1 and 1 and
        // so limits rounding errors.
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = c + 1; r < N; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < N; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    // The test comes before the decrement: the unsigned index runs from N - 1 down to 0 and ends
    // there without wrapping into the body.
    for (std::size_t i = N; i-- > 0;) {
        if (dead[i])
            continue;
        double s = b[i];
        for (std::size_t k = i + 1; k < N; ++k)
            s -= a[i][k] * x[k];
        x[i] = s / a[i][i];
    }
    return x;
}

} // namespace

QString MapAdaptation::statusText(Status s)
{
    switch (s) {
    case Status::Changed: return QStringLiteral("changed");
    case Status::Matched: return QStringLiteral("matched");
    case Status::NoData: return QStringLiteral("no data");
    case Status::Idle: return QStringLiteral("idle point");
    }
    return {};
}

// Matched counts as well: such a point had enough data, even if its value stays. A result of only
// idle points and points without data gives false.
bool MapAdaptation::Result::hasProposal() const
{
    return std::any_of(points.begin(), points.end(),
                       [](const PointResult &p) { return p.status == Status::Changed || p.status == Status::Matched; });
}

MapAdaptation::MapAdaptation()
    : MapAdaptation(Settings())
{
}

MapAdaptation::MapAdaptation(Settings settings)
    : m_settings(settings)
{
}

// Share of map point `index` in a speed, linear between the two points around it. At 2.25 *
// kPointRpm x is 1.25, so index 1 gets 0.75 and index 2 gets 0.25. Over all points the shares add
// up to 1, which result() relies on when it splits a bin's seconds.
double MapAdaptation::pointWeight(int index, double rpm)
{
    const double x = rpm / kPointRpm - 1.0; // 0 at point 1, 11 at point 12
    if (!(x > 0.0))
        return index == 0 ? 1.0 : 0.0;
    // From the last point up there is no right-hand neighbour, so that point takes the whole
    // weight.
    if (x >= kPoints - 1)
        return index == kPoints - 1 ? 1.0 : 0.0;
    const int i = int(x);
    const double f = x - i;
    if (index == i)
        return 1.0 - f;
    if (index == i + 1)
        return f;
    return 0.0;
}

// Forgets only what depends on the run of time. Bins and counters stay, so several recordings add
// up, and the first sample of the next one is not measured against the last of this one.
void MapAdaptation::beginRecording(Use use)
{
    m_use = use;
    m_started = false;
    m_haveFuel = false;
    m_haveMap = false;
    m_speeds.clear();
}

// Keeps the petrol bins, so a new gas drive can be compared with the petrol drive already taken.
void MapAdaptation::clearGas()
{
    m_gas = {};
    m_gasHasMap = false;
    m_gasMapChanges = 0;
    m_counters.gasUsed = 0;
}

void MapAdaptation::clear()
{
    m_petrol = {};
    m_counters = {};
    clearGas();
    beginRecording(m_use);
}

// Compares `rpm` with the earlier speeds of the last kSteadySeconds; addSample() appends the
// current one afterwards. The band lies around the current speed: a fraction of 0.05 at 2000 rpm
// would allow 1900 to 2100.
bool MapAdaptation::steady(double t, int rpm)
{
    while (!m_speeds.empty() && m_speeds.front().t < t - kSteadySeconds)
        m_speeds.pop_front();
    // Just after a restart the list is empty and all_of would accept it, so the history must first
    // span the full time.
    if (t - m_historyFrom < kSteadySeconds || rpm <= 0)
        return false;
    const double lo = rpm * (1.0 - kSteadyFraction), hi = rpm * (1.0 + kSteadyFraction);
    return std::all_of(m_speeds.begin(), m_speeds.end(), [&](const Speed &s) { return s.rpm >= lo && s.rpm <= hi; });
}

// Only the histogram rounds the time; the sums keep it exact for the means. `count` and `seconds`
// are kept apart because samples can stand for different lengths of time.
void MapAdaptation::addToBin(Bin &bin, double ms, int rpm, double seconds)
{
    ++bin.hist[hundredths(ms)];
    ++bin.count;
    bin.seconds += seconds;
    bin.sumMs += ms;
    bin.sumRpm += rpm;
}

// With the link up, a sample first updates the fuel, map and speed history and only then meets the
// filters, so settling and steadiness are judged on the whole drive and not just on the samples
// used. A dropped sample is counted under the first reason that applies, so the order of the
// filters decides the counters.
void MapAdaptation::addSample(const Sample &s)
{
    ++m_counters.samples;
    if (s.fuel == Fuel::Petrol)
        ++m_counters.petrolRows;
    else
        ++m_counters.gasRows;

    // How long this sample stands for; a gap counts as a short one.
    double seconds = kMaxSampleSeconds;
    // Any step back in time restarts the speed history, a pause only above kGapSeconds.
    if (!m_started || s.timeS < m_lastT || s.timeS - m_lastT > kGapSeconds) {
        m_speeds.clear();
        m_historyFrom = s.timeS;
        // The settling time runs from the first sample too. The map's has to be set here, since
        // the first map seen below does not count as a change.
        if (!m_started) {
            m_fuelChangedAt = s.timeS;
            m_mapChangedAt = s.timeS;
        }
        m_started = true;
    } else {
        seconds = std::min(kMaxSampleSeconds, s.timeS - m_lastT);
    }
    m_lastT = s.timeS;

    if (!s.linkUp) {
        // What the image holds while the link is down is the past.
        ++m_counters.linkDown;
        m_speeds.clear();
        m_historyFrom = s.timeS;
        // Makes the first sample after the link returns start the settling time again, even on the
        // same fuel. The last map is kept, so one changed in the meantime is still noticed.
        m_haveFuel = false;
        return;
    }
    if (!m_haveFuel || s.fuel != m_lastFuel) {
        m_fuelChangedAt = s.timeS;
        m_lastFuel = s.fuel;
        m_haveFuel = true;
    }
    if (!m_haveMap || s.map != m_lastMap || s.baseCorrection != m_lastBase) {
        if (m_haveMap)
            m_mapChangedAt = s.timeS;
        m_lastMap = s.map;
        m_lastBase = s.baseCorrection;
        m_haveMap = true;
    }
    const bool isSteady = steady(s.timeS, s.rpm);
    // Stored before the filters below: a cold or overrun sample still tells how the speed ran.
    m_speeds.push_back({s.timeS, s.rpm});

    if ((s.fuel == Fuel::Petrol && m_use == Use::GasOnly) || (s.fuel == Fuel::Gas && m_use == Use::PetrolOnly)) {
        ++m_counters.ignoredFuel;
        return;
    }
    if (s.reducerC < s.changeOverC) {
        ++m_counters.cold;
        return;
    }
    const double ms = s.fuel == Fuel::Petrol ? s.petrolMs : s.gasMs;
    // Written as a negation so that NaN is dropped too. 0 is also what Sample::fromImage and
    // feedRecording give when no cylinder injects gas.
    if (!(ms > 0.0)) {
        ++m_counters.overrun;
        return;
    }
    if (s.timeS - m_fuelChangedAt < kSettleSeconds || s.timeS - m_mapChangedAt < kSettleSeconds) {
        ++m_counters.settling;
        return;
    }
    if (!isSteady) {
        ++m_counters.unsteady;
        return;
    }
    // Bin b runs from b * kBinRpm up to, but not including, (b + 1) * kBinRpm. The time limit
    // below keeps histogram keys at 30000 or less.
    const int bin = s.rpm / kBinRpm;
    if (s.rpm <= 0 || bin >= kBins || !(ms < kMaxTimeMs)) {
        ++m_counters.outOfRange;
        return;
    }
    if (s.fuel == Fuel::Petrol) {
        addToBin(m_petrol[std::size_t(bin)], ms, s.rpm, seconds);
        ++m_counters.petrolUsed;
        return;
    }
    // Moving the count keeps gasUsed equal to what the gas bins hold: after 400 samples and a new
    // map, otherMap grows by 400 and gasUsed restarts with this sample as 1.
    if (m_gasHasMap && (s.map != m_gasMap || s.baseCorrection != m_gasBase)) {
        // Gas times under another map tell of that map: start again.
        m_counters.otherMap += m_counters.gasUsed;
        m_counters.gasUsed = 0;
        m_gas = {};
        ++m_gasMapChanges;
    }
    m_gasHasMap = true;
    m_gasMap = s.map;
    m_gasBase = s.baseCorrection;
    addToBin(m_gas[std::size_t(bin)], ms, s.rpm, seconds);
    ++m_counters.gasUsed;
}

// Walks the histogram, which must be in rising order of its keys, adding up counts until it
// reaches the rank. With one sample each at 4.00 and 4.10 ms and q = 0.25 the rank is 0.25, which
// gives 4.00 + 0.25 * 0.10 = 4.025 ms.
double MapAdaptation::quantile(const Bin &bin, double q)
{
    if (bin.count == 0)
        return 0;
    // Linear between the two samples around rank q * (n - 1).
    const double rank = q * double(bin.count - 1);
    const auto lowRank = qint64(std::floor(rank));
    const double f = rank - double(lowRank);
    qint64 seen = 0;
    double low = 0;
    bool haveLow = false;
    for (const auto &[value, count] : bin.hist) {
        const qint64 next = seen + count;
        if (!haveLow && lowRank < next) {
            low = value / 100.0;
            haveLow = true;
            // The next rank lies in the same entry, or the rank is whole: nothing to interpolate.
            if (lowRank + 1 < next || f == 0.0)
                return low;
        } else if (haveLow) {
            return low + f * (value / 100.0 - low);
        }
        seen = next;
    }
    return low;
}

// Works from the bins alone and changes none of them, so it can be called in the middle of a
// drive. First each bin with enough of both fuels adds an equation to a weighted least-squares
// fit; then the fitted changes become whole, limited steps for each point.
MapAdaptation::Result MapAdaptation::result() const
{
    Result r;
    r.counters = m_counters;
    r.hasMap = m_gasHasMap;
    // The fitted steps are changes to the map the gas times were taken under, so that map comes
    // first. The last one seen stands in only while there are no gas samples.
    if (m_gasHasMap) {
        r.map = m_gasMap;
        r.baseCorrection = m_gasBase;
    } else if (m_haveMap) {
        r.map = m_lastMap;
        r.baseCorrection = m_lastBase;
    } else {
        r.map.fill(kMapZero);
    }

    std::array<std::array<double, kPoints>, kPoints> normal{};
    std::array<double, kPoints> rhs{}, seconds{}, petrolSum{}, gasSum{};
    for (int b = 0; b < kBins; ++b) {
        const Bin &p = m_petrol[std::size_t(b)];
        const Bin &g = m_gas[std::size_t(b)];
        if (p.count == 0 && g.count == 0)
            continue;
        BinResult out;
        out.rpmFrom = b * kBinRpm;
        out.rpmTo = out.rpmFrom + kBinRpm;
        // The mean speed of the samples, not the middle of the bin, decides the weights below: 300
        // petrol samples around 2010 rpm and 100 on gas around 2050 give 2020.
        out.rpm = (p.sumRpm + g.sumRpm) / double(p.count + g.count);
        out.petrolCount = p.count;
        out.gasCount = g.count;
        out.petrolSeconds = p.seconds;
        out.gasSeconds = g.seconds;
        auto quantiles = [](const Bin &bin) {
            return Quantiles{quantile(bin, 0.10), quantile(bin, 0.25), quantile(bin, 0.50), quantile(bin, 0.75),
                             quantile(bin, 0.90)};
        };
        if (p.count > 0) {
            out.petrol = quantiles(p);
            out.petrolMeanMs = p.sumMs / double(p.count);
        }
        if (g.count > 0) {
            out.gas = quantiles(g);
            out.gasMeanMs = g.sumMs / double(g.count);
        }
        // Count and time are both needed: fast sampling reaches the count within a short moment,
        // slow sampling reaches the time with few values. A bin that falls short is still reported
        // but stays out of the fit.
        out.compared = p.count >= kMinBinSamples && g.count >= kMinBinSamples && p.seconds >= kMinBinSeconds
            && g.seconds >= kMinBinSeconds;
        if (out.compared) {
            // Quantile by quantile (2.5 %, 5 % .. 97.5 %), then the mean of
            // the middle half of the differences: a share of the drive at
            // another load moves the quantiles at one end only, which fall
            // outside that half; averaging the half (not taking its median)
            // halves the noise of a few hundred samples.
            std::array<double, kQuantiles> d{};
            for (int i = 0; i < kQuantiles; ++i) {
                const double q = (i + 1) / double(kQuantiles + 1);
                d[std::size_t(i)] = quantile(g, q) - quantile(p, q);
            }
            std::sort(d.begin(), d.end());
            // With 39 quantiles this takes indexes 9 to 29, the 21 in the middle.
            const int from = kQuantiles / 4, to = kQuantiles - kQuantiles / 4; // middle half
            double sum = 0;
            for (int i = from; i < to; ++i)
                sum += d[std::size_t(i)];
            out.differenceMs = sum / (to - from);
            out.spreadMs = (d[std::size_t(to - 1)] - d[std::size_t(from)]) / 2.0;
            // The fuel with less time sets the weight: 120 s on petrol against 30 s on gas count
            // as 30.
            out.matchedSeconds = std::min(p.seconds, g.seconds);
            const double w = out.matchedSeconds;
            const double steps = out.differenceMs / kStepMs;
            std::array<double, kPoints> weight{};
            for (int k = 0; k < kPoints; ++k)
                weight[std::size_t(k)] = pointWeight(k, out.rpm);
            for (int i = 0; i < kPoints; ++i) {
                const double wi = weight[std::size_t(i)];
                if (wi == 0.0)
                    continue;
                // Normal equations for "the changes of the points, interpolated at this bin's
                // speed, equal `steps`". With w = 40 and weights 0.75 and 0.25, the two diagonal
                // entries grow by 22.5 and 2.5, the two cross entries by 7.5, and the points get
                // 30 and 10 seconds.
                rhs[std::size_t(i)] += w * wi * steps;
                seconds[std::size_t(i)] += w * wi;
                petrolSum[std::size_t(i)] += w * wi * out.petrolMeanMs;
                gasSum[std::size_t(i)] += w * wi * out.gasMeanMs;
                for (int j = 0; j < kPoints; ++j)
                    normal[std::size_t(i)][std::size_t(j)] += w * wi * weight[std::size_t(j)];
            }
        }
        r.bins.push_back(out);
    }

    // A faint pull towards no change, worth kRidgeSeconds of data: a point
    // the drive only grazes (a bin at 1990 rpm weighs point 3 with 0.02)
    // stays near 0 instead of taking the noise of its neighbours' bins
    // twenty-fold, and a point with data moves by a few hundredths of a
    // step less than its data says.
    for (int i = 0; i < kPoints; ++i)
        normal[std::size_t(i)][std::size_t(i)] += kRidgeSeconds;
    // The pull also gives a point without any bin a diagonal entry of its own, so it solves to 0
    // instead of leaving a singular column.
    const std::array<double, kPoints> fitted = solve(normal, rhs);

    r.proposed = r.map;
    for (int k = 0; k < kPoints; ++k) {
        const auto i = std::size_t(k);
        PointResult p;
        p.point = k + 1;
        p.rpm = (k + 1) * kPointRpm;
        p.seconds = seconds[i];
        p.map = r.map[i];
        p.proposed = p.map;
        // Without data the means would divide by zero; they keep their defaults.
        if (seconds[i] > 0) {
            p.petrolMs = petrolSum[i] / seconds[i];
            p.gasMs = gasSum[i] / seconds[i];
            // The joint fit over all points, so it can differ from petrolMs and gasMs, which are
            // plain weighted means of the bins nearby.
            p.differenceSteps = fitted[i];
            p.differenceMs = fitted[i] * kStepMs;
        }
        // The first point keeps its value whatever the data says. It still takes part in the fit,
        // where it absorbs its share of the bins between it and point 2.
        if (k == 0) {
            p.status = Status::Idle;
        } else if (seconds[i] < m_settings.minSeconds) {
            p.status = Status::NoData;
        } else {
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            const long wanted = std::lround(fitted[i]);
            const int delta = int(std::clamp(wanted, long(-kMaxStepsPerRound), long(kMaxStepsPerRound)));
            // Never further out of range than the map already is.
            const int lo = std::min(kMapMin, p.map), hi = std::max(kMapMax, p.map);
            // With the map 2 below kMapMax and a delta of 5, the point moves by 2. A value already
            // above kMapMax can stay or come down, but not rise.
            p.proposed = std::clamp(p.map + delta, lo, hi);
            // Measured against the full wish, not the capped delta, so both the cap per round and
            // the end of the range set it. A point held at the end of the range thus counts as
            // Matched with `limited` set, and the note tells of it.
            p.limited = p.proposed != p.map + int(wanted);
            p.status = p.proposed != p.map ? Status::Changed : Status::Matched;
            if (p.limited) {
                // The plus sign is added by hand; a negative number brings its own.
                r.notes << QStringLiteral("point %1 (%2 rpm) needs %3%4 steps; moved by %5%6 in this round%7")
                               .arg(p.point)
                               .arg(p.rpm)
                               .arg(wanted > 0 ? QStringLiteral("+") : QString())
                               .arg(wanted)
                               .arg(p.proposed - p.map > 0 ? QStringLiteral("+") : QString())
                               .arg(p.proposed - p.map)
                               .arg(p.proposed == kMapMax || p.proposed == kMapMin
                                        ? QStringLiteral(", at the end of the map's range")
                                        : QStringLiteral(", a second gas drive goes on from there"));
            }
        }
        r.proposed[i] = p.proposed;
        r.points.push_back(p);
    }
    if (m_gasMapChanges > 0)
        r.notes << QStringLiteral("the map changed during the gas drive: %1 gas samples under an earlier map left out")
                       .arg(m_counters.otherMap);
    return r;
}

// Turns the image's hundredths into degrees and milliseconds, e.g. a Temperature of 4550 into
// 45.5; ChangeOverTemp is taken as whole degrees. On petrol the time of cylinder 1 stands for the
// engine.
MapAdaptation::Sample MapAdaptation::Sample::fromImage(const Tecu &ecu, double timeS)
{
    Sample s;
    s.timeS = timeS;
    s.rpm = int(ecu.EngineSpeed);
    s.fuel = ecu.RunningOnGas ? Fuel::Gas : Fuel::Petrol;
    s.linkUp = ecu.IsLinkUp();
    s.reducerC = ecu.Temperature / 100.0;
    s.changeOverC = ecu.ChangeOverTemp;
    for (int k = 0; k < kPoints; ++k)
        s.map[std::size_t(k)] = ecu.CorrectionMap[std::size_t(k)];
    s.baseCorrection = ecu.BaseCorrection;
    if (s.fuel == Fuel::Petrol) {
        s.petrolMs = ecu.InjectionTime[0] / 100.0;
        return s;
    }
    // The cylinders injecting gas (their status bits); cylinder 1 stands
    // for them when it is one, as on petrol.
    const std::uint32_t onGas = ecu.CylinderStatus;
    if (onGas & 1u) {
        s.gasMs = ecu.InjectionTime[0] / 100.0;
        return s;
    }
    double sum = 0;
    int n = 0;
    // Bit k belongs to cylinder k + 1: a status of 6 averages cylinders 2 and 3.
    for (int k = 0; k < 8; ++k) {
        if (onGas >> k & 1u) {
            sum += ecu.InjectionTime[std::size_t(k)] / 100.0;
            ++n;
        }
    }
    s.gasMs = n > 0 ? sum / n : 0.0;
    return s;
}

// Feeds a whole recording through addSample(). A missing required column, an unreadable time or a
// read error ends it with false and the reason in `error`, if given; samples fed before that stay
// in the model. Other damaged rows are only counted and skipped.
bool MapAdaptation::feedRecording(RecordingCsv &csv, MapAdaptation &model, Use use, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    namespace F = RecordingCsvFormat;
    // The order fixes the indexes used on `cells` below: 0 is the time, 4 the fuel, 8 the base
    // correction, and the map points start at 9. A column inserted here shifts them all.
    QStringList needed{F::kTime, F::kRpm, F::kPetrolMs, F::gasMs(1), F::kFuel, F::kLink,
                       F::kReducer, F::kChangeOverC, F::kBaseCorrection};
    for (int k = 1; k <= kPoints; ++k)
        needed << F::mapPoint(k);
    QVector<int> wanted;
    for (const QString &c : needed) {
        const int i = csv.column(c);
        if (i < 0)
            return fail(QStringLiteral("%1: not a recording of engine data: no column %2").arg(csv.path(), c));
        wanted << i;
    }
    // Optional: the other cylinders, and which of them inject gas.
    const int firstGas = int(wanted.size());
    // Missing ones are no error here. Cylinder 1 is listed a second time so that firstGas + k is
    // cylinder k + 1 throughout.
    for (int k = 1; k <= 8; ++k)
        wanted << csv.column(F::gasMs(k));
    const int enablesAt = int(wanted.size());
    wanted << csv.column(F::kInjectorEnables) << csv.column(F::kInjectorsOnPetrol) << csv.column(F::kSlaveEcu);

    QString why;
    // Before beginRecording(), so that a failed rewind leaves the model as it was.
    if (!csv.rewind(&why))
        return fail(why);
    model.beginRecording(use);
    QVector<QByteArrayView> cells;
    auto integer = [](QByteArrayView v, int lo, int hi) -> std::optional<int> {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (!ok || n < lo || n > hi)
            return std::nullopt;
        return n;
    };
    while (csv.next(cells, wanted)) {
        const std::optional<double> t = RecordingCsv::number(cells.at(0));
        if (!t)
            return fail(QStringLiteral("%1: line %2: time_s is not a number").arg(csv.path()).arg(csv.lineNumber()));
        Sample s;
        s.timeS = *t;
        bool ok = true;
        const auto rpm = integer(cells.at(1), 0, 100000);
        const bool gas = cells.at(4) == "gas";
        ok = rpm && (gas || cells.at(4) == "petrol");
        const auto link = integer(cells.at(5), 0, 1);
        const auto reducer = RecordingCsv::number(cells.at(6));
        const auto changeOver = integer(cells.at(7), 0, 255);
        const auto base = integer(cells.at(8), 0, 127);
        ok = ok && link && reducer && changeOver && base;
        // Stops at the first unreadable point, as the row is lost by then.
        for (int k = 0; ok && k < kPoints; ++k) {
            const auto v = integer(cells.at(9 + k), 0, 127);
            ok = v.has_value();
            if (ok)
                s.map[std::size_t(k)] = *v;
        }
        auto time = [](QByteArrayView v) -> std::optional<double> {
            const auto ms = RecordingCsv::number(v);
            if (!ms || *ms < 0 || *ms > kMaxTimeMs)
                return std::nullopt;
            return ms;
        };
        // Only the time of the fuel in use has to be readable; a petrol row with a damaged gas
        // time still counts.
        if (ok && !gas) {
            const auto ms = time(cells.at(2));
            ok = ms.has_value();
            s.petrolMs = ms.value_or(0);
        } else if (ok) {
            // Cylinder 1 when it injects gas, else the mean of those that do.
            const auto enables = integer(cells.at(enablesAt), 0, 255);
            const auto onPetrol = integer(cells.at(enablesAt + 1), 0, 255);
            const auto slave = integer(cells.at(enablesAt + 2), 0, 1);
            // Cylinders enabled and not on petrol: enables 15 with 1 on petrol gives 14, cylinders
            // 2 to 4. Slave 0 leaves only the lower four; an unknown slave leaves all eight.
            // Without readable enables or petrol bits, cylinder 1 is used.
            const int mask = enables && onPetrol ? (*enables & ~*onPetrol) & (slave.value_or(1) ? 0xFF : 0x0F) : 1;
            if (mask & 1) {
                const auto ms = time(cells.at(firstGas));
                ok = ms.has_value();
                s.gasMs = ms.value_or(0);
            } else {
                double sum = 0;
                int n = 0;
                for (int k = 0; ok && k < 8; ++k) {
                    if (!(mask >> k & 1))
                        continue;
                    const auto ms = time(cells.at(firstGas + k));
                    ok = ms.has_value();
                    sum += ms.value_or(0);
                    ++n;
                }
                s.gasMs = n > 0 ? sum / n : 0.0; // none on gas: no time to compare
            }
        }
        // The model does not see the skipped row, so the next good one measures its time from the
        // last good one; a longer run of bad rows then acts as a gap.
        if (!ok) {
            ++model.m_counters.unreadable;
            continue;
        }
        // The optionals may be read only from here on, since `ok` has shown that each holds a
        // value.
        s.rpm = *rpm;
        s.fuel = gas ? Fuel::Gas : Fuel::Petrol;
        s.linkUp = *link == 1;
        s.reducerC = *reducer;
        s.changeOverC = *changeOver;
        s.baseCorrection = *base;
        model.addSample(s);
    }
    // next() also ends the loop when reading fails, so the end of the file and an error are told
    // apart here.
    if (!csv.error().isEmpty())
        return fail(csv.error());
    return true;
}
