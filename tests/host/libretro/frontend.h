// What the core's tests share: a small libretro frontend of their own (the core dlopened,
// retro_run called a frame at a time, its frames and sound kept), the headless program run
// with a script for the same moments, and PNG and WAV files read back.
#pragma once

#include <gtest/gtest.h>
#include <libretro-common/libretro.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/files.h"

namespace libretro_test {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 400;
constexpr int64_t kEpoch = 1700000000;

// The end of monitor frame k in virtual ns, and the 48 kHz sample nearest a time, worked out
// here in wide arithmetic rather than taken from the core.
inline int64_t frame_end_ns(int64_t k) {
    const __int128 num = __int128(k) * 50'000'000'000LL * 2 + 2821;
    return int64_t(num / (2 * 2821));
}
inline int64_t sample_at(int64_t t_ns) {
    return int64_t((__int128(t_ns) * 48000 + 500'000'000) / 1'000'000'000);
}
// A script's time: decimal seconds to the nanosecond.
inline std::string seconds(int64_t ns) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%lld.%09lld", (long long)(ns / 1'000'000'000),
                  (long long)(ns % 1'000'000'000));
    return buf;
}

inline std::string read_all(const fs::path& p) { return testing_support::read_file(p); }

// A picture's pixels as 0x00RRGGBB; empty when it cannot be read.
inline std::vector<uint32_t> read_png(const fs::path& path) {
    return testing_support::read_png_xrgb(path);
}

// The 16-bit samples of a mono PCM WAV file (its data chunk); empty when it is not one.
inline std::vector<int16_t> read_wav_mono16(const fs::path& path) {
    const std::string b = read_all(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE")) return {};
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t n = u32(at + 4);
        if (!b.compare(at, 4, "data")) {
            std::vector<int16_t> out(std::min<size_t>(n, b.size() - at - 8) / 2);
            std::memcpy(out.data(), b.data() + at + 8, out.size() * 2);
            return out;
        }
        at += 8 + n + (n & 1);
    }
    return {};
}

// How many pixels differ, and the first one that does (-1 for none).
inline std::pair<size_t, long> compare(const std::vector<uint32_t>& a,
                                       const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return {SIZE_MAX, 0};
    size_t n = 0;
    long first = -1;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
            if (first < 0) first = long(i);
            ++n;
        }
    return {n, first};
}

using testing_support::run_command;

// A scratch folder for one test, removed after it.
class Folder {
public:
    Folder() { base_ = testing_support::make_scratch_folder("seisenda-libretro-"); }
    ~Folder() { testing_support::remove_scratch_folder(base_); }
    fs::path operator/(const std::string& name) const { return base_ / name; }
    const fs::path& base() const { return base_; }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(base_ / name, std::ios::binary) << text;
    }

private:
    fs::path base_;
};

// The headless program with a script (the epoch is the tests' own) and more options; the
// snaps it takes are at the ends of the frames given, named f<k>.png in `dir`.
inline int headless(const Folder& dir, const std::vector<int64_t>& snap_frames,
                    const std::string& events = "", const std::string& options = "",
                    int64_t quit_frame = 0) {
    std::map<int64_t, std::string> lines;  // by time, snaps after events of the same time
    std::string script = "epoch " + std::to_string(kEpoch) + "\n";
    script += events;
    int64_t last = 0;
    for (int64_t k : snap_frames) {
        script += seconds(frame_end_ns(k)) + " snap " +
                  (dir / ("f" + std::to_string(k) + ".png")).string() + "\n";
        last = std::max(last, k);
    }
    if (quit_frame) last = quit_frame;
    script += seconds(frame_end_ns(last)) + " quit\n";
    dir.put("run.txt", script);
    std::string program = SEISENDA_BINARY;
#ifdef _WIN32
    std::replace(program.begin(), program.end(), '/', '\\');  // as cmd takes a program's path
#endif
    return run_command(program + " --headless --script " + (dir / "run.txt").string() + " " +
                       options + " 2>" + (dir / "headless.err").string());
}

// The tests' frontend: one core in the process, its callbacks on these globals.
struct Frontend {
    // The core's options as the frontend answers them (absent: the core's default).
    std::map<std::string, std::string> options;
    // Input by frame: what the pad (port 0) holds and the stick's x.
    std::function<bool(unsigned id)> pad = [](unsigned) { return false; };
    int stick_x = 0;
    retro_keyboard_event_t keyboard = nullptr;
    bool shutdown = false;
    std::vector<uint32_t> frame;       // the last one
    std::vector<int16_t> audio;        // stereo, every frame's
    std::vector<size_t> audio_frames;  // per retro_run
    bool frame_dupe = false;
    unsigned pixel_format = 1000;
    // The options' form the frontend says it takes (0: it does not say), and what the core
    // offered in it.
    unsigned options_version = 0;
    struct Offered {
        std::string form, key, default_value, info, category;
    };
    std::vector<Offered> offered;
    // The memory map the core gave last: its one region's bytes and length.
    const void* mapped = nullptr;
    size_t mapped_bytes = 0;
    // What the frontend answers to RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE and
    // RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT; below 0 it does not know them.
    int audio_video = -1;
    int savestate_context = -1;
    // The core's log lines, when the frontend gives it its log interface.
    bool logs = false;
    std::string log;

    static Frontend*& current() {
        static Frontend* f = nullptr;
        return f;
    }
};

class Core {
public:
    // The core at `path`: a copy of the build's under another name is another instance of it
    // in this process, as a frontend's second instance is.
    explicit Core(const std::string& path = SEISENDA_LIBRETRO_CORE) {
#ifdef _WIN32
        // As a Windows frontend loads a core: LoadLibrary, and GetProcAddress for each call.
        handle_ = LoadLibraryA(path.c_str());
        if (!handle_) throw std::runtime_error("cannot load " + path);
        const auto symbol = [this](const char* name) {
            return reinterpret_cast<void*>(GetProcAddress(handle_, name));
        };
#else
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        const auto symbol = [this](const char* name) { return dlsym(handle_, name); };
#endif
#define SEISENDA_SYM(name) name = reinterpret_cast<decltype(&::name)>(symbol(#name))
        SEISENDA_SYM(retro_set_environment);
        SEISENDA_SYM(retro_set_video_refresh);
        SEISENDA_SYM(retro_set_audio_sample_batch);
        SEISENDA_SYM(retro_set_input_poll);
        SEISENDA_SYM(retro_set_input_state);
        SEISENDA_SYM(retro_init);
        SEISENDA_SYM(retro_deinit);
        SEISENDA_SYM(retro_load_game);
        SEISENDA_SYM(retro_unload_game);
        SEISENDA_SYM(retro_run);
        SEISENDA_SYM(retro_reset);
        SEISENDA_SYM(retro_get_system_av_info);
        SEISENDA_SYM(retro_serialize_size);
        SEISENDA_SYM(retro_serialize);
        SEISENDA_SYM(retro_unserialize);
        SEISENDA_SYM(retro_get_memory_data);
        SEISENDA_SYM(retro_get_memory_size);
#undef SEISENDA_SYM
    }
    ~Core() {
        if (loaded_) retro_unload_game();
        if (inited_) retro_deinit();
        Frontend::current() = nullptr;
        // The core stays mapped: each test runs in a process of its own.
    }

    // Starts the core with no content; false when it refuses.
    bool start(Frontend& f) {
        Frontend::current() = &f;
#ifdef _WIN32
        _putenv_s("SEISENDA_EPOCH", std::to_string(kEpoch).c_str());
#else
        ::setenv("SEISENDA_EPOCH", std::to_string(kEpoch).c_str(), 1);
#endif
        retro_set_environment(environment);
        retro_set_video_refresh(video);
        retro_set_audio_sample_batch(audio);
        retro_set_input_poll([] {});
        retro_set_input_state(input);
        retro_init();
        inited_ = true;
        loaded_ = retro_load_game(nullptr);
        return loaded_;
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) retro_run();
    }

    decltype(&::retro_set_environment) retro_set_environment;
    decltype(&::retro_set_video_refresh) retro_set_video_refresh;
    decltype(&::retro_set_audio_sample_batch) retro_set_audio_sample_batch;
    decltype(&::retro_set_input_poll) retro_set_input_poll;
    decltype(&::retro_set_input_state) retro_set_input_state;
    decltype(&::retro_init) retro_init;
    decltype(&::retro_deinit) retro_deinit;
    decltype(&::retro_load_game) retro_load_game;
    decltype(&::retro_unload_game) retro_unload_game;
    decltype(&::retro_run) retro_run;
    decltype(&::retro_reset) retro_reset;
    decltype(&::retro_get_system_av_info) retro_get_system_av_info;
    decltype(&::retro_serialize_size) retro_serialize_size;
    decltype(&::retro_serialize) retro_serialize;
    decltype(&::retro_unserialize) retro_unserialize;
    decltype(&::retro_get_memory_data) retro_get_memory_data;
    decltype(&::retro_get_memory_size) retro_get_memory_size;

private:
    static bool environment(unsigned cmd, void* data) {
        Frontend& f = *Frontend::current();
        switch (cmd) {
            case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: return true;
            case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
                if (!f.options_version) return false;
                *static_cast<unsigned*>(data) = f.options_version;
                return true;
            case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
                const auto* o = static_cast<const retro_core_options_v2*>(data);
                f.offered.clear();
                for (auto* d = o->definitions; d->key; ++d)
                    f.offered.push_back({"v2", d->key, d->default_value, d->info ? d->info : "",
                                         d->category_key ? d->category_key : ""});
                return true;
            }
            case RETRO_ENVIRONMENT_SET_CORE_OPTIONS: {
                f.offered.clear();
                for (auto* d = static_cast<const retro_core_option_definition*>(data); d->key; ++d)
                    f.offered.push_back(
                        {"v1", d->key, d->default_value, d->info ? d->info : "", ""});
                return true;
            }
            case RETRO_ENVIRONMENT_SET_VARIABLES: {
                f.offered.clear();
                // "Description; first|second": the first value is the default.
                for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) {
                    const std::string text = v->value;
                    const size_t at = text.find("; ") + 2;
                    f.offered.push_back(
                        {"variables", v->key, text.substr(at, text.find('|', at) - at), "", ""});
                }
                return true;
            }
            case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
                f.pixel_format = *static_cast<const unsigned*>(data);
                return true;
            case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
                f.keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
                return true;
            case RETRO_ENVIRONMENT_GET_VARIABLE: {
                auto* v = static_cast<retro_variable*>(data);
                auto it = f.options.find(v->key);
                v->value = it == f.options.end() ? nullptr : it->second.c_str();
                return it != f.options.end();
            }
            case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
                *static_cast<bool*>(data) = false;
                return true;
            case RETRO_ENVIRONMENT_SHUTDOWN: f.shutdown = true; return true;
            case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
                const auto* map = static_cast<const retro_memory_map*>(data);
                if (map->num_descriptors != 1) return false;
                f.mapped = map->descriptors[0].ptr;
                f.mapped_bytes = map->descriptors[0].len;
                return true;
            }
            case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
                if (f.audio_video < 0) return false;
                if (data) *static_cast<int*>(data) = f.audio_video;
                return true;
            case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
                if (!f.logs) return false;
                static_cast<retro_log_callback*>(data)->log = log_line;
                return true;
            case RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT:
                if (f.savestate_context < 0) return false;
                if (data) *static_cast<int*>(data) = f.savestate_context;
                return true;
            default: return false;
        }
    }
    static void log_line(retro_log_level, const char* fmt, ...) {
        char line[1024];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        Frontend::current()->log += line;
    }
    static void video(const void* data, unsigned w, unsigned h, size_t pitch) {
        Frontend& f = *Frontend::current();
        if (!data) {
            f.frame_dupe = true;
            return;
        }
        ASSERT_EQ(w, unsigned(kWidth));
        ASSERT_EQ(h, unsigned(kHeight));
        f.frame.resize(size_t(w) * h);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(&f.frame[size_t(y) * w], static_cast<const uint8_t*>(data) + y * pitch,
                        w * 4);
    }
    static size_t audio(const int16_t* data, size_t frames) {
        Frontend& f = *Frontend::current();
        f.audio.insert(f.audio.end(), data, data + 2 * frames);
        f.audio_frames.push_back(frames);
        return frames;
    }
    static int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
        Frontend& f = *Frontend::current();
        if (port != 0) return 0;
        if (device == RETRO_DEVICE_JOYPAD) return f.pad(id) ? 1 : 0;
        if (device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_LEFT &&
            id == RETRO_DEVICE_ID_ANALOG_X)
            return int16_t(f.stick_x);
        return 0;
    }

#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
    bool inited_ = false, loaded_ = false;
};

}  // namespace libretro_test
