#pragma once

// Splits what the program wrote to the ECU into frames, by the wire format
// alone: 00 F0, N, N payload bytes, checksum (N + payload sum) low byte
// first. Written from the format, not from the program's own codec, so a
// codec fault shows here.

#include <QByteArray>
#include <QList>

#include <cstdint>

// Frames every link test looks for: the request for the map (12) and the
// release (6), checksum low byte first.
inline const QByteArray kRequestFrame = QByteArray::fromHex("00F0010C0D00");
inline const QByteArray kReleaseFrame = QByteArray::fromHex("00F001060700");

// The two release frames of a close go out 100 ms apart. One bound for
// every test, fake port or pseudo-terminal: a little early for the far
// end's own stamping, late as a loaded machine makes it.
inline constexpr qint64 kReleaseGapMinMs = 80;
inline constexpr qint64 kReleaseGapMaxMs = 600;

// Stands in for the payload of a frame whose checksum is wrong, so a test
// comparing payloads sees it (its first byte, '?', is no command code).
inline const QByteArray kBadPcFrame("?bad checksum");

// Takes bytes as they arrive; returns the payloads of the frames they
// complete. Bytes before a 00 F0 are skipped; an unfinished frame waits for
// the next call.
class PcFrameSplitter {
public:
    QList<QByteArray> take(const QByteArray &more)
    {
        m_pending += more;
        QList<QByteArray> payloads;
        for (;;) {
            const qsizetype start = m_pending.indexOf(QByteArray::fromHex("00F0"));
            if (start < 0) {
                // Keep a last 00: it may be the start of the next frame.
                m_pending = m_pending.endsWith('\0') ? QByteArray(1, '\0') : QByteArray();
                break;
            }
            m_pending.remove(0, start);
            if (m_pending.size() < 3)
                break;
            const int n = static_cast<std::uint8_t>(m_pending.at(2));
            if (m_pending.size() < 3 + n + 2)
                break;
            const QByteArray payload = m_pending.mid(3, n);
            unsigned sum = static_cast<unsigned>(n);
            for (char c : payload)
                sum += static_cast<std::uint8_t>(c);
            const unsigned got = static_cast<std::uint8_t>(m_pending.at(3 + n))
                | static_cast<unsigned>(static_cast<std::uint8_t>(m_pending.at(4 + n))) << 8;
            payloads << (got == (sum & 0xFFFF) ? payload : kBadPcFrame);
            m_pending.remove(0, 3 + n + 2);
        }
        return payloads;
    }

    // Bytes of a frame not finished yet.
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    QByteArray m_pending;
};

// The payloads of the whole frames in `wire`.
inline QList<QByteArray> pcPayloads(const QByteArray &wire)
{
    PcFrameSplitter s;
    return s.take(wire);
}
