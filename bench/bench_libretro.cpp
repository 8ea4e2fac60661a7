// The libretro core's states as a frontend asks for them, the core dlopened (the build's, or
// the one SEISENDA_LIBRETRO_CORE names, to put two builds side by side): a state of each
// context at a frame of a pilot game in play, and one frame of run-ahead in the same instance
// (save, the next frame run unseen, load).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libretro-common/libretro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int g_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
int g_audio_video = 3;

void unread(retro_log_level, const char*, ...) {}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            v->value = std::strcmp(v->key, "seisenda_pilot") == 0 ? "on" : nullptr;
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT:
            *static_cast<int*>(data) = g_context;
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:  // the core's lines, unread
            static_cast<retro_log_callback*>(data)->log = unread;
            return true;
        case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
            *static_cast<int*>(data) = g_audio_video;
            return true;
        default: return false;
    }
}

// The core, started with no content and the pilot playing, `frames` frames in.
struct LoadedCore {
#define SEISENDA_FN(name) decltype(&::name) name = nullptr
    SEISENDA_FN(retro_set_environment);
    SEISENDA_FN(retro_set_video_refresh);
    SEISENDA_FN(retro_set_audio_sample_batch);
    SEISENDA_FN(retro_set_input_poll);
    SEISENDA_FN(retro_set_input_state);
    SEISENDA_FN(retro_init);
    SEISENDA_FN(retro_load_game);
    SEISENDA_FN(retro_run);
    SEISENDA_FN(retro_serialize_size);
    SEISENDA_FN(retro_serialize);
    SEISENDA_FN(retro_unserialize);
#undef SEISENDA_FN
    explicit LoadedCore(int frames) {
        const char* path = std::getenv("SEISENDA_LIBRETRO_CORE");
        void* h = dlopen(path && *path ? path : SEISENDA_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!h) throw std::runtime_error(dlerror());
#define SEISENDA_SYM(name) name = reinterpret_cast<decltype(name)>(dlsym(h, #name))
        SEISENDA_SYM(retro_set_environment);
        SEISENDA_SYM(retro_set_video_refresh);
        SEISENDA_SYM(retro_set_audio_sample_batch);
        SEISENDA_SYM(retro_set_input_poll);
        SEISENDA_SYM(retro_set_input_state);
        SEISENDA_SYM(retro_init);
        SEISENDA_SYM(retro_load_game);
        SEISENDA_SYM(retro_run);
        SEISENDA_SYM(retro_serialize_size);
        SEISENDA_SYM(retro_serialize);
        SEISENDA_SYM(retro_unserialize);
#undef SEISENDA_SYM
        ::setenv("SEISENDA_EPOCH", "1700000000", 1);
        retro_set_environment(environment);
        retro_set_video_refresh([](const void*, unsigned, unsigned, size_t) {});
        retro_set_audio_sample_batch([](const int16_t*, size_t n) { return n; });
        retro_set_input_poll([] {});
        retro_set_input_state([](unsigned, unsigned, unsigned, unsigned) -> int16_t { return 0; });
        retro_init();
        if (!retro_load_game(nullptr)) throw std::runtime_error("the core did not start");
        for (int i = 0; i < frames; ++i) retro_run();
    }
};

LoadedCore& core() {
    static LoadedCore c(1500);  // in play, the pilot's paddle moving
    return c;
}

// One state of the context at each iteration, a frame run between them (unseen, as a
// frontend's rewind runs them), so every state is of a new moment.
void BM_Serialize(benchmark::State& state) {
    LoadedCore& c = core();
    g_context = int(state.range(0));
    std::vector<uint8_t> bytes(c.retro_serialize_size());
    for (auto _ : state) {
        state.PauseTiming();
        c.retro_run();
        state.ResumeTiming();
        if (!c.retro_serialize(bytes.data(), bytes.size())) state.SkipWithError("no state");
    }
    state.counters["bytes"] = double(bytes.size());
    g_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
}
BENCHMARK(BM_Serialize)
    ->ArgName("context")
    ->Arg(RETRO_SAVESTATE_CONTEXT_NORMAL)
    ->Arg(RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE)
    ->Arg(RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY)
    ->Arg(RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY)
    ->Unit(benchmark::kMicrosecond);

// A frame with run-ahead of one in the same instance: the real frame run unseen, saved, the
// next one run and shown, the state loaded back.
void BM_RunAheadFrame(benchmark::State& state) {
    LoadedCore& c = core();
    g_context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
    std::vector<uint8_t> bytes(c.retro_serialize_size());
    for (auto _ : state) {
        g_audio_video = 2;
        c.retro_run();
        if (!c.retro_serialize(bytes.data(), bytes.size())) state.SkipWithError("no state");
        g_audio_video = 1;
        c.retro_run();
        if (!c.retro_unserialize(bytes.data(), bytes.size())) state.SkipWithError("no load");
    }
    g_audio_video = 3;
    g_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
}
BENCHMARK(BM_RunAheadFrame)->Unit(benchmark::kMicrosecond);

// A plain frame, the measure of the others.
void BM_PlainFrame(benchmark::State& state) {
    LoadedCore& c = core();
    for (auto _ : state) c.retro_run();
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
