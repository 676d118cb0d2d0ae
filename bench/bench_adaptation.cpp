// What the map adaptation costs: one sample (a row of a file, a 25 ms tick
// of the live link) and one result() (the live view asks about once a
// second) on an hour of road: 144,000 samples over 900..4500 rpm at loads
// that spread each bin's times over a few milliseconds.

#include "ecu/mapadaptation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<MapAdaptation::Sample> hourOfRoad()
{
    std::vector<MapAdaptation::Sample> out;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> load(0.1, 0.6);
    double t = 0;
    for (int fuel = 0; fuel < 2; ++fuel) {
        for (int hold = 0; hold < 450; ++hold) {
            const int rpm = 900 + (hold * 7 % 37) * 100; // every 100 rpm from 900 to 4500
            for (int i = 0; i < 160; ++i, t += 0.025) {
                MapAdaptation::Sample s;
                s.timeS = t;
                s.rpm = int(rpm * (1 + 0.01 * std::sin(t * 3.7)));
                s.fuel = fuel ? MapAdaptation::Fuel::Gas : MapAdaptation::Fuel::Petrol;
                s.reducerC = 60;
                s.changeOverC = 35;
                s.map.fill(32);
                s.baseCorrection = 57;
                const double ms = std::round((3 + 8 * load(rng)) * 100) / 100;
                (fuel ? s.gasMs : s.petrolMs) = ms;
                out.push_back(s);
            }
        }
    }
    return out;
}

void BM_AddSample(benchmark::State &state)
{
    const auto samples = hourOfRoad();
    MapAdaptation model;
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == samples.size()) {
            state.PauseTiming();
            model.clear();
            i = 0;
            state.ResumeTiming();
        }
        model.addSample(samples[i++]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSample);

void BM_Result(benchmark::State &state)
{
    MapAdaptation model;
    for (const auto &s : hourOfRoad())
        model.addSample(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.result());
}
BENCHMARK(BM_Result)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
