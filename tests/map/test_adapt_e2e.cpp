// The whole map from the road, end to end. The simulated ECU drives its
// road profile with a hidden need per map point; the program's own link
// and recorder (what `pellamor-cli monitor --record` runs) record a drive on
// petrol and the same road on gas, on a driven clock so five minutes of
// engine take a fraction of a second. `pellamor-cli adapt` reads the two
// recordings; `adapt --apply` sends the proposal over a real
// pseudo-terminal to `ecusim`; a second gas drive under the applied map
// shows where the map ended. The expectations are the hidden needs.

#include "ecu/ecuclass_k8.h"
#include "ecu/mapadaptation.h"
#include "recording/recorder.h"
#include "files/recordingcsv.h"
#include "sim/ecusimulator.h"
#include "tests/common/clirun.h"
#include "tests/common/ecusimprocess.h"
#include "tests/common/simlog.h"
#include "tests/common/simport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>

namespace {

using Map = std::array<int, 12>;
constexpr Map kFlat{32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
constexpr std::array<int, 12> kNeed{0, 0, 5, -3, 8, 2, 0, -6, 4, 0, 0, 0};
constexpr int kBase = EcuSimulator::kDefaultRightBaseCorrection; // the idle calibration is done

// One recording of the road on the in-process simulated ECU.
struct Drive {
    enum class Fuel { Petrol, Gas, PetrolThenGas };

    // Records to BASE.csv (and .wirelog); `onTick`, when set, sees the
    // image after every link tick, as a live view would.
    static bool record(const QString &base, Fuel fuel, const Map &map, std::uint32_t seed, QString *why,
                       const std::function<void(const Tecu &, qint64 ms)> &onTick = {})
    {
        EcuSimulator sim;
        sim.setSeed(seed);
        sim.setMapNeed(kNeed);
        EcuSimulator::Settings s = sim.settings();
        s.baseCorrection = kBase;
        for (std::size_t i = 0; i < 12; ++i)
            s.correctionMap[i] = std::uint8_t(map[i]);
        sim.setSettings(s);
        sim.setDriveProfile(EcuSimulator::roadProfile());
        sim.setStartOnGas(fuel == Fuel::Gas);

        Tecu ecu;
        auto port = simulatedEcuPort(sim);
        FakePort *p = port.get();
        ecu.UsePort(std::move(port));
        ecu.LinkTimer->stop();
        ecu.SetPortName(QStringLiteral("sim"));
        ecu.OnLinkUp = [&ecu] { ecu.EventsEnabled = 1; };
        ecu.OnLinkLost = [&ecu] { ecu.EventsEnabled = 0; };
        if (!ecu.OpenPort()) {
            *why = QStringLiteral("port");
            return false;
        }
        DrivenClock clock;
        qint64 now = 0;
        Recorder recorder(ecu, clock);
        if (!recorder.start(base, why))
            return false;
        const qint64 road = qint64(EcuSimulator::profileSeconds(EcuSimulator::roadProfile()) * 1000);
        auto driveFor = [&](qint64 until) {
            while (now < until) {
                const int step = ecu.LinkTimer->interval();
                sim.advance(step);
                clock.advance(step);
                now = clock.nowMs();
                p->pump();
                ecu.LinkTick(); // the recorder samples, and flushes once a second
                if (onTick)
                    onTick(ecu, now);
            }
        };
        driveFor(road + 2000);
        if (fuel == Fuel::PetrolThenGas) {
            // F1 at the end of the petrol drive, then the same road again.
            ecu.SendFuelMode(true);
            driveFor(now + 5000);
            sim.setDriveProfile(EcuSimulator::roadProfile());
            driveFor(now + road + 2000);
        }
        recorder.stop();
        if (!recorder.lastError().isEmpty()) {
            *why = recorder.lastError();
            return false;
        }
        return true;
    }
};

struct Proposal {
    Map proposed{};
    QMap<int, QJsonObject> points; // by point number
    bool ok = false;
};

Proposal parse(const QString &json)
{
    Proposal p;
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        return p;
    const QJsonArray map = doc.object().value(QStringLiteral("proposed_map")).toArray();
    if (map.size() != 12)
        return p;
    for (int i = 0; i < 12; ++i)
        p.proposed[std::size_t(i)] = map.at(i).toInt(-1);
    for (const QJsonValue &v : doc.object().value(QStringLiteral("points")).toArray())
        p.points.insert(v.toObject().value(QStringLiteral("point")).toInt(), v.toObject());
    p.ok = true;
    return p;
}

QString steps(const Map &m)
{
    QStringList s;
    for (int v : m)
        s << QString::number(v - 32);
    return s.join(QLatin1Char(','));
}

// "ecusim: map steps a,b,..." and "... base correction N, ..." at its exit.
bool simFinal(const QByteArray &log, Map *map, int *base)
{
    bool haveMap = false, haveBase = false;
    for (const QByteArray &line : log.split('\n')) {
        const int m = int(line.indexOf("map steps "));
        if (m >= 0) {
            const QList<QByteArray> v = line.mid(m + 10).trimmed().split(',');
            if (v.size() != 12)
                return false;
            for (int i = 0; i < 12; ++i)
                (*map)[std::size_t(i)] = v.at(i).toInt() + 32;
            haveMap = true;
        }
        const int b = int(line.indexOf("base correction "));
        if (line.contains("stopped on") && b >= 0) {
            *base = line.mid(b + 16).split(',').first().toInt();
            haveBase = true;
        }
    }
    return haveMap && haveBase;
}

QProcessEnvironment dataHome(const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir);
    return env;
}

} // namespace

class TestAdaptEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roadSetsTheMap();
    void oneRecordingWithBothFuels();
    void liveLinkFeedsTheSameModel();
    void realDriveRecordsLoadCutAndChangeOver();
    void exitCodes_data();
    void exitCodes();
    void applyRefusesWhatItCannotDoSafely_data();
    void applyRefusesWhatItCannotDoSafely();
    void applyNeverReportedIsNotVerified();

private:
    QTemporaryDir m_dir;
    QString m_petrol, m_gas;
};

void TestAdaptEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString why;
    QVERIFY2(Drive::record(m_dir.filePath(QStringLiteral("petrol")), Drive::Fuel::Petrol, kFlat, 11, &why), qPrintable(why));
    QVERIFY2(Drive::record(m_dir.filePath(QStringLiteral("gas")), Drive::Fuel::Gas, kFlat, 12, &why), qPrintable(why));
    m_petrol = m_dir.filePath(QStringLiteral("petrol.csv"));
    m_gas = m_dir.filePath(QStringLiteral("gas.csv"));
}

// The case the feature is for: after one petrol drive, one gas drive and
// --apply, points 2 .. 8 lie within a step of their need; points that the
// road does not cover stay; the base correction is not touched. A second
// gas drive under the new map finds it matched within a step.
void TestAdaptEndToEnd::roadSetsTheMap()
{
#ifdef Q_OS_UNIX
    const CliResult first = runCli({QStringLiteral("adapt"), m_petrol, m_gas, QStringLiteral("--json")});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    const Proposal one = parse(first.out);
    QVERIFY2(one.ok, qPrintable(first.out));
    QCOMPARE(one.points.size(), 11); // points 2 .. 12; point 1 is the idle calibration's
    for (int k = 2; k <= 8; ++k) {
        QVERIFY2(std::abs(one.proposed[std::size_t(k - 1)] - 32 - kNeed[std::size_t(k - 1)]) <= 1,
                 qPrintable(QStringLiteral("point %1: %2").arg(k).arg(steps(one.proposed))));
        QVERIFY(one.points.value(k).value(QStringLiteral("seconds")).toDouble() >= 3);
    }
    for (int k : {1, 10, 11, 12})
        QCOMPARE(one.proposed[std::size_t(k - 1)], 32);
    QCOMPARE(one.points.value(5).value(QStringLiteral("status")).toString(), QStringLiteral("changed"));
    QCOMPARE(one.points.value(7).value(QStringLiteral("status")).toString(), QStringLiteral("matched"));
    QCOMPARE(one.points.value(11).value(QStringLiteral("status")).toString(), QStringLiteral("no data"));
    // Point 9 (4500 rpm) is the road's top: moved towards its need or not at all.
    const int p9 = one.proposed[8] - 32;
    QVERIFY2(p9 == 0 || std::abs(p9 - kNeed[8]) <= 1, qPrintable(steps(one.proposed)));

    // Applied to the ECU: a backup first, the map once, verified.
    EcuSimProcess sim;
    const QString path = sim.startSim({QStringLiteral("--rpm"), QStringLiteral("800"), QStringLiteral("--base"),
                                       QString::number(kBase), QStringLiteral("--log-commands")});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    const CliResult applied = runCli({QStringLiteral("adapt"), m_petrol, m_gas, QStringLiteral("--apply"),
                                      QStringLiteral("--port"), path},
                                     60000, dataHome(data.path()));
    QVERIFY2(applied.exitCode == 0, qPrintable(applied.err));
    QVERIFY2(applied.err.contains(QLatin1String("map verified")), qPrintable(applied.err));
    sim.stop();
    const QByteArray log = sim.readAllStandardError();
    const QList<QByteArray> maps = simCommandsWithCode(log, 11);
    QCOMPARE(maps.size(), 1); // sent once
    for (int i = 0; i < 12; ++i)
        QCOMPARE(127 - int(static_cast<unsigned char>(maps.first().at(i + 1))), one.proposed[std::size_t(i)]);
    QVERIFY(simCommandsWithCode(log, 15).isEmpty()); // no base correction sent
    Map final{};
    int base = -1;
    QVERIFY2(simFinal(log, &final, &base), log.constData());
    QCOMPARE(final, one.proposed);
    QCOMPARE(base, kBase);
    int backups = 0;
    for (QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++backups;
    QCOMPARE(backups, 1);

    // The second gas drive, under the applied map.
    QString why;
    QVERIFY2(Drive::record(m_dir.filePath(QStringLiteral("gas2")), Drive::Fuel::Gas, final, 13, &why), qPrintable(why));
    const CliResult second =
        runCli({QStringLiteral("adapt"), m_petrol, m_dir.filePath(QStringLiteral("gas2.csv")), QStringLiteral("--json")});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    const Proposal two = parse(second.out);
    QVERIFY(two.ok);
    for (int k = 2; k <= 8; ++k) {
        const auto i = std::size_t(k - 1);
        QCOMPARE(two.points.value(k).value(QStringLiteral("map")).toInt(), final[i]);
        QVERIFY2(std::abs(two.proposed[i] - 32 - kNeed[i]) <= 1,
                 qPrintable(QStringLiteral("point %1: %2").arg(k).arg(steps(two.proposed))));
        QVERIFY2(std::abs(two.points.value(k).value(QStringLiteral("difference_ms")).toDouble()) <= 1.5 * 0.032,
                 qPrintable(QStringLiteral("point %1: %2").arg(k).arg(second.out)));
    }
    for (int k : {1, 10, 11, 12})
        QCOMPARE(two.proposed[std::size_t(k - 1)], 32);
#else
    QSKIP("needs pseudo-terminals");
#endif
}

// One recording: the road on petrol, F1, the same road on gas.
void TestAdaptEndToEnd::oneRecordingWithBothFuels()
{
    QString why;
    QVERIFY2(Drive::record(m_dir.filePath(QStringLiteral("both")), Drive::Fuel::PetrolThenGas, kFlat, 21, &why),
             qPrintable(why));
    const CliResult r = runCli({QStringLiteral("adapt"), m_dir.filePath(QStringLiteral("both.csv"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QLatin1String("point   rpm  seconds  petrol ms  gas ms  difference ms  map  proposed  status")),
             qPrintable(r.out));
    const QString proposedLine = r.out.split(QLatin1Char('\n')).filter(QStringLiteral("proposed map:")).value(0);
    const QStringList values = proposedLine.section(QLatin1Char(':'), 1).trimmed().split(QLatin1Char(','));
    QCOMPARE(values.size(), 12);
    for (int k = 2; k <= 8; ++k)
        QVERIFY2(std::abs(values.at(k - 1).toInt() - 32 - kNeed[std::size_t(k - 1)]) <= 1, qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("idle point, kept")), qPrintable(r.out));
}

// Live, as the window's adaptation view runs it: the model fed from the
// link's image at every tick (petrol first, F1, then gas) proposes what the
// recording of the same drive does, within a step of the need.
void TestAdaptEndToEnd::liveLinkFeedsTheSameModel()
{
    MapAdaptation live;
    live.beginRecording();
    int petrolPoints = -1;
    QString why;
    QVERIFY2(Drive::record(m_dir.filePath(QStringLiteral("live")), Drive::Fuel::PetrolThenGas, kFlat, 31, &why,
                           [&](const Tecu &ecu, qint64 ms) {
                               live.addSample(MapAdaptation::Sample::fromImage(ecu, ms / 1000.0));
                               // Before the change-over: a reference, no difference yet.
                               if (ecu.RunningOnGas && petrolPoints < 0) {
                                   const auto r = live.result();
                                   petrolPoints = int(std::count_if(r.points.begin(), r.points.end(), [](const auto &p) {
                                       return p.status == MapAdaptation::Status::Changed;
                                   }));
                                   QVERIFY(r.counters.petrolUsed > 1000);
                                   QCOMPARE(r.counters.gasUsed, 0);
                               }
                           }),
             qPrintable(why));
    QCOMPARE(petrolPoints, 0);
    const MapAdaptation::Result r = live.result();
    QVERIFY(r.hasMap);
    QCOMPARE(r.map, kFlat);
    QCOMPARE(r.baseCorrection, kBase);
    for (int k = 2; k <= 8; ++k)
        QVERIFY2(std::abs(r.proposed[std::size_t(k - 1)] - 32 - kNeed[std::size_t(k - 1)]) <= 1,
                 qPrintable(QStringLiteral("point %1: %2").arg(k).arg(steps(r.proposed))));
    for (int k : {1, 10, 11, 12})
        QCOMPARE(r.proposed[std::size_t(k - 1)], 32);
}

// The real road in short: `ecusim --drive FILE --start-on-gas` with loads
// and a lift-off, recorded by `pellamor-cli monitor --record` over a
// pseudo-terminal: the load shows in the petrol time, the lift-off as 0,
// and the car changes over to gas by itself once the reducer is warm.
void TestAdaptEndToEnd::realDriveRecordsLoadCutAndChangeOver()
{
#ifdef Q_OS_UNIX
    const QString profile = m_dir.filePath(QStringLiteral("short-road.txt"));
    {
        QFile f(profile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# seconds,rpm,load\n0,800,0.1\n3,2000,0.5\n7,2500,0\n9.5,900,0.1\n");
    }
    EcuSimProcess sim;
    const QString path = sim.startSim({QStringLiteral("--drive"), profile, QStringLiteral("--start-on-gas"), QStringLiteral("--seed"),
                                       QStringLiteral("3")});
    QVERIFY(!path.isEmpty());
    const QString base = m_dir.filePath(QStringLiteral("short-road"));
    const CliResult r = runCli({QStringLiteral("monitor"), QStringLiteral("--port"), path, QStringLiteral("--record"), base,
                                QStringLiteral("--duration"), QStringLiteral("13")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    sim.stop();
    RecordingCsv csv;
    QString error;
    QVERIFY2(csv.open(base + QStringLiteral(".csv"), &error), qPrintable(error));
    const QVector<int> want{csv.column(u"time_s"), csv.column(u"rpm"), csv.column(u"petrol_ms"), csv.column(u"fuel"),
                            csv.column(u"reducer_c"), csv.column(u"link")};
    QVector<QByteArrayView> c;
    int loaded = 0, cut = 0, gas = 0;
    double firstGasReducer = -1;
    while (csv.next(c, want)) {
        if (c.at(5) != "1")
            continue;
        const double t = c.at(0).toDouble(), rpm = c.at(1).toDouble();
        if (c.at(3) == "gas") {
            ++gas;
            if (firstGasReducer < 0)
                firstGasReducer = c.at(4).toDouble();
            continue;
        }
        const double ms = c.at(2).toDouble();
        // Held at 2000 rpm with half load: 9 ms x 0.5 above the no-load curve,
        // give or take the foot (+-0.03 of load, 0.27 ms).
        if (std::abs(rpm - 2000) < 40 && t > 5 && t < 6.5 && ms > 0)
            loaded += std::abs(ms - (EcuSimulator::petrolTimeMs(rpm) + 4.5)) < 0.35 ? 1 : -1000;
        if (rpm > 1600 && ms == 0)
            ++cut;
    }
    QVERIFY2(csv.error().isEmpty(), qPrintable(csv.error()));
    QVERIFY2(loaded > 10, qPrintable(QString::number(loaded)));
    QVERIFY2(cut > 10, qPrintable(QString::number(cut)));
    QVERIFY2(gas > 10, qPrintable(QString::number(gas)));
    QVERIFY2(firstGasReducer >= 35, qPrintable(QString::number(firstGasReducer)));
#else
    QSKIP("needs pseudo-terminals");
#endif
}

void TestAdaptEndToEnd::exitCodes_data()
{
    QTest::addColumn<QStringList>("args"); // %P petrol, %G gas, %D dir
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("no recording") << QStringList{} << 2 << "needs PETROL.csv GAS.csv";
    QTest::newRow("three recordings") << QStringList{"%P", "%G", "%G"} << 2 << "needs PETROL.csv GAS.csv";
    QTest::newRow("--apply without --port") << QStringList{"%P", "%G", "--apply"} << 2 << "--apply needs --port";
    QTest::newRow("--port without --apply") << QStringList{"%P", "%G", "--port", "/dev/null"} << 2 << "--port goes with --apply";
    QTest::newRow("--min-seconds not a number") << QStringList{"%P", "%G", "--min-seconds", "lots"} << 2 << "--min-seconds";
    QTest::newRow("--min-seconds 0") << QStringList{"%P", "%G", "--min-seconds", "0"} << 2 << "--min-seconds";
    QTest::newRow("an unknown option") << QStringList{"%P", "%G", "--fast"} << 2 << "fast";
    QTest::newRow("no such file") << QStringList{"%D/none.csv", "%G"} << 5 << "no such file";
    QTest::newRow("a folder") << QStringList{"%D", "%G"} << 5 << "folder";
    QTest::newRow("not a recording") << QStringList{"%D/other.csv", "%G"} << 5 << "no column";
    QTest::newRow("gas rows only as the petrol drive") << QStringList{"%D/gas-only.csv", "%G"} << 5 << "has no rows on petrol";
    QTest::newRow("the petrol drive as the gas drive") << QStringList{"%P", "%P"} << 5 << "has no rows on gas";
    QTest::newRow("one recording on petrol only") << QStringList{"%P"} << 5 << "has no rows on gas";
    QTest::newRow("drives too short") << QStringList{"%D/short-petrol.csv", "%D/short-gas.csv"} << 10 << "no point has";
    QTest::newRow("more seconds than the road has") << QStringList{"%P", "%G", "--min-seconds", "600"} << 10 << "no point has";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "";
}

void TestAdaptEndToEnd::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // What the rows need: a CSV of another kind, drives of their first 11 s
    // (the reducer still cold), the gas drive without its petrol rows.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(m_dir.filePath(QStringLiteral("other.csv")), "time_s,rpm\n0,800\n"));
    for (const auto &[from, to] : {std::pair{m_petrol, QStringLiteral("short-petrol.csv")}, {m_gas, QStringLiteral("short-gas.csv")}}) {
        QFile in(from);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray head;
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            if (!head.isEmpty() && line.split(',').first().toDouble() > 11)
                break;
            head += line;
        }
        QVERIFY(write(m_dir.filePath(to), head));
    }
    {
        QFile in(m_gas);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray gasOnly = in.readLine();
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            if (line.contains(",gas,"))
                gasOnly += line;
        }
        QVERIFY(write(m_dir.filePath(QStringLiteral("gas-only.csv")), gasOnly));
    }
    QStringList full{QStringLiteral("adapt")};
    for (QString a : args)
        full << a.replace(QLatin1String("%P"), m_petrol).replace(QLatin1String("%G"), m_gas).replace(QLatin1String("%D"), m_dir.path());
    const CliResult r = runCli(full);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("%1: %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (exitCode == 10) // the table is still printed: what data there was
        QVERIFY(r.out.contains(QLatin1String("no data")));
}

void TestAdaptEndToEnd::applyRefusesWhatItCannotDoSafely_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("backupWritable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("the ECU holds another map") << QStringList{"--map", "33"} << true << 6 << "is not the one the gas drive";
    QTest::newRow("another base correction")
        << QStringList{"--base", QString::number(kBase + 1)} << true << 6 << "is not the one the gas drive";
    QTest::newRow("the backup cannot be written") << QStringList{} << false << 7 << "cannot back up";
    QTest::newRow("the ECU stays busy") << QStringList{"--fault", "stays-busy"} << true << 3 << "no link";
}

// Nothing reaches the ECU when the proposal would correct the wrong map or
// the backup is missing.
void TestAdaptEndToEnd::applyRefusesWhatItCannotDoSafely()
{
#ifdef Q_OS_UNIX
    QFETCH(QStringList, simArgs);
    QFETCH(bool, backupWritable);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QStringList args{QStringLiteral("--rpm"), QStringLiteral("800"), QStringLiteral("--log-commands")};
    if (!simArgs.contains(QStringLiteral("--base")))
        args << QStringLiteral("--base") << QString::number(kBase);
    EcuSimProcess sim;
    const QString path = sim.startSim(args + simArgs);
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    QString home = data.path();
    if (!backupWritable) { // the data folder lies under a regular file
        QFile blocker(data.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        home = blocker.fileName();
    }
    const CliResult r = runCli({QStringLiteral("adapt"), m_petrol, m_gas, QStringLiteral("--apply"), QStringLiteral("--port"),
                                path, QStringLiteral("--timeout"), QStringLiteral("4")},
                               60000, dataHome(home));
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("%1: %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    sim.stop();
    QVERIFY(simCommandsWithCode(sim.readAllStandardError(), 11).isEmpty());
#else
    QSKIP("needs pseudo-terminals");
#endif
}

// The ECU takes the map but never reports it back, not even when asked:
// sent once, asked once, and the run ends as not verified (exit 6), never
// as applied.
void TestAdaptEndToEnd::applyNeverReportedIsNotVerified()
{
#ifdef Q_OS_UNIX
    EcuSimProcess sim;
    const QString path = sim.startSim({QStringLiteral("--rpm"), QStringLiteral("800"), QStringLiteral("--base"),
                                       QString::number(kBase), QStringLiteral("--log-commands"), QStringLiteral("--fault"),
                                       QStringLiteral("map-unreported")});
    QVERIFY(!path.isEmpty());
    QTemporaryDir data;
    const CliResult r = runCli({QStringLiteral("adapt"), m_petrol, m_gas, QStringLiteral("--apply"), QStringLiteral("--port"),
                                path},
                               60000, dataHome(data.path()));
    QVERIFY2(r.exitCode == 6, qPrintable(QStringLiteral("%1: %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.contains(QLatin1String("did not report its map")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("not verified")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("map verified")), qPrintable(r.err));
    sim.stop();
    const QByteArray log = sim.readAllStandardError();
    const QList<QByteArray> maps = simCommandsWithCode(log, 11);
    QCOMPARE(maps.size(), 1); // sent once, not again
    // It did take the map: what is on the ECU is the map sent, only unconfirmed.
    Map final{};
    int base = -1;
    QVERIFY2(simFinal(log, &final, &base), log.constData());
    for (int i = 0; i < 12; ++i)
        QCOMPARE(final[std::size_t(i)], 127 - int(static_cast<unsigned char>(maps.first().at(i + 1))));
    QCOMPARE(base, kBase);
#else
    QSKIP("needs pseudo-terminals");
#endif
}

QTEST_GUILESS_MAIN(TestAdaptEndToEnd)
#include "test_adapt_e2e.moc"
