#pragma once

// The fuzz program's opcodes. A fuzz input is a little program: each opcode
// byte picks an action of the wire, the clock, the window or the fitter, and
// the bytes after it are its arguments. Running out of bytes reads zeros.
// Shared by the fuzz target (fuzz_ecu.cpp) and the seed writer
// (make_seeds.cpp), so the seeds always speak the target's language.

#include <cstdint>

namespace ecufuzz {

enum Op : std::uint8_t {
    // n = next byte, then n raw bytes in one data-available notification.
    OpRaw = 0,
    // kind byte (0 busy, 1 map, 2 version, 3 live, 4 status, other: code and
    // length from the input), then the payload bytes after the code; sent as
    // one well-checksummed ECU frame.
    OpFrame = 1,
    // n = next byte; n % 32 + 1 link ticks.
    OpTicks = 2,
    // n = next byte, then a 26-byte live payload and an 18-byte status
    // payload (both without their code); n + 1 times: the live frame, every
    // fourth time the status frame, one tick. An engine running for a while.
    OpStream = 3,
    // which byte, then its arguments; one command operation.
    OpCommand = 4,
    // sub byte: 0 stop, 1 start, 2 sensitivity (4 bytes), 3 pause toggle.
    OpCalibration = 5,
    // byte: bit 0 the new EventsEnabled, bit 1 re-announce the image after.
    OpEvents = 6,
    // sub byte: 0 release and close, 1 open (bit 3: the device refuses),
    // 2 switch port name (closes), 3 take failures on/off.
    OpPort = 7,
    // n = next byte, then n bytes handed in from inside the next event
    // handler that runs while a frame is being dispatched.
    OpNested = 8,
    // index byte, value byte: one map point edited (0..63) and the map sent.
    OpMapEdit = 9,
    // Rewire: empty every slot and subscribe again, as the window does.
    OpRewire = 10,
    // n = next byte; 4 × n + 1 ticks with nothing received (watchdog expiry).
    OpIdle = 11,
    OpCount = 12
};

enum FrameKind : std::uint8_t {
    KindBusy = 0,
    KindMap = 1,
    KindVersion = 2,
    KindLive = 3,
    KindStatus = 4,
    KindCount = 5 // and above: code byte, length byte % 51, payload
};

constexpr int kStreamLiveBytes = 26;
constexpr int kStreamStatusBytes = 18;

} // namespace ecufuzz
