/*
 * Keeps the link to the ECU and a local image of its settings and live values. Received bytes pass
 * through the frame codec into DispatchPacket(), which decodes them into the image, raises events
 * for changed settings and advances the link set-up. The link timer drives the other direction:
 * each tick sends what the current step needs or, once the link is up, runs one worker pass that
 * publishes live changes and steps the calibration. Commands share one transmit buffer and do not
 * write the image themselves.
 */
#include "ecuclass_k8.h"
#include "files/settingsrecord.h"

#include "eculog.h"
#include "serialbyteport.h"

#include <cmath>

namespace {

// Calls a slot through a copy, so a handler that rewires or clears its own
// slot while it runs does not destroy the callable under its feet.
template <typename Slot, typename... Args>
void fire(const Slot &slot, Args... args)
{
    if (slot) {
        Slot call = slot;
        call(args...);
    }
}

std::uint16_t le16(const std::array<std::uint8_t, 100> &b, std::size_t at)
{
    // Low byte first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// "COM" followed by a run of digits gives that number; anything else 0.
std::uint16_t comNumberOf(const QString &name)
{
    if (!name.startsWith(QLatin1String("COM")))
        return 0;
    std::uint32_t n = 0;
    for (int i = 3; i < name.size() && name.at(i).isDigit(); ++i) {
        n = n * 10 + static_cast<std::uint32_t>(name.at(i).digitValue());
        // Tested after each digit, so n cannot overflow however long the name is. COM65535 is the
        // highest name accepted, and COM7x still gives 7 because reading stops at the first other
        // character.
        if (n > 65535)
            return 0;
    }
    return static_cast<std::uint16_t>(n);
}

} // namespace

Tecu::Tecu(Clock &clock)
    : m_clock(&clock)
{
    Port = std::make_unique<SerialBytePort>();

    LinkTimer = std::make_unique<ClockTimer>(clock);
    LinkTimer->setInterval(kIntervalStartMs);
    QObject::connect(LinkTimer.get(), &ClockTimer::timeout, LinkTimer.get(), [this] { LinkTick(); });
    // The timer runs from the start, before a port is open. While the port is closed and no
    // reopening is pending, a tick does nothing but fire LinkTickTap.
    LinkTimer->start();

    EventsEnabled = 0;
    WorkerEnabled = false;
    CorrectionMap.fill(32);

    attachPort();
    ClearEvents();
}

Tecu::~Tecu()
{
    // Stopped first, so no tick can write to the port or open it again while it is being taken
    // down.
    LinkTimer->stop();
    m_reopenPending = false;
    if (Port && Port->isOpen()) {
        // The output is not thrown away: a frame written last (a release)
        // still reaches the ECU; close() waits for it, briefly.
        Port->flushInput();
        Port->close();
    }
    if (Port) {
        Port->onDataAvailable = nullptr;
        Port->onVanished = nullptr;
    }
    Port.reset();
    LinkTimer.reset();
    WorkerEnabled = false;
}

// ---- Port ------------------------------------------------------------------

void Tecu::attachPort()
{
    // Both callbacks capture this, so they must be cleared on a port that is let go, as UsePort()
    // and the destructor do.
    Port->onDataAvailable = [this](std::uint16_t count) { PortDataAvailable(count); };
    Port->onVanished = [this] { portVanished(); };
}

void Tecu::closePort()
{
    // A deliberate close also ends the wait for a vanished device; otherwise the next link tick
    // would open the port again.
    m_reopenPending = false;
    if (Port->isOpen())
        qCInfo(lcLink).noquote() << "port" << EcuLog::port(Port->portName()) << "closed";
    Port->close();
}

void Tecu::portVanished()
{
    // The device went away under the open port: the link is lost now (not
    // 2.5 s later) and, while it stays away, the link timer tries to open
    // the same name again once a second; set-up then starts from scratch.
    qCWarning(lcLink).noquote() << "port" << EcuLog::port(Port->portName())
                                << "vanished: link lost, opening it again once a second";
    m_reopenPending = true;
    // The receiver starts over, so half a frame from before the loss is not joined to bytes that
    // arrive after the port is back. The link state is down before OnLinkLost fires, so its
    // handler already sees the link as lost.
    RxState = 0;
    FramePending = 0;
    LinkState = 0;
    LinkWatchdog = 0;
    EventsEnabled = 0;
    if (LinkTimer->interval() != kIntervalDownMs)
        LinkTimer->setInterval(kIntervalDownMs);
    fire(OnLinkLost);
}

void Tecu::SetComNumber(int n)
{
    closePort();
    // A number of 0 or less clears the name, which means no port is chosen. The port stays closed
    // until OpenPort().
    Port->setPortName(n > 0 ? QStringLiteral("COM%1").arg(n) : QString());
}

void Tecu::SetPortName(const QString &name)
{
    // COM names are rebuilt from their number, so COM07 becomes COM7, and COM0 or a bare COM ends
    // as an empty name.
    if (name.startsWith(QLatin1String("COM"))) {
        SetComNumber(comNumberOf(name));
        return;
    }
    closePort();
    Port->setPortName(name);
}

QString Tecu::PortName() const
{
    return Port->portName();
}

std::uint16_t Tecu::GetComNumber() const
{
    return comNumberOf(Port->portName());
}

bool Tecu::OpenPort()
{
    closePort();
    if (Port->portName().isEmpty()) {
        // No port chosen: ask the user, if anyone can.
        if (!PortChooser) {
            qCWarning(lcLink) << "no port chosen";
            return false;
        }
        const QString chosen = PortChooser();
        if (chosen.isEmpty())
            return false;
        SetPortName(chosen);
        // Tested again because SetPortName() may have reduced the chosen name to an empty one.
        if (Port->portName().isEmpty())
            return false;
    }
    const bool opened = Port->open();
    if (opened)
        qCInfo(lcLink).noquote() << "port" << EcuLog::port(Port->portName()) << "opened";
    else
        qCWarning(lcLink).noquote() << "port" << EcuLog::port(Port->portName())
                                    << "cannot be opened:" << EcuLog::openError(Port->lastOpenError());
    return opened;
}

bool Tecu::IsPortOpen() const
{
    return Port->isOpen();
}

void Tecu::UsePort(std::unique_ptr<BytePort> port)
{
    // A null port is ignored and the current one stays in use.
    if (!port)
        return;
    // The old port is closed and detached before the assignment destroys it. The new one is
    // attached but not opened here.
    if (Port) {
        closePort();
        Port->onDataAvailable = nullptr;
        Port->onVanished = nullptr;
    }
    Port = std::move(port);
    attachPort();
}

// ---- Frame codec -----------------------------------------------------------

void Tecu::SendFrame()
{
    if (!Port->isOpen()) {
        qCWarning(lcLink).noquote() << "not sent, the port is not open:"
                                    << EcuLog::hex(TxBuffer.data(), std::min<std::size_t>(TxLength, TxBuffer.size()));
        return;
    }
    std::array<std::uint8_t, FrameCodec::kMaxFrameBytes> frame{};
    // Limited to the buffer, so an oversized TxLength is cut and not read past the end.
    const std::uint32_t n = std::min<std::uint32_t>(TxLength, TxBuffer.size());
    const std::size_t size = FrameCodec::encode(TxBuffer.data(), n, frame.data(), FrameCodec::kToEcu);
    if (!Port->write(frame.data(), size)) {
        qCWarning(lcLink).noquote() << "not sent, the port refused the write:" << EcuLog::hex(TxBuffer.data(), n);
        return;
    }
    qCInfo(lcLink).noquote() << "sent" << EcuLog::hex(TxBuffer.data(), n);
    // The taps see only frames the port has accepted: WireTap gets the encoded bytes, FrameSentTap
    // the bare payload.
    if (WireTap)
        WireTap(false, frame.data(), size);
    if (FrameSentTap)
        FrameSentTap(TxBuffer.data(), n);
}

void Tecu::ReceiveByte(std::uint8_t b)
{
    // Each byte renews the idle count. Once superviseLink() has counted it down to 0 it resets
    // RxState, so a frame cut off midway is not continued by bytes that come much later.
    RxIdleTicks = kRxIdleReload;
    if (FrameCodec::receive({RxState, RxLength, RxIndex, RxSum, RxBuffer}, b, FrameCodec::kFromEcu)) {
        // Guards RxBuffer while the packet is handled. If a handler runs an event loop and more
        // bytes arrive, PortDataAvailable() takes and drops them until DispatchPacket() clears the
        // flag.
        FramePending = 1;
        if (FrameAcceptedTap)
            FrameAcceptedTap(RxBuffer.data(), RxLength);
        DispatchPacket();
    }
}

void Tecu::PortDataAvailable(std::uint16_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t b = 0;
        // A port that yields fewer bytes than it announced ends the loop, and both queues are
        // emptied, the output included.
        if (!Port->takeByte(b)) {
            Port->flushInput();
            Port->flushOutput();
            break;
        }
        if (WireTap)
            WireTap(true, &b, 1);
        if (FramePending == 0)
            ReceiveByte(b);
    }
}

// ---- Packets -------------------------------------------------------------

void Tecu::DispatchPacket()
{
    const std::uint8_t code = RxBuffer[0];
    const std::uint8_t wasBusy = EcuBusy;
    if (PacketTap)
        PacketTap(RxBuffer.data(), RxLength);
    // A packet shorter than its layout counts as unknown: no field is ever
    // read from bytes that did not arrive with this frame.
    auto complete = [this](std::uint32_t layout) { return RxLength >= layout; };

    // The answers drive the set-up: a map moves step 0 to 1, a version 1 to 2, a status 2 to 3 and
    // a live packet 3 to 4; superviseLink() makes the last move to 5. Each packet advances only
    // from its own step, so one out of order cannot skip a step. Of the known packets, the version
    // alone leaves the watchdog as it is.
    switch (code) {
    case kPacketBusy:
        if (RxLength >= 1) {
            LinkWatchdog = kWatchdogReload;
            // A busy report keeps the link alive without advancing it. The next complete packet of
            // another known kind ends the busy state.
            EcuBusy = 1;
        }
        break;
    case kPacketMap:
        if (complete(kMapPacketLength)) {
            LinkWatchdog = kWatchdogReload;
            EcuBusy = 0;
            DecodeMap();
            if (LinkState == 0)
                LinkState = 1;
        }
        break;
    case kPacketVersion:
        if (complete(kVersionPacketLength)) {
            EcuBusy = 0;
            EcuVersionMinor = RxBuffer[PacketLayout::Version::kMinor];
            EcuVersionMajor = RxBuffer[PacketLayout::Version::kMajor];
            if (LinkState == 1) {
                LinkState = 2;
                FireSettingEvents();
            }
        }
        break;
    case kPacketLive:
        if (complete(kLivePacketLength)) {
            LinkWatchdog = kWatchdogReload;
            EcuBusy = 0;
            DecodeTelemetry();
            if (LinkState == 3)
                LinkState = 4;
        }
        break;
    case kPacketStatus:
        if (complete(kStatusPacketLength)) {
            LinkWatchdog = kWatchdogReload;
            EcuBusy = 0;
            // Tested before the state moves, so the status packet that completes step 2 only
            // advances the set-up and none of its fields is read.
            if (LinkState > 3)
                DecodeStatus();
            if (LinkState == 2)
                LinkState = 3;
        }
        break;
    default:
        break;
    }
    if (EcuBusy != wasBusy)
        qCInfo(lcLink) << (EcuBusy ? "ECU busy" : "ECU no longer busy");
    FramePending = 0;
}

void Tecu::DecodeStatus()
{
    // With events off the whole packet is skipped, not just its events. The image keeps its old
    // values, so the first status decoded later still finds the differences and announces them.
    if (EventsEnabled != 1 || LinkState != 5)
        return;
    ++StatusDecodeCount;
    namespace S = PacketLayout::Status;
    const auto &p = RxBuffer;
    const std::uint8_t flags = p[S::kFlags];

    // Stores the value before calling before() and the event, so a handler that reads the image
    // finds the new value, and the tank handlers find the level already recomputed. Fields further
    // down the list still hold their old values at that moment. The cast comes before the
    // comparison, so the value is judged as it would be stored.
    auto update = [](auto &member, auto value, const ValueEvent &event, auto &&before) {
        using T = std::remove_reference_t<decltype(member)>;
        const T v = static_cast<T>(value);
        if (v != member) {
            member = v;
            before();
            fire(event, static_cast<std::uint32_t>(v));
        }
    };
    auto none = [] {};
    auto tank = [this] { ComputeTankLevel(); };

    update(SlavePresent, (flags >> S::kFlagSlavePresent) & 1, OnSlaveEcuPresence, none);
    update(ChangeOverTemp, p[S::kChangeOverTemp], OnChangeOverTempSetting, none);
    {
        // The two bytes are a signed number: 0xFFF6 reads as -10. It is handled apart from
        // update() because the event takes a signed value.
        const auto t = static_cast<std::int16_t>(le16(p, S::kTemperature));
        if (t != Temperature) {
            Temperature = t;
            fire(OnTemperature, static_cast<std::int32_t>(t));
        }
    }
    update(TankVoltage, le16(p, S::kTankVoltage), OnTankVoltage, tank);
    update(RpmDivider, p[S::kRpmDivider], OnRpmDividerSetting, none);
    update(TankHigh, le16(p, S::kTankHigh), OnTankHighSetting, tank);
    update(TankLow, le16(p, S::kTankLow), OnTankLowSetting, tank);
    // The wire carries the correction inverted in the low seven bits: a byte of 100 means 27.
    // SendBaseCorrection() inverts it the same way.
    update(BaseCorrection, 127 - (p[S::kBaseCorrection] & 0x7F), OnBaseCorrectionSetting, none);
    update(InjectorProtection, p[S::kInjectorProtection], OnInjectorProtectionSetting, none);
    update(InjectorTestMask, p[S::kInjectorTestMask], OnInjectorTestState, none);
    update(InjectorEnableMask, p[S::kInjectorEnableMask], OnInjectorEnables, none);
    update(MinGasPressure, le16(p, S::kMinGasPressure), OnMinGasPressureSetting, none);
    update(ChangeOverRpm, p[S::kChangeOverRpm], OnChangeOverRpmSetting, none);
    update(RunningOnGas, (flags >> S::kFlagOnGas) & 1, OnFuelMode, none);
    update(RpmPin, (flags >> S::kFlagRpmPin) & 1, OnRpmPinSetting, none);
    update(MapSensor, (flags >> S::kFlagMapSensor) & 1, OnMapSensorSetting, none);
    update(FastChange, (flags >> S::kFlagFastChange) & 1, OnFastChangeSetting, none);
}

void Tecu::DecodeTelemetry()
{
    namespace L = PacketLayout::Live;
    const auto &p = RxBuffer;
    ++LiveFrameCount;
    // PublishLive() counts this up on each pass, so a high count means the ECU has stopped sending
    // live packets.
    LiveFramePasses = 0;

    // RpmPin selects which of the two period words counts. It comes from the status packet, so a
    // changed pin takes effect with the next live packet.
    const std::uint16_t word = RpmPin == 1 ? le16(p, L::kPeriodPin1) : le16(p, L::kPeriodPin0);
    const std::uint32_t speed = RpmFromPeriod(word / 10u);
    if (speed != EngineSpeed) {
        // Live values are only marked here; PublishLive() raises their events. Several packets
        // between two passes therefore give one event carrying the latest value.
        EngineSpeed = speed;
        LiveChanged[LiveRpm] = 1;
    }

    for (std::size_t k = 0; k < L::kCylinders; ++k) {
        const auto raw = static_cast<std::int32_t>(le16(p, L::injection(k)));
        // Multiplied before dividing, so less is lost to rounding: 1001 gives 2002 / 5 = 400.
        const std::int32_t time = raw * 2 / 5;
        if (time != InjectionTime[k]) {
            InjectionTime[k] = time;
            LiveChanged[LiveTime1 + k] = 1;
        }
    }

    // A change to 0 is stored but not announced.
    if (p[L::kCylinderStatus] != CylinderStatus) {
        CylinderStatus = p[L::kCylinderStatus];
        if (CylinderStatus != 0)
            LiveChanged[LiveCylinderStatus] = 1;
    }

    const std::uint16_t lambda = le16(p, L::kLambda);
    if (lambda != Lambda) {
        Lambda = lambda;
        LiveChanged[LiveLambda] = 1;
    }
    const std::uint16_t pressure = le16(p, L::kGasPressure);
    if (pressure != GasPressure) {
        GasPressure = pressure;
        LiveChanged[LiveGasPressure] = 1;
    }
}

void Tecu::DecodeMap()
{
    for (std::size_t i = 0; i < CorrectionMap.size(); ++i)
        CorrectionMap[i] = static_cast<std::uint8_t>(127 - (RxBuffer[PacketLayout::Map::kPoint0 + i] & 0x7F));
    // Counted for each map packet, and the event below is raised even when no point has changed.
    ++MapDecodeCount;
    if (EventsEnabled == 1)
        fire(OnCorrectionMapChanged);
}

std::uint32_t Tecu::RpmFromPeriod(std::uint32_t p) const
{
    // A period of 500 with a divider of 2 gives 6000 / 2 = 3000. Zero is refused for both because
    // each is divided by. DecodeTelemetry() passes a word divided by ten, at most 6553, so the
    // upper limit rejects only words from 65530 up.
    if (p == 0 || RpmDivider == 0 || p > 6552)
        return 0;
    return (3000000u / p) / RpmDivider;
}

void Tecu::ComputeTankLevel()
{
    // Equal thresholds would divide by zero, so the last mask is kept.
    if (TankHigh == TankLow)
        return;
    const std::uint32_t d = static_cast<std::uint32_t>(TankHigh) - static_cast<std::uint32_t>(TankLow);
    const std::uint32_t n = static_cast<std::uint32_t>(TankHigh)
        - (1023u - static_cast<std::uint32_t>(TankVoltage));
    // The voltage counts downwards from 1023. With thresholds 800 and 300 and a voltage of 523, d
    // is 500, n is 800 - 500 = 300, and 4.4 / 500 * 300 = 2.64 gives level 2 and mask 1020. With
    // TankHigh above TankLow, a value of 1023 - TankVoltage beyond TankHigh wraps n to a huge
    // number, which the range test turns into level 0.
    const double x = std::trunc(4.4 / static_cast<double>(d) * static_cast<double>(n));
    const int level = (x >= 0.0 && x <= 4.0) ? static_cast<int>(x) : 0;
    TankLevelMask = 255u << level;
}

void Tecu::FireSettingEvents()
{
    // Announces the whole image whether or not it has changed. It runs when the version arrives
    // during set-up, and status packets are decoded only at step 5, so the settings sent here are
    // those held from before this link; the correction map has already been read anew.
    if (EventsEnabled != 1)
        return;
    fire(OnRpmPinSetting, std::uint32_t{RpmPin});
    fire(OnRpm, EngineSpeed);
    fire(OnInjectionTime, static_cast<std::uint32_t>(InjectionTime[0]));
    const ValueEvent *cylinders[] = {&OnCylinderTime2, &OnCylinderTime3, &OnCylinderTime4,
                                     &OnCylinderTime5, &OnCylinderTime6, &OnCylinderTime7,
                                     &OnCylinderTime8};
    for (std::size_t k = 0; k < 7; ++k)
        fire(*cylinders[k], static_cast<std::uint32_t>(InjectionTime[k + 1]));
    fire(OnCylinderStatus, std::uint32_t{CylinderStatus});
    fire(OnFuelMode, std::uint32_t{RunningOnGas});
    fire(OnLambda, std::uint32_t{Lambda});
    fire(OnChangeOverTempSetting, std::uint32_t{ChangeOverTemp});
    fire(OnTemperature, std::int32_t{Temperature});
    fire(OnTankVoltage, std::uint32_t{TankVoltage});
    fire(OnRpmDividerSetting, std::uint32_t{RpmDivider});
    fire(OnTankHighSetting, std::uint32_t{TankHigh});
    fire(OnTankLowSetting, std::uint32_t{TankLow});
    fire(OnBaseCorrectionSetting, std::uint32_t{BaseCorrection});
    fire(OnInjectorProtectionSetting, std::uint32_t{InjectorProtection});
    fire(OnInjectorTestState, std::uint32_t{InjectorTestMask});
    fire(OnCorrectionMapChanged);
    fire(OnInjectorEnables, std::uint32_t{InjectorEnableMask});
    fire(OnSlaveEcuPresence, std::uint32_t{SlavePresent});
    fire(OnMinGasPressureSetting, std::uint32_t{MinGasPressure});
    fire(OnMapSensorSetting, std::uint32_t{MapSensor});
    fire(OnFastChangeSetting, std::uint32_t{FastChange});
    fire(OnGasPressure, std::uint32_t{GasPressure});
    fire(OnChangeOverRpmSetting, std::uint32_t{ChangeOverRpm});
}

void Tecu::ClearEvents()
{
    // Events stay off while the slots are emptied, then return to their former setting. A new
    // event slot has to be added to this list; the taps, PortChooser and WorkerPassHook are left
    // in place.
    const std::uint8_t enabled = EventsEnabled;
    EventsEnabled = 0;
    OnRpm = nullptr;
    OnInjectionTime = nullptr;
    OnCylinderTime2 = OnCylinderTime3 = OnCylinderTime4 = OnCylinderTime5 = nullptr;
    OnCylinderTime6 = OnCylinderTime7 = OnCylinderTime8 = nullptr;
    OnCylinderStatus = nullptr;
    OnLambda = nullptr;
    OnGasPressure = nullptr;
    OnFuelMode = nullptr;
    OnRpmPinSetting = nullptr;
    OnChangeOverTempSetting = nullptr;
    OnTemperature = nullptr;
    OnTankVoltage = nullptr;
    OnRpmDividerSetting = nullptr;
    OnTankHighSetting = nullptr;
    OnTankLowSetting = nullptr;
    OnBaseCorrectionSetting = nullptr;
    OnInjectorProtectionSetting = nullptr;
    OnInjectorTestState = nullptr;
    OnInjectorEnables = nullptr;
    OnSlaveEcuPresence = nullptr;
    OnMinGasPressureSetting = nullptr;
    OnMapSensorSetting = nullptr;
    OnFastChangeSetting = nullptr;
    OnChangeOverRpmSetting = nullptr;
    OnCorrectionMapChanged = nullptr;
    OnLinkUp = nullptr;
    OnLinkLost = nullptr;
    OnCalibrationProgress = nullptr;
    EventsEnabled = enabled;
}

void Tecu::PublishLive()
{
    // Returning here leaves LiveChanged untouched, so changes gathered while events are off go out
    // with the first pass that may publish.
    if (EventsEnabled != 1 || LinkState != 5)
        return;
    if (LiveChanged[LiveRpm])
        fire(OnRpm, EngineSpeed);
    if (LiveChanged[LiveTime1])
        fire(OnInjectionTime, static_cast<std::uint32_t>(InjectionTime[0]));
    const ValueEvent *cylinders[] = {&OnCylinderTime2, &OnCylinderTime3, &OnCylinderTime4,
                                     &OnCylinderTime5, &OnCylinderTime6, &OnCylinderTime7,
                                     &OnCylinderTime8};
    for (std::size_t k = 0; k < 7; ++k) {
        if (LiveChanged[LiveTime1 + 1 + k])
            fire(*cylinders[k], static_cast<std::uint32_t>(InjectionTime[k + 1]));
    }
    if (LiveChanged[LiveCylinderStatus])
        fire(OnCylinderStatus, std::uint32_t{CylinderStatus});
    if (LiveChanged[LiveLambda])
        fire(OnLambda, std::uint32_t{Lambda});
    if (LiveChanged[LiveGasPressure])
        fire(OnGasPressure, std::uint32_t{GasPressure});
    // The calibration decides only on values the ECU is still sending:
    // with no live frame for kLiveStalePasses it holds (nothing advances,
    // no move goes into a silent line), and a petrol sample waits for a
    // frame that came after the one it took last. (The gas samples keep
    // their one per pass: frames come about as often.)
    const bool stale = ++LiveFramePasses > kLiveStalePasses;
    if (CalRunning && !stale) {
        // Looks ahead to whether the next CalibrationStep() would store a petrol time. If no new
        // frame has come, the step is skipped with its divider unchanged, so the same sample is
        // due again on the next pass. A paused run is let through, since it only reports its
        // pause.
        const bool petrolSample = !CalPaused && CalState == 1 && CalPassDivider + 1 >= 5;
        if (!petrolSample || LiveFrameCount != m_calSampledFrame) {
            CalibrationStep();
            if (petrolSample)
                m_calSampledFrame = LiveFrameCount;
        }
    }
    if (WorkerPassHook)
        WorkerPassHook();
    // Cleared last, so the hook above still runs with this pass's marks set.
    LiveChanged.fill(0);
}

// ---- Commands --------------------------------------------------------------

void Tecu::sendPayload(std::initializer_list<std::uint8_t> payload)
{
    // The first byte is the command code and the rest are its arguments. The list must fit
    // TxBuffer; the longest one used here has five bytes.
    std::size_t i = 0;
    for (std::uint8_t b : payload)
        TxBuffer[i++] = b;
    TxLength = static_cast<std::uint32_t>(i);
    SendFrame();
}

void Tecu::SendFuelMode(bool toGas) { sendPayload({static_cast<std::uint8_t>(toGas ? 2 : 3)}); }
void Tecu::SendStartLive() { sendPayload({5}); }
void Tecu::SendRelease() { sendPayload({6}); }

void Tecu::SendReleaseAndClose()
{
    // The release has to be written before the port closes, because SendFrame() drops whatever is
    // sent to a closed port.
    sendPayload({6});
    closePort(); // waits, briefly, until the frame has left
}

void Tecu::SendChangeOverTemp(std::uint32_t v)
{
    if (v > 0 && v < 1020)
        sendPayload({7, static_cast<std::uint8_t>(v % 256)});
    else
        qCWarning(lcLink) << "change-over temperature" << v << "refused (1..1019), nothing sent";
}

void Tecu::SendMinGasPressure(std::uint16_t v)
{
    // Low byte first, as le16() reads it back: 300 goes out as 44 and 1.
    sendPayload({8, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
}

void Tecu::SendChangeOverRpm(std::uint32_t v)
{
    // Values above 11 are sent as 0, not refused.
    sendPayload({9, static_cast<std::uint8_t>(v > 11 ? 0 : v)});
}

void Tecu::SendStoreSettings() { sendPayload({10, 'w'}); }
void Tecu::SendRecallSettings() { sendPayload({10, 'r'}); }

void Tecu::SendCorrectionMap()
{
    // One code byte and twelve points make the 13 bytes. Each point is inverted, as DecodeMap()
    // expects it back: 32 goes out as 95.
    TxBuffer[0] = 11;
    for (std::size_t i = 0; i < CorrectionMap.size(); ++i)
        TxBuffer[i + 1] = static_cast<std::uint8_t>(127 - CorrectionMap[i]);
    TxLength = 13;
    SendFrame();
}

void Tecu::SendRequest() { sendPayload({12}); }

void Tecu::SendTankHigh(std::uint32_t v)
{
    // The command carries both thresholds, Max first, so the one not being changed is repeated
    // from the image. The image follows only with the next decoded status, so a Max and a Min sent
    // in quick succession need the overloads that take the other value from the caller; otherwise
    // the second command would carry the old value of the first.
    if (v > 0 && v < 1023)
        sendPayload({13, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(TankLow & 0xFF), static_cast<std::uint8_t>(TankLow >> 8)});
    else
        qCWarning(lcLink) << "tank Max threshold" << v << "refused (1..1022), nothing sent";
}

void Tecu::SendTankLow(std::uint32_t v)
{
    if (v > 0 && v < 1023)
        sendPayload({13, static_cast<std::uint8_t>(TankHigh & 0xFF), static_cast<std::uint8_t>(TankHigh >> 8),
                     static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
    else
        qCWarning(lcLink) << "tank Min threshold" << v << "refused (1..1022), nothing sent";
}

void Tecu::SendTankHigh(std::uint32_t v, std::uint16_t low)
{
    // Only v is checked against the range; the other threshold goes out as given.
    if (v > 0 && v < 1023)
        sendPayload({13, static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(low & 0xFF), static_cast<std::uint8_t>(low >> 8)});
    else
        qCWarning(lcLink) << "tank Max threshold" << v << "refused (1..1022), nothing sent";
}

void Tecu::SendTankLow(std::uint32_t v, std::uint16_t high)
{
    if (v > 0 && v < 1023)
        sendPayload({13, static_cast<std::uint8_t>(high & 0xFF), static_cast<std::uint8_t>(high >> 8),
                     static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
    else
        qCWarning(lcLink) << "tank Min threshold" << v << "refused (1..1022), nothing sent";
}

void Tecu::SendRpmDivider(std::uint32_t v)
{
    if (v >= 1 && v <= 8)
        sendPayload({14, static_cast<std::uint8_t>(v)});
    else
        qCWarning(lcLink) << "engine-speed divider" << v << "refused (1..8), nothing sent";
}

void Tecu::SendBaseCorrection(std::uint32_t v)
{
    // All bits set is what the calibration passes for one below 0. It must be caught before the
    // upper limit, which would turn it into 127. After inversion 0 goes out as 127 and 30 as 97.
    if (v == 0xFFFFFFFFu)
        v = 0;
    else if (v > 127)
        v = 127;
    sendPayload({15, static_cast<std::uint8_t>(127 - v)});
}

void Tecu::SendInjectorTest(std::uint8_t cylinderMask, std::uint8_t state)
{
    sendPayload({16, cylinderMask, state});
}

void Tecu::SendInjectorProtection(std::uint8_t v) { sendPayload({17, v}); }
void Tecu::SendInjectorEnables(std::uint8_t mask) { sendPayload({18, mask}); }
void Tecu::SendRpmPin(std::uint8_t v) { sendPayload({19, static_cast<std::uint8_t>(v != 0 ? 1 : 0)}); }
void Tecu::SendMapSensor(std::uint8_t v) { sendPayload({21, v}); }
void Tecu::SendFastChange(std::uint8_t v) { sendPayload({23, v}); }

// ---- Link supervision ------------------------------------------------------

void Tecu::LinkTick()
{
    // The tap fires after supervision on every tick, also while the port is closed.
    superviseLink();
    fire(LinkTickTap);
}

void Tecu::superviseLink()
{
    if (!Port->isOpen()) {
        // A closed port stops supervision, unless the device vanished: then
        // each tick tries, silently, to open it again, and a tick that
        // succeeds carries on as the first tick after an open.
        if (!m_reopenPending || !Port->open())
            return;
        m_reopenPending = false;
        qCInfo(lcLink).noquote() << "port" << EcuLog::port(Port->portName()) << "back: opened again";
    }

    if (RxIdleTicks != 0)
        --RxIdleTicks;
    else
        RxState = 0;

    if (LinkWatchdog != 0) {
        --LinkWatchdog;
    } else {
        if (LinkState == 5)
            qCWarning(lcLink) << "link lost: no frame from the ECU for" << kWatchdogReload * kIntervalUpMs << "ms";
        else if (LinkState != 0)
            qCWarning(lcLink) << "link lost during set-up (step" << LinkState << "of 5): no frame from the ECU for"
                              << kWatchdogReload << "link ticks";
        // This branch is taken on each tick for as long as the watchdog stays at 0, so OnLinkLost
        // is raised again and again while the ECU is silent, and its handler must tolerate
        // repeats. The warnings above appear only on the first such tick, since LinkState is 0
        // afterwards.
        LinkState = 0;
        EventsEnabled = 0;
        fire(OnLinkLost);
    }

    // Setting the interval restarts a running timer's count, so the timer is touched only when the
    // value really changes.
    auto setInterval = [this](int ms) {
        if (LinkTimer->interval() != ms)
            LinkTimer->setInterval(ms);
    };

    // A request is repeated on each tick until its answer moves LinkState on in DispatchPacket(),
    // so a lost frame is simply asked for again. Step 2 sends nothing and waits for a status
    // packet; if none comes, the watchdog takes the link back to step 0.
    switch (LinkState) {
    case 0:
        EventsEnabled = 0;
        setInterval(kIntervalDownMs);
        SendRequest();
        break;
    case 1:
        sendPayload({kPacketVersion, 0xF0});
        break;
    case 2:
        break;
    case 3:
        sendPayload({5});
        break;
    case 4:
        qCInfo(lcLink).noquote() << QStringLiteral("link up on %1, ECU version %2.%3")
                                        .arg(EcuLog::port(Port->portName()))
                                        .arg(EcuVersionMajor)
                                        .arg(EcuVersionMinor);
        // The handler runs while LinkState is still 4, so nothing is published or decoded from a
        // status packet during it. The first worker pass comes with the next tick.
        fire(OnLinkUp);
        LinkState = 5;
        setInterval(kIntervalUpMs);
        break;
    case 5:
        WorkerPass();
        break;
    default:
        break;
    }
}

void Tecu::WorkerPass()
{
    // At most one pass per tick: a pass already under way adds none.
    if (WorkerEnabled)
        return;
    // Set for the length of the pass. If a handler runs an event loop and the link timer ticks
    // inside it, the nested call returns above and the calibration does not step twice.
    WorkerEnabled = true;
    PublishLive();
    WorkerEnabled = false;
}

EcuSettings SettingsFromImage(const Tecu &ecu)
{
    // Copies the image as it stands and asks the ECU nothing, so a setting just sent appears here
    // only once a status packet has confirmed it. The correction map can be ahead of the ECU,
    // because CalibrationListener writes it before sending it. The injector test state is not part
    // of the copy.
    EcuSettings s;
    s.BaseCorrection = ecu.BaseCorrection;
    s.InjectorEnableMask = ecu.InjectorEnableMask;
    s.RpmPin = ecu.RpmPin;
    s.MapSensor = ecu.MapSensor;
    s.FastChange = ecu.FastChange;
    s.InjectorProtection = ecu.InjectorProtection;
    s.RpmDivider = ecu.RpmDivider;
    s.ChangeOverTemp = ecu.ChangeOverTemp;
    s.ChangeOverRpm = ecu.ChangeOverRpm;
    s.MinGasPressure = ecu.MinGasPressure;
    s.TankHigh = ecu.TankHigh;
    s.TankLow = ecu.TankLow;
    s.CorrectionMap = ecu.CorrectionMap;
    return s;
}
