#pragma once

// Small fixture for driving Tecu without hardware: builders for ECU packets
// and a Tecu on the tests' fake port (tests/common/fakeport.h).

#include "ecu/ecuclass_k8.h"
#include "tests/common/fakeport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

// A frame as the ECU sends it: checksum high byte first.
inline QByteArray ecuFrame(const QByteArray &payload)
{
    QByteArray f;
    f.append('\0');
    f.append(static_cast<char>(0xF0));
    f.append(static_cast<char>(payload.size()));
    f += payload;
    std::uint16_t sum = static_cast<std::uint16_t>(payload.size());
    for (char c : payload)
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint8_t>(c));
    f.append(static_cast<char>(sum >> 8));
    f.append(static_cast<char>(sum & 0xFF));
    return f;
}

// A frame as the PC sends it: checksum low byte first.
inline QByteArray pcFrame(const QByteArray &payload)
{
    QByteArray f = ecuFrame(payload);
    std::swap(f[f.size() - 1], f[f.size() - 2]);
    return f;
}

inline void put16(QByteArray &p, int at, int v)
{
    p[at] = static_cast<char>(v & 0xFF);
    p[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

struct LiveValues {
    int status = 0x0F;
    std::array<int, 8> raw{875, 875, 875, 875, 0, 0, 0, 0}; // 4 µs steps
    int period19 = 37500;
    int period21 = 37500; // 800 rpm at divider 1
    int lambda = 90;
    int pressure = 250;
};

inline QByteArray livePacket(const LiveValues &v = {})
{
    QByteArray p(27, '\0');
    p[0] = 25;
    p[1] = static_cast<char>(v.status);
    for (int k = 0; k < 8; ++k)
        put16(p, 3 + 2 * k, v.raw[static_cast<std::size_t>(k)]);
    put16(p, 19, v.period19);
    put16(p, 21, v.period21);
    put16(p, 23, v.lambda);
    put16(p, 25, v.pressure);
    return p;
}

struct StatusValues {
    int baseCorrection = 57;
    int protection = 0;
    int divider = 1;
    int changeOverTemp = 40;
    int tankHigh = 1000;
    int tankLow = 10;
    int testMask = 255;
    int enableMask = 0x0F;
    int temperature = 2150;
    int tankVoltage = 500;
    int minPressure = 100;
    int changeOverRpm = 2;
    int flags = 0x10; // slave present, petrol
};

inline QByteArray statusPacket(const StatusValues &v = {})
{
    QByteArray p(19, '\0');
    p[0] = 26;
    p[1] = static_cast<char>(127 - v.baseCorrection);
    p[2] = static_cast<char>(v.protection);
    p[3] = static_cast<char>(v.divider);
    p[4] = static_cast<char>(v.changeOverTemp);
    put16(p, 5, v.tankHigh);
    put16(p, 7, v.tankLow);
    p[9] = static_cast<char>(v.testMask);
    p[10] = static_cast<char>(v.enableMask);
    put16(p, 11, v.temperature);
    put16(p, 13, v.tankVoltage);
    put16(p, 15, v.minPressure);
    p[17] = static_cast<char>(v.changeOverRpm);
    p[18] = static_cast<char>(v.flags);
    return p;
}

inline QByteArray mapPacket(const std::array<int, 12> &values)
{
    QByteArray p(13, '\0');
    p[0] = 12;
    for (int i = 0; i < 12; ++i)
        p[1 + i] = static_cast<char>(127 - values[static_cast<std::size_t>(i)]);
    return p;
}

inline QByteArray versionPacket(int major, int minor)
{
    return bytes({24, minor, major});
}

inline void feed(Tecu &ecu, const QByteArray &b)
{
    for (char c : b)
        ecu.ReceiveByte(static_cast<std::uint8_t>(c));
}

// A Tecu on a fake, open port and a driven clock, its beat stopped: the
// link ticks only when LinkTick() is called (tick()); what waits on the
// link's clock (an upload, a map write) waits for clock.advance().
struct EcuRig {
    DrivenClock clock;
    Tecu ecu{clock};
    FakePort *port;

    EcuRig()
    {
        auto p = std::make_unique<FakePort>();
        port = p.get();
        ecu.UsePort(std::move(p));
        ecu.LinkTimer->stop();
        ecu.SetPortName(QStringLiteral("fake0"));
        ecu.OpenPort();
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            ecu.LinkTick();
    }

    // Walks set-up: map, version, status, live data, then the link-up tick.
    void bringUp(const StatusValues &status = {}, const LiveValues &live = {})
    {
        tick();
        feed(ecu, ecuFrame(mapPacket({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})));
        tick();
        feed(ecu, ecuFrame(versionPacket(1, 9)));
        feed(ecu, ecuFrame(statusPacket(status)));
        tick();
        feed(ecu, ecuFrame(livePacket(live)));
        tick();
        ecu.EventsEnabled = 1;
        tick(); // one worker pass clears the set-up's change flags
    }
};
