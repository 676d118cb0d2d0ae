#pragma once

// EngineModel: the engine behind the simulated ECU -- what the car does,
// apart from what the ECU says on the wire. EcuSimulator owns one, steps it
// every tick and asks it for the values its packets carry.
//
// - Idle: 800 rpm with a slow wobble, a petrol time of about 3.51 ms with a
//   small per-cylinder spread, a lambda probe swinging at about 1.4 Hz, a
//   reducer warming from 15 towards 70 deg C.
// - Calibration model: on gas, a cylinder's time = petrol time
//   + 32 us x (right - (base correction + idle map point - 32)), reached
//   through a first-order lag of 30 ms; longer below the right value, so
//   the calibration (which raises the base correction when gas is longer) converges.
// - Rev range (off by default, so idle stays exactly as above): once a target
//   speed or a drive profile is set, the engine speed follows the target with
//   a lag and a wobble of about +-1.5 %, the petrol time falls with speed on a
//   no-load curve (or rises with the load a profile asks for; no load above
//   kOverrunCutRpm cuts the fuel), and on gas the time carries the mixture
//   error of the map and base correction against a hidden per-point need,
//   through a 0.7 s lag.
//
// Its random draws come from the simulator's generator, in the order the
// packets ask for them, so a seed gives one run whoever steps it.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

class EngineModel {
public:
    static constexpr int kStepMs = 5; // one step of the model

    static constexpr int kIdleRpm = 800;
    static constexpr int kTrimTimeConstantMs = 30; // settling lag of the gas time
    static constexpr int kRawPerCorrectionStep = 8; // 32 us (3.2 x 10 us) per step
    static constexpr int kIdleMapIndex = 1;        // map point 2, 1000 rpm
    static constexpr int kMapZero = 32;
    static constexpr int kDefaultRightBaseCorrection = 57;

    // Rev range model.
    static constexpr int kMinTargetRpm = 500;
    static constexpr int kMaxTargetRpm = 7000;
    static constexpr int kSpeedTimeConstantMs = 800;   // engine speed after the target
    static constexpr int kRangeTrimTimeConstantMs = 700; // petrol ECU's trim on gas
    static constexpr int kMapPoints = 12;
    static constexpr int kMapPointRpm = 500;            // point k stands for k x 500 rpm
    static constexpr int kMaxNeed = 31;                 // |need| in map steps

    // One line of a drive profile: from `seconds` after the profile was set
    // on, the engine is asked for `rpm` at `load` (0..1; kNoLoad: revved in
    // neutral, the no-load curve).
    static constexpr double kNoLoad = -1;
    struct DrivePoint {
        double seconds = 0;
        int rpm = kIdleRpm;
        double load = kNoLoad;
        bool operator==(const DrivePoint &) const = default;
    };
    using DriveProfile = std::vector<DrivePoint>;
    // Idle, then 1500 .. 4000 rpm in 500 rpm steps, each held 75 s, then idle.
    static DriveProfile workshopProfile();
    // A fitter calibrating idle and then the map, point by point: idle,
    // then each map point's speed (1000 .. 6000 rpm), then idle. Each speed
    // is held until a calibration has finished at it -- a gas average (the
    // calibration's command 26, sent with the engine at that speed) that no
    // correction (command 11 or 15) follows within kFitterReadMs, as a
    // fitter reads "completed" and moves on -- or for kFitterMaxHoldMs.
    static constexpr int kFitterReadMs = 500;
    static constexpr int kFitterMaxHoldMs = 120000;
    static const std::vector<int> &fitterSpeeds();
    // A road of about five minutes: warm-up at idle, then 1000 .. 4500 rpm
    // in 250 rpm steps, each held at two loads, with overrun cuts on the
    // way, then idle. Every map point from 2 to 9 gets data on it.
    static DriveProfile roadProfile();
    static double profileSeconds(const DriveProfile &profile) { return profile.empty() ? 0 : profile.back().seconds; }
    // Load: the petrol time rises by this much at full load; with no load
    // above this speed the petrol ECU cuts the fuel (time 0).
    static constexpr double kFullLoadExtraMs = 9.0;
    static constexpr int kOverrunCutRpm = 1500;
    static constexpr qint64 kMaxProfileFileBytes = 64 * 1024;
    static constexpr int kMaxProfileLines = 2000;
    static constexpr double kMaxProfileSeconds = 86400;
    // Reads a profile file of "seconds,rpm" or "seconds,rpm,load" lines
    // (blank lines and lines starting with # are skipped). The file is
    // outside input: it must be a regular file of at most
    // kMaxProfileFileBytes, every time finite, 0..kMaxProfileSeconds and not
    // going back, every speed kMinTargetRpm..kMaxTargetRpm, every load 0..1.
    // On failure `why` says which line and why.
    static bool readDriveProfile(const QString &path, DriveProfile &out, QString *why);
    static bool parseDriveProfile(const QByteArray &text, DriveProfile &out, QString *why);

    // Linear interpolation between the two map points around `rpm` (point k
    // at k x 500 rpm); below point 1 and above point 12 the end point holds.
    static double interpolatePoints(const std::array<double, 12> &points, double rpm);
    // Petrol injection time of cylinder 1 (ms) at a steady no-load speed,
    // and at a load 0..1 (kNoLoad: the no-load curve).
    static double petrolTimeMs(double rpm);
    static double petrolTimeMs(double rpm, double load);
    // Reducer temperature at `nowMs` after the start, 0.01 deg C.
    static int temperatureCenti(qint64 nowMs);

    using Map = std::array<std::uint8_t, 12>;

    explicit EngineModel(std::mt19937 &rng) : m_rng(rng) {}

    // One kStepMs step ending at `nowMs`, with the fuel and the mixture
    // settings the ECU holds now.
    void step(qint64 nowMs, bool onGas, int baseCorrection, const Map &map);

    // ---- What the packets carry ------------------------------------------------
    // Petrol time of `cylinder` (0..7) now, raw 4 us units (`unsteady`: the
    // time hunts by +-30 %). One random draw.
    int petrolRaw(int cylinder, qint64 nowMs, bool unsteady);
    // Engine speed a live frame reports now, rpm. One random draw.
    double liveRpm(qint64 nowMs);
    // Lambda probe now, counts 0..186. One random draw.
    int lambdaCounts();
    // The trim on gas now, raw 4 us units (follows the mixture error).
    double trimRaw() const { return m_trim; }

    // ---- Calibration model ---------------------------------------------------
    // The base correction at which the gas time equals the petrol time
    // (with the idle map point at its zero, 32). May lie outside 0..127 to
    // show a car the calibration cannot match.
    void setRightBaseCorrection(int value) { m_rightBaseCorrection = value; }
    int rightBaseCorrection() const { return m_rightBaseCorrection; }
    // Mixture error in steps at `rpm` with these settings: above 0 the car
    // needs more correction (the gas time is longer).
    double mixtureErrorSteps(double rpm, int baseCorrection, const Map &map) const;

    // ---- Rev range -------------------------------------------------------------
    // Holds `rpm` (clamped to kMinTargetRpm..kMaxTargetRpm) from now on; the
    // first call switches the rev-range model on, and a drive profile off.
    void setTargetRpm(int rpm);
    // Follows `profile` from `nowMs` on (empty: idle); switches the model on.
    void setDriveProfile(const DriveProfile &profile, qint64 nowMs);
    void setFitterDrive(qint64 nowMs);
    bool fitterDrive() const { return m_fitter; }
    // What the fitter drive hears: a correction (command 11 or 15) means the
    // calibration goes on; a gas average (command 26) at the speed held may
    // be its last.
    void correctionSent() { m_fitterGasAverageMs = -1; }
    void gasAverageAsked(qint64 nowMs);
    bool revRangeModel() const { return m_range; }
    int targetRpm() const { return m_range ? m_targetRpm : kIdleRpm; }
    // Engine speed without its wobble, rpm (the idle speed when the model is off).
    double meanRpm() const { return m_range ? m_rpm : double(kIdleRpm); }
    // Hidden need of each map point, in map steps (-31..31; default 0).
    void setMapNeed(const std::array<int, 12> &need);
    const std::array<int, 12> &mapNeed() const { return m_need; }
    // The load at `nowMs` (kNoLoad without a load in the profile), and whether
    // the petrol ECU cuts the fuel (no load above kOverrunCutRpm).
    double load(qint64 nowMs) const;
    bool overrunCut() const;

private:
    double trimTarget(bool onGas, int baseCorrection, const Map &map) const;
    void stepRange(qint64 nowMs, bool onGas, int baseCorrection, const Map &map);
    void stepFitter(qint64 nowMs);
    int rangeLiveRpm(qint64 nowMs);
    int uniform(int lo, int hi); // inclusive

    std::mt19937 &m_rng;
    int m_rightBaseCorrection = kDefaultRightBaseCorrection;
    double m_trim = 0.0; // raw units added to the time of cylinders on gas
    double m_lambdaPhase = 0.0;

    bool m_range = false;
    int m_targetRpm = kIdleRpm;
    DriveProfile m_profile;
    qint64 m_profileStartMs = 0;
    bool m_fitter = false;
    std::size_t m_fitterIndex = 0;
    qint64 m_fitterHoldStartMs = 0;
    qint64 m_fitterGasAverageMs = -1; // the last command 26 at the speed held, -1: none pending
    double m_rpm = kIdleRpm;
    std::array<int, 12> m_need{};
    double m_load = kNoLoad;
};
