// Writes the fuzz target's seed programs (valid ECU frames built with the
// test kit's packet builders, wrapped in the target's opcodes) into a folder:
//   make_seeds fuzz/corpus
// The seeds are checked in; run this again after changing ecufuzz.h.

#include "ecufuzz.h"

#include "tests/ecu/ecutestkit.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace ecufuzz;

namespace {

class Program {
public:
    Program &op(Op o) { m_b.append(static_cast<char>(o)); return *this; }
    Program &byte(int v) { m_b.append(static_cast<char>(v & 0xFF)); return *this; }
    Program &u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(static_cast<int>(v >> (8 * i)));
        return *this;
    }
    Program &append(const QByteArray &b) { m_b += b; return *this; }

    // Bytes as they come off the wire, in notifications of at most 255.
    Program &raw(const QByteArray &wire)
    {
        for (qsizetype at = 0; at < wire.size(); at += 255) {
            const QByteArray part = wire.mid(at, 255);
            op(OpRaw).byte(static_cast<int>(part.size())).append(part);
        }
        return *this;
    }
    // One frame through the target's own framing (payload without its code).
    Program &frame(FrameKind kind, const QByteArray &packet) { return op(OpFrame).byte(kind).append(packet.mid(1)); }
    Program &ticks(int n) { return op(OpTicks).byte(n - 1); }
    Program &idle(int k) { return op(OpIdle).byte(k); } // 4k + 1 ticks
    Program &stream(int n, const QByteArray &live, const QByteArray &status)
    {
        return op(OpStream).byte(n - 1).append(live.mid(1)).append(status.mid(1));
    }
    Program &command(int which) { return op(OpCommand).byte(which); }
    Program &calibration(int sub) { return op(OpCalibration).byte(sub); }
    Program &events(bool enabled, bool announce) { return op(OpEvents).byte((enabled ? 1 : 0) | (announce ? 2 : 0)); }
    Program &port(int b) { return op(OpPort).byte(b); }
    Program &nested(const QByteArray &b) { return op(OpNested).byte(static_cast<int>(b.size())).append(b); }

    // Map, version, status and live data in the order link set-up asks.
    Program &bringUp(const StatusValues &status = {}, const LiveValues &live = {})
    {
        ticks(1);
        raw(ecuFrame(mapPacket({32, 32, 30, 32, 34, 32, 32, 32, 32, 32, 32, 32})));
        ticks(1);
        raw(ecuFrame(versionPacket(1, 9)));
        frame(KindStatus, statusPacket(status));
        ticks(1);
        frame(KindLive, livePacket(live));
        return ticks(2);
    }

    QByteArray bytes() const { return m_b; }

private:
    QByteArray m_b;
};

StatusValues onGas(StatusValues s)
{
    s.flags |= 1;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    std::vector<std::pair<const char *, Program>> seeds;

    {   // A healthy link: set-up, then an engine running with changing values.
        Program p;
        p.bringUp();
        LiveValues live;
        live.raw[0] = 900;
        live.period21 = 30000;
        StatusValues status;
        status.tankVoltage = 800;
        status.baseCorrection = 60;
        p.stream(40, livePacket(live), statusPacket(status));
        seeds.emplace_back("link-up-and-stream", p);
    }
    {   // Calibration that ends with equal times (code 14): petrol phase,
        // change-over, gas phase.
        Program p;
        p.bringUp();
        p.calibration(2).u32(2).calibration(1);
        const QByteArray live = livePacket();
        p.stream(256, live, statusPacket()).stream(256, live, statusPacket());
        p.stream(256, live, statusPacket(onGas({}))).stream(200, live, statusPacket(onGas({})));
        seeds.emplace_back("calibration-equal", p);
    }
    {   // Calibration at the upper limit: gas time longer, base correction 127.
        Program p;
        StatusValues top;
        top.baseCorrection = 127;
        p.bringUp(top);
        p.calibration(2).u32(2).calibration(1);
        LiveValues petrol, gas;
        gas.raw[0] = 1100;
        p.stream(256, livePacket(petrol), statusPacket(top)).stream(256, livePacket(petrol), statusPacket(top));
        p.stream(256, livePacket(gas), statusPacket(onGas(top))).stream(100, livePacket(gas), statusPacket(onGas(top)));
        seeds.emplace_back("calibration-limit-127", p);
    }
    {   // Calibration paused, unsteady samples, stopped.
        Program p;
        p.bringUp();
        p.calibration(1).calibration(3).stream(10, livePacket(), statusPacket()).calibration(3);
        LiveValues stopped;
        stopped.raw = {0, 0, 0, 0, 0, 0, 0, 0};
        p.stream(256, livePacket(stopped), statusPacket()).stream(256, livePacket(stopped), statusPacket());
        p.calibration(0);
        seeds.emplace_back("calibration-pause-unsteady", p);
    }
    {   // Every command once, some at their guards' edges.
        Program p;
        p.bringUp();
        for (int which = 0; which < 20; ++which)
            p.command(which).u32(which == 13 ? 0xFFFFFFFFu : 1022u);
        p.command(3).u32(1020).command(12).u32(9).command(13).u32(128);
        p.op(OpMapEdit).byte(1).byte(40);
        seeds.emplace_back("commands", p);
    }
    {   // Line noise around valid frames: 00 00 F0, a length of 51 and of 0,
        // swapped checksum bytes, a frame split across notifications.
        Program p;
        p.ticks(1);
        QByteArray wire = bytes({0x55, 0x00, 0x00, 0xF0, 0x01, 0x04, 0x00, 0x05});
        wire += bytes({0x00, 0xF0, 51, 0x00, 0xF0, 0x01, 0x04, 0x05, 0x00});
        wire += ecuFrame(mapPacket({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        wire += bytes({0x00, 0xF0, 0x00, 0x01, 0x02, 0x03});
        p.raw(wire);
        p.ticks(12);
        const QByteArray live = ecuFrame(livePacket());
        p.raw(live.left(10)).ticks(3).raw(live.mid(10));
        p.frame(KindCount, bytes({99, 7, 1, 2, 3, 4, 5, 6}));
        seeds.emplace_back("noise-and-resync", p);
    }
    {   // Link lost after 101 quiet ticks, then set up again.
        Program p;
        p.bringUp();
        p.idle(26);
        p.bringUp();
        p.frame(KindBusy, bytes({4})).idle(20);
        seeds.emplace_back("link-lost-and-back", p);
    }
    {   // Port: release and close, reopen, a device that refuses, take failures.
        Program p;
        p.bringUp();
        p.port(0).ticks(5).raw(ecuFrame(livePacket()));
        p.port(1).ticks(2).port(3).raw(ecuFrame(livePacket())).port(3);
        p.port(2 | 8).port(1 | 8).ticks(2).port(1).bringUp();
        seeds.emplace_back("port-close-reopen", p);
    }
    {   // Bytes arriving while a frame is being dispatched are dropped.
        Program p;
        p.bringUp();
        StatusValues changed;
        changed.changeOverTemp = 55;
        changed.flags = 0x30;
        p.nested(ecuFrame(statusPacket()));
        p.raw(ecuFrame(statusPacket(changed))).ticks(1);
        seeds.emplace_back("nested-during-dispatch", p);
    }
    {   // The window rewires, toggles announcements and re-announces.
        Program p;
        p.bringUp();
        p.events(false, false).stream(4, livePacket(), statusPacket());
        p.op(OpRewire).events(true, true).stream(4, livePacket(), statusPacket());
        p.raw(ecuFrame(versionPacket(2, 0)));
        seeds.emplace_back("rewire-and-announce", p);
    }

    for (const auto &[name, program] : seeds) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(program.bytes()) != program.bytes().size()) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
}
