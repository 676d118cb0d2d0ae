// The map adaptation model against drives made up here: a petrol ECU whose
// time rises with the load, and on gas carries the mixture error of a map
// against a hidden need, read between the points as the ECU reads the map.
// The expectations are the needs, never the model's own arithmetic.

#include "ecu/mapadaptation.h"
#include "files/recordingcsv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <random>

using Need = std::array<int, 12>;
using Sample = MapAdaptation::Sample;
using Fuel = MapAdaptation::Fuel;

Q_DECLARE_METATYPE(Need)

namespace {

constexpr double kTickS = 0.025;

double between(const std::array<double, 12> &p, double rpm)
{
    const double x = rpm / 500.0 - 1.0;
    if (x <= 0)
        return p[0];
    if (x >= 11)
        return p[11];
    const int i = int(x);
    return p[std::size_t(i)] * (1 - (x - i)) + p[std::size_t(i) + 1] * (x - i);
}

// Held speeds of a drive, each with the load's range.
struct Hold {
    int rpm;
    double seconds;
    double loadLo = 0.25, loadHi = 0.35;
};

// 900 .. 4500 rpm in 100 rpm holds of 6 s.
std::vector<Hold> roadHolds(int from = 900, int to = 4500, double seconds = 6)
{
    std::vector<Hold> h;
    for (int rpm = from; rpm <= to; rpm += 100)
        h.push_back({rpm, seconds});
    return h;
}

struct Engine {
    Need need{};
    std::array<int, 12> map{32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    int base = 57;
    std::mt19937 rng{7};
    // Share of each hold spent at a high load, a pull away (the gas drive of
    // the load case pulls away more often).
    double highLoadShare = 0;
    static constexpr double kHighLoad = 0.8;

    double petrolMs(double rpm, double load) const
    {
        return 2.6 + 0.9 * std::exp(-(rpm - 800) / 1400.0) + 8.0 * load;
    }
    double errorMs(double rpm) const
    {
        std::array<double, 12> n{}, m{};
        for (std::size_t i = 0; i < 12; ++i) {
            n[i] = need[i];
            m[i] = map[i] - 32;
        }
        return 0.032 * (between(n, rpm) - between(m, rpm));
    }
};

// Appends a drive on `fuel` to `out`, from time t on; returns the time after it.
double drive(std::vector<Sample> &out, Engine &e, Fuel fuel, const std::vector<Hold> &holds, double t = 0)
{
    std::uniform_real_distribution<double> unit(0, 1);
    for (const Hold &h : holds) {
        const int n = int(h.seconds / kTickS);
        for (int i = 0; i < n; ++i, t += kTickS) {
            Sample s;
            s.timeS = t;
            // A wobble of about 1 % around the hold.
            s.rpm = int(std::lround(h.rpm * (1 + 0.01 * std::sin(t * 3.7))));
            s.fuel = fuel;
            s.reducerC = 60;
            s.changeOverC = 35;
            s.map = e.map;
            s.baseCorrection = e.base;
            double load = h.loadLo + (h.loadHi - h.loadLo) * unit(e.rng);
            if (unit(e.rng) < e.highLoadShare)
                load = Engine::kHighLoad;
            double ms = e.petrolMs(s.rpm, load);
            if (fuel == Fuel::Gas)
                ms += e.errorMs(s.rpm);
            ms = std::round(ms * 100) / 100; // the ECU reports 0.01 ms
            (fuel == Fuel::Petrol ? s.petrolMs : s.gasMs) = ms;
            out.push_back(s);
        }
    }
    return t;
}

MapAdaptation::Result adapt(Engine petrolEngine, Engine gasEngine, const std::vector<Hold> &petrolHolds,
                            const std::vector<Hold> &gasHolds, double minSeconds = 3)
{
    std::vector<Sample> p, g;
    // Driven the same way, not the same to the sample: loads of their own.
    gasEngine.rng.seed(petrolEngine.rng() ^ 0x5eed);
    drive(p, petrolEngine, Fuel::Petrol, petrolHolds);
    drive(g, gasEngine, Fuel::Gas, gasHolds);
    MapAdaptation::Settings settings;
    settings.minSeconds = minSeconds;
    MapAdaptation model(settings);
    model.beginRecording(MapAdaptation::Use::PetrolOnly);
    for (const Sample &s : p)
        model.addSample(s);
    model.beginRecording(MapAdaptation::Use::GasOnly);
    for (const Sample &s : g)
        model.addSample(s);
    return model.result();
}

QString describe(const MapAdaptation::Result &r)
{
    QStringList parts;
    for (const auto &p : r.points)
        parts << QStringLiteral("%1:%2->%3 (%4 s, %5 steps, %6)")
                     .arg(p.point)
                     .arg(p.map - 32)
                     .arg(p.proposed - 32)
                     .arg(p.seconds, 0, 'f', 1)
                     .arg(p.differenceSteps, 0, 'f', 2)
                     .arg(MapAdaptation::statusText(p.status));
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestMapAdaptation : public QObject {
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void fitsTheNeed_data();
    void fitsTheNeed();
    void perPointAverageWouldFail();
    void distributionsNotMeans();
    void limits_data();
    void limits();
    void tooLittleData_data();
    void tooLittleData();
    void idlePointAndBaseStay();
    void mapChangeMidDrive();
    void binsForTheChart();
    void feedsARecording();
    void refusesARecordingWithoutItsColumns();
};

// A steady petrol drive of 5 s at 2000 rpm, then one probe sample.
void TestMapAdaptation::filters_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("counter");

    QTest::newRow("steady, warm, settled: used") << "none" << "petrolUsed";
    QTest::newRow("link down") << "link down" << "linkDown";
    QTest::newRow("reducer below the change-over temperature") << "cold" << "cold";
    QTest::newRow("reducer just at the change-over temperature: used") << "at change-over" << "petrolUsed";
    QTest::newRow("overrun cut: a time of 0") << "time 0" << "overrun";
    QTest::newRow("speed 6 % above the last 2 s") << "speed +6%" << "unsteady";
    QTest::newRow("speed 4 % above the last 2 s: used") << "speed +4%" << "petrolUsed";
    QTest::newRow("after a gap of 2 s, no speed history") << "gap" << "unsteady";
    QTest::newRow("2.9 s after the fuel changed") << "fuel 2.9 s" << "settling";
    QTest::newRow("3.1 s after the fuel changed: used") << "fuel 3.1 s" << "gasUsed";
    QTest::newRow("2.9 s after the map changed") << "map 2.9 s" << "settling";
    QTest::newRow("2.9 s after the base correction changed") << "base 2.9 s" << "settling";
    QTest::newRow("3.1 s after the map changed: used") << "map 3.1 s" << "petrolUsed";
    QTest::newRow("2 s into a recording") << "start" << "settling";
    QTest::newRow("gas sample of a petrol-only file") << "gas in petrol file" << "ignoredFuel";
}

void TestMapAdaptation::filters()
{
    QFETCH(QString, probe);
    QFETCH(QString, counter);
    Engine e;
    std::vector<Sample> s;
    double t = 0;
    auto steadyFor = [&](double seconds, Fuel fuel = Fuel::Petrol) {
        t = drive(s, e, fuel, {{2000, seconds, 0.3, 0.3}}, t);
    };
    MapAdaptation::Use use = MapAdaptation::Use::Both;
    if (probe == QLatin1String("fuel 2.9 s") || probe == QLatin1String("fuel 3.1 s")) {
        steadyFor(5);
        steadyFor(probe.contains(QLatin1String("2.9")) ? 2.9 : 3.1, Fuel::Gas);
    } else if (probe == QLatin1String("map 2.9 s") || probe == QLatin1String("map 3.1 s") || probe == QLatin1String("base 2.9 s")) {
        steadyFor(5);
        if (probe.startsWith(QLatin1String("base")))
            e.base += 1;
        else
            e.map[3] += 1;
        steadyFor(probe.contains(QLatin1String("2.9")) ? 2.9 : 3.1);
    } else if (probe == QLatin1String("start")) {
        steadyFor(2);
    } else {
        steadyFor(5);
    }
    Sample p = s.back();
    p.timeS = t;
    if (probe == QLatin1String("link down"))
        p.linkUp = false;
    else if (probe == QLatin1String("cold"))
        p.reducerC = 34.99;
    else if (probe == QLatin1String("at change-over"))
        p.reducerC = 35;
    else if (probe == QLatin1String("time 0"))
        p.petrolMs = 0;
    else if (probe == QLatin1String("speed +6%"))
        p.rpm = 2000 * 1.01 * 1.06;
    else if (probe == QLatin1String("speed +4%"))
        p.rpm = 2000 * 1.04;
    else if (probe == QLatin1String("gap"))
        p.timeS = t + 2;
    else if (probe == QLatin1String("gas in petrol file")) {
        use = MapAdaptation::Use::PetrolOnly;
        p.fuel = Fuel::Gas;
        p.gasMs = p.petrolMs;
    }
    MapAdaptation model;
    model.beginRecording(use);
    for (const Sample &x : s)
        model.addSample(x);
    const MapAdaptation::Counters before = model.counters();
    model.addSample(p);
    const MapAdaptation::Counters after = model.counters();
    const std::vector<std::pair<QString, qint64>> deltas{
        {"petrolUsed", after.petrolUsed - before.petrolUsed}, {"gasUsed", after.gasUsed - before.gasUsed},
        {"linkDown", after.linkDown - before.linkDown},       {"cold", after.cold - before.cold},
        {"settling", after.settling - before.settling},       {"overrun", after.overrun - before.overrun},
        {"unsteady", after.unsteady - before.unsteady},       {"outOfRange", after.outOfRange - before.outOfRange},
        {"ignoredFuel", after.ignoredFuel - before.ignoredFuel}};
    for (const auto &[name, delta] : deltas)
        QCOMPARE(qMakePair(name, delta), qMakePair(name, qint64(name == counter ? 1 : 0)));
}

void TestMapAdaptation::fitsTheNeed_data()
{
    QTest::addColumn<Need>("need");
    QTest::addColumn<Need>("mapSteps");

    QTest::newRow("no need: nothing moves") << Need{} << Need{};
    QTest::newRow("+5, -3, +8 on points 3, 4, 5") << Need{0, 0, 5, -3, 8, 0, 0, 0, 0, 0, 0, 0} << Need{};
    QTest::newRow("the need of the road test") << Need{0, 0, 5, -3, 8, 2, 0, -6, 4, 0, 0, 0} << Need{};
    QTest::newRow("a map off where the car needs nothing")
        << Need{} << Need{0, 3, -2, 4, 0, -5, 1, 0, 2, 0, 0, 0};
    QTest::newRow("map and need both off") << Need{0, -2, 6, 1, -4, 3, 7, -1, 0, 0, 0, 0}
                                           << Need{0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
}

// Points 2 .. 9 lie in the drive (900 .. 4500 rpm): each lands within one
// step of its need; points 10 .. 12 have no data and stay.
void TestMapAdaptation::fitsTheNeed()
{
    QFETCH(Need, need);
    QFETCH(Need, mapSteps);
    Engine e;
    e.need = need;
    for (std::size_t i = 0; i < 12; ++i)
        e.map[i] = 32 + mapSteps[i];
    const MapAdaptation::Result r = adapt(e, e, roadHolds(), roadHolds());
    QVERIFY(r.hasProposal());
    for (int k = 2; k <= 9; ++k) {
        const auto &p = r.points[std::size_t(k - 1)];
        QVERIFY2(std::abs((p.proposed - 32) - need[std::size_t(k - 1)]) <= 1, qPrintable(describe(r)));
        QCOMPARE(p.status, p.proposed == p.map ? MapAdaptation::Status::Matched : MapAdaptation::Status::Changed);
    }
    for (int k = 10; k <= 12; ++k) {
        QCOMPARE(r.points[std::size_t(k - 1)].status, MapAdaptation::Status::NoData);
        QCOMPARE(r.proposed[std::size_t(k - 1)], e.map[std::size_t(k - 1)]);
    }
    QCOMPARE(r.proposed[0], e.map[0]);
    QCOMPARE(r.baseCorrection, e.base);
}

// The case in which an average per point fails: the bins around point 4
// lean on points 3 and 5 too, whose needs pull the other way. The fit gives
// -3; the data around point 4, weighted as the ECU weighs it, averages near 0.
void TestMapAdaptation::perPointAverageWouldFail()
{
    Engine e;
    e.need = Need{0, 0, 5, -3, 8, 0, 0, 0, 0, 0, 0, 0};
    const MapAdaptation::Result r = adapt(e, e, roadHolds(), roadHolds());
    double sum = 0, weight = 0;
    for (const auto &b : r.bins) {
        const double w = b.compared ? MapAdaptation::pointWeight(3, b.rpm) * b.matchedSeconds : 0.0;
        sum += w * b.differenceMs / 0.032;
        weight += w;
    }
    QVERIFY(weight > 3);
    QVERIFY2(std::abs(sum / weight - -3) > 2, qPrintable(QString::number(sum / weight)));
    QVERIFY2(std::abs(r.points[3].proposed - 32 - -3) <= 1, qPrintable(describe(r)));
}

// The petrol drive pulls away (high load) 2 % of the time, the gas drive 5 %:
// the bins' means move by several steps, the median of their quantile
// differences does not.
void TestMapAdaptation::distributionsNotMeans()
{
    Engine petrol, gas;
    petrol.need = gas.need = Need{0, 0, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0};
    petrol.highLoadShare = 0.02;
    gas.highLoadShare = 0.05;
    const MapAdaptation::Result r = adapt(petrol, gas, roadHolds(), roadHolds());
    int meansOff = 0;
    for (const auto &b : r.bins) {
        if (b.compared && std::abs((b.gasMeanMs - b.petrolMeanMs) / 0.032 - 2) >= 2)
            ++meansOff;
    }
    QVERIFY2(meansOff > 10, "the load case does not move the means");
    for (int k = 3; k <= 8; ++k)
        QVERIFY2(std::abs(r.points[std::size_t(k - 1)].proposed - 32 - 2) <= 1, qPrintable(describe(r)));
}

void TestMapAdaptation::limits_data()
{
    QTest::addColumn<int>("mapValue");
    QTest::addColumn<int>("need");
    QTest::addColumn<int>("proposed");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<int>("tolerance"); // steps the drive's noise may leave

    QTest::newRow("+12 needed: +8 this round") << 32 << 12 << 40 << true << 0;
    QTest::newRow("-11 needed: -8 this round") << 32 << -11 << 24 << true << 0;
    QTest::newRow("+6 needed at 60: 63, the top") << 60 << 34 << 63 << true << 0;
    QTest::newRow("-6 needed at 3: 0, the bottom") << 3 << -35 << 0 << true << 0;
    QTest::newRow("+7 needed: all of it") << 32 << 7 << 39 << false << 1;
}

// Points 4 and 5 (2000 and 2500 rpm) and everything between them carry the
// same need, so the fit is flat there.
void TestMapAdaptation::limits()
{
    QFETCH(int, mapValue);
    QFETCH(int, need);
    QFETCH(int, proposed);
    QFETCH(bool, limited);
    QFETCH(int, tolerance);
    Engine e;
    e.map[3] = e.map[4] = mapValue;
    e.need[3] = e.need[4] = need;
    // The drive stays between the two points, so no other point is in it.
    const MapAdaptation::Result r = adapt(e, e, roadHolds(2000, 2500, 10), roadHolds(2000, 2500, 10));
    for (int i : {3, 4}) {
        QVERIFY2(std::abs(r.points[std::size_t(i)].proposed - proposed) <= tolerance, qPrintable(describe(r)));
        QCOMPARE(r.points[std::size_t(i)].limited, limited);
    }
    QCOMPARE(r.notes.isEmpty(), !limited);
}

void TestMapAdaptation::tooLittleData_data()
{
    QTest::addColumn<double>("seconds");    // of the gas drive at 2000 rpm
    QTest::addColumn<double>("minSeconds");
    QTest::addColumn<bool>("proposal");

    QTest::newRow("1 s of gas, 3 s wanted") << 4.0 << 3.0 << false; // 2 s of it settling
    QTest::newRow("4 s of gas, 3 s wanted") << 7.0 << 3.0 << true;
    QTest::newRow("4 s of gas, 5 s wanted") << 7.0 << 5.0 << false;
    QTest::newRow("1 s of gas, 0.5 s wanted") << 4.0 << 0.5 << true;
}

void TestMapAdaptation::tooLittleData()
{
    QFETCH(double, seconds);
    QFETCH(double, minSeconds);
    QFETCH(bool, proposal);
    Engine e;
    e.need[3] = 4;
    // A steady load: this is about the seconds, not the noise.
    const MapAdaptation::Result r = adapt(e, e, {{2000, 30, 0.29, 0.31}}, {{2000, seconds, 0.29, 0.31}}, minSeconds);
    QCOMPARE(r.hasProposal(), proposal);
    const auto &p = r.points[3];
    QCOMPARE(p.status, proposal ? MapAdaptation::Status::Changed : MapAdaptation::Status::NoData);
    // 4 steps, within one for the drive's noise.
    QVERIFY2(proposal ? std::abs(p.proposed - 36) <= 1 : p.proposed == 32, qPrintable(describe(r)));
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11})
        QCOMPARE(r.proposed[std::size_t(i)], 32);
}

// A drive about idle with a need on point 1: point 1 stays with the idle
// calibration, point 2 takes what the data between them says, and the base
// correction is what it was.
void TestMapAdaptation::idlePointAndBaseStay()
{
    Engine e;
    e.need = Need{5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    e.base = 61;
    const MapAdaptation::Result r = adapt(e, e, roadHolds(600, 1500, 8), roadHolds(600, 1500, 8));
    QCOMPARE(r.points[0].status, MapAdaptation::Status::Idle);
    QCOMPARE(r.proposed[0], 32);
    QVERIFY(r.points[0].seconds > 3);
    QVERIFY2(std::abs(r.proposed[1] - 37) <= 1, qPrintable(describe(r)));
    QCOMPARE(r.baseCorrection, 61);
}

// The fitter changes point 4 half-way through the gas drive: the gas data
// under the old map is left out with a note, the proposal starts from the new
// map, and the petrol drive is kept.
void TestMapAdaptation::mapChangeMidDrive()
{
    Engine e;
    e.need = Need{0, 0, 5, -3, 8, 2, 0, -6, 4, 0, 0, 0};
    std::vector<Sample> p, g;
    drive(p, e, Fuel::Petrol, roadHolds());
    e.rng.seed(11);
    double t = drive(g, e, Fuel::Gas, roadHolds());
    e.map[3] = 32 + 2;
    drive(g, e, Fuel::Gas, roadHolds(), t);
    MapAdaptation model;
    model.beginRecording(MapAdaptation::Use::PetrolOnly);
    for (const Sample &s : p)
        model.addSample(s);
    model.beginRecording(MapAdaptation::Use::GasOnly);
    for (const Sample &s : g)
        model.addSample(s);
    const MapAdaptation::Result r = model.result();
    QCOMPARE(r.map[3], 34);
    QVERIFY(r.counters.otherMap > 5000);
    QVERIFY(r.notes.join(QLatin1Char(' ')).contains(QLatin1String("map changed during the gas drive")));
    for (int k = 2; k <= 9; ++k)
        QVERIFY2(std::abs(r.proposed[std::size_t(k - 1)] - 32 - e.need[std::size_t(k - 1)]) <= 1, qPrintable(describe(r)));
    QCOMPARE(r.points[3].status, MapAdaptation::Status::Changed); // from +2 to about -3
}

// What the chart needs: one row per 100 rpm bin with data, the counts, and
// quantiles that bracket the times.
void TestMapAdaptation::binsForTheChart()
{
    Engine e;
    e.need[3] = 3;
    const MapAdaptation::Result r = adapt(e, e, {{2000, 20}}, {{2000, 20}});
    QVERIFY(!r.bins.empty());
    qint64 petrol = 0;
    for (const auto &b : r.bins) {
        QCOMPARE(b.rpmTo - b.rpmFrom, 100);
        QVERIFY(b.rpm >= b.rpmFrom && b.rpm < b.rpmTo);
        petrol += b.petrolCount;
        if (b.petrolCount > 0) {
            QVERIFY(b.petrol.q10 <= b.petrol.q25 && b.petrol.q25 <= b.petrol.q50 && b.petrol.q50 <= b.petrol.q75
                    && b.petrol.q75 <= b.petrol.q90);
            // The load 0.25 .. 0.35 spreads the times over 4.98 .. 5.78 ms.
            QVERIFY2(b.petrol.q10 > 4.95 && b.petrol.q90 < 5.81, qPrintable(QString::number(b.petrol.q10)));
        }
        // One bin alone carries the noise of a few hundred loads: two steps.
        if (b.compared && b.petrolCount >= 100 && b.gasCount >= 100)
            QVERIFY2(std::abs(b.differenceMs - 3 * 0.032) <= 0.064, qPrintable(QString::number(b.differenceMs)));
    }
    QCOMPARE(petrol, r.counters.petrolUsed);
}

// A CSV with the recorder's columns: gas rows take cylinder 1, or the mean
// of the cylinders on gas when the injector test has cylinder 1 on petrol;
// rows whose cells make no sense are counted and skipped.
void TestMapAdaptation::feedsARecording()
{
    QTemporaryDir dir;
    QByteArray csv = "time_s,rpm,petrol_ms,gas_ms_1,gas_ms_2,gas_ms_3,gas_ms_4,gas_ms_5,gas_ms_6,gas_ms_7,gas_ms_8,"
                     "reducer_c,fuel,link,base_correction,map_500rpm,map_1000rpm,map_1500rpm,map_2000rpm,"
                     "map_2500rpm,map_3000rpm,map_3500rpm,map_4000rpm,map_4500rpm,map_5000rpm,map_5500rpm,"
                     "map_6000rpm,change_over_c,injector_enables,injectors_on_petrol,slave_ecu\r\n";
    const QByteArray map = "32,32,32,32,32,32,32,32,32,32,32,32";
    for (int i = 0; i < 400; ++i) // 10 s on petrol at 2000 rpm, 4.00 ms
        csv += QByteArray::number(i * 0.025, 'f', 3) + ",2000,4.00,,,,,,,,,60.00,petrol,1,57," + map + ",35,15,255,0\r\n";
    for (int i = 400; i < 800; ++i) // 10 s on gas, cylinder 1 on petrol by the test: 2..4 at 4.16 ms
        csv += QByteArray::number(i * 0.025, 'f', 3) + ",2000,,4.00,4.16,4.16,4.16,0.00,0.00,0.00,0.00,60.00,gas,1,57,"
            + map + ",35,15,1,0\r\n";
    csv += "20.000,fast,4.00,,,,,,,,,60.00,petrol,1,57," + map + ",35,15,255,0\r\n";
    csv += "20.025,2000,4.00,,,,,,,,,60.00,diesel,1,57," + map + ",35,15,255,0\r\n";
    csv += "20.050,2000,4.00,,,,,,,,,60.00,petrol,1,57," + map.left(map.size() - 2) + "99,35,15,255,0"; // no line end
    const QString path = dir.filePath(QStringLiteral("drive.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(csv);
    f.close();
    RecordingCsv reader;
    QString error;
    QVERIFY2(reader.open(path, &error), qPrintable(error));
    MapAdaptation model;
    QVERIFY2(MapAdaptation::feedRecording(reader, model, MapAdaptation::Use::Both, &error), qPrintable(error));
    const MapAdaptation::Result r = model.result();
    QCOMPARE(r.counters.unreadable, qint64(2)); // "fast" and "diesel"; map 99 is a value the ECU may report
    QCOMPARE(r.counters.petrolRows, qint64(401));
    QCOMPARE(r.counters.gasRows, qint64(400));
    // 0.16 ms = 5 steps on points 4 (and its neighbours' share is nil at 2000 rpm).
    QCOMPARE(r.points[3].proposed, 37);
}

void TestMapAdaptation::refusesARecordingWithoutItsColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("time_s,rpm,lambda_v\n0,800,0.4\n");
    f.close();
    RecordingCsv reader;
    QString error;
    QVERIFY(reader.open(path, &error));
    MapAdaptation model;
    QVERIFY(!MapAdaptation::feedRecording(reader, model, MapAdaptation::Use::Both, &error));
    QVERIFY2(error.contains(QLatin1String("no column petrol_ms")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestMapAdaptation)
#include "test_map_adaptation.moc"
