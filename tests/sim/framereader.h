#pragma once

// A tiny reader of frames from the ECU, with the receiver rules of the
// program: 00 F0, length <= 50, payload, checksum high byte first; "00 00 F0"
// does not start a frame. Independent of the simulator's own code.

#include <QByteArray>
#include <QList>

#include <cstdint>

struct FrameReader {
    QList<QByteArray> frames; // payloads of frames whose checksum matched
    int badChecksums = 0;
    qsizetype bytesSeen = 0;

    void feed(const QByteArray &bytes)
    {
        for (char c : bytes)
            feedByte(static_cast<std::uint8_t>(c));
    }

    void feedByte(std::uint8_t b)
    {
        ++bytesSeen;
        switch (state) {
        case 0:
            state = b == 0x00 ? 1 : 0;
            break;
        case 1:
            state = b == 0xF0 ? 2 : 0;
            break;
        case 2:
            if (b <= 50) {
                length = b;
                sum = b;
                payload.clear();
                state = 3;
            } else {
                state = 0;
            }
            break;
        case 3:
            payload.append(static_cast<char>(b));
            sum += b;
            if (payload.size() >= length)
                state = 4;
            break;
        case 4:
            high = b;
            state = 5;
            break;
        default:
            if (((high << 8) | b) == (sum & 0xFFFF))
                frames.append(payload);
            else
                ++badChecksums;
            state = 0;
            break;
        }
    }

private:
    int state = 0;
    int length = 0;
    std::uint32_t sum = 0;
    std::uint32_t high = 0;
    QByteArray payload;
};
