// Drawing the frame into the window's buffer: the whole frame (a resize, full screen) and the
// two-row band a ball move changes, nearest neighbour on a whole multiple and the area scaler
// between them (fit mode, 4:3).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/media/letterbox.h"

namespace {

struct Size {
    int w, h;
};
// Twice (nearest); fit on 1366 x 768 and on 1920 x 1080; 4:3 at twice (area scaler).
constexpr Size kSizes[] = {{1280, 800}, {1228, 768}, {1728, 1080}, {1280, 960}};

std::vector<uint32_t> test_frame() {
    std::vector<uint32_t> f(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = (i / 7 % 3 == 0) ? 0xFFFFFF : uint32_t(i * 2654435761u) & 0xFF00FF;
    return f;
}

void run(benchmark::State& state, bool area, int top, int bottom) {
    const Size s = kSizes[state.range(0)];
    const host::FrameRect r{0, 0, s.w, s.h};
    const auto frame = test_frame();
    std::vector<uint32_t> buf(size_t(s.w) * size_t(s.h));
    const host::AreaScaler scaler(r);
    for (auto _ : state) {
        auto rows = area ? scaler.draw(frame.data(), top, bottom, buf.data(), s.w)
                         : host::draw_frame_rows(frame.data(), top, bottom, r, buf.data(), s.w);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h));
}

void BM_AreaWholeFrame(benchmark::State& state) { run(state, true, 0, pc98::kFrameHeight); }
void BM_AreaBallBand(benchmark::State& state) { run(state, true, 150, 152); }
void BM_NearestWholeFrame(benchmark::State& state) { run(state, false, 0, pc98::kFrameHeight); }
void BM_NearestBallBand(benchmark::State& state) { run(state, false, 150, 152); }

BENCHMARK(BM_AreaWholeFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaBallBand)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestWholeFrame)->DenseRange(0, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestBallBand)->DenseRange(0, 0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
