#pragma once

// Tecu: the one object through which the program talks to the gas ECU.
// Frame codec, ECU image and decoders, commands, link supervision and the
// automatic calibration engine. Needs QtCore (and QtSerialPort through the
// default port) only; never widgets.

#include "byteport.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

class Tecu {
public:
    Tecu();
    ~Tecu();
    Tecu(const Tecu &) = delete;
    Tecu &operator=(const Tecu &) = delete;

    // ---- Serial link and frame codec --------------------------------------
    std::unique_ptr<BytePort> Port;
    std::array<std::uint8_t, 100> TxBuffer{};
    std::uint32_t TxLength = 0;
    std::uint32_t RxState = 0;
    std::uint32_t RxLength = 0;
    std::uint32_t RxIndex = 0;
    std::uint32_t RxSum = 0;
    std::array<std::uint8_t, 100> RxBuffer{};
    std::uint8_t FramePending = 0;
    std::int32_t RxIdleTicks = 0;

    static constexpr std::uint32_t kMaxRxLength = 50;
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

    // ---- ECU image ---------------------------------------------------------
    std::array<std::int32_t, 8> InjectionTime{};
    std::uint32_t EngineSpeed = 0;
    std::uint8_t CylinderStatus = 0;
    std::uint16_t Lambda = 0;
    std::uint16_t GasPressure = 0;
    std::uint8_t BaseCorrection = 0;
    std::uint8_t InjectorProtection = 0;
    std::uint8_t RpmDivider = 1;
    std::uint8_t ChangeOverTemp = 0;
    std::uint16_t TankHigh = 1000;
    std::uint16_t TankLow = 10;
    std::uint8_t InjectorTestMask = 255;
    std::uint8_t InjectorEnableMask = 0;
    std::int16_t Temperature = 0;
    std::uint16_t TankVoltage = 0;
    std::uint32_t TankLevelMask = 0;
    std::uint16_t MinGasPressure = 0;
    std::uint8_t ChangeOverRpm = 0;
    std::uint8_t RunningOnGas = 0;
    std::uint8_t RpmPin = 0;
    std::uint8_t SlavePresent = 1;
    std::uint8_t MapSensor = 0;
    std::uint8_t FastChange = 0;
    std::array<std::uint8_t, 12> CorrectionMap{};
    std::uint8_t EcuVersionMajor = 0;
    std::uint8_t EcuVersionMinor = 0;
    std::uint8_t EcuBusy = 0;
    std::uint8_t EventsEnabled = 0;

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

    // Packet codes from the ECU.
    static constexpr std::uint8_t kPacketBusy = 4;
    static constexpr std::uint8_t kPacketMap = 12;
    static constexpr std::uint8_t kPacketVersion = 24;
    static constexpr std::uint8_t kPacketLive = 25;
    static constexpr std::uint8_t kPacketStatus = 26;
    // Payload lengths of the packets' layouts.
    static constexpr std::uint32_t kMapPacketLength = 13;
    static constexpr std::uint32_t kVersionPacketLength = 3;
    static constexpr std::uint32_t kLivePacketLength = 27;
    static constexpr std::uint32_t kStatusPacketLength = 19;

    // Status packets decoded into the image so far (the first one after
    // link-up is the first report of the ECU's own settings).
    std::uint32_t StatusDecodeCount = 0;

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
    void SendFuelMode(bool toGas);
    void SendStartLive();
    void SendRelease();
    void SendReleaseAndClose();
    void SendChangeOverTemp(std::uint32_t v);
    void SendMinGasPressure(std::uint16_t v);
    void SendChangeOverRpm(std::uint32_t v);
    void SendStoreSettings();
    void SendRecallSettings();
    void SendCorrectionMap();
    void SendRequest();
    void SendTankHigh(std::uint32_t v);
    void SendTankLow(std::uint32_t v);
    void SendRpmDivider(std::uint32_t v);
    void SendBaseCorrection(std::uint32_t v);
    void SendInjectorTest(std::uint8_t cylinderMask, std::uint8_t state);
    void SendInjectorProtection(std::uint8_t v);
    void SendInjectorEnables(std::uint8_t mask);
    void SendRpmPin(std::uint8_t v);
    void SendMapSensor(std::uint8_t v);
    void SendFastChange(std::uint8_t v);

    // ---- Link supervision --------------------------------------------------
    std::unique_ptr<QTimer> LinkTimer;
    std::uint32_t LinkState = 0;
    std::uint32_t LinkWatchdog = 0;
    // The worker pass runs as a direct call at the end of a state-5 tick;
    // this flag stands for the enabled worker while that pass runs.
    bool WorkerEnabled = false;

    static constexpr int kIntervalStartMs = 100;
    static constexpr int kIntervalDownMs = 1000;
    static constexpr int kIntervalUpMs = 25;
    static constexpr std::uint32_t kWatchdogReload = 100;

    void LinkTick();
    void WorkerPass();
    // True while the device has vanished under an open port and the link
    // timer tries to reopen it once a tick. A close on purpose ends it.
    bool IsReconnecting() const { return m_reopenPending; }

    // ---- Automatic calibration --------------------------------------------
    bool CalRunning = false;
    bool CalPaused = false;
    std::uint32_t CalState = 0;
    std::uint32_t CalSampleCount = 0;
    std::array<std::uint32_t, 101> CalSamples{};
    std::uint32_t CalSensitivity = 1;
    std::uint32_t CalPetrolAverage = 0;
    std::uint32_t CalGasAverage = 0;
    std::uint32_t CalPassDivider = 0;
    std::uint32_t CalWaitCounter = 0;
    std::uint32_t CalGasSum = 0;
    std::uint32_t CalEqualCounter = 0;

    void SetCalibrationRun(bool run);
    bool IsCalibrationRunning() const { return CalRunning; }
    void SetCalSensitivity(std::uint32_t s);
    void CalibrationStep();
    // Runs once per worker pass, right after the idle calibration's step and
    // under the same conditions (the point calibration's step). Not an event
    // slot: ClearEvents leaves it alone.
    std::function<void()> WorkerPassHook;

private:
    void sendPayload(std::initializer_list<std::uint8_t> payload);
    void attachPort();
    // Closes the port on purpose: no reconnection follows.
    void closePort();
    void portVanished();
    bool m_reopenPending = false;
    void calReport(std::uint32_t code);
    QString m_portName;
};
