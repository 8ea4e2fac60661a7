// Playing in a window: SDL's video, the window, the sound and the machine for one run, with
// the frame loop pacing the machine by the window's clock.
#include <SDL.h>
#include <langinfo.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/base/message_text.h"
#include "host/base/output_file.h"
#include "host/base/places.h"
#include "host/capture/capture.h"
#include "host/capture/capturing_host.h"
#include "host/play/frame_loop.h"
#include "host/run/input_feed.h"
#include "host/run/machine_options.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "host/session/best_score.h"
#include "host/session/run_files.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_window.h"
#include "host/window/window.h"
#include "pc98/machine.h"

namespace host {

namespace {

constexpr int64_t kFarewellNs = 2'000'000'000;  // the last screen stays this long

int64_t steady_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Taken while the process starts up (static initialisation), for the start-up figure.
const int64_t process_start_ns = steady_ns();

// SDL's video for the length of a run, or why there is none. Without DISPLAY or
// WAYLAND_DISPLAY there is no desktop to show a window on (SDL would fall back on its
// invisible offscreen driver and play to nobody); SDL_VIDEODRIVER still picks any driver.
struct SdlVideo {
    std::string why_not;
    SdlVideo() {
        const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
        const bool x11 = std::getenv("DISPLAY"), wayland = std::getenv("WAYLAND_DISPLAY");
        if (!chosen) {
            if (!x11 && !wayland) {
                why_not = "DISPLAY is not set";
                return;
            }
            // Only the desktops the environment names, in SDL's own order of preference.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland"
                                              : x11          ? "x11"
                                                             : "wayland");
        }
        // The window's class (X11) and application id (Wayland) name the desktop entry,
        // seisenda.desktop, whatever the program's file is called; one the user set stays.
        setenv("SDL_VIDEO_X11_WMCLASS", "seisenda", 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", "seisenda", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            why_not = SDL_GetError();
            return;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!chosen && driver &&
            (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")))
            why_not = std::string("only SDL's ") + driver + " video driver is available";
    }
    ~SdlVideo() { SDL_Quit(); }
};

}  // namespace

int run_window(const Options& options, const std::function<void()>& program) {
    // Xlib turns the window's title into the desktop's text through the C library's locale:
    // in the "C" locale the title's Japanese comes out as mojibake. Only the character type
    // is set; numbers and the rest stay "C".
    if (!std::setlocale(LC_CTYPE, "") || !std::strstr(nl_langinfo(CODESET), "UTF-8"))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    SdlVideo sdl;
    if (!sdl.why_not.empty()) {
        std::fprintf(stderr, "seisenda: no display (%s); use --headless to run without a window\n",
                     sdl.why_not.c_str());
        return status_code(ExitStatus::NoDisplay);
    }
    // A script to watch: read whole before anything opens, as the headless runner does; and
    // no file the run writes may be one it reads or another it writes.
    std::unique_ptr<Script> script;
    if (!load_run_script(options, script)) return status_code(ExitStatus::BadInput);
    if (!run_files_apart(options, script.get())) return status_code(ExitStatus::BadInput);
    // The capture's files are opened before the window, so that a bad name ends the run
    // before it starts. Its encoding runs on a thread of its own: playing never waits for it.
    CaptureOptions capture_files = capture_options(options);
    capture_files.own_thread = true;
    std::string capture_error;
    std::unique_ptr<Capture> capture = Capture::open(capture_files, capture_error);
    if (!capture && !capture_error.empty()) {
        std::fprintf(stderr, "seisenda: %s\n", capture_error.c_str());
        return status_code(ExitStatus::BadInput);
    }

    pc98::MachineOptions machine_options = effective_machine_options(options, script.get());
    // Every file is written to a temporary beside it and put in place once the run has done
    // (closed by its window or a signal too): a run that ends here or with status 2 leaves
    // the files that were there as they were.
    PlacedOutputs outputs;
    std::unique_ptr<Recorder> recorder;
    if (!options.record.empty()) {
        std::string temporary;
        recorder = std::make_unique<Recorder>(options.record, temporary);
        outputs.add(temporary, options.record);
        if (!recorder->ok()) {
            const std::string why = open_failure(errno);
            std::fprintf(stderr, "seisenda: cannot write %s: %s\n",
                         shown(options.record, SIZE_MAX).c_str(), why.c_str());
            return status_code(ExitStatus::BadInput);
        }
    }

    auto window = std::make_unique<SdlWindow>();
    if (!window->open(options, script != nullptr)) return status_code(ExitStatus::NoDisplay);
    pc98::Machine m(machine_options);
    if (recorder) recorder->header(machine_options);

    AudioOut audio;
    audio.set_volume(options.volume);
    if (!options.mute && audio.open()) m.beeper().set_recording(true);
    window->attach(m, recorder.get(), &audio);

    RunSetup setup;
    setup.script = script.get();
    setup.pilot = options.pilot;
    setup.recorder = recorder.get();
    setup.persistence = options.persistence;
    setup.outputs = &outputs;
    // The best score, kept when a game beats it: the run keeps its recording for that.
    std::unique_ptr<BestKeeper> best;
    if (options.keep_best) {
        if (const std::string path = best_score_path(); !path.empty()) {
            best = std::make_unique<BestKeeper>(path);
            setup.keep_recording = true;
        } else {
            std::fprintf(stderr, "seisenda: keep_best: no place for it (HOME is not set)\n");
        }
    }
    FrameLoop::Options loop_options;
    loop_options.hz = window->display_hz();
    loop_options.persistence = options.persistence;
    // The player's saved states, rewind and run-ahead: not while a script is watched (its
    // events are its own) or a capture is written (its frames and sound follow the run
    // straight on).
    const bool own_play = !script && !capture;
    if (own_play) {
        setup.keep_recording = true;  // a slot is a state file, which holds the recording
        loop_options.run_ahead = options.run_ahead;
        if (options.rewind) loop_options.rewind_bytes = RewindBuffer::kDefaultBudget;
    } else if (options.run_ahead > 0) {
        std::fprintf(stderr, "seisenda: --run-ahead is off while %s\n",
                     script ? "a script plays" : "a capture is written");
    }
    // With a capture, the loop's host is one that keeps what the window is handed.
    std::unique_ptr<CapturingHost> capturing;
    if (capture) capturing = std::make_unique<CapturingHost>(m, *window, *capture);
    FrameLoop::Host& host = capturing ? static_cast<FrameLoop::Host&>(*capturing) : *window;
    int status;
    bool failed_write_said = false;
    {
        Run run(m, setup, program);
        FrameLoop loop(run, host, loop_options);
        // Each frame's end: has a game ended with a better score than the one kept?
        auto keep_best = [&] {
            if (!best) return;
            const BestKeeper::Outcome outcome = best->look(run);
            if (outcome == BestKeeper::Outcome::Nothing) return;
            std::fprintf(stderr, "seisenda: %s\n", best->message().c_str());
            window->notice(loop, outcome == BestKeeper::Outcome::Kept
                                     ? "Best score kept"
                                     : "The best score could not be kept");
        };
        // A recording that cannot be written ends the run at its first failed write, with the
        // reason, as a headless run's does; the old file stays (its temporary is not put in
        // place).
        auto recording_failed = [&] {
            if (!recorder || !recorder->error() || !run.running()) return;
            std::fprintf(stderr, "seisenda: cannot write %s: %s\n",
                         shown(options.record, SIZE_MAX).c_str(), std::strerror(recorder->error()));
            failed_write_said = true;
            run.stop(status_code(ExitStatus::BadInput));
        };
        while (loop.step()) {
            keep_best();
            recording_failed();
        }
        keep_best();
        status = run.status();
        // A program that ends by itself leaves its last screen up for a while, or until a key
        // or a click.
        if (run.end() == Run::End::Program) {
            window->set_closing();
            loop.linger(kFarewellNs, [&] { return window->closed(); });
        }
        window->stats().report(loop, window->display_hz(), process_start_ns);
        if (window->stats().enabled && audio.stats().opens) audio.report();
    }
    bool written = true;
    if (recorder && !recorder->close()) {
        if (!failed_write_said)
            std::fprintf(stderr, "seisenda: cannot write %s: %s\n",
                         shown(options.record, SIZE_MAX).c_str(),
                         std::strerror(recorder->error() ? recorder->error() : EIO));
        written = false;
    }
    bool keep = written && status != status_code(ExitStatus::BadInput);
    if (capturing && !capturing->finish(keep)) keep = written = false;
    std::string not_placed;
    if (!outputs.put_all(keep, &not_placed) && written) {
        std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(not_placed, SIZE_MAX).c_str(),
                     std::strerror(errno));
        written = false;
    }
    if (!written) status = status_code(ExitStatus::BadInput);
    return status;
}

}  // namespace host
