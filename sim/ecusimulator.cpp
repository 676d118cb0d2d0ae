/*
 * Acts out the ECU end of the line on a simulated clock. Bytes from the PC pass through a receive
 * state machine, and each well-formed frame either changes the settings, sets a deadline or starts
 * a stream. Time moves in fixed ticks, and each tick steps the engine model, then carries out
 * whatever has fallen due. Replies are built from the settings and the model, framed, and handed
 * to onTransmit synchronously, so nothing leaves until that callback is set. Deadlines are
 * absolute times in m_nowMs, with a negative value in the fuel-change, busy and silence ones
 * meaning none is pending. Fault bits are consulted along the whole path.
 */
#include "ecusimulator.h"

#include "ecu/packetlayout.h"

#include <utility>


#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr std::uint8_t kVersionRequestByte = 240;
constexpr int kMaxCatchUpMs = 1000;
constexpr int kBusyPacketIntervalMs = 100;

// Low byte first: 777 (0x0309) is written as 09 03. Values outside 16 bits saturate instead of
// wrapping, so 70000 goes out as 65535. Callers size the packet beforehand.
void putLe16(QByteArray &p, std::size_t at, int value)
{
    const auto v = static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
    p[qsizetype(at)] = static_cast<char>(v & 0xFF);
    p[qsizetype(at + 1)] = static_cast<char>(v >> 8);
}

// Two's complement, low byte first: -5 becomes FB FF.
void putLe16Signed(QByteArray &p, std::size_t at, int value)
{
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
    p[qsizetype(at)] = static_cast<char>(v & 0xFF);
    p[qsizetype(at + 1)] = static_cast<char>(v >> 8);
}

// Plain char may be signed, and without the cast a byte such as F0 could read as -16 and break
// comparisons and shifts.
std::uint8_t u8(const QByteArray &p, int at)
{
    return static_cast<std::uint8_t>(p.at(at));
}

// The sum starts from the length, not from zero. For the one-byte payload 05 it is 1 + 5 = 6, so
// the ECU sends 00 F0 01 05 00 06 and the PC sends 00 F0 01 05 06 00.
std::uint16_t checksumOf(const QByteArray &payload)
{
    std::uint32_t sum = static_cast<std::uint32_t>(payload.size());
    for (char c : payload)
        sum += static_cast<std::uint8_t>(c);
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// Fault names as the ecusim command line takes them, in enum order.
constexpr std::array<const char *, EcuSimulator::kFaultCount> kFaultNames{
    "silence", "noise", "bad-checksum", "no-version", "stays-busy",
    "refuses-gas", "no-slave", "unsteady-petrol", "engine-stopped", "empty-tank",
    "map-chatter", "slow-status", "silent-mid-upload", "map-unreported"};

// Lets a name be typed with or without separators and in any case: "No_Slave" and "noslave" both
// become "noslave".
QString normalisedFaultName(const QString &name)
{
    QString n = name.toLower();
    n.remove(QLatin1Char('-'));
    n.remove(QLatin1Char('_'));
    return n;
}

} // namespace

EcuSimulator::EcuSimulator() = default;

EcuSimulator::~EcuSimulator()
{
    stop();
}

// ---- Frames -----------------------------------------------------------------

QByteArray EcuSimulator::frameToPc(const QByteArray &payload)
{
    QByteArray f;
    f.reserve(payload.size() + 5);
    f.append(static_cast<char>(kSync0));
    f.append(static_cast<char>(kSync1));
    // The length travels in a single byte, so a payload has to stay below 256 bytes.
    f.append(static_cast<char>(payload.size()));
    f.append(payload);
    const std::uint16_t sum = checksumOf(payload);
    f.append(static_cast<char>(sum >> 8));
    f.append(static_cast<char>(sum & 0xFF));
    return f;
}

QByteArray EcuSimulator::frameFromPc(const QByteArray &payload)
{
    // Same frame, checksum the other way round: low byte first.
    QByteArray f = frameToPc(payload);
    std::swap(f[f.size() - 2], f[f.size() - 1]);
    return f;
}

// ---- Receiving ----------------------------------------------------------------

void EcuSimulator::receiveFromPc(const QByteArray &bytes)
{
    for (char c : bytes) {
        // A command may silence it halfway through a chunk.
        if (hasFault(Fault::Silence))
            return;
        handleByte(static_cast<std::uint8_t>(c));
    }
}

// Takes one byte through states 0 to 5: hunt, sync, length, payload, checksum low, checksum high.
// The timeout is measured in simulated time, which stands still within one receiveFromPc() call,
// so a frame can stall only between calls with advance() in between. A gap of exactly 50 ms is
// still accepted; a longer one drops the partial frame, and the late byte is then examined as a
// possible first sync byte.
void EcuSimulator::handleByte(std::uint8_t b)
{
    if (m_rxState != 0 && m_nowMs - m_rxLastByteMs > kRxFrameTimeoutMs)
        m_rxState = 0; // the rest of a stalled frame never came
    m_rxLastByteMs = m_nowMs;

    switch (m_rxState) {
    case 0: // hunt
        if (b == kSync0)
            m_rxState = 1;
        break;
    case 1: // sync; a run of 00 before F0 is tolerated
        if (b == kSync1)
            m_rxState = 2;
        else if (b != kSync0)
            m_rxState = 0;
        break;
    case 2: // length
        if (b <= kMaxRxLength) {
            m_rxLength = b;
            m_rxSum = b;
            m_rxPayload.clear();
            // An empty frame has to skip state 3, which appends before it compares: the size would
            // already be 1 and never equal a length of 0.
            m_rxState = b == 0 ? 4 : 3;
        } else {
            m_rxState = 0;
        }
        break;
    case 3: // payload
        m_rxPayload.append(static_cast<char>(b));
        m_rxSum += b;
        if (m_rxPayload.size() == m_rxLength)
            m_rxState = 4;
        break;
    case 4: // checksum low
        m_rxChecksumLow = b;
        m_rxState = 5;
        break;
    default: { // checksum high
        // Back to hunting before the command is handled, so that a handler which feeds in more
        // bytes starts on a fresh frame. A wrong checksum is dropped without any reply.
        m_rxState = 0;
        const std::uint32_t received = (std::uint32_t(b) << 8) | std::uint32_t(m_rxChecksumLow);
        // Handlers read byte 0 unchecked, so an empty payload must stop here even if its checksum
        // matches.
        if (received == (m_rxSum & 0xFFFF) && !m_rxPayload.isEmpty()) {
            const QByteArray payload = m_rxPayload; // handlers may re-enter
            handleCommand(payload);
        }
        break;
    }
    }
}

// Runs one command. onCommand sees it before any fault can swallow it. The armed silence is tested
// ahead of StaysBusy, and under StaysBusy nothing is applied. A setting command that is too short
// or out of range leaves the setting alone but is still acknowledged, so the status packet shows
// the value that was kept.
void EcuSimulator::handleCommand(const QByteArray &p)
{
    if (onCommand)
        onCommand(p);
    if (m_midUploadArmed && u8(p, 0) == 7) {
        // This command and everything for the next while is lost.
        m_midUploadArmed = false;
        // Switching the fault on also resets the receiver, and receiveFromPc() then drops the rest
        // of the current chunk. tick() lifts the silence at the deadline.
        setFault(Fault::Silence);
        m_silenceEndsMs = m_nowMs + m_midUploadSilenceMs;
        return;
    }
    if (hasFault(Fault::StaysBusy)) {
        sendBusy();
        return;
    }
    const auto n = static_cast<int>(p.size());
    bool ack = true; // setting commands answer with a status packet
    switch (u8(p, 0)) {
    case 2: // to gas
        // Code 2 during a pending change-back just cancels it, leaving the car on gas. Repeating
        // code 2 during a pending change-over does not restart the 1500 ms, because a new deadline
        // is set only when none is pending.
        if (m_fuelChangeAt >= 0 && !m_fuelChangeToGas)
            m_fuelChangeAt = -1; // a pending change-back is cancelled
        else if (!m_onGas && m_fuelChangeAt < 0 && !hasFault(Fault::RefusesGas) && !hasFault(Fault::EmptyTank)) {
            m_fuelChangeAt = m_nowMs + kChangeOverToGasMs;
            m_fuelChangeToGas = true;
        }
        break;
    case 3: // to petrol
        if (m_fuelChangeAt >= 0 && m_fuelChangeToGas)
            m_fuelChangeAt = -1; // a pending change-over is cancelled
        if (m_onGas && m_fuelChangeAt < 0) {
            // Even with no delay the change is made by the next tick, not here. The
            // acknowledgement of this command therefore still shows gas, and a further status
            // follows when the change completes.
            m_fuelChangeAt = m_nowMs + (m_settings.fastChange ? 0 : kChangeBackMs);
            m_fuelChangeToGas = false;
        }
        break;
    case 5: // start live data
        // Due times are reset only for a stream that was off, so repeating code 5 does not disturb
        // the rhythm of a running one. The first packets leave on the next tick.
        if (!m_liveStream)
            m_nextLiveMs = m_nowMs;
        if (!m_statusStream)
            m_nextStatusMs = m_nowMs;
        m_liveStream = m_statusStream = true;
        ack = false;
        break;
    case 6: // release
        m_liveStream = m_statusStream = false;
        ack = false;
        break;
    case 7:
        if (n >= 2)
            m_settings.changeOverTemp = u8(p, 1);
        break;
    case 8:
        if (n >= 3)
            m_settings.minGasPressure = u8(p, 1) | (u8(p, 2) << 8);
        break;
    case 9:
        if (n >= 2 && u8(p, 1) <= 11)
            m_settings.changeOverRpm = u8(p, 1);
        break;
    case 10:
        ack = false;
        if (n >= 2 && u8(p, 1) == 'w') {
            m_stored = m_settings;
            // A store ends with a status alone. A recall may have replaced the correction map, so
            // it reports the map as well.
            beginBusy(kBusyStoreMs, false);
        } else if (n >= 2 && u8(p, 1) == 'r') {
            m_settings = m_stored;
            beginBusy(kBusyRecallMs, true);
        }
        break;
    case 11:
        // The busy sequence is the answer here. A map command that is too short gets no reply,
        // although the engine model is still told of it.
        ack = false;
        m_engine.correctionSent(); // a correction: the calibration goes on
        if (n >= 13) {
            // Map values travel mirrored around 127: a byte of 95 means 32, and sendMap() turns 32
            // back into 95. Bytes above 127 would come out negative, so they become 0.
            for (int i = 0; i < 12; ++i)
                m_settings.correctionMap[i] = static_cast<std::uint8_t>(std::clamp(127 - u8(p, i + 1), 0, 127));
            m_mapTaken = true;
            // Reported back once the ECU is done: the map the PC shows is the one kept.
            beginBusy(kBusyMapMs, true);
        }
        break;
    case 12:
        sendMap();
        ack = false;
        break;
    case 13:
        if (n >= 5) {
            m_settings.tankHigh = u8(p, 1) | (u8(p, 2) << 8);
            m_settings.tankLow = u8(p, 3) | (u8(p, 4) << 8);
        }
        break;
    case 14:
        if (n >= 2 && u8(p, 1) >= 1 && u8(p, 1) <= 8)
            m_settings.rpmDivider = u8(p, 1);
        break;
    case 15:
        m_engine.correctionSent();
        if (n >= 2)
            m_settings.baseCorrection = std::clamp(127 - int(u8(p, 1)), 0, 127);
        break;
    case 16: // injector test: state 1 puts the cylinders back on gas, 0 on petrol
        if (n >= 3) {
            // With the mask at FF, cylinder bits 01 and state 1 leave FE: the first cylinder may
            // inject gas again and the others stay on petrol.
            if (u8(p, 2) != 0)
                m_testMask = static_cast<std::uint8_t>(m_testMask & ~u8(p, 1));
            else
                m_testMask = static_cast<std::uint8_t>(m_testMask | u8(p, 1));
        }
        break;
    case 17:
        if (n >= 2)
            m_settings.injectorProtection = u8(p, 1);
        break;
    case 18:
        if (n >= 2)
            m_settings.injectorEnableMask = u8(p, 1);
        break;
    case 19:
        if (n >= 2)
            m_settings.rpmPin = u8(p, 1) != 0;
        break;
    case 21:
        if (n >= 2)
            m_settings.mapSensor = u8(p, 1) != 0;
        break;
    case 23:
        if (n >= 2)
            m_settings.fastChange = u8(p, 1) != 0;
        break;
    case 24:
        ack = false;
        if (n >= 2 && u8(p, 1) == kVersionRequestByte && !hasFault(Fault::NoVersion)) {
            // The minor number goes before the major one, so version 1.9 is sent as the packet
            // code, 9, 1.
            QByteArray v(3, '\0');
            v[0] = static_cast<char>(kPacketVersion);
            v[1] = static_cast<char>(m_versionMinor);
            v[2] = static_cast<char>(m_versionMajor);
            send(v);
            if (!m_statusStream)
                m_nextStatusMs = m_nowMs;
            m_statusStream = true;
        }
        break;
    case 26: // the calibration's frame after each gas average: report now
        m_engine.gasAverageAsked(m_nowMs);
        break;
    default:
        ack = false; // unknown codes are ignored
        break;
    }
    // While busy, the setting is applied but not acknowledged here; the status packet that ends
    // the busy period already carries it.
    if (ack && !busy())
        ackStatus();
}

void EcuSimulator::ackStatus()
{
    if (!hasFault(Fault::SlowStatus))
        sendStatus();
}

// ---- Time -----------------------------------------------------------------

void EcuSimulator::advance(int ms)
{
    if (ms <= 0)
        return;
    const qint64 target = m_nowMs + ms;
    for (;;) {
        // Ticks lie on absolute multiples of kTickMs, whatever the step sizes. From 7, advance(6)
        // ticks at 10 and stops at 13, and two calls of 3 ms give the same single tick.
        const qint64 nextTick = (m_nowMs / kTickMs + 1) * kTickMs;
        if (nextTick > target)
            break;
        m_nowMs = nextTick;
        tick();
    }
    m_nowMs = target;
}

// The timer is created on first use, because setClock() discards it. Calling this while already
// running changes nothing and keeps the time base.
void EcuSimulator::start()
{
    if (!m_timer) {
        m_timer = std::make_unique<ClockTimer>(*m_rtClock);
        m_timer->setInterval(m_realTimeIntervalMs);
        QObject::connect(m_timer.get(), &ClockTimer::timeout, m_timer.get(), [this] {
            const qint64 elapsed = m_rtClock->nowMs() - m_clockStartMs;
            qint64 delta = elapsed - m_clockAdvancedMs;
            if (delta > kMaxCatchUpMs) // after a stall, skip rather than burst
                delta = kMaxCatchUpMs;
            // Records the full elapsed time even when delta was cut, so skipped time is dropped
            // and not owed: after a stall of 5000 ms the simulation moves 1000 ms and the other
            // 4000 are never made up.
            m_clockAdvancedMs = elapsed;
            advance(static_cast<int>(delta));
        });
    }
    if (m_timer->isActive())
        return;
    // A new base on each start, so time spent stopped does not count.
    m_clockStartMs = m_rtClock->nowMs();
    m_clockAdvancedMs = 0;
    m_timer->start();
}

// The timer is bound to the clock it was built with, so it has to be destroyed and rebuilt.
// Whether it was running must be read before stop(). Simulated time carries on from where it was.
void EcuSimulator::setClock(Clock &clock)
{
    if (&clock == m_rtClock)
        return;
    const bool running = isRunning();
    stop();
    m_timer.reset();
    m_rtClock = &clock;
    if (running)
        start();
}

void EcuSimulator::setRealTimeInterval(int ms)
{
    m_realTimeIntervalMs = std::max(1, ms);
    if (m_timer)
        m_timer->setInterval(m_realTimeIntervalMs);
}

void EcuSimulator::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool EcuSimulator::isRunning() const
{
    return m_timer && m_timer->isActive();
}

// The order matters. The engine steps first, so packets sent in this tick show its new state. An
// expired silence is lifted before anything is sent. Fuel changes and the end of a busy period
// come before the streams, which then report the result. The two early returns for StaysBusy and
// busy() hold back status and live data but leave their due times standing.
void EcuSimulator::tick()
{
    m_engine.step(m_nowMs, m_onGas, m_settings.baseCorrection, m_settings.correctionMap);

    if (m_silenceEndsMs >= 0 && m_nowMs >= m_silenceEndsMs) {
        m_silenceEndsMs = -1;
        setFault(Fault::Silence, false);
    }

    // Temperatures are in hundredths of a degree, so a setting of 35 is met at 3500. The request
    // is used up once the change-over is scheduled; while a fault forbids gas it stays waiting.
    if (m_startOnGas && !m_onGas && m_fuelChangeAt < 0 && temperatureCenti() >= 100 * m_settings.changeOverTemp
        && !hasFault(Fault::RefusesGas) && !hasFault(Fault::EmptyTank)) {
        m_startOnGas = false;
        m_fuelChangeAt = m_nowMs + kChangeOverToGasMs;
        m_fuelChangeToGas = true;
    }
    if (m_fuelChangeAt >= 0 && m_nowMs >= m_fuelChangeAt) {
        completeFuelChange(m_fuelChangeToGas);
        // If the ECU is busy, the status that ends the busy period reports the new fuel instead.
        if (!busy() && !hasFault(Fault::StaysBusy))
            ackStatus();
    }

    if (m_busyUntil >= 0 && m_nowMs >= m_busyUntil) {
        // Cleared before the packets go out, so a callback that asks busy() from onTransmit
        // already finds the ECU free.
        m_busyUntil = -1;
        if (m_busyThenMap)
            sendMap();
        m_busyThenMap = false;
        ackStatus();
    }

    if (hasFault(Fault::MapChatter) && !busy() && m_nowMs >= m_nextChatterMs) {
        sendMap();
        m_nextChatterMs = m_nowMs + kMapChatterMs;
    }

    if (hasFault(Fault::Noise) && m_nowMs >= m_nextNoiseMs) {
        sendNoise();
        m_nextNoiseMs = m_nowMs + uniform(30, 120);
    }

    if (hasFault(Fault::StaysBusy)) {
        if (m_nowMs >= m_nextBusyPacketMs) {
            sendBusy();
            m_nextBusyPacketMs = m_nowMs + kBusyPacketIntervalMs;
        }
        return;
    }
    if (busy())
        return;
    if (hasFault(Fault::SlowStatus)) {
        // Once a second, streaming or not (a release does not stop it).
        if (m_nowMs >= m_nextStatusMs) {
            sendStatus();
            m_nextStatusMs = m_nowMs + kSlowStatusIntervalMs;
        }
    } else if (m_statusStream && m_nowMs >= m_nextStatusMs) {
        sendStatus();
        // Adding to the due time keeps an even rhythm. After a pause the due time may lie in the
        // past, and the next line then restarts from now: due at 100 but held until 360, one
        // packet goes out at 360 and the next at 460, without a burst for those missed.
        m_nextStatusMs += kStatusIntervalMs;
        if (m_nextStatusMs <= m_nowMs)
            m_nextStatusMs = m_nowMs + kStatusIntervalMs;
    }
    if (m_liveStream && m_nowMs >= m_nextLiveMs) {
        sendLive();
        scheduleNextLive();
    }
}

void EcuSimulator::scheduleNextLive()
{
    // Draws 4 to 7 whole ticks, giving 20, 25, 30 or 35 ms, so the due time falls exactly on a
    // tick.
    m_nextLiveMs = m_nowMs + kTickMs * uniform(kLiveIntervalMinMs / kTickMs, kLiveIntervalMaxMs / kTickMs);
}

// Overlapping busy periods merge. A store at 0 ms lasts until 250; a map command at 100 would end
// at 180, so the end stays at 250, and the map is still reported then because thenMap is never
// lost on the way. A m_busyMs of 0 or more replaces the caller's duration.
void EcuSimulator::beginBusy(int ms, bool thenMap)
{
    m_busyUntil = std::max(m_busyUntil, m_nowMs + (m_busyMs >= 0 ? m_busyMs : ms));
    m_busyThenMap = m_busyThenMap || thenMap;
    sendBusy();
}

void EcuSimulator::completeFuelChange(bool toGas)
{
    m_fuelChangeAt = -1;
    m_onGas = toGas;
    // The injector-test mask tells which cylinders run on petrol: all of them
    // on petrol (255, the PC's default), none right after a change-over.
    m_testMask = toGas ? 0x00 : 0xFF;
}

// ---- Engine model ---------------------------------------------------------

bool EcuSimulator::slavePresent() const
{
    return !hasFault(Fault::NoSlave);
}

// Both ends are included, and lo must not exceed hi. The generator is shared with the engine
// model, so adding, removing or reordering a draw changes all later values for the same seed.
int EcuSimulator::uniform(int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(m_rng);
}

// ---- Sending --------------------------------------------------------------

void EcuSimulator::send(const QByteArray &payload)
{
    if (hasFault(Fault::Silence) || !onTransmit)
        return;
    QByteArray frame = frameToPc(payload);
    // XOR with a non-zero constant always alters the byte, so the checksum can never come out
    // right by chance.
    if (hasFault(Fault::BadChecksum))
        frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x5A);
    onTransmit(frame);
}

void EcuSimulator::sendBusy()
{
    send(QByteArray(1, static_cast<char>(kPacketBusy)));
}

void EcuSimulator::sendMap()
{
    // The map the link set itself up with was reported; the new one never is.
    if (hasFault(Fault::MapUnreported) && m_mapTaken)
        return;
    namespace M = PacketLayout::Map;
    QByteArray p(M::kLength, '\0');
    p[0] = static_cast<char>(M::kCode);
    for (std::size_t i = 0; i < M::kPoints; ++i)
        p[qsizetype(M::kPoint0 + i)] = static_cast<char>(127 - m_settings.correctionMap[i]);
    send(p);
}

void EcuSimulator::sendStatus()
{
    namespace S = PacketLayout::Status;
    const Settings &s = m_settings;
    QByteArray p(S::kLength, '\0');
    p[0] = static_cast<char>(S::kCode);
    // Mirrored like the map points: a correction of 50 is sent as 77, and code 15 undoes this on
    // the way in.
    p[S::kBaseCorrection] = static_cast<char>(127 - s.baseCorrection);
    p[S::kInjectorProtection] = static_cast<char>(s.injectorProtection);
    p[S::kRpmDivider] = static_cast<char>(s.rpmDivider);
    p[S::kChangeOverTemp] = static_cast<char>(s.changeOverTemp);
    putLe16(p, S::kTankHigh, s.tankHigh);
    putLe16(p, S::kTankLow, s.tankLow);
    p[S::kInjectorTestMask] = static_cast<char>(m_testMask);
    p[S::kInjectorEnableMask] = static_cast<char>(s.injectorEnableMask);
    putLe16Signed(p, S::kTemperature, temperatureCenti() + uniform(-2, 2));
    const int tank = 560 + static_cast<int>(std::lround(3.0 * std::sin(kTwoPi * double(m_nowMs) / 7000.0)));
    // The swing of 3 counts and the jitter of 1 keep this between 556 and 564.
    putLe16(p, S::kTankVoltage, std::clamp(tank + uniform(-1, 1), 0, 1023));
    putLe16(p, S::kMinGasPressure, s.minGasPressure);
    p[S::kChangeOverRpm] = static_cast<char>(s.changeOverRpm);
    int flags = 0;
    if (m_onGas)
        flags |= 1 << S::kFlagOnGas;
    if (s.rpmPin)
        flags |= 1 << S::kFlagRpmPin;
    if (slavePresent())
        flags |= 1 << S::kFlagSlavePresent;
    if (s.mapSensor)
        flags |= 1 << S::kFlagMapSensor;
    if (s.fastChange)
        flags |= 1 << S::kFlagFastChange;
    p[S::kFlags] = static_cast<char>(flags);
    send(p);
}

// Builds one live packet. An absent cylinder, a stopped engine or an overrun cut gives an
// injection time of 0 and a dark status bit. A cylinder on gas gets its petrol time plus the
// model's trim. With the slave present, all injectors enabled and a test mask of 01, running on
// gas gives the status byte FE.
void EcuSimulator::sendLive()
{
    const bool stopped = hasFault(Fault::EngineStopped);
    namespace L = PacketLayout::Live;
    QByteArray p(L::kLength, '\0');
    p[0] = static_cast<char>(L::kCode);

    int status = 0;
    for (int k = 0; k < int(L::kCylinders); ++k) {
        const bool present = k < 4 || slavePresent();
        int raw = 0;
        if (present && !stopped && !overrunCut()) {
            raw = petrolRaw(k);
            // On petrol no cylinder injects gas, whatever the test switched.
            const bool onGas = m_onGas && (m_settings.injectorEnableMask >> k & 1) && !(m_testMask >> k & 1);
            if (onGas) {
                status |= 1 << k;
                raw += static_cast<int>(std::lround(trimRaw()));
            }
        }
        putLe16(p, L::injection(std::size_t(k)), std::max(raw, 0));
    }
    p[L::kCylinderStatus] = static_cast<char>(status);

    int word = 0;
    if (!stopped) {
        const double rpm = m_engine.liveRpm(m_nowMs);
        // The PC computes rpm = 3000000 div (word div 10) div divider.
        const long period = std::lround(3000000.0 / (rpm * std::max(1, m_settings.rpmDivider)));
        // At 1500 rpm and divider 1 the period is 2000 and the word 20000, from which the PC gets
        // 1500 back. The cap keeps the word at 65520 or less, within 16 bits, so with divider 1
        // speeds below about 458 rpm can't be told apart. A stopped engine sends 0.
        word = static_cast<int>(std::min(period, 6552L) * 10);
    }
    // Both fields carry the same word, so the speed reads the same whichever one the PC uses.
    putLe16(p, L::kPeriodPin1, word);
    putLe16(p, L::kPeriodPin0, word);

    int lambda = 0;
    if (!stopped)
        lambda = m_engine.lambdaCounts();
    putLe16(p, L::kLambda, lambda);

    // Regulated about 1.1 bar (245 counts) above the minimum; a little higher
    // without flow on petrol.
    const int pressure = hasFault(Fault::EmptyTank)
        ? uniform(0, 3)
        : m_settings.minGasPressure + 245 + (m_onGas ? 0 : 8)
            + static_cast<int>(std::lround(4.0 * std::sin(kTwoPi * double(m_nowMs) / 900.0))) + uniform(-2, 2);
    // With the default minimum of 112 this centres on 357 on gas and 365 on petrol, before the
    // swing of 4 and the jitter of 2.
    putLe16(p, L::kGasPressure, pressure);
    send(p);
}

// Bypasses send(), since these bytes must go out without a frame around them.
void EcuSimulator::sendNoise()
{
    if (hasFault(Fault::Silence) || !onTransmit)
        return;
    // Garbage the PC must skip. Never 00 F0 inside, never F0 first (a frame
    // may have ended with 00), never 00 last (00 00 F0 would hide the next
    // frame's sync), so noise alone never makes or breaks a frame.
    const int length = uniform(1, 8);
    QByteArray burst;
    for (int i = 0; i < length; ++i) {
        int b = uniform(0, 255);
        const bool afterZero = i == 0 || static_cast<std::uint8_t>(burst.at(i - 1)) == 0;
        // Each redraw is tested against both rules again, because a byte that avoids one may break
        // the other. F0 is allowed after a non-zero byte, and 00 anywhere but at the end.
        while ((b == kSync1 && afterZero) || (b == 0 && i == length - 1))
            b = uniform(0, 255);
        burst.append(static_cast<char>(b));
    }
    onTransmit(burst);
}

// ---- Set-up ---------------------------------------------------------------

void EcuSimulator::setSeed(std::uint32_t seed)
{
    // Restarts the random sequence only; the clock, settings and engine state stay. A repeatable
    // run needs the same seed, the same input and the same timing.
    m_rng.seed(seed);
}

void EcuSimulator::setVersion(int major, int minor)
{
    m_versionMajor = std::clamp(major, 0, 255);
    m_versionMinor = std::clamp(minor, 0, 255);
}

// The side effects below run only when a fault goes from off to on, so setting it again does not
// disturb its schedule. The due times are set to now, which makes the first packet come on the
// next tick.
void EcuSimulator::setFault(Fault fault, bool on)
{
    const std::uint32_t bit = 1u << static_cast<int>(fault);
    const bool was = (m_faults & bit) != 0;
    m_faults = on ? (m_faults | bit) : (m_faults & ~bit);
    if (on && !was) {
        // Forgets a half-received frame, which would otherwise be joined to bytes arriving after
        // the silence.
        if (fault == Fault::Silence)
            m_rxState = 0;
        if (fault == Fault::Noise)
            m_nextNoiseMs = m_nowMs;
        if (fault == Fault::StaysBusy)
            m_nextBusyPacketMs = m_nowMs;
        // Drops a change-over already under way; a pending change back to petrol is left to
        // finish.
        if (fault == Fault::RefusesGas && m_fuelChangeAt >= 0 && m_fuelChangeToGas)
            m_fuelChangeAt = -1;
        if (fault == Fault::MapChatter)
            m_nextChatterMs = m_nowMs;
        // Until the next map command arrives, the present map is still reported.
        if (fault == Fault::MapUnreported)
            m_mapTaken = false;
    }
    // Armed each time it is switched on; it fires once.
    if (fault == Fault::SilentMidUpload)
        m_midUploadArmed = on;
    // Without this, a leftover deadline could end a later silence that was meant to last.
    if (fault == Fault::Silence && !on)
        m_silenceEndsMs = -1;
}

bool EcuSimulator::hasFault(Fault fault) const
{
    return (m_faults >> static_cast<int>(fault) & 1u) != 0;
}

// Due times for noise, busy packets and map chatter need no reset, because setFault() sets them
// when the fault is next switched on.
void EcuSimulator::clearFaults()
{
    m_faults = 0;
    m_midUploadArmed = false;
    m_silenceEndsMs = -1;
}

QString EcuSimulator::faultName(Fault fault)
{
    // The enum value is the index, so a new Fault needs its name at the same position and a larger
    // kFaultCount. Too many names fail to compile, but too few leave null pointers at the end of
    // the table.
    return QString::fromLatin1(kFaultNames[static_cast<std::size_t>(fault)]);
}

// Both sides are normalised before comparing. A name that matches none gives nullopt.
std::optional<EcuSimulator::Fault> EcuSimulator::faultFromName(const QString &name)
{
    const QString wanted = normalisedFaultName(name);
    for (int i = 0; i < kFaultCount; ++i) {
        if (normalisedFaultName(QString::fromLatin1(kFaultNames[i])) == wanted)
            return static_cast<Fault>(i);
    }
    return std::nullopt;
}

QStringList EcuSimulator::faultNames()
{
    QStringList names;
    for (const char *n : kFaultNames)
        names << QString::fromLatin1(n);
    return names;
}

EcuSimulator::Settings EcuSimulator::otherFitting()
{
    // Starts from the defaults, so a field added to Settings also needs a line below; without one
    // it would keep its default here, and a check that each setting gets through could not notice
    // it missing.
    Settings s;
    s.baseCorrection = 71;
    s.injectorProtection = 9;
    s.rpmDivider = 2;
    s.changeOverTemp = 28;
    s.tankHigh = 777;
    s.tankLow = 222;
    s.injectorEnableMask = 0x0F;
    s.minGasPressure = 250;
    s.changeOverRpm = 6;
    s.rpmPin = true;
    s.mapSensor = true;
    s.fastChange = true;
    s.correctionMap = {40, 38, 36, 34, 33, 32, 31, 30, 29, 28, 27, 26};
    return s;
}
