// Fuzz target: arbitrary bytes through Tecu's real receive path
// (data-available notification -> PortDataAvailable -> ReceiveByte ->
// DispatchPacket), with link ticks, commands, calibration steps and window
// actions interleaved. The input is a program of opcodes (ecufuzz.h).
//
// After every step it checks what the ECU and the window would see:
//  - every byte written to the port forms whole, well-formed PC frames
//    (sync, length 1..13, checksum low byte first) of a known command with
//    that command's length and argument range; nothing is written while the
//    port is closed;
//  - every image value lies within its type's range and the range its
//    decoder can produce; receiver, link and calibration state stay within
//    their state tables;
//  - no event fires while EventsEnabled is 0; live, settings and
//    calibration events fire only while the link is up, except inside a
//    whole re-announcement of the image (FireSettingEvents) and the map
//    announcement; each event carries the image's current value;
//  - bytes handed in while a frame is being dispatched are dropped.
// A broken rule prints what broke and aborts, which libFuzzer reports as a
// crash and saves the input.

#include "ecufuzz.h"

#include "ecu/ecuclass_k8.h"
#include "tests/ecu/ecutestkit.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace ecufuzz;

namespace {

// Takes the rule as text plus up to two numbers, usually the values that were compared, so a saved
// report can be read without a debugger. The flush comes before abort(), which need not write out
// buffered output.
[[noreturn]] void broken(const char *what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "ecu fuzz: rule broken: %s (%lld, %lld)\n", what, a, b);
    std::fflush(stderr);
    std::abort();
}

// The condition's own source text becomes the message. The extra values are evaluated only when
// the rule fails, and the ## drops the comma when none are given. The do/while makes the macro one
// statement, so it can stand under an unbraced if.
#define REQUIRE(cond, ...)                  \
    do {                                    \
        if (!(cond))                        \
            broken(#cond, ##__VA_ARGS__);   \
    } while (0)

// The fake device: refuses writes on a closed port and hands over bytes only
// while open, like a real one.
class FuzzPort : public FakePort {
public:
    // Aborts inside the offending call, so the stack shows who wrote. Harness::check() only sees
    // the bytes once the whole step is over.
    bool write(const std::uint8_t *data, std::size_t count) override
    {
        if (!opened)
            broken("write on a closed port", static_cast<long long>(count));
        return FakePort::write(data, count);
    }
    // Bytes for a closed port vanish, and an empty array causes no notification, so an OpRaw with
    // a count of 0 does nothing.
    void deliverIfOpen(const QByteArray &b)
    {
        if (opened && !b.isEmpty())
            deliver(b);
    }
};

// A forward-only cursor over the input. Reading past the end yields zeros and never fails, so any
// byte string is a complete program and a truncated one still runs. It borrows the data, which
// must outlive it.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size)
        : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Low byte first, the order make_seeds writes: FE 03 00 00 reads as 1022. If the input ends
    // early, the missing high bytes are 0.
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    // The result has exactly n bytes, padded with zeros at the end of the input, so frames built
    // from it keep their fixed length.
    QByteArray take(std::size_t n)
    {
        QByteArray b;
        for (std::size_t i = 0; i < n; ++i)
            b.append(static_cast<char>(byte()));
        return b;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Events in the order FireSettingEvents announces them.
enum Ev : int {
    // The numbers matter as well as the order. EvRpmPin must stay 0 because burstPos uses 0 for
    // "no announcement", EvTime2 to EvTime8 must be consecutive because wire() computes them from
    // a loop index, and EvCount must stay last because it ends the announcement.
    EvRpmPin, EvRpm, EvTime1, EvTime2, EvTime3, EvTime4, EvTime5, EvTime6, EvTime7, EvTime8,
    EvCylinderStatus, EvFuelMode, EvLambda, EvChangeOverTemp, EvTemperature, EvTankVoltage,
    EvRpmDivider, EvTankHigh, EvTankLow, EvBaseCorrection, EvInjectorProtection, EvInjectorTest,
    EvMapChanged, EvInjectorEnables, EvSlavePresence, EvMinGasPressure, EvMapSensor, EvFastChange,
    EvGasPressure, EvChangeOverRpm, EvCount
};

// Expected payload length and argument rule of each PC command code. The
// tank command carries the image's other calibration point.
bool validCommand(const Tecu &ecu, const std::uint8_t *p, std::uint32_t n)
{
    // Joins two payload bytes, low byte first. It does no bounds check, so a case must test n
    // before calling it.
    auto le16 = [&](int at) { return static_cast<unsigned>(p[at] | (p[at + 1] << 8)); };
    // n counts the code byte itself, so n == 1 is a command without arguments. Where only the
    // length is tested, any argument value passes.
    switch (p[0]) {
    case 2: case 3: case 5: case 6: case 12: case 26:
        return n == 1;
    case 7: case 17: case 18: case 21: case 23:
        return n == 2;
    case 8: case 16:
        return n == 3;
    case 9:
        return n == 2 && p[1] <= 11;
    case 10:
        return n == 2 && (p[1] == 'w' || p[1] == 'r');
    case 11:
        if (n != 13)
            return false;
        for (std::uint32_t i = 1; i < 13; ++i)
            if (p[i] > 127)
                return false;
        return true;
    case 13: {
        if (n != 5)
            return false;
        // The new point must lie in 1..1022 and the other must equal the image. With an image of
        // TankHigh 900 and TankLow 100, the pair 1022/100 passes as a new high point, while
        // 1023/100 fails both halves.
        const unsigned high = le16(1), low = le16(3);
        return (high > 0 && high < 1023 && low == ecu.TankLow) || (low > 0 && low < 1023 && high == ecu.TankHigh);
    }
    case 14:
        return n == 2 && p[1] >= 1 && p[1] <= 8;
    case 15:
        return n == 2 && p[1] <= 127;
    case 19:
        return n == 2 && p[1] <= 1;
    case 24:
        return n == 2 && p[1] == 0xF0;
    // An unlisted code breaks the rule, so a command added to Tecu needs a case here before the
    // fuzzer can send it.
    default:
        return false;
    }
}

// Walks the written bytes frame by frame and must land exactly on the end. A frame is 00 F0, the
// length n, n payload bytes and a 16-bit sum of the length and payload. For the payload 05 that is
// 00 F0 01 05 06 00, and the walk advances by 5 + 1 = 6.
void checkWritten(const Tecu &ecu, const QByteArray &w)
{
    const auto *b = reinterpret_cast<const std::uint8_t *>(w.constData());
    const std::uint32_t size = static_cast<std::uint32_t>(w.size());
    std::uint32_t at = 0;
    while (at < size) {
        // Six bytes is the shortest frame: two sync, one length, one payload, two checksum.
        // Testing this first keeps the header reads below inside the buffer.
        REQUIRE(size - at >= 6, at, size);
        REQUIRE(b[at] == 0x00 && b[at + 1] == 0xF0, b[at], b[at + 1]);
        const std::uint32_t n = b[at + 2];
        REQUIRE(n >= 1 && n <= 13, n);
        // Now that n is known, the whole frame must be present before its payload and checksum are
        // read.
        REQUIRE(size - at >= 5 + n, n, size - at);
        // The sum starts from the length byte, so a wrong length is caught even if the payload is
        // right.
        std::uint16_t sum = static_cast<std::uint16_t>(n);
        for (std::uint32_t i = 0; i < n; ++i)
            sum = static_cast<std::uint16_t>(sum + b[at + 3 + i]);
        const unsigned got = b[at + 3 + n] | (b[at + 4 + n] << 8);
        REQUIRE(got == sum, got, sum);
        REQUIRE(validCommand(ecu, b + at + 3, n), b[at + 3], n);
        at += 5 + n;
    }
}

// FUZZ_ECU_TRACE=1 prints each opcode, link event and calibration report,
// to read what a saved crash input does.
const bool g_trace = std::getenv("FUZZ_ECU_TRACE") != nullptr;

void trace(const char *what, long long a = 0, long long b = 0)
{
    if (g_trace)
        std::fprintf(stderr, "%s %lld %lld\n", what, a, b);
}

bool oneOf(std::uint32_t v, std::initializer_list<std::uint32_t> set)
{
    for (auto s : set)
        if (v == s)
            return true;
    return false;
}

// One ECU with its fake port and the window's handlers, built afresh for each input. Actions
// change the ECU, handlers check events as they fire, and check() examines the state afterwards.
// The handlers capture this object's address, so it must not be copied or moved.
struct Harness {
    Tecu ecu;
    // Does not own the port: the constructor hands the unique_ptr to ecu and keeps this pointer to
    // deliver bytes and set failures.
    FuzzPort *port = nullptr;
    // Bytes waiting for a handler that runs during a dispatch. They may wait over many steps, and
    // another OpNested replaces them.
    QByteArray nested;
    int burstPos = 0; // position within a FireSettingEvents announcement
    // Until a tick has run with the port open, the timer interval need not match the link state,
    // so check() skips that comparison. Once set it stays set, even if the port is closed later.
    bool firstTickDone = false;
    bool stoppedInStep = false; // the listener stopped the run in this tick

    Harness()
    {
        auto p = std::make_unique<FuzzPort>();
        // Taken before the move below, which leaves p null.
        port = p.get();
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop(); // time is driven by the input
        ecu.SetPortName(QStringLiteral("fuzz0"));
        ecu.OpenPort();
        // Handlers are attached last, so nothing raised while the port is being set up reaches the
        // checks.
        wire();
    }

    // ---- events ------------------------------------------------------------

    void event(Ev e)
    {
        REQUIRE(ecu.EventsEnabled == 1, e);
        handNestedBytes();
        // Inside an announcement burstPos is the number of the event that must come next, and the
        // link state is not looked at. EvRpmPin (0) sets it to 1, events 1 to 29 must then follow
        // without a gap or repeat, and EvChangeOverRpm (29) brings it to EvCount (30) and so back
        // to 0.
        if (burstPos > 0) {
            REQUIRE(e == burstPos, e, burstPos);
            if (++burstPos == EvCount)
                burstPos = 0;
            return;
        }
        // Outside link-up only FireSettingEvents (which starts with the rpm
        // input setting) and the map packet may announce anything.
        if (e == EvRpmPin && ecu.LinkState != 5) {
            burstPos = 1;
            return;
        }
        if (e == EvMapChanged)
            return;
        // Whatever is left is an ordinary event. With the link up, a re-announcement also ends
        // here, event by event, without its order being checked.
        REQUIRE(ecu.LinkState == 5, e, ecu.LinkState);
    }

    // A handler that lets the window process messages while a frame is being
    // dispatched: whatever arrives then is dropped.
    void handNestedBytes()
    {
        // Outside a dispatch the bytes are kept for a later handler, because only then must the
        // receiver ignore them.
        if (nested.isEmpty() || ecu.FramePending != 1)
            return;
        const auto state = ecu.RxState, index = ecu.RxIndex, sum = ecu.RxSum;
        const auto idle = ecu.RxIdleTicks;
        const QByteArray b = nested;
        // Cleared before delivery, so a handler that runs because of the delivery finds nothing to
        // hand in and cannot recurse.
        nested.clear();
        port->deliverIfOpen(b);
        // Dropped means without trace: the receiver's state, index, sum and idle countdown must be
        // the same as before the delivery.
        REQUIRE(ecu.RxState == state && ecu.RxIndex == index && ecu.RxSum == sum
                    && ecu.RxIdleTicks == idle,
                state, ecu.RxState);
    }

    void wire()
    {
        ecu.ClearEvents();
        // Builds a handler that compares the event's argument with the image and then applies the
        // rules of event(). The image is read through a function when the event fires, not when it
        // is wired. e and image are captured by value because they are gone once this call
        // returns.
        auto value = [this](Ev e, std::function<std::uint32_t()> image) {
            return [this, e, image](std::uint32_t v) {
                REQUIRE(v == image(), e, v);
                event(e);
            };
        };
        // Refers to the member ecu, so the [&x] captures below stay valid after wire() returns.
        Tecu &x = ecu;
        x.OnRpmPinSetting = value(EvRpmPin, [&x] { return x.RpmPin; });
        x.OnRpm = value(EvRpm, [&x] { return x.EngineSpeed; });
        x.OnInjectionTime = value(EvTime1, [&x] { return static_cast<std::uint32_t>(x.InjectionTime[0]); });
        Tecu::ValueEvent *cylinders[] = {&x.OnCylinderTime2, &x.OnCylinderTime3, &x.OnCylinderTime4,
                                         &x.OnCylinderTime5, &x.OnCylinderTime6, &x.OnCylinderTime7,
                                         &x.OnCylinderTime8};
        // Pairs the slots with the image by index: k = 0 joins OnCylinderTime2, EvTime2 and
        // InjectionTime[1]; k = 6 joins OnCylinderTime8, EvTime8 and InjectionTime[7].
        for (int k = 0; k < 7; ++k)
            *cylinders[k] = value(static_cast<Ev>(EvTime2 + k),
                                  [&x, k] { return static_cast<std::uint32_t>(x.InjectionTime[k + 1]); });
        x.OnCylinderStatus = value(EvCylinderStatus, [&x] { return x.CylinderStatus; });
        x.OnFuelMode = value(EvFuelMode, [&x] { return x.RunningOnGas; });
        x.OnLambda = value(EvLambda, [&x] { return x.Lambda; });
        x.OnChangeOverTempSetting = value(EvChangeOverTemp, [&x] { return x.ChangeOverTemp; });
        // Written out by hand because the temperature is signed and does not fit the unsigned
        // handlers that value() makes.
        x.OnTemperature = [this](std::int32_t t) {
            REQUIRE(t == ecu.Temperature, t, ecu.Temperature);
            event(EvTemperature);
        };
        x.OnTankVoltage = value(EvTankVoltage, [&x] { return x.TankVoltage; });
        x.OnRpmDividerSetting = value(EvRpmDivider, [&x] { return x.RpmDivider; });
        x.OnTankHighSetting = value(EvTankHigh, [&x] { return x.TankHigh; });
        x.OnTankLowSetting = value(EvTankLow, [&x] { return x.TankLow; });
        x.OnBaseCorrectionSetting = value(EvBaseCorrection, [&x] { return x.BaseCorrection; });
        x.OnInjectorProtectionSetting = value(EvInjectorProtection, [&x] { return x.InjectorProtection; });
        x.OnInjectorTestState = value(EvInjectorTest, [&x] { return x.InjectorTestMask; });
        x.OnCorrectionMapChanged = [this] { event(EvMapChanged); };
        x.OnInjectorEnables = value(EvInjectorEnables, [&x] { return x.InjectorEnableMask; });
        x.OnSlaveEcuPresence = value(EvSlavePresence, [&x] { return x.SlavePresent; });
        x.OnMinGasPressureSetting = value(EvMinGasPressure, [&x] { return x.MinGasPressure; });
        x.OnMapSensorSetting = value(EvMapSensor, [&x] { return x.MapSensor; });
        x.OnFastChangeSetting = value(EvFastChange, [&x] { return x.FastChange; });
        x.OnGasPressure = value(EvGasPressure, [&x] { return x.GasPressure; });
        x.OnChangeOverRpmSetting = value(EvChangeOverRpm, [&x] { return x.ChangeOverRpm; });

        // The window's link handlers: lost silences, up announces everything.
        x.OnLinkLost = [this] {
            trace("OnLinkLost");
            // The ECU must already have silenced events and reset the link state when it calls
            // this, so the handler sees the link as down.
            REQUIRE(ecu.EventsEnabled == 0 && ecu.LinkState == 0, ecu.EventsEnabled, ecu.LinkState);
            REQUIRE(ecu.IsPortOpen());
            ecu.EventsEnabled = 0;
        };
        x.OnLinkUp = [this] {
            trace("OnLinkUp");
            // The link-up handler runs in state 4, one before the up state 5. The announcement it
            // starts therefore takes the burst path in event() and has its order checked.
            REQUIRE(ecu.LinkState == 4, ecu.LinkState);
            REQUIRE(ecu.IsPortOpen());
            // Must precede the announcement, because event() aborts on any event while this is 0.
            ecu.EventsEnabled = 1;
            ecu.FireSettingEvents();
        };
        // The calibration page: stop at a limit (car back to petrol) and on
        // completion.
        x.OnCalibrationProgress = [this](std::uint32_t state, std::uint32_t count, std::uint32_t code) {
            // Code 1 comes once per sample, so the trace keeps every 25th count and prints other
            // codes in full.
            if (code != 1 || count % 25 == 0)
                trace("progress code/state", code, state);
            REQUIRE(ecu.EventsEnabled == 1 && ecu.LinkState == 5, ecu.EventsEnabled, ecu.LinkState);
            REQUIRE(state == ecu.CalState && count == ecu.CalSampleCount, state, count);
            REQUIRE(count <= 101, count);
            switch (code) {
            case 0: REQUIRE(state == 0, code, state); break;
            case 1: REQUIRE(state == 1 && count <= 100, code, count); break;
            case 2: REQUIRE(state == 2 && ecu.CalSensitivity == 15, code, ecu.CalSensitivity); break;
            case 3: case 4: REQUIRE(state == 4, code, state); break;
            case 9: case 13:
                // Stopping from inside code 7 or 11 resets the state to 0;
                // the rest of that step still runs and reports.
                REQUIRE(state == 7 || (stoppedInStep && state == 0), code, state);
                break;
            case 5: case 6: case 7: case 8: case 10: case 11: case 12: case 14:
                REQUIRE(state == 7, code, state);
                break;
            case 99: REQUIRE(ecu.CalPaused, code); break;
            default: broken("unknown calibration progress code", code);
            }
            if (code == 7 && ecu.BaseCorrection != 127)
                broken("code 7 below 127", ecu.BaseCorrection);
            if (code == 11 && ecu.BaseCorrection != 0)
                broken("code 11 above 0", ecu.BaseCorrection);
            handNestedBytes();
            if (code == 7 || code == 11) {
                // Set before the stop, so that later reports of the same step may show state 0.
                // tick() clears it again.
                stoppedInStep = true;
                ecu.SetCalibrationRun(false);
                ecu.SendFuelMode(false);
            } else if (code == 14) {
                ecu.SetCalibrationRun(false);
            }
        };
    }

    // ---- invariants --------------------------------------------------------

    void check()
    {
        checkWritten(ecu, port->takeWritten());
        // An announcement must finish within the step that began it; one cut short would leave the
        // next expected number here.
        REQUIRE(burstPos == 0, burstPos);
        REQUIRE(ecu.FramePending == 0);
        REQUIRE(ecu.RxState <= 5, ecu.RxState);
        REQUIRE(ecu.RxLength <= Tecu::kMaxRxLength, ecu.RxLength);
        // A length of 0 never completes: the payload state runs on to index 99.
        REQUIRE(ecu.RxIndex <= 99 && (ecu.RxLength == 0 || ecu.RxIndex <= ecu.RxLength), ecu.RxIndex,
                ecu.RxLength);
        REQUIRE(ecu.RxIdleTicks >= 0 && ecu.RxIdleTicks <= static_cast<std::int32_t>(Tecu::kRxIdleReload),
                ecu.RxIdleTicks);
        REQUIRE(ecu.TxLength <= 13, ecu.TxLength);

        // Image: what the decoders can produce.
        for (std::int32_t t : ecu.InjectionTime)
            REQUIRE(t >= 0 && t <= 65535 * 2 / 5, t);
        REQUIRE(ecu.EngineSpeed <= 3000000u, ecu.EngineSpeed);
        REQUIRE(ecu.BaseCorrection <= 127, ecu.BaseCorrection);
        for (std::uint8_t m : ecu.CorrectionMap)
            REQUIRE(m <= 127, m);
        // These are 0 and 255 shifted left by 0 to 4 bits; any other pattern is one the decoder
        // cannot produce.
        REQUIRE(oneOf(ecu.TankLevelMask, {0, 255, 510, 1020, 2040, 4080}), ecu.TankLevelMask);
        for (std::uint8_t flag : {ecu.RunningOnGas, ecu.RpmPin, ecu.SlavePresent, ecu.MapSensor,
                                  ecu.FastChange, ecu.EcuBusy, ecu.EventsEnabled})
            REQUIRE(flag <= 1, flag);
        for (std::uint8_t flag : ecu.LiveChanged)
            REQUIRE(flag <= 1, flag);

        // Link supervision.
        REQUIRE(ecu.LinkState <= 5, ecu.LinkState);
        REQUIRE(ecu.LinkWatchdog <= Tecu::kWatchdogReload, ecu.LinkWatchdog);
        const int interval = ecu.LinkTimer->interval();
        REQUIRE(oneOf(static_cast<std::uint32_t>(interval), {Tecu::kIntervalStartMs, Tecu::kIntervalDownMs,
                                                             Tecu::kIntervalUpMs}),
                interval);
        // Holds in both directions: the up interval without state 5 is as wrong as state 5 without
        // the up interval.
        if (firstTickDone)
            REQUIRE((ecu.LinkState == 5) == (interval == Tecu::kIntervalUpMs), ecu.LinkState, interval);
        REQUIRE(!ecu.WorkerEnabled);

        // Calibration.
        REQUIRE(ecu.CalState <= 7, ecu.CalState);
        REQUIRE(ecu.CalSensitivity >= 1 && ecu.CalSensitivity <= 15, ecu.CalSensitivity);
        REQUIRE(ecu.CalSampleCount <= 101, ecu.CalSampleCount);
        REQUIRE(ecu.CalPetrolAverage <= 65535 * 2 / 5, ecu.CalPetrolAverage);
        REQUIRE(ecu.CalGasAverage <= 65535 * 2 / 5, ecu.CalGasAverage);
        REQUIRE(ecu.CalEqualCounter <= 9, ecu.CalEqualCounter);
        REQUIRE(ecu.CalWaitCounter <= 301, ecu.CalWaitCounter);
    }

    // ---- actions -----------------------------------------------------------

    void tick()
    {
        // The clock runs only while the port is open.
        if (ecu.IsPortOpen())
            firstTickDone = true;
        // Cleared before the tick, so a stop made in an earlier tick cannot excuse a state 0
        // report in this one.
        stoppedInStep = false;
        ecu.LinkTick();
    }

    void frame(Reader &in)
    {
        const std::uint8_t kind = in.byte();
        QByteArray payload;
        switch (kind) {
        case KindBusy: payload = bytes({Tecu::kPacketBusy}); break;
        case KindMap: payload = bytes({Tecu::kPacketMap}) + in.take(12); break;
        case KindVersion: payload = bytes({Tecu::kPacketVersion}) + in.take(2); break;
        case KindLive: payload = bytes({Tecu::kPacketLive}) + in.take(kStreamLiveBytes); break;
        case KindStatus: payload = bytes({Tecu::kPacketStatus}) + in.take(kStreamStatusBytes); break;
        default: {
            const std::uint8_t code = in.byte();
            // The length counts the code byte and lies in 0..50. A length byte of 51 wraps to 0
            // and gives an empty payload, while 1 gives the code alone.
            const std::size_t n = in.byte() % 51;
            payload = n > 0 ? bytes({code}) + in.take(n - 1) : QByteArray();
            break;
        }
        }
        port->deliverIfOpen(ecuFrame(payload));
    }

    void stream(Reader &in)
    {
        // One byte covers 1 to 256 rounds, so a short input can keep an engine running long enough
        // for a calibration phase.
        const int n = in.byte() + 1;
        const QByteArray live = ecuFrame(bytes({Tecu::kPacketLive}) + in.take(kStreamLiveBytes));
        const QByteArray status = ecuFrame(bytes({Tecu::kPacketStatus}) + in.take(kStreamStatusBytes));
        // The same two frames are replayed each round, with the status frame at i = 0, 4, 8 and so
        // on. Checking inside the loop catches a broken rule in the round that caused it.
        for (int i = 0; i < n; ++i) {
            port->deliverIfOpen(live);
            if (i % 4 == 0)
                port->deliverIfOpen(status);
            tick();
            check();
        }
    }

    void command(Reader &in)
    {
        // These numbers are part of the input format: the seeds' command() uses them, and
        // renumbering would change what saved inputs do.
        switch (in.byte() % 20) {
        case 0: ecu.SendFuelMode(in.byte() & 1); break;
        case 1: ecu.SendStartLive(); break;
        case 2: ecu.SendRelease(); break;
        case 3: ecu.SendChangeOverTemp(in.u32()); break;
        case 4: ecu.SendMinGasPressure(static_cast<std::uint16_t>(in.u32())); break;
        case 5: ecu.SendChangeOverRpm(in.u32()); break;
        case 6: ecu.SendStoreSettings(); break;
        case 7: ecu.SendRecallSettings(); break;
        case 8: ecu.SendCorrectionMap(); break;
        case 9: ecu.SendRequest(); break;
        case 10: ecu.SendTankHigh(in.u32()); break;
        case 11: ecu.SendTankLow(in.u32()); break;
        case 12: ecu.SendRpmDivider(in.u32()); break;
        case 13: ecu.SendBaseCorrection(in.u32()); break;
        case 14: {
            // Read into a variable first, because C++ does not fix the order in which call
            // arguments are evaluated and two in.byte() calls in one list could swap.
            const std::uint8_t mask = in.byte();
            ecu.SendInjectorTest(mask, in.byte());
            break;
        }
        case 15: ecu.SendInjectorProtection(in.byte()); break;
        case 16: ecu.SendInjectorEnables(in.byte()); break;
        case 17: ecu.SendRpmPin(in.byte()); break;
        case 18: ecu.SendMapSensor(in.byte()); break;
        default: ecu.SendFastChange(in.byte()); break;
        }
    }

    void run(Reader &in)
    {
        while (!in.atEnd()) {
            // The remainder makes every byte an opcode; 12 is OpRaw again. Adding an opcode
            // changes OpCount and with it the meaning of larger bytes in saved inputs.
            const std::uint8_t op = in.byte() % OpCount;
            trace("op/link state", op, ecu.LinkState);
            switch (op) {
            case OpRaw:
                // The bytes are consumed even if the port is closed, so the rest of the program
                // reads the same in either case.
                port->deliverIfOpen(in.take(in.byte()));
                break;
            case OpFrame:
                frame(in);
                break;
            case OpTicks: {
                const int n = in.byte() % 32 + 1;
                for (int i = 0; i < n; ++i)
                    tick();
                break;
            }
            case OpStream:
                stream(in);
                break;
            case OpCommand:
                command(in);
                break;
            case OpCalibration:
                switch (in.byte() % 4) {
                case 0: ecu.SetCalibrationRun(false); break;
                case 1: ecu.SetCalibrationRun(true); break;
                case 2: ecu.SetCalSensitivity(in.u32()); break;
                default: ecu.CalPaused = !ecu.CalPaused; break;
                }
                break;
            case OpEvents: {
                const std::uint8_t b = in.byte();
                ecu.EventsEnabled = b & 1;
                // Announcing with bit 0 clear is allowed and tests the silence: event() aborts if
                // any handler runs then.
                if (b & 2)
                    ecu.FireSettingEvents();
                break;
            }
            case OpPort: {
                const std::uint8_t b = in.byte();
                // The low two bits pick the action and bit 3 is its option. For example 9 gives 9
                // % 4 = 1 with bit 3 set, an open that the device refuses.
                switch (b % 4) {
                case 0: ecu.SendReleaseAndClose(); break;
                case 1:
                    port->canOpen = (b & 8) == 0;
                    ecu.OpenPort();
                    break;
                case 2: ecu.SetPortName((b & 8) ? QStringLiteral("fuzz1") : QStringLiteral("fuzz0")); break;
                default: port->failTake = !port->failTake; break;
                }
                break;
            }
            case OpNested:
                nested = in.take(in.byte());
                break;
            case OpMapEdit: {
                // The remainder keeps the index within the map's 12 points. The edit goes straight
                // into the image, and the whole map is sent after it.
                const std::size_t i = in.byte() % 12;
                ecu.CorrectionMap[i] = static_cast<std::uint8_t>(in.byte() % 64);
                ecu.SendCorrectionMap();
                break;
            }
            case OpRewire:
                wire();
                break;
            default: { // OpIdle
                // Gives 1 to 1021 ticks. The seeds use 26, which makes 105 ticks and passes the
                // 101 quiet ones after which the link is lost.
                const int n = 4 * in.byte() + 1;
                for (int i = 0; i < n; ++i)
                    tick();
                break;
            }
            }
            // Runs after every opcode, whatever it did, so a broken rule is tied to the step that
            // broke it. A batch of ticks is checked once, at its end.
            check();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Tecu's timer needs an application object; nothing else of Qt runs.
    static int qargc = 1;
    static char name[] = "fuzz_ecu";
    static char *qargv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    // Static, so it is built once and outlives each Harness. Its argc and argv are static too,
    // because QCoreApplication keeps referring to them. No event loop is started, so time moves
    // only through tick().
    static QCoreApplication app(qargc, qargv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A new Harness per input keeps state from leaking between runs, so a saved input replays the
    // same way on its own.
    Harness h;
    Reader in(data, size);
    h.run(in);
    return 0;
}
