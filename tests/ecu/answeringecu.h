#pragma once

// A far end that keeps settings as an ECU does, for tests of the upload on
// a fake port (see below).

#include "ecutestkit.h"
#include "tests/common/pcframes.h"

#include <QByteArray>
#include <QList>

#include <array>

// The far end as an ECU keeps its settings: every command that arrives is
// applied, and a map request (12) is answered with the map and a status
// packet of what it holds now. Hand-written from the command table, not
// from the sequence's own code. `deaf` drops the commands that arrive
// meanwhile (a line gone quiet); `mute` keeps it from answering.
struct AnsweringEcu {
    StatusValues status;
    std::array<int, 12> map{32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    bool deaf = false;
    bool mute = false;
    int refuse = -1;       // a command code it never carries out
    QList<int> lostFrames; // by their place among the frames heard (0 = the first)
    int frameNo = 0;
    QByteArray pending; // to the PC at the next wake-up

    void hear(const QByteArray &p)
    {
        const int n = frameNo++;
        if (deaf || lostFrames.contains(n) || p.isEmpty() || static_cast<std::uint8_t>(p.at(0)) == refuse)
            return;
        auto at = [&p](int i) { return static_cast<std::uint8_t>(p.at(i)); };
        switch (at(0)) {
        case 15: status.baseCorrection = 127 - at(1); break;
        case 18: status.enableMask = at(1); break;
        case 19: status.flags = (status.flags & ~0x02) | (at(1) ? 0x02 : 0); break;
        case 17: status.protection = at(1); break;
        case 14: status.divider = at(1); break;
        case 7: status.changeOverTemp = at(1); break;
        case 9: status.changeOverRpm = at(1); break;
        case 8: status.minPressure = at(1) | (at(2) << 8); break;
        case 13:
            status.tankHigh = at(1) | (at(2) << 8);
            status.tankLow = at(3) | (at(4) << 8);
            break;
        case 21: status.flags = (status.flags & ~0x20) | (at(1) ? 0x20 : 0); break;
        case 23: status.flags = (status.flags & ~0x80) | (at(1) ? 0x80 : 0); break;
        case 11:
            for (int i = 0; i < 12; ++i)
                map[static_cast<std::size_t>(i)] = 127 - at(1 + i);
            break;
        case 12:
            if (!mute)
                pending += ecuFrame(mapPacket(map)) + ecuFrame(statusPacket(status));
            break;
        default: break;
        }
    }
    void answer(Tecu &ecu)
    {
        if (!pending.isEmpty())
            feed(ecu, pending);
        pending.clear();
    }
    // Hears what the PC wrote since the last call and answers it; the
    // written bytes are kept in `wire` for the test.
    void exchange(FakePort &port, Tecu &ecu)
    {
        const QByteArray w = port.takeWritten();
        wire += w;
        for (const QByteArray &p : pcPayloads(w))
            hear(p);
        answer(ecu);
    }
    QByteArray wire;
};
