// Receive-path throughput: bytes per second through ReceiveByte and
// DispatchPacket for a realistic ECU stream (live data about every 25 ms,
// status about every 100 ms, values changing from frame to frame).

#include "ecu/ecuclass_k8.h"
#include "tests/ecu/ecutestkit.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>

#include <random>

namespace {

// Simulates 40 live frames a second and adds a status frame after every fourth, from i = 0 on: 60
// seconds give 2400 live and 600 status frames.
QByteArray realisticStream(int seconds)
{
    // The fixed seed gives the same bytes on every run, so timings can be compared.
    std::mt19937 rng(7);
    QByteArray out;
    for (int i = 0; i < seconds * 40; ++i) {
        QByteArray live(27, '\0');
        live[0] = 25;
        live[1] = 0x0F;
        // Fills offsets 3, 5 and so on up to 17 with 850 to 889, ending just before the field at
        // 19.
        for (int k = 0; k < 8; ++k)
            put16(live, 3 + 2 * k, 850 + int(rng() % 40));
        put16(live, 19, 37000 + int(rng() % 1000));
        put16(live, 21, 37000 + int(rng() % 1000));
        put16(live, 23, int(rng() % 180));
        put16(live, 25, 240 + int(rng() % 10));
        out += ecuFrame(live);
        if (i % 4 == 0) {
            QByteArray status(19, '\0');
            status[0] = 26;
            status[1] = 70;
            status[3] = 1;
            status[4] = 40;
            put16(status, 5, 1000);
            put16(status, 7, 10);
            // The cast stores the byte 0xFF even where char is signed.
            status[9] = static_cast<char>(255);
            status[10] = 0x0F;
            // Rises by 4 per status frame, since i is a multiple of 4 here: 2000, 2004, up to 4396
            // for 60 seconds.
            put16(status, 11, 2000 + i);
            put16(status, 13, 500 + int(rng() % 3));
            put16(status, 15, 100);
            status[17] = 2;
            status[18] = 0x10;
            out += ecuFrame(status);
        }
    }
    return out;
}

void BM_ReceivePath(benchmark::State &state)
{
    const QByteArray stream = realisticStream(60);
    // Built once outside the timed loop, so each pass continues from the state the last one left.
    Tecu ecu;
    ecu.LinkState = 5;
    ecu.EventsEnabled = 1;
    const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
    const auto size = static_cast<std::size_t>(stream.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < size; ++i)
            ecu.ReceiveByte(data[i]);
        // Keeps the compiler from discarding work whose result is otherwise unread.
        benchmark::DoNotOptimize(ecu.EngineSpeed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMicrosecond);

void BM_ReceiveNoise(benchmark::State &state)
{
    // Worst case for resynchronisation: random bytes, many false starts.
    std::mt19937 rng(11);
    QByteArray stream(1 << 16, '\0');
    // About 25.3 percent of the bytes become 0: a quarter are forced, and 1 in 256 of the rest.
    for (auto &c : stream)
        c = static_cast<char>(rng() % 4 == 0 ? 0 : rng() & 0xFF);
    Tecu ecu;
    ecu.LinkState = 5;
    ecu.EventsEnabled = 1;
    const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
    for (auto _ : state) {
        for (qsizetype i = 0; i < stream.size(); ++i)
            ecu.ReceiveByte(data[i]);
        benchmark::DoNotOptimize(ecu.RxState);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_ReceiveNoise)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Tecu owns a QTimer, which wants an application object.
    QCoreApplication app(argc, argv);
    // Must come first: it removes the flags it knows from argv, so the check below sees only
    // leftovers.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
