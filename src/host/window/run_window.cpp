// Playing in a window: SDL's video, the window, the sound and the machine for one run, with
// the frame loop pacing the machine by the window's clock.
#include <SDL.h>
#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/base/places.h"
#include "host/capture/capturing_host.h"
#include "host/play/frame_loop.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/session/session.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_window.h"
#include "host/window/window.h"
#include "pc98/machine.h"

namespace host {

namespace {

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

// Xlib turns the window's title into the desktop's text through the C library's locale: in
// the "C" locale the title's Japanese comes out as mojibake. Only the character type is set;
// numbers and the rest stay "C".
void set_text_locale() {
    if (!std::setlocale(LC_CTYPE, "") || !std::strstr(nl_langinfo(CODESET), "UTF-8"))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The frame loop at the display's rate, with the player's saved states, rewind and run-ahead:
// not while a script is watched (its events are its own) or a capture is written (its frames
// and sound follow the run straight on).
FrameLoop::Options loop_options(const Options& options, const RunSession& session, double hz,
                                RunSetup& setup) {
    FrameLoop::Options loop;
    loop.hz = hz;
    loop.persistence = options.persistence;
    if (!session.script() && !session.capture()) {
        setup.keep_recording = true;  // a slot is a state file, which holds the recording
        loop.run_ahead = options.run_ahead;
        loop.rewind_seconds = options.rewind_seconds;
    } else if (options.run_ahead > 0) {
        std::fprintf(stderr, "seisenda: --run-ahead is off while %s\n",
                     session.script() ? "a script plays" : "a capture is written");
    }
    return loop;
}

// Plays the run frame by frame to its end, and a program's farewell; the run's status.
int play(Run& run, FrameLoop& loop, SdlWindow& window, RunSession& session) {
    // A slot's state from another build is replayed: the window answers and shows it.
    run.set_replay_watch([&](int64_t now_ns, int64_t moment_ns) {
        return window.replaying(loop, now_ns, moment_ns);
    });
    // Each frame's end: has a game ended with a better score than the one kept?
    auto keep_best = [&] {
        const BestKeeper::Outcome outcome = session.keep_best(run);
        if (outcome == BestKeeper::Outcome::Nothing) return;
        window.notice(loop, outcome == BestKeeper::Outcome::Kept
                                ? "Best score kept"
                                : "The best score could not be kept");
    };
    while (loop.step()) {
        keep_best();
        // A recording that cannot be written ends the run at its first failed write, with the
        // reason, as a headless run's does; the old file stays (its temporary is not put in
        // place).
        if (run.running() && session.recording_failed()) {
            session.failure().say();
            run.stop(status_code(ExitStatus::BadInput));
        }
        // A recording that has reached the most a script holds ends the run where it ends.
        if (run.running() && session.recording_full()) run.stop(status_code(ExitStatus::Ok));
    }
    keep_best();
    // A program that ends by itself leaves its last screen up for a while, or until a key or
    // a click.
    if (run.end() == Run::End::Program) {
        window.set_closing();
        loop.linger(kFarewellNs, [&] { return window.closed(); });
    }
    return run.status();
}

}  // namespace

int run_window(const Options& options, const std::function<void()>& program) {
    set_text_locale();
    SdlVideo sdl;
    if (!sdl.why_not.empty()) {
        std::fprintf(stderr, "seisenda: no display (%s); use --headless to run without a window\n",
                     sdl.why_not.c_str());
        return status_code(ExitStatus::NoDisplay);
    }
    // The script read whole, the files checked and opened (the capture's on a thread of its
    // own: playing never waits for it) before the window, so that a bad one ends the run
    // before it starts.
    RunSession session(options, {.load_state = true, .capture_thread = true});
    if (!session.open()) return status_code(ExitStatus::BadInput);
    auto window = std::make_unique<SdlWindow>();
    if (!window->open(options, session.script() != nullptr))
        return status_code(ExitStatus::NoDisplay);
    pc98::Machine m(session.machine_options());
    AudioOut audio;
    audio.set_volume(options.volume);
    if (!options.mute && audio.open()) m.beeper().set_recording(true);
    window->attach(m, session.recorder(), &audio);
    RunSetup setup = session.setup();
    const FrameLoop::Options loop_setup =
        loop_options(options, session, window->display_hz(), setup);
    // With a capture, the loop's host is one that keeps what the window is handed.
    std::unique_ptr<CapturingHost> capturing;
    if (session.capture())
        capturing = std::make_unique<CapturingHost>(m, *window, *session.capture());
    FrameLoop::Host& host = capturing ? static_cast<FrameLoop::Host&>(*capturing) : *window;
    int status;
    {
        Run run(m, setup, program);
        // Started from a state: its recording replayed up to its moment, unheard, in steps
        // between which the window answers and shows how far it has got (a close, SIGINT or
        // SIGTERM stops it and ends the run); the loop plays from there.
        bool stopped = false;
        if (setup.start_from) {
            const int64_t moment = setup.start_from->t_ns;
            while (run.now_ns() < moment &&
                   run.advance_to(std::min(moment, run.now_ns() + Run::kReplayStepNs)))
                if (!window->replaying(run.now_ns(), moment)) {
                    stopped = true;
                    break;
                }
            std::vector<pc98::SoundEvent> replayed;
            m.beeper().take_events(replayed);
        }
        FrameLoop loop(run, host, loop_setup);
        // The best kept, which the game's own HISCORE does not show, said at the start.
        if (options.keep_best)
            if (const std::optional<BestClaim> claim = read_best_claim(best_score_path())) {
                const std::string said = best_kept_notice(*claim);
                std::fprintf(stderr, "seisenda: %s\n", said.c_str());
                window->notice(loop, said);
            }
        if (stopped) {  // as a close ends a run: its recording quits where it got to
            if (session.recorder()) session.recorder()->quit(run.now_ns());
            run.stop(status_code(ExitStatus::Ok));
            status = run.status();
        } else {
            status = play(run, loop, *window, session);
        }
        window->stats().report(loop, window->display_hz(), process_start_ns);
        if (window->stats().enabled && audio.stats().opens) audio.report();
    }
    // The capture's files finished; they are put in place with the others when the run did.
    const bool written = !capturing || capturing->finish(false);
    return session.finish(status, written);
}

}  // namespace host
