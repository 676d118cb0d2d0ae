#pragma once

// ecuclass_k8 / Tecu: the one object through which the program talks to the gas ECU.
// Frame codec, ECU image and decoders, commands, link supervision and the
// automatic calibration engine. Needs QtCore (and QtSerialPort through the
// default port) only; never widgets.

#include "byteport.h"
#include "clock.h"
#include "framecodec.h"
#include "packetlayout.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Tecu {
public:
    // The link's beat runs on `clock` (a test hands it a DrivenClock).
    explicit Tecu(Clock &clock = Clock::system());
    ~Tecu();
    Tecu(const Tecu &) = delete;
    Tecu &operator=(const Tecu &) = delete;

    // ---- Serial link and frame codec --------------------------------------
    std::unique_ptr<BytePort> Port;            // the serial device, demo ECU or test fake
    std::array<std::uint8_t, 100> TxBuffer{};  // next frame's payload; byte 0 is the command code
    std::uint32_t TxLength = 0;                // payload bytes in TxBuffer
    std::uint32_t RxState = 0;                 // receiver step: sync, length, payload, checksum
    std::uint32_t RxLength = 0;                // payload length of the frame being received
    std::uint32_t RxIndex = 0;                 // payload bytes received so far
    std::uint32_t RxSum = 0;                   // running checksum of the frame being received
    std::array<std::uint8_t, 100> RxBuffer{};  // payload received; byte 0 is the packet code
    std::uint8_t FramePending = 0;             // a checked frame is being handled
    std::int32_t RxIdleTicks = 0;              // link ticks before a stalled frame is dropped

    static constexpr std::uint32_t kMaxRxLength = FrameCodec::kMaxPayload;
    static constexpr std::uint32_t kRxIdleReload = 10;

    // Closes the port and selects COMn (0: none chosen).
    void SetComNumber(int n);
    // Closes the port and selects a device by name or path ("ttyUSB0",
    // "/dev/pts/7", "COM3", "DEMO"); "COMn" behaves like SetComNumber(n).
    void SetPortName(const QString &name);
    QString PortName() const;
    std::uint16_t GetComNumber() const;
    bool OpenPort();
    bool IsPortOpen() const;
    // Replaces the port (demo mode, tests). The old one is closed first.
    void UsePort(std::unique_ptr<BytePort> port);
    // Asked by OpenPort when no port is chosen; returns a port name, or an
    // empty string when the user cancels. Unset: such an open fails.
    std::function<QString()> PortChooser;

    void SendFrame();
    void ReceiveByte(std::uint8_t b);
    // Sees every byte written to the port and every byte taken from it
    // (fromEcu), as it passes; the recorder's wire log. Unset: nothing.
    std::function<void(bool fromEcu, const std::uint8_t *data, std::size_t count)> WireTap;
    void PortDataAvailable(std::uint16_t count);
    // Each frame the receiver accepted (its checksum matched; payload, byte
    // 0 its code), before it is dispatched, and each frame written to the
    // port (payload, byte 0 the command code). The recorder's and the
    // player's view of the link: frames as the link sees them, so nobody
    // else parses bytes with rules of their own. Not event slots:
    // ClearEvents leaves them alone.
    std::function<void(const std::uint8_t *payload, std::uint32_t length)> FrameAcceptedTap;
    std::function<void(const std::uint8_t *payload, std::uint32_t length)> FrameSentTap;
    // Sees every checked packet (payload, byte 0 its code) before it is
    // decoded, whatever EventsEnabled and LinkState are: the upload's
    // read-back. Not an event slot: ClearEvents leaves it alone.
    std::function<void(const std::uint8_t *payload, std::uint32_t length)> PacketTap;

    // ---- ECU image ---------------------------------------------------------
    // What the ECU last reported. Live values come in the live-data packet,
    // settings in the status packet; a control shows these, never its own.
    std::array<std::int32_t, 8> InjectionTime{}; // cylinders 1..8, in 0.01 ms
    std::uint32_t EngineSpeed = 0;     // rpm
    std::uint8_t CylinderStatus = 0;   // bit n-1: cylinder n's lamp (injecting gas)
    std::uint16_t Lambda = 0;          // lambda probe, 186 counts a volt
    std::uint16_t GasPressure = 0;     // counts of 0.00448 bar (1023 = 4.58 bar)
    std::uint8_t BaseCorrection = 0;   // 0..127 counts of 0.032 ms across the whole map
    std::uint8_t InjectorProtection = 0; // injector protection "PWM"; 0 = off
    std::uint8_t RpmDivider = 1;       // engine-speed divider, 1..8
    std::uint8_t ChangeOverTemp = 0;   // switch to gas above this reducer temperature, °C
    std::uint16_t TankHigh = 1000;     // tank "Max" threshold, sensor count (inverted)
    std::uint16_t TankLow = 10;        // tank "Min" threshold, sensor count (inverted)
    std::uint8_t InjectorTestMask = 255; // bit n-1: cylinder n switched to petrol by the test
    std::uint8_t InjectorEnableMask = 0; // bit n-1: gas injector n enabled
    std::int16_t Temperature = 0;      // reducer temperature, 0.01 °C
    std::uint16_t TankVoltage = 0;     // tank sensor, 0..1023 for 0..5 V
    std::uint32_t TankLevelMask = 0;   // 255 shifted left by the tank level 0..4 (lamps)
    std::uint16_t MinGasPressure = 0;  // minimum gas pressure, GasPressure's counts
    std::uint8_t ChangeOverRpm = 0;    // index of the change-over speed, 0 = 500 rpm
    std::uint8_t RunningOnGas = 0;     // 1 while the car runs on gas
    std::uint8_t RpmPin = 0;           // which engine-speed input ("RPM Pin")
    std::uint8_t SlavePresent = 1;     // 1 when the slave ECU (cylinders 5..8) answers
    std::uint8_t MapSensor = 0;        // 1 when a MAP sensor is in use
    std::uint8_t FastChange = 0;       // 1: fast change back from gas to petrol
    // Engine map: point k at k x 500 rpm, 0..127 with 32 as no correction
    // (the editor shows 0..63); on the wire each travels as 127 minus it.
    std::array<std::uint8_t, 12> CorrectionMap{};
    std::uint8_t EcuVersionMajor = 0;  // shown as "Ecu Ver:major.minor"
    std::uint8_t EcuVersionMinor = 0;
    std::uint8_t EcuBusy = 0;          // the ECU said busy (packet 4) and has not spoken since
    std::uint8_t EventsEnabled = 0;    // 0: nothing is announced to the window

    // Indexes into LiveChanged, in announcement order.
    enum LiveValue : int {
        LiveRpm = 0,
        LiveTime1 = 1, // cylinders 1..8 at 1..8
        LiveCylinderStatus = 9,
        LiveLambda = 10,
        LiveGasPressure = 11,
        LiveCount = 12
    };
    std::array<std::uint8_t, LiveCount> LiveChanged{};
    // Live-data frames decoded so far, and worker passes since the last one:
    // a calibration holds when the ECU has sent none for kLiveStalePasses.
    std::uint32_t LiveFrameCount = 0;
    std::uint32_t LiveFramePasses = 0;
    static constexpr std::uint32_t kLiveStalePasses = 12; // 300 ms of 25 ms passes

    // Packet codes from the ECU.
    // Packet codes from the ECU (their layouts: packetlayout.h).
    static constexpr std::uint8_t kPacketBusy = PacketLayout::Busy::kCode;
    static constexpr std::uint8_t kPacketMap = PacketLayout::Map::kCode;
    static constexpr std::uint8_t kPacketVersion = PacketLayout::Version::kCode;
    static constexpr std::uint8_t kPacketLive = PacketLayout::Live::kCode;
    static constexpr std::uint8_t kPacketStatus = PacketLayout::Status::kCode;
    // Payload lengths of the packets' layouts.
    static constexpr std::uint32_t kMapPacketLength = PacketLayout::Map::kLength;
    static constexpr std::uint32_t kVersionPacketLength = PacketLayout::Version::kLength;
    static constexpr std::uint32_t kLivePacketLength = PacketLayout::Live::kLength;
    static constexpr std::uint32_t kStatusPacketLength = PacketLayout::Status::kLength;

    // Status packets decoded into the image so far (the first one after
    // link-up is the first report of the ECU's own settings).
    std::uint32_t StatusDecodeCount = 0;
    // Map packets decoded so far: a report (unlike a re-announcement), and
    // a write of the map is confirmed by the next one.
    std::uint32_t MapDecodeCount = 0;

    void DispatchPacket();
    void DecodeStatus();
    void DecodeTelemetry();
    void DecodeMap();
    std::uint32_t RpmFromPeriod(std::uint32_t p) const;
    void ComputeTankLevel();
    std::uint32_t GetTankLevelMask() const { return TankLevelMask; }
    bool IsLinkUp() const { return LinkState == 5; }
    void FireSettingEvents();
    void ClearEvents();
    void PublishLive();

    // ---- Event slots -------------------------------------------------------
    using ValueEvent = std::function<void(std::uint32_t)>;
    using SignedEvent = std::function<void(std::int32_t)>;
    using PlainEvent = std::function<void()>;
    using ProgressEvent = std::function<void(std::uint32_t state, std::uint32_t count, std::uint32_t code)>;

    ValueEvent OnRpm;
    ValueEvent OnInjectionTime;
    ValueEvent OnCylinderTime2, OnCylinderTime3, OnCylinderTime4, OnCylinderTime5,
        OnCylinderTime6, OnCylinderTime7, OnCylinderTime8;
    ValueEvent OnCylinderStatus;
    ValueEvent OnLambda;
    ValueEvent OnGasPressure;
    ValueEvent OnFuelMode;
    ValueEvent OnRpmPinSetting;
    ValueEvent OnChangeOverTempSetting;
    SignedEvent OnTemperature;
    ValueEvent OnTankVoltage;
    ValueEvent OnRpmDividerSetting;
    ValueEvent OnTankHighSetting;
    ValueEvent OnTankLowSetting;
    ValueEvent OnBaseCorrectionSetting;
    ValueEvent OnInjectorProtectionSetting;
    ValueEvent OnInjectorTestState;
    ValueEvent OnInjectorEnables;
    ValueEvent OnSlaveEcuPresence;
    ValueEvent OnMinGasPressureSetting;
    ValueEvent OnMapSensorSetting;
    ValueEvent OnFastChangeSetting;
    ValueEvent OnChangeOverRpmSetting;
    PlainEvent OnCorrectionMapChanged;
    PlainEvent OnLinkUp;
    PlainEvent OnLinkLost;
    ProgressEvent OnCalibrationProgress;

    // ---- Commands ----------------------------------------------------------
    // Each writes one frame at once (command code in brackets); the image
    // changes only when the ECU reports the new value back.
    void SendFuelMode(bool toGas);             // [2] to gas, [3] to petrol
    void SendStartLive();                      // [5] start the live data
    void SendRelease();                        // [6] the PC lets the ECU go
    void SendReleaseAndClose();                // [6], then the port is closed
    void SendChangeOverTemp(std::uint32_t v);  // [7] change-over temperature
    void SendMinGasPressure(std::uint16_t v);  // [8] minimum gas pressure
    void SendChangeOverRpm(std::uint32_t v);   // [9] change-over speed index
    void SendStoreSettings();                  // [10 'w'] ECU stores its settings (F5)
    void SendRecallSettings();                 // [10 'r'] ECU goes back to the stored ones
    void SendCorrectionMap();                  // [11] the twelve map points
    void SendRequest();                        // [12] ask for the map
    void SendTankHigh(std::uint32_t v);        // [13] tank thresholds, new "Max"
    void SendTankLow(std::uint32_t v);         // [13] tank thresholds, new "Min"
    // [13] with the other threshold given, not the image's (a settings
    // upload sends the file's own pair, whatever the ECU reported last).
    void SendTankHigh(std::uint32_t v, std::uint16_t low);
    void SendTankLow(std::uint32_t v, std::uint16_t high);
    void SendRpmDivider(std::uint32_t v);      // [14] engine-speed divider
    void SendBaseCorrection(std::uint32_t v);  // [15] base correction
    // [16] injector test: the cylinder of the mask to petrol (state 0) or back to gas (1)
    void SendInjectorTest(std::uint8_t cylinderMask, std::uint8_t state);
    void SendInjectorProtection(std::uint8_t v); // [17] injector protection
    void SendInjectorEnables(std::uint8_t mask); // [18] gas injector enables
    void SendRpmPin(std::uint8_t v);           // [19] engine-speed input
    void SendMapSensor(std::uint8_t v);        // [21] MAP sensor
    void SendFastChange(std::uint8_t v);       // [23] fast change back to petrol

    // ---- Link supervision --------------------------------------------------
    Clock &clock() const { return *m_clock; }
    std::unique_ptr<ClockTimer> LinkTimer; // 1 s while the link is down, 25 ms while up
    std::uint32_t LinkState = 0;       // set-up step; 5 = link up, live data flowing
    std::uint32_t LinkWatchdog = 0;    // ticks left before the link counts as lost
    // The worker pass runs as a direct call at the end of a state-5 tick;
    // this flag stands for the enabled worker while that pass runs.
    bool WorkerEnabled = false;

    static constexpr int kIntervalStartMs = 100;
    static constexpr int kIntervalDownMs = 1000;
    static constexpr int kIntervalUpMs = 25;
    static constexpr std::uint32_t kWatchdogReload = 100;

    void LinkTick();
    void WorkerPass();
    // Raised at the end of every link tick (after its worker pass, if any),
    // whatever the link's state and whether the port is open: the
    // recorder's sampling step. Not an event slot: ClearEvents leaves it alone.
    std::function<void()> LinkTickTap;
    // True while the device has vanished under an open port and the link
    // timer tries to reopen it once a tick. A close on purpose ends it.
    bool IsReconnecting() const { return m_reopenPending; }

    // ---- Automatic calibration --------------------------------------------
    bool CalRunning = false;                     // a run is on (calibration page's Start)
    std::uint32_t CalRunNumber = 0;              // counts the runs started, so each has one backup
    bool CalPaused = false;                      // paused (its Pause button)
    // Step of the run, 0..7: petrol samples, steadiness test, change to gas, compare...
    std::uint32_t CalState = 0;
    std::uint32_t CalSampleCount = 0;            // petrol samples taken in this attempt
    std::array<std::uint32_t, 101> CalSamples{}; // petrol injection times, 0.01 ms
    // 1..15: tolerance of the steadiness test and step of the comparison.
    std::uint32_t CalSensitivity = 1;
    std::uint32_t CalPetrolAverage = 0;          // petrol time to match, 0.01 ms
    std::uint32_t CalGasAverage = 0;             // latest gas time average, 0.01 ms
    std::uint32_t CalPassDivider = 0;            // passes since the last petrol sample
    std::uint32_t CalWaitCounter = 0;            // passes waiting for gas, then gas samples taken
    std::uint32_t CalGasSum = 0;                 // sum of the gas samples being averaged
    std::uint32_t CalEqualCounter = 0;           // compare passes in a row that found both times equal

    void SetCalibrationRun(bool run);
    bool IsCalibrationRunning() const { return CalRunning; }
    void SetCalSensitivity(std::uint32_t s);
    void CalibrationStep();
    // Runs once per worker pass, right after the idle calibration's step and
    // under the same conditions (the point calibration's step). Not an event
    // slot: ClearEvents leaves it alone.
    std::function<void()> WorkerPassHook;

private:
    Clock *m_clock;
    void superviseLink();
    void sendPayload(std::initializer_list<std::uint8_t> payload);
    void attachPort();
    // Closes the port on purpose: no reconnection follows.
    void closePort();
    void portVanished();
    bool m_reopenPending = false;
    void calReport(std::uint32_t code);
    std::uint32_t m_calSampledFrame = 0; // the live frame the last calibration sample came from
    static constexpr std::uint32_t kNoCalCode = 0xFFFFFFFFu;
    std::uint32_t m_calLoggedCode = kNoCalCode; // the progress code the diagnostic log has last
    QString m_portName;
};

struct EcuSettings;
// The settings the ECU image holds now, as a settings file keeps them.
EcuSettings SettingsFromImage(const Tecu &ecu);
