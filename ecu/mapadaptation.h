#pragma once

// MapAdaptation: sets the correction map from the road. The car is driven
// on petrol, then the same way on gas; on gas the petrol ECU keeps its own
// mixture control, so the time it asks for (what the ECU reports per
// cylinder on gas) grows where the gas mixture is lean and shrinks where it
// is rich. At one engine speed the difference of the two drives' times,
// over 0.032 ms, is how many map steps the map is off there.
//
// How to use it (files and the live link alike):
//
//   MapAdaptation model;                 // Settings{} holds the defaults
//   model.beginRecording();              // a new file or a new connection
//   for each row / each 25 ms tick:
//       model.addSample(sample);         // Sample::fromImage(ecu, t) live
//   MapAdaptation::Result r = model.result();   // any time, cheap enough
//                                        // to call once a second live
//
// - Sample: time s, rpm, the petrol time (petrol rows) or the gas time
//   (gas rows: cylinder 1, or the mean of the cylinders on gas), fuel,
//   link up, reducer and change-over temperature, the twelve map values and
//   the base correction, as the recorder writes them (files/recordingcsvformat.h).
//   Feed samples in time order; beginRecording() between files (time may
//   start again at 0). `use` restricts a file to one fuel (the petrol drive,
//   the gas drive); feedRecording() reads a recording's CSV into the model.
// - Which samples count (Counters say how many were left out and why): the
//   link up; the reducer at least at the change-over temperature; 3 s after
//   a change of fuel and after the map or base correction changed (also
//   after beginRecording()); no overrun cut (a time of 0); a steady engine
//   (every speed of the last 2 s within 5 % of the present one). Gas samples
//   count only under the map in force now: when the map or base correction
//   changes on gas, the gas data gathered so far is dropped (counted as
//   otherMap, with a note) and gathering starts again under the new map.
//   Petrol samples do not depend on the gas map and are all kept.
// - Bins: 100 rpm wide (bin i holds i*100 .. i*100+99 rpm). Each fuel keeps
//   an exact histogram of its times per bin (0.01 ms resolution), so memory
//   does not grow with the drive. A bin is compared when both fuels have at
//   least kMinBinSamples samples and kMinBinSeconds there; its difference is
//   the mean of the middle half of the gas-minus-petrol differences of the
//   2.5 %, 5 % .. 97.5 % quantiles, sorted (a drive that spent a few per cent
//   more of its time at high load in a bin moves the bin's mean by steps,
//   the middle of its quantile differences not).
// - Fit: the ECU reads the map between its points (point k at k*500 rpm,
//   linear between them), so a bin between two points is corrected by
//   both. The twelve corrections are fitted to the compared bins'
//   differences through that interpolation by weighted least squares (a
//   bin weighs its matched seconds). A point's seconds are the matched
//   seconds of the bins around it, weighted as the interpolation weighs
//   them; a point with fewer than Settings::minSeconds stays where it is
//   ("no data": still fitted, so that its neighbours do not take its share,
//   but not moved). A faint pull towards no change (kRidgeSeconds) keeps a
//   point the drive only grazes near 0. One round moves a point by at most kMaxStepsPerRound and
//   keeps it in 0..63. Point 1 (500 rpm) belongs to the idle calibration and
//   is never moved (Status::Idle); the base correction is never touched.
// - Result: per point (12) rpm, seconds, mean petrol and gas ms around it,
//   the fitted difference (ms and steps), map now, proposed, status; the
//   proposed map; per bin (Result::bins, one per 100 rpm bin that has any
//   data) counts, seconds, quantiles 10/25/50/75/90 % of both fuels and the
//   difference, for a chart; notes in English for the fitter.
//
// Live: once a proposal is applied the ECU reports the new map, the next
// gas samples carry it and the old gas data goes by itself (clearGas() does
// it at once); the petrol reference stays.
//
// QtCore only; no timer, no I/O except feedRecording().

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class RecordingCsv;
class Tecu;

class MapAdaptation {
public:
    static constexpr int kPoints = 12;
    static constexpr int kPointRpm = 500;
    static constexpr int kBinRpm = 100;
    static constexpr int kBins = 80; // 0 .. 7999 rpm
    static constexpr double kStepMs = 0.032;
    static constexpr int kMapMin = 0;
    static constexpr int kMapMax = 63;
    static constexpr int kMapZero = 32;
    static constexpr int kMaxStepsPerRound = 8;
    static constexpr double kSettleSeconds = 3.0;  // after a fuel or map change
    static constexpr double kSteadySeconds = 2.0;  // speed window
    static constexpr double kSteadyFraction = 0.05;
    static constexpr double kMaxSampleSeconds = 0.1; // a longer gap counts as this much
    static constexpr int kMinBinSamples = 10;
    static constexpr int kQuantiles = 39; // 2.5 % .. 97.5 % in steps of 2.5 %
    static constexpr double kMinBinSeconds = 0.25;
    static constexpr double kDefaultMinSeconds = 3.0;
    static constexpr double kRidgeSeconds = 0.02; // the fit's pull towards no change

    enum class Fuel { Petrol, Gas };
    enum class Use { Both, PetrolOnly, GasOnly };

    struct Sample {
        double timeS = 0;
        int rpm = 0;
        Fuel fuel = Fuel::Petrol;
        double petrolMs = 0; // petrol rows: cylinder 1's time
        double gasMs = 0;    // gas rows: the petrol ECU's time on gas
        bool linkUp = true;
        double reducerC = 0;
        int changeOverC = 0;
        std::array<int, kPoints> map{};
        int baseCorrection = 0;

        // The image as it is now (live mode): cylinder 1 on petrol; on gas
        // cylinder 1 when it injects gas, else the mean of the cylinders
        // that do.
        static Sample fromImage(const Tecu &ecu, double timeS);
    };

    struct Settings {
        double minSeconds = kDefaultMinSeconds;
    };

    // Why samples were left out (a sample counts once, for its first reason).
    struct Counters {
        qint64 samples = 0;       // offered
        qint64 petrolRows = 0;    // offered, by fuel (before any filter)
        qint64 gasRows = 0;
        qint64 petrolUsed = 0;
        qint64 gasUsed = 0;
        qint64 ignoredFuel = 0;   // the other fuel of a one-fuel file
        qint64 linkDown = 0;
        qint64 cold = 0;
        qint64 settling = 0;      // within 3 s of a fuel or map change
        qint64 overrun = 0;       // a time of 0
        qint64 unsteady = 0;
        qint64 outOfRange = 0;    // no speed, or above the last bin
        qint64 otherMap = 0;      // gas samples dropped under an earlier map
        qint64 unreadable = 0;    // feedRecording(): a row whose cells make no sense
    };

    enum class Status { Changed, Matched, NoData, Idle };
    static QString statusText(Status s); // "changed", "matched", "no data", "idle point"

    struct Quantiles {
        double q10 = 0, q25 = 0, q50 = 0, q75 = 0, q90 = 0;
    };

    struct BinResult {
        int rpmFrom = 0, rpmTo = 0; // rpmTo exclusive
        double rpm = 0;             // mean speed of its samples
        qint64 petrolCount = 0, gasCount = 0;
        double petrolSeconds = 0, gasSeconds = 0;
        double petrolMeanMs = 0, gasMeanMs = 0;
        Quantiles petrol, gas;     // of the times, ms (0 without samples)
        bool compared = false;      // both fuels have enough here
        double differenceMs = 0;    // gas - petrol, from the quantile differences
        double spreadMs = 0;        // half the range of the middle half of the quantile differences
        double matchedSeconds = 0;  // the lesser of the two fuels' seconds
    };

    struct PointResult {
        int point = 0; // 1..12
        int rpm = 0;
        double seconds = 0;
        double petrolMs = 0, gasMs = 0; // means around the point (0 without data)
        double differenceMs = 0;        // fitted, gas - petrol
        double differenceSteps = 0;
        int map = kMapZero;
        int proposed = kMapZero;
        Status status = Status::NoData;
        bool limited = false;           // the move was cut by the round's or the map's limit
    };

    struct Result {
        std::array<int, kPoints> map{};      // the map the gas data was taken under
        std::array<int, kPoints> proposed{};
        int baseCorrection = 0;
        bool hasMap = false;                 // a gas sample was used
        std::vector<PointResult> points;     // 12
        std::vector<BinResult> bins;         // bins with any data, by speed
        Counters counters;
        QStringList notes;
        // At least one point other than point 1 has enough data.
        bool hasProposal() const;
        bool changesSomething() const { return proposed != map; }
    };

    MapAdaptation();
    explicit MapAdaptation(Settings settings);

    void setSettings(const Settings &s) { m_settings = s; }
    const Settings &settings() const { return m_settings; }

    // A new file or connection: the filters' history starts again.
    void beginRecording(Use use = Use::Both);
    void addSample(const Sample &s);
    // Forgets the gas data (after a map was applied, live).
    void clearGas();
    void clear();

    const Counters &counters() const { return m_counters; }
    Result result() const;

    // ECU interpolation weight of point index i (0..11) at `rpm`.
    static double pointWeight(int index, double rpm);

    // Reads a recording's CSV (files/recordingcsvformat.h columns) into the model: the
    // rows of the fuels `use` allows. False with a message for a file that
    // lacks a needed column or is malformed.
    static bool feedRecording(RecordingCsv &csv, MapAdaptation &model, Use use, QString *error);

private:
    struct Bin {
        std::map<int, qint64> hist; // time in 0.01 ms -> count
        qint64 count = 0;
        double seconds = 0;
        double sumMs = 0;
        double sumRpm = 0;
    };
    struct Speed {
        double t;
        int rpm;
    };

    bool steady(double t, int rpm);
    void addToBin(Bin &bin, double ms, int rpm, double seconds);
    static double quantile(const Bin &bin, double q);

    Settings m_settings;
    Use m_use = Use::Both;
    Counters m_counters;
    std::array<Bin, kBins> m_petrol{}, m_gas{};

    // Filter state of the present recording.
    bool m_started = false;
    double m_lastT = 0;
    bool m_haveFuel = false;
    Fuel m_lastFuel = Fuel::Petrol;
    double m_fuelChangedAt = 0;
    bool m_haveMap = false;
    std::array<int, kPoints> m_lastMap{};
    int m_lastBase = 0;
    double m_mapChangedAt = 0;
    std::deque<Speed> m_speeds;   // the last 2 s, oldest first
    double m_historyFrom = 0;     // speeds known since then

    // The map the gas bins belong to.
    bool m_gasHasMap = false;
    std::array<int, kPoints> m_gasMap{};
    int m_gasBase = 0;
    int m_gasMapChanges = 0;
};
