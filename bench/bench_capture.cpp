// Capture speed: a headless pilot game written to each kind of file (virtual seconds per real
// second), one frame through each video encoder, and the sound of a second rendered for a file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "game/game.h"
#include "host/capture/video_encoder.h"
#include "host/headless/headless.h"
#include "host/media/sound_renderer.h"
#include "host/run/run_end.h"
#include "pc98/frame.h"
#include "pc98/pit.h"
#include "support/program_image.h"
#include "support/scratch_folder.h"

namespace {

constexpr double kClockHz = pc98::kTimerClock2_4576MHz_Hz;  // the tones' timer clock

const char* const kFiles[] = {"", ".wav", ".mkv", ".mp4", ".webm"};

// A file of the benchmark's own, named by `ext`, in a scratch folder that goes with it.
struct ScratchFile {
    const std::filesystem::path dir = testing_support::make_scratch_folder("seisenda-bench-");
    const std::string path;
    explicit ScratchFile(const char* ext) : path((dir / (std::string("capture") + ext)).string()) {}
    ~ScratchFile() { testing_support::remove_scratch_folder(dir); }
};

// A pilot game of 10 virtual seconds with nothing kept, the WAV alone, or each video.
void BM_CaptureGame(benchmark::State& state) {
    const char* ext = kFiles[state.range(0)];
    state.SetLabel(*ext ? ext : "nothing kept");
    host::Options o;
    o.headless = true;
    o.pilot = true;
    o.epoch = 1'000'000;
    o.max_ns = 10 * pc98::kNsPerSecond;
    const ScratchFile file(ext);
    if (std::string(ext) == ".wav") o.wav = file.path;
    else if (*ext) o.capture = file.path;
    double virtual_s = 0, real_s = 0;
    for (auto _ : state) {
        testing_support::load_program_afresh();
        auto start = std::chrono::steady_clock::now();
        int status = host::run_headless(o, [] { prog::main(); });
        real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtual_s += double(*o.max_ns) / 1e9;
        if (status != host::status_code(host::ExitStatus::Timeout))
            state.SkipWithError("the run failed");
    }
    state.counters["virtual_s_per_real_s"] = virtual_s / real_s;
}
BENCHMARK(BM_CaptureGame)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// One frame into each encoder: a playfield of the eight colours with a ball that moves, so
// that every frame differs a little from the one before, as in play; at --capture-scale 1
// and 2.
void BM_EncodeFrame(benchmark::State& state) {
    const char* ext = kFiles[state.range(0)];
    host::VideoSettings settings;
    settings.scale = int(state.range(1));
    state.SetLabel(std::string(ext) + " x" + std::to_string(settings.scale));
    const ScratchFile file(ext);
    std::string error;
    auto enc = host::VideoEncoder::create(file.path, settings, error);
    if (!enc) {
        state.SkipWithError(error.c_str());
        return;
    }
    pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x)
            frame[size_t(y) * pc98::kFrameWidth + x] =
                pc98::text_rgb(uint8_t((x / 40 + y / 50) % 8));
    int n = 0;
    for (auto _ : state) {
        const int bx = 100 + n % 400, by = 100 + (n / 3) % 200;
        for (int y = by; y < by + 8; ++y)
            for (int x = bx; x < bx + 8; ++x) frame[size_t(y) * pc98::kFrameWidth + x] = 0xFFFFFF;
        if (!enc->add_frame(frame.data())) state.SkipWithError(enc->error().c_str());
        ++n;
    }
    enc->finish();
    state.SetItemsProcessed(state.iterations());
}
// Real time: the encoders work on threads of their own.
BENCHMARK(BM_EncodeFrame)
    ->ArgsProduct({{2, 3, 4}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A second of the play loop's sound on virtual time: a 5 ms note every 10 ms.
void BM_RenderSecondForAFile(benchmark::State& state) {
    using Source = pc98::SoundEvent::Source;
    std::vector<float> out;
    for (auto _ : state) {
        host::VirtualTimeSound sound;
        std::vector<pc98::SoundEvent> events;
        for (int64_t t = 0; t < 1'000'000'000; t += 10'000'000) {
            events.push_back({t, Source::Beeper, true, kClockHz / 1864});
            events.push_back({t + 5'000'000, Source::Beeper, false, kClockHz / 1229});
        }
        sound.push(events);
        out.clear();
        sound.render_until(1'000'000'000, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * host::kSoundRate);
}
BENCHMARK(BM_RenderSecondForAFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
