// Keeping a run as files: its sound as a WAV, its pictures and sound as a video, both on
// virtual time. The host hands over the machine's sound events and, when a frame is due, the
// composed frame; a headless run is thereby exact however fast it goes, and a window records
// what it plays.
#pragma once

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "host/options/options.h"
#include "pc98/beeper.h"
#include "pc98/frame.h"

namespace host {

struct CaptureOptions {
    std::string wav;    // the sound alone; empty for none
    std::string video;  // .mkv, .mp4 or .webm; empty for none
    // Video frames a second as num / den: the display's 56.42 Hz unless chosen.
    int64_t fps_num = pc98::kRefreshFrames;
    int64_t fps_den = pc98::kRefreshSeconds;
    // Each pixel of the picture scale by scale in the video, copied (nearest): at 2 and more a
    // one-pixel colour keeps its own chroma through 4:2:0 video, where at 1 its neighbours
    // share it and red text and the ball come out dim and soft.
    int scale = 1;
    // Encode on a thread of its own, so that a window playing in real time never waits for
    // the encoder; the files are the same.
    bool own_thread = false;
};

// The files and frame rate the command line asks for.
inline CaptureOptions capture_options(const Options& options) {
    CaptureOptions c;
    c.wav = options.wav;
    c.video = options.capture;
    c.scale = options.capture_scale;
    if (options.capture_fps_milli > 0) {
        const int64_t g = std::gcd(options.capture_fps_milli, int64_t(1000));
        c.fps_num = options.capture_fps_milli / g;
        c.fps_den = 1000 / g;
    }
    return c;
}

class Capture {
public:
    virtual ~Capture() = default;

    // Opens every file the options name, before the run starts: nothing, and a message that
    // names the file, when one cannot be written, its kind is unknown or this build or its
    // FFmpeg lacks an encoder for it. Without any file named, nothing and no message.
    // The file writers live in the capture module (see kCaptureModule), loaded at the first
    // open that names a file; a message says so when it cannot be loaded.
    static std::unique_ptr<Capture> open(const CaptureOptions& options, std::string& error);

    // The virtual time of the next video frame (pc98::kNever without video).
    virtual int64_t next_frame_ns() const = 0;
    bool frame_due(int64_t now_ns) const { return now_ns >= next_frame_ns(); }
    // When advance is next wanted: the next frame, or soon enough to keep the sound's queue
    // and buffers short.
    virtual int64_t next_deadline_ns() const = 0;
    // The machine's sound events since the last call, in time order.
    virtual void sound(const std::vector<pc98::SoundEvent>& events) = 0;
    // Virtual time has reached `now_ns`: the sound up to it goes out, and every frame due by
    // then shows `frame` (the screen at now_ns; only looked at when a frame is due). False
    // when a file could not be written; error() says which and why.
    virtual bool advance(int64_t now_ns, const pc98::Frame& frame) = 0;
    // The run ended at `end_ns`: the sound and frames up to then, and the files finished.
    virtual bool finish(int64_t end_ns, const pc98::Frame& frame) = 0;
    // The files are written to temporaries beside their names (a FIFO or device as it is):
    // once finished, keep() renames them onto their names. A capture that goes without (a
    // refused or failed run) removes them, and the files of those names stay as they were.
    // False when a file could not be put in place; error() says which and why.
    virtual bool keep() = 0;
    virtual const std::string& error() const = 0;
};

// The capture module: the file writers with libsndfile and FFmpeg behind them, about 150
// shared libraries that a run which captures nothing never loads. The program finds it beside
// itself (a build folder) or in the installed library folder beside the program's.
inline constexpr const char* kCaptureModule = "seisenda-capture.so";
// What the module exports under kCaptureOpenSymbol: Capture::open's work, the capture it
// opens handed over as a plain pointer.
using CaptureOpenFn = Capture* (*)(const CaptureOptions& options, std::string& error);
inline constexpr const char* kCaptureOpenSymbol = "seisenda_open_capture";
// Capture::open with the module `module` (a file name for dlopen), for tests of a module that
// is not there.
std::unique_ptr<Capture> open_capture_with(const char* module, const CaptureOptions& options,
                                           std::string& error);
// The files themselves: what the module's entry point does (capture.cpp).
std::unique_ptr<Capture> open_file_capture(const CaptureOptions& options, std::string& error);

// The virtual time of video frame n at num / den frames a second.
constexpr int64_t frame_time_ns(int64_t n, int64_t fps_num, int64_t fps_den) {
    // n * den * 1e9 / num without overflow for days of frames.
    const int64_t per = fps_den * 1'000'000'000;
    return (n / fps_num) * per + (n % fps_num) * per / fps_num;
}

}  // namespace host
