// The sound path: what one audio callback costs to render, with a tone and with the
// play loop's stream of short notes, and placing events on the stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/media/sound_renderer.h"
#include "pc98/pit.h"

namespace {

constexpr double kClockHz = pc98::kTimerClock2_4576MHz_Hz;  // the tones' timer clock

using host::ToneSynth;
using Source = pc98::SoundEvent::Source;

constexpr int kRate = 48000;
constexpr size_t kCallback = 256;  // frames the device asks for at a time

void BM_RenderSteadyTone(benchmark::State& state) {
    ToneSynth synth(kRate);
    synth.push({0, Source::Beeper, true, kClockHz / 1864});
    std::vector<float> out(kCallback);
    for (auto _ : state) {
        synth.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kCallback));
}
BENCHMARK(BM_RenderSteadyTone);

// A 5 ms note every 10 ms and the bell now and then: more switching than the game ever does.
void BM_RenderShortNotes(benchmark::State& state) {
    ToneSynth synth(kRate);
    std::vector<float> out(kCallback);
    int64_t next = 0;
    int n = 0;
    for (auto _ : state) {
        while (next < synth.position() + int64_t(kCallback)) {
            double hz = (n % 2 ? kClockHz / 1395 : kClockHz / 1864);
            synth.push({next, Source::Beeper, true, hz});
            synth.push({next + 240, Source::Beeper, false, kClockHz / 1229});
            if (n % 50 == 0) {
                synth.push({next, Source::Bell, true, 2000.0});
                synth.push({next + 4800, Source::Bell, false, 2000.0});
            }
            next += 480;
            ++n;
        }
        synth.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kCallback));
}
BENCHMARK(BM_RenderShortNotes);

void BM_StreamClockPlace(benchmark::State& state) {
    host::StreamClock clock(kRate, 560, 304);
    int64_t t = 0, rendered = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.sample_for(t + 500'000, t, rendered));
        t += 1'000'000;
        rendered += 48;
    }
}
BENCHMARK(BM_StreamClockPlace);

}  // namespace

BENCHMARK_MAIN();
