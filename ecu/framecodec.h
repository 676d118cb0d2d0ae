#pragma once

// The frame codec of the ECU link, in one place: 00 F0 N, N payload bytes,
// a 16-bit checksum (N plus the payload's bytes). The ECU sends the
// checksum high byte first, the PC low byte first.
//
// FrameCodec::receive() is the receiver's state machine, byte by byte.
// Tecu::ReceiveByte runs it on its own members; FrameCodec::Reader wraps it for
// everyone else who has to find frames in bytes (the wire-log player), so
// every receiver gives the same verdict: "00 00 F0" starts no frame (the
// second 00 sends the machine back to hunting), a length above 50 is
// refused, a length of 0 never completes (the payload state swallows bytes
// until its index passes 98).
//
// Header only, no Qt: the simulator and the fuzz targets use it too.

#include <array>
#include <cstddef>
#include <cstdint>

namespace FrameCodec {

constexpr std::uint8_t kSync0 = 0x00;
constexpr std::uint8_t kSync1 = 0xF0;
constexpr std::uint32_t kMaxPayload = 50;      // longest payload a receiver takes
constexpr std::uint32_t kLastPayloadIndex = 98; // a payload byte past this ends the frame unread
constexpr std::size_t kHeaderBytes = 3;          // 00 F0 N
constexpr std::size_t kChecksumBytes = 2;
constexpr std::size_t kBufferBytes = 100;       // RxBuffer / TxBuffer
constexpr std::size_t kMaxFrameBytes = kHeaderBytes + kBufferBytes + kChecksumBytes;

// Which checksum byte travels first.
enum class Order { HighFirst, LowFirst };
// ECU to PC: high byte first; PC to ECU: low byte first.
constexpr Order kFromEcu = Order::HighFirst;
constexpr Order kToEcu = Order::LowFirst;

inline std::uint16_t checksum(const std::uint8_t *payload, std::size_t n)
{
    std::uint16_t sum = static_cast<std::uint16_t>(n & 0xFF);
    for (std::size_t i = 0; i < n; ++i)
        sum = static_cast<std::uint16_t>(sum + payload[i]);
    return sum;
}

// Writes the whole frame of `n` payload bytes to `out` (room for n + 5
// bytes) and gives its size. The length byte is n's low byte, as sent.
inline std::size_t encode(const std::uint8_t *payload, std::size_t n, std::uint8_t *out, Order order)
{
    std::size_t at = 0;
    out[at++] = kSync0;
    out[at++] = kSync1;
    out[at++] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i)
        out[at++] = payload[i];
    const std::uint16_t sum = checksum(payload, n);
    const auto hi = static_cast<std::uint8_t>(sum >> 8), lo = static_cast<std::uint8_t>(sum & 0xFF);
    out[at++] = order == Order::HighFirst ? hi : lo;
    out[at++] = order == Order::HighFirst ? lo : hi;
    return at;
}

// The receiver's registers: state (0 hunt, 1 sync, 2 length, 3 payload,
// 4 first checksum byte, 5 second), the frame's length, payload bytes so
// far, running sum, and the payload with the first checksum byte after it.
struct Registers {
    std::uint32_t &state;
    std::uint32_t &length;
    std::uint32_t &index;
    std::uint32_t &sum;
    std::array<std::uint8_t, kBufferBytes> &buffer;
};

// One byte into the receiver. True when it completed a frame whose
// checksum matched: the payload is buffer[0 .. length).
inline bool receive(Registers r, std::uint8_t b, Order order = kFromEcu)
{
    switch (r.state) {
    case 0:
        if (b == kSync0)
            r.state = 1;
        return false;
    case 1:
        r.state = b == kSync1 ? 2 : 0;
        return false;
    case 2:
        if (b <= kMaxPayload) {
            r.length = b;
            r.sum = b;
            r.index = 0;
            r.state = 3;
        } else {
            r.state = 0;
        }
        return false;
    case 3:
        if (r.index > kLastPayloadIndex) {
            r.state = 0;
            return false;
        }
        r.sum += b;
        r.buffer[r.index] = b;
        ++r.index;
        if (r.index == r.length)
            r.state = 4;
        return false;
    case 4:
        r.buffer[r.index] = b;
        r.state = 5;
        return false;
    case 5: {
        r.state = 0;
        const std::uint32_t first = r.buffer[r.index];
        const std::uint32_t got = order == Order::HighFirst ? first * 256u + b : std::uint32_t(b) * 256u + first;
        return got == r.sum;
    }
    default:
        r.state = 0;
        return false;
    }
}

// Finds frames in a byte stream with the receiver above, for readers that
// are not the link itself.
class Reader {
public:
    explicit Reader(Order order = kFromEcu)
        : m_order(order)
    {
    }

    // True when `b` completed a good frame; payload() holds it until the next call.
    bool feed(std::uint8_t b)
    {
        return receive({m_state, m_length, m_index, m_sum, m_buffer}, b, m_order);
    }
    void reset() { m_state = 0; }

    const std::uint8_t *payload() const { return m_buffer.data(); }
    std::uint32_t length() const { return m_length; }

private:
    Order m_order;
    std::uint32_t m_state = 0, m_length = 0, m_index = 0, m_sum = 0;
    std::array<std::uint8_t, kBufferBytes> m_buffer{};
};

} // namespace FrameCodec
