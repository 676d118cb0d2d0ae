#pragma once

// EcuSimulator: a simulated gas-injection ECU (master plus optional slave)
// idling on a test bench. It knows only the wire protocol:
// frames 00 F0 N payload checksum, the checksum (N + payload sum)
// mod 65536 sent low byte first by the PC and high byte first by the ECU.
//
// Time is driven: advance(ms) for tests (deterministic for a given seed and
// input), start()/stop() for real time (a timer on the simulator's clock
// every kRealTimeIntervalMs that advances by the clock's elapsed time; the
// program's clock unless setClock() gave another).
//
// What the simulated ECU does (the protocol leaves the ECU's inside free;
// this is our choice, also written down in sim/README.md):
// - Requests: code 12 -> map packet; code 24 with 240 -> version packet, and
//   from then on a status packet every 100 ms (the PC's link set-up waits for
//   one in its state 2, before it sends code 5); code 5 -> live data every
//   20..35 ms plus status every 100 ms; code 6 -> both streams stop (code 5 or
//   a version request starts them again); code 26 -> one status packet now.
// - Every setting command (2, 3, 7, 8, 9, 13 .. 19, 21, 23) is applied at
//   once and acknowledged by a status packet that already reports it.
// - Store/recall (10 'w' / 'r') and the map (11) make the ECU busy: a busy
//   packet (code 4) at once, no streaming while busy, then a status packet
//   (after a recall or a new map, first the map packet) that clears the PC's flag.
// - Unknown codes and malformed frames are ignored.
// - InjectorTestMask = cylinders on petrol: 255 on petrol (the PC's default),
//   0 right after the change-over to gas; code 16 (mask, state) puts the
//   cylinders back on gas with state 1, on petrol with state 0. A cylinder
//   injects gas (its status lamp) only while the car runs on gas, its gas
//   injector is enabled and its test bit is clear.
// - The engine behind it (idle, the calibration model, the rev range and
//   drive profiles) is EngineModel (sim/enginemodel.h); its names are
//   repeated here for the simulator's callers.

#include "ecu/clock.h"
#include "ecu/packetlayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "enginemodel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

class EcuSimulator {
public:
    // Named fault modes; any combination, switchable at any time.
    enum class Fault {
        Silence,        // sends nothing, answers nothing (a dead ECU or cable)
        Noise,          // bursts of random bytes between frames
        BadChecksum,    // every frame goes out with a wrong checksum
        NoVersion,      // never answers the version request
        StaysBusy,      // answers every command with busy, sends busy packets
        RefusesGas,     // never changes over to gas
        NoSlave,        // no slave ECU: cylinders 5..8 absent
        UnsteadyPetrol, // the petrol injection time hunts by +-30 %
        EngineStopped,  // engine not turning: speed and all times 0
        EmptyTank,      // no gas in the line: pressure near 0, never changes over to gas
        MapChatter,     // reports its map every 0.5 s, asked or not
        SlowStatus,     // status only once a second (released or not), never right after a command
        SilentMidUpload, // deaf and mute for silenceMs() from the next change-over temperature command on
        MapUnreported,  // keeps each new map but reports no map after it, not even when asked
    };
    static constexpr int kFaultCount = 14;
    static constexpr int kMapChatterMs = 500;
    static constexpr int kSlowStatusIntervalMs = 1000;
    static constexpr int kDefaultMidUploadSilenceMs = 2000;

    // Everything the PC's commands set; stored ('w') and recalled ('r') whole.
    struct Settings {
        int baseCorrection = 50;        // 0..127
        int injectorProtection = 0;
        int rpmDivider = 1;             // 1..8
        int changeOverTemp = 35;        // deg C
        int tankHigh = 900;             // raw 0..1023
        int tankLow = 100;
        int injectorEnableMask = 0xFF;  // bit i: gas injector i+1 enabled
        int minGasPressure = 112;       // raw, 0.00448 bar per count (0.5 bar)
        int changeOverRpm = 3;          // index 0..11
        bool rpmPin = false;
        bool mapSensor = false;
        bool fastChange = false;
        std::array<std::uint8_t, 12> correctionMap{32, 32, 32, 32, 32, 32,
                                                   32, 32, 32, 32, 32, 32};
        bool operator==(const Settings &) const = default;
    };

    // Wire constants.
    static constexpr std::uint8_t kSync0 = 0x00;
    static constexpr std::uint8_t kSync1 = 0xF0;
    static constexpr int kMaxRxLength = 50;
    static constexpr std::uint8_t kPacketBusy = PacketLayout::Busy::kCode;
    static constexpr std::uint8_t kPacketMap = PacketLayout::Map::kCode;
    static constexpr std::uint8_t kPacketVersion = PacketLayout::Version::kCode;
    static constexpr std::uint8_t kPacketLive = PacketLayout::Live::kCode;
    static constexpr std::uint8_t kPacketStatus = PacketLayout::Status::kCode;

    // Timing (ms).
    static constexpr int kTickMs = 5;             // model and schedule granularity
    static constexpr int kRealTimeIntervalMs = 10;
    static constexpr int kStatusIntervalMs = 100;
    static constexpr int kLiveIntervalMinMs = 20;
    static constexpr int kLiveIntervalMaxMs = 35;
    static constexpr int kRxFrameTimeoutMs = 50;  // a frame stalled this long is dropped
    static constexpr int kChangeOverToGasMs = 1500;
    static constexpr int kChangeBackMs = 300;     // gas -> petrol; 0 with fast change
    static constexpr int kBusyStoreMs = 250;
    static constexpr int kBusyRecallMs = 150;
    static constexpr int kBusyMapMs = 80;
    static constexpr int kTrimTimeConstantMs = EngineModel::kTrimTimeConstantMs;

    static_assert(kTickMs == EngineModel::kStepMs, "the model steps once a tick");

    // The engine model's names (see enginemodel.h).
    static constexpr int kIdleRpm = EngineModel::kIdleRpm;
    static constexpr int kRawPerCorrectionStep = EngineModel::kRawPerCorrectionStep;
    static constexpr int kIdleMapIndex = EngineModel::kIdleMapIndex;
    static constexpr int kMapZero = EngineModel::kMapZero;
    static constexpr int kDefaultRightBaseCorrection = EngineModel::kDefaultRightBaseCorrection;
    static constexpr int kMinTargetRpm = EngineModel::kMinTargetRpm;
    static constexpr int kMaxTargetRpm = EngineModel::kMaxTargetRpm;
    static constexpr int kSpeedTimeConstantMs = EngineModel::kSpeedTimeConstantMs;
    static constexpr int kRangeTrimTimeConstantMs = EngineModel::kRangeTrimTimeConstantMs;
    static constexpr int kMapPoints = EngineModel::kMapPoints;
    static constexpr int kMapPointRpm = EngineModel::kMapPointRpm;
    static constexpr int kMaxNeed = EngineModel::kMaxNeed;
    static constexpr double kNoLoad = EngineModel::kNoLoad;
    using DrivePoint = EngineModel::DrivePoint;
    using DriveProfile = EngineModel::DriveProfile;
    static DriveProfile workshopProfile() { return EngineModel::workshopProfile(); }
    static constexpr int kFitterReadMs = EngineModel::kFitterReadMs;
    static constexpr int kFitterMaxHoldMs = EngineModel::kFitterMaxHoldMs;
    static const std::vector<int> &fitterSpeeds() { return EngineModel::fitterSpeeds(); }
    void setFitterDrive() { m_engine.setFitterDrive(m_nowMs); }
    bool fitterDrive() const { return m_engine.fitterDrive(); }
    static DriveProfile roadProfile() { return EngineModel::roadProfile(); }
    static double profileSeconds(const DriveProfile &profile) { return EngineModel::profileSeconds(profile); }
    static constexpr double kFullLoadExtraMs = EngineModel::kFullLoadExtraMs;
    static constexpr int kOverrunCutRpm = EngineModel::kOverrunCutRpm;
    static constexpr qint64 kMaxProfileFileBytes = EngineModel::kMaxProfileFileBytes;
    static constexpr int kMaxProfileLines = EngineModel::kMaxProfileLines;
    static constexpr double kMaxProfileSeconds = EngineModel::kMaxProfileSeconds;
    static bool readDriveProfile(const QString &path, DriveProfile &out, QString *why)
    {
        return EngineModel::readDriveProfile(path, out, why);
    }
    static bool parseDriveProfile(const QByteArray &text, DriveProfile &out, QString *why)
    {
        return EngineModel::parseDriveProfile(text, out, why);
    }
    static double interpolatePoints(const std::array<double, 12> &points, double rpm)
    {
        return EngineModel::interpolatePoints(points, rpm);
    }
    static double petrolTimeMs(double rpm) { return EngineModel::petrolTimeMs(rpm); }
    static double petrolTimeMs(double rpm, double load) { return EngineModel::petrolTimeMs(rpm, load); }

    EcuSimulator();
    ~EcuSimulator();
    EcuSimulator(const EcuSimulator &) = delete;
    EcuSimulator &operator=(const EcuSimulator &) = delete;

    // ---- Wire -----------------------------------------------------------
    // Bytes written by the PC, in any chunking.
    void receiveFromPc(const QByteArray &bytes);
    // Bytes the ECU sends to the PC: always whole frames or one noise burst.
    // Called synchronously from receiveFromPc() and advance().
    std::function<void(const QByteArray &)> onTransmit;
    // Payload of every whole, well-formed frame received, before it is acted on.
    std::function<void(const QByteArray &)> onCommand;

    // ---- Time -----------------------------------------------------------
    void advance(int ms);
    qint64 nowMs() const { return m_nowMs; }
    void start();
    void stop();
    bool isRunning() const;
    // The clock real time is read from; a running simulator moves to it.
    void setClock(Clock &clock);
    Clock &clock() const { return *m_rtClock; }
    // How often the real-time clock wakes (kRealTimeIntervalMs unless set);
    // the model still steps in kTickMs, so only delivery gets burstier.
    void setRealTimeInterval(int ms);

    // ---- Set-up ---------------------------------------------------------
    void setSeed(std::uint32_t seed);
    void setVersion(int major, int minor);
    int versionMajor() const { return m_versionMajor; }
    int versionMinor() const { return m_versionMinor; }
    // The base correction at which the gas time equals the petrol time
    // (with the idle map point at its zero, 32). May lie outside 0..127 to
    // show a car the calibration cannot match.
    void setRightBaseCorrection(int value) { m_engine.setRightBaseCorrection(value); }
    int rightBaseCorrection() const { return m_engine.rightBaseCorrection(); }
    // How long store, recall and a new map keep the ECU busy, in ms
    // (-1: kBusyStoreMs, kBusyRecallMs, kBusyMapMs). A slower ECU shows
    // whether the PC waits while it is busy.
    void setBusyMs(int ms) { m_busyMs = ms; }
    // How long the silent-mid-upload fault keeps the ECU silent, in ms.
    void setSilenceMs(int ms) { m_midUploadSilenceMs = std::max(0, ms); }
    int silenceMs() const { return m_midUploadSilenceMs; }
    int busyMs() const { return m_busyMs; }

    // ---- Rev range (EngineModel) ----------------------------------------------
    void setTargetRpm(int rpm) { m_engine.setTargetRpm(rpm); }
    void setDriveProfile(const DriveProfile &profile) { m_engine.setDriveProfile(profile, m_nowMs); }
    bool revRangeModel() const { return m_engine.revRangeModel(); }
    int targetRpm() const { return m_engine.targetRpm(); }
    double meanRpm() const { return m_engine.meanRpm(); }
    void setMapNeed(const std::array<int, 12> &need) { m_engine.setMapNeed(need); }
    const std::array<int, 12> &mapNeed() const { return m_engine.mapNeed(); }
    // Mixture error in steps at `rpm` with the present settings.
    double mixtureErrorSteps(double rpm) const
    {
        return m_engine.mixtureErrorSteps(rpm, m_settings.baseCorrection, m_settings.correctionMap);
    }
    double trimRaw() const { return m_engine.trimRaw(); }
    double load() const { return m_engine.load(m_nowMs); }
    bool overrunCut() const { return m_engine.overrunCut(); }

    // Changes over to gas by itself once the reducer has reached the
    // change-over temperature, as the ECU does when it is set to gas before
    // a cold start (once; the fitter may go back to petrol after).
    void setStartOnGas(bool on) { m_startOnGas = on; }
    bool startOnGas() const { return m_startOnGas; }

    // A second fitting in which every setting differs from the defaults.
    static Settings otherFitting();

    void setFault(Fault fault, bool on = true);
    bool hasFault(Fault fault) const;
    void clearFaults();
    static QString faultName(Fault fault);
    static std::optional<Fault> faultFromName(const QString &name);
    static QStringList faultNames();

    // ---- Inspection (tests, ecusim's log) -------------------------------
    const Settings &settings() const { return m_settings; }
    // Replaces the live settings (a car set up differently; not stored).
    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &storedSettings() const { return m_stored; }
    bool runningOnGas() const { return m_onGas; }
    bool slavePresent() const;
    bool statusStreaming() const { return m_statusStream; }
    bool liveStreaming() const { return m_liveStream; }
    bool busy() const { return m_busyUntil >= 0; }
    std::uint8_t injectorTestMask() const { return m_testMask; }
    // Reducer temperature now, 0.01 deg C.
    int temperatureCenti() const { return EngineModel::temperatureCenti(m_nowMs); }

    // Frame helpers, public for tests and tools.
    static QByteArray frameToPc(const QByteArray &payload);   // checksum high first
    static QByteArray frameFromPc(const QByteArray &payload); // checksum low first

private:
    void handleByte(std::uint8_t b);
    void handleCommand(const QByteArray &payload);
    void tick();
    void send(const QByteArray &payload);
    void sendStatus();
    void ackStatus(); // the status that follows a command, unless slow-status
    void sendLive();
    void sendMap();
    void sendBusy();
    void sendNoise();
    void beginBusy(int ms, bool thenMap);
    void completeFuelChange(bool toGas);
    void scheduleNextLive();
    int petrolRaw(int cylinder) { return m_engine.petrolRaw(cylinder, m_nowMs, hasFault(Fault::UnsteadyPetrol)); }
    int uniform(int lo, int hi); // inclusive

    Settings m_settings;
    Settings m_stored;
    std::uint32_t m_faults = 0;
    int m_versionMajor = 1;
    int m_versionMinor = 9;

    // Receiver.
    int m_rxState = 0;
    int m_rxLength = 0;
    std::uint32_t m_rxSum = 0;
    QByteArray m_rxPayload;
    int m_rxChecksumLow = 0;
    qint64 m_rxLastByteMs = 0;

    // Clock and schedule.
    qint64 m_nowMs = 0;
    qint64 m_nextStatusMs = 0;
    qint64 m_nextLiveMs = 0;
    qint64 m_nextNoiseMs = 0;
    qint64 m_nextBusyPacketMs = 0;
    qint64 m_nextChatterMs = 0;
    qint64 m_silenceEndsMs = -1; // silent-mid-upload: when the silence ends
    bool m_midUploadArmed = false;
    bool m_mapTaken = false; // a map command came since MapUnreported went on
    int m_midUploadSilenceMs = kDefaultMidUploadSilenceMs;
    qint64 m_busyUntil = -1;
    int m_busyMs = -1;
    bool m_busyThenMap = false;
    bool m_statusStream = false;
    bool m_liveStream = false;

    // Engine.
    bool m_onGas = false;
    qint64 m_fuelChangeAt = -1;
    bool m_fuelChangeToGas = false;
    std::uint8_t m_testMask = 0xFF;
    bool m_startOnGas = false;

    std::mt19937 m_rng;
    EngineModel m_engine{m_rng}; // after m_rng, which it draws from

    // Real time.
    Clock *m_rtClock = &Clock::system();
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_clockStartMs = 0;
    qint64 m_clockAdvancedMs = 0;
    int m_realTimeIntervalMs = kRealTimeIntervalMs;
};
