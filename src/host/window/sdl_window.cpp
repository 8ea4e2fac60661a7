#include "host/window/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/base/places.h"
#include "host/run/input_feed.h"
#include "host/run/run_end.h"
#include "host/window/icon.h"
#include "host/window/overlay.h"
#include "host/window/screenshot_file.h"
#include "host/window/sdl_audio.h"
#include "host/window/sdl_keymap.h"
#include "pc98/key_names.h"
#include "pc98/machine.h"

namespace host {

// ---------------------------------------------------------------- statistics

void WindowStats::pressed(uint32_t sdl_ticks) {
    if (press_ms < 0) press_ms = sdl_ticks;
}

void WindowStats::presented(int64_t now_ns) {
    if (first_present_ns < 0) first_present_ns = now_ns;
    if (press_ms >= 0) {
        int64_t l = int64_t(SDL_GetTicks64()) - press_ms;
        if (l <= 500) latencies_ms.push_back(l);
        press_ms = -1;
    }
}

void WindowStats::report(const FrameLoop& loop, double hz, int64_t start_ns) const {
    if (!enabled) return;
    std::vector<int64_t> l = latencies_ms;
    std::sort(l.begin(), l.end());
    const size_t n = l.size();
    std::fprintf(stderr,
                 "seisenda: window: %.0f Hz display; first frame %.1f ms after start; %" PRId64
                 " frames, %" PRId64 " presented; key press to frame: median %" PRId64
                 " ms, at most %" PRId64 " ms (%zu presses); %d stalls dropped (%.0f ms)\n",
                 hz, first_present_ns < 0 ? -1.0 : double(first_present_ns - start_ns) / 1e6,
                 int64_t(loop.frames()), int64_t(loop.presents()), n ? l[n / 2] : int64_t{0},
                 n ? l[n - 1] : int64_t{0}, n, loop.stalls(), double(loop.dropped_ns()) / 1e6);
}

// ---------------------------------------------------------------- the window

SdlWindow::SdlWindow() { stats_.enabled = std::getenv("SEISENDA_WINDOW_STATS") != nullptr; }

namespace {

constexpr int64_t kMessageNs = 2'000'000'000;   // a message stays this long
constexpr int64_t kReplayDrawNs = 100'000'000;  // a load's progress is drawn this often
constexpr int kOverlayRows = 40;  // the frame's bottom rows a message over the frame takes
constexpr uint8_t kEscCode = pc98::key("ESC");
constexpr int kFastRate = 8;                // Tab held while watching a script
constexpr int64_t kPadLookNs = 16'666'667;  // a still screen looks at the gamepads this often
constexpr const char* kTitle = "\u661f\u65cb\u6253\uff01\uff01\uff01 \u2014 seisenda";

}  // namespace

SdlWindow::~SdlWindow() {
    keep_state();
    presenter_.reset();
    pads_.reset();
    if (window_) SDL_DestroyWindow(window_);
}

bool SdlWindow::open(const Options& options, bool watching) {
    watching_ = watching;
    pause_on_focus_loss_ = options.pause_on_focus_loss;
    screenshot_dir_ = options.screenshot_dir;
    remember_ = options.remember_window;
    if (options.mute) no_sound_ = "the run was started with --mute";
    scaling_ = options.scaling;
    asked_multiple_ = scaling_.mode == ScaleMode::Multiple ? scaling_.multiple : 0;
    for (const auto& b : options.keys) map_.bind(b.host_usage, b.pc98);
    keys_ = HostKeys(map_);

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    const WindowSize least = minimum_window(options.scaling);
    const FirstWindow first = place_first(options, usable, least);
    window_ = SDL_CreateWindow(kTitle, first.placed ? first.x : int(SDL_WINDOWPOS_CENTERED),
                               first.placed ? first.y : int(SDL_WINDOWPOS_CENTERED), first.w,
                               first.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        std::fprintf(
            stderr, "seisenda: cannot open a window (%s); use --headless to run without a window\n",
            SDL_GetError());
        return false;
    }
    // Never below one times (fit mode, which filters, to half), so text is never shrunk past
    // reading.
    SDL_SetWindowMinimumSize(window_, least.w, least.h);
    windowed_ = {0, 0, first.w, first.h, false};
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    set_icon();
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
        display_hz_ = mode.refresh_rate;
    presenter_ = make_presenter(window_, options.scaling);
    if (!presenter_) return false;
    if (first.fullscreen) toggle_fullscreen();
    if (asked_multiple_ > 0) say_if_the_multiple_does_not_fit(first, usable);
    pads_ = std::make_unique<Gamepads>();
    return true;
}

// Where the first window goes (first_window): the kept size and place when the window is
// remembered, against every display's usable area.
FirstWindow SdlWindow::place_first(const Options& options, const SDL_Rect& usable,
                                   const WindowSize& least) const {
    std::optional<WindowState> kept;
    if (remember_)
        kept = read_window_state(window_state_file(window_state_path(), scaling_.four_three),
                                 least.w, least.h);
    std::vector<DisplayArea> displays;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect d;
        if (SDL_GetDisplayUsableBounds(i, &d) == 0) displays.push_back({d.x, d.y, d.w, d.h});
    }
    return first_window(options.scaling, usable.w, usable.h, kept, options.fullscreen, displays);
}

void SdlWindow::set_icon() {
    std::vector<uint32_t> icon = icon_pixels(64);
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4,
                                                            SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window_, s);
        SDL_FreeSurface(s);
    }
}

// A multiple larger than the screen is shown smaller: said once, on stderr and on the screen,
// with the mode that fills it.
void SdlWindow::say_if_the_multiple_does_not_fit(const FirstWindow& first, const SDL_Rect& usable) {
    SDL_Rect screen{0, 0, usable.w, usable.h};
    if (first.fullscreen) SDL_GetDisplayBounds(0, &screen);
    const int shown = first.fullscreen
                          ? lay_out(screen.w, screen.h, scaling_).frame.w / pc98::kFrameWidth
                          : lay_out(first.w, first.h, scaling_).frame.w / pc98::kFrameWidth;
    if (shown >= asked_multiple_) return;
    std::fprintf(stderr,
                 "seisenda: --scale %d does not fit in the screen's %dx%d: the picture is at %dx "
                 "(--scale fit fills the screen)\n",
                 asked_multiple_, screen.w, screen.h, std::max(shown, 1));
    message_ = scale_notice(scaling_, std::max(shown, 1));
    message_until_ = wall_ns() + 2 * kMessageNs;
}

// Kept only for the next run: a failure to write it costs nothing but a line.
void SdlWindow::keep_state() {
    if (!remember_ || !window_) return;
    WindowState s = windowed_;
    s.fullscreen = fullscreen_;
    s.four_three = scaling_.four_three;
    const std::string path = window_state_file(window_state_path(), s.four_three);
    if (!path.empty() && !write_window_state(path, s))
        std::fprintf(stderr, "seisenda: cannot keep the window's size in %s\n", path.c_str());
}

void SdlWindow::attach(const pc98::Machine& m, Recorder* recorder, AudioOut* audio) {
    m_ = &m;
    recorder_ = recorder;
    audio_ = audio;
}

int64_t SdlWindow::wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SdlWindow::wait(int64_t until_ns, bool wake_on_input) {
    using namespace std::chrono;
    // A still screen does not sleep past the moment the held state key starts the rewind.
    if (const int64_t due = press_.rewind_due(); due != StateKeyPress::kNone)
        until_ns = std::min(until_ns, std::max(due, wall_ns()));
    for (;;) {
        const int64_t left = until_ns - wall_ns();
        if (left <= 0) return false;
        if (!wake_on_input) {
            std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(until_ns)));
            continue;
        }
        // Leaves the event in the queue for poll().
        if (SDL_NumJoysticks() > 0) {
            // SDL reads a gamepad only as it pumps events, and waiting with one connected
            // it would pump every millisecond: look every frame instead.
            std::this_thread::sleep_until(
                steady_clock::time_point(nanoseconds(std::min(until_ns, wall_ns() + kPadLookNs))));
            SDL_PumpEvents();
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
        } else if (SDL_WaitEventTimeout(nullptr, int((left + 999'999) / 1'000'000))) {
            return true;
        }
    }
}

void SdlWindow::poll(FrameLoop& loop) {
    // Every event queued, taken straight from the queue: SDL_PollEvent stops at the mark that
    // SDL_WaitEventTimeout left when it began waiting, so an event that ended the wait (the
    // key a still screen waits for) would come only with the next frame's poll.
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(loop, e);
    if (wall_ns() >= press_.rewind_due()) start_rewind(loop);
    if (whole_ && loop.paused() && !loop.frame().empty()) {  // the loop presents nothing now
        show(loop.frame(), pc98::FrameRows(), true);
        whole_ = false;
    }
    refresh_message(loop);
    const bool hide = pointer_.hidden(wall_ns(), fullscreen_);
    if (hide != pointer_hidden_) {
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
        pointer_hidden_ = hide;
    }
}

void SdlWindow::present(const pc98::Frame& frame, const pc98::FrameRows& rows) {
    show(frame, rows, whole_);
    whole_ = false;
    stats_.presented(wall_ns());
}

// The frame to the presenter, with the message in the notices' strip, or over the frame
// where there is none.
void SdlWindow::show(const pc98::Frame& frame, pc98::FrameRows rows, bool whole) {
    const std::string text = shown_message();
    const bool in_strip = presenter_->layout().strip.h > 0;
    if (text != drawn_message_ || in_strip != drawn_in_strip_) {
        if (!in_strip || !drawn_in_strip_)  // the frame's rows under the old band and the new
            for (int y = pc98::kFrameHeight - kOverlayRows; y < pc98::kFrameHeight; ++y)
                rows.set(size_t(y));
        drawn_message_ = text;
        drawn_in_strip_ = in_strip;
        presenter_->notice(in_strip ? text : std::string());
    }
    const pc98::Frame* picture = &frame;
    if (!in_strip && !text.empty()) {
        with_message_ = frame;
        draw_overlay(with_message_, text);
        picture = &with_message_;
    }
    if (whole) presenter_->redraw(*picture);
    else if (rows.any()) presenter_->present(*picture, rows);
}

std::string SdlWindow::shown_message() const {
    if (rewinding_) return "Rewinding \u2014 let go of ` to play on from here";
    if (paused_ & kPlayer) return "Paused \u2014 press Pause or F9 to resume";
    if (paused_ & kFocus) return "Paused \u2014 click the window to resume";
    if (paused_) return "Paused";
    return message_;
}

void SdlWindow::message(FrameLoop& loop, std::string text, int64_t for_ns) {
    message_ = std::move(text);
    message_until_ = wall_ns() + for_ns;
    refresh_message(loop);
}

void SdlWindow::notice(FrameLoop& loop, std::string text) {
    message(loop, std::move(text), kMessageNs);
}

namespace {

std::string loading_text(int64_t now_ns, int64_t moment_ns) {
    const int64_t percent = moment_ns > 0 ? now_ns / (moment_ns / 100 + 1) : 100;
    return "Loading \u2014 " + std::to_string(std::min<int64_t>(percent, 99)) + " %";
}

}  // namespace

bool SdlWindow::replaying(FrameLoop& loop, int64_t now_ns, int64_t moment_ns) {
    // A close stays queued: the next poll ends the run with it.
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT)) return false;
    const int64_t wall = wall_ns();
    if (wall - replay_drawn_ns_ < kReplayDrawNs) return true;
    replay_drawn_ns_ = wall;
    message(loop, loading_text(now_ns, moment_ns), kMessageNs);
    return true;
}

bool SdlWindow::replaying(int64_t now_ns, int64_t moment_ns) {
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT)) return false;
    const int64_t wall = wall_ns();
    if (wall - replay_drawn_ns_ < kReplayDrawNs) return true;
    replay_drawn_ns_ = wall;
    // Up until shortly after the replay's last step: gone soon once the game plays.
    message_ = loading_text(now_ns, moment_ns);
    message_until_ = wall + 2 * kReplayDrawNs;
    show(pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0), pc98::FrameRows(), true);
    return true;
}

void SdlWindow::refresh_message(FrameLoop& loop) {
    if (!message_.empty() && wall_ns() >= message_until_) message_.clear();
    if (shown_message() != drawn_message_ && !loop.frame().empty())
        show(loop.frame(), pc98::FrameRows(), whole_);
}

void SdlWindow::sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) {
    if (audio_ && audio_->is_open()) audio_->feed(events, wall_virtual_ns);
}

void SdlWindow::sound_cut(const std::vector<pc98::SoundEvent>& voices, int64_t now_ns) {
    if (audio_) audio_->cut(voices, now_ns);
}

bool SdlWindow::visible() {
    return !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void SdlWindow::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    whole_ = true;
}

// The next scale mode, drawn whole at once, and what it is in a notice.
void SdlWindow::next_scale(FrameLoop& loop) {
    scaling_ = next_scaling(scaling_, asked_multiple_);
    presenter_->set_scaling(scaling_);
    whole_ = true;
    loop.redraw();
    message(loop, scale_notice(scaling_, presenter_->layout().frame.w / pc98::kFrameWidth),
            kMessageNs);
}

// The machine's picture as it is, without the window's messages.
void SdlWindow::screenshot(const pc98::Frame& frame) {
    const std::string where = screenshot_dir_.empty() ? "" : screenshot_dir_ + "/";
    if (auto name = save_screenshot(frame, screenshot_dir_)) {
        std::fprintf(stderr, "seisenda: screenshot saved to %s%s\n", where.c_str(), name->c_str());
        message_ = "Screenshot saved: " + *name;
    } else {
        std::fprintf(stderr, "seisenda: cannot write a screenshot in %s\n",
                     screenshot_dir_.empty() ? "the current folder" : screenshot_dir_.c_str());
        message_ = "Cannot save the screenshot";
    }
    message_until_ = wall_ns() + kMessageNs;
}

void SdlWindow::update_sound() {
    if (audio_) audio_->set_muted(muted_ || paused_ != 0);
}

void SdlWindow::set_pause(FrameLoop& loop, unsigned reason, bool on) {
    const unsigned before = paused_;
    paused_ = on ? paused_ | reason : paused_ & ~reason;
    if (bool(paused_) == bool(before) && (paused_ & kPlayer) == (before & kPlayer)) return;
    loop.set_paused(paused_ != 0);
    if (paused_ && !before) {  // nothing stays held through a pause
        release_everything(loop);
        pads_->forget();
    }
    update_sound();
    refresh_message(loop);
}

// A window key pressed; false when it was not the window's.
bool SdlWindow::window_key_pressed(FrameLoop& loop, WindowKey k) {
    switch (k) {
        case WindowKey::None: return false;
        case WindowKey::Pause: set_pause(loop, kPlayer, !(paused_ & kPlayer)); break;
        case WindowKey::Mute:
            muted_ = !muted_;
            update_sound();
            if (no_sound_.empty() && audio_ && !audio_->is_open())
                no_sound_ = audio_->error().empty() ? "no audio device" : audio_->error();
            message(loop, sound_notice(muted_, no_sound_), kMessageNs);
            break;
        case WindowKey::Fullscreen: toggle_fullscreen(); break;
        case WindowKey::Scale: next_scale(loop); break;
        case WindowKey::Screenshot:
            screenshot(loop.frame());
            refresh_message(loop);
            break;
    }
    return true;
}

// ---------------------------------------------------------------- saved states

void SdlWindow::state_key(FrameLoop& loop, bool down) {
    if (down) {
        press_.down(wall_ns());
        return;
    }
    if (!press_.up() || !rewinding_) return;
    rewinding_ = false;
    loop.set_rewinding(false);
    loop.let_go_of_keys();  // the keys held at that moment are not held now
    message(loop, "Playing on from here", kMessageNs);
}

void SdlWindow::start_rewind(FrameLoop& loop) {
    if (!loop.rewind_ring()) {
        press_.no_rewind();  // said once a press
        message(loop, "Rewind is off (rewind = 60 in the settings turns it on)", kMessageNs);
        return;
    }
    loop.save(rewound_from_);  // for a slot's digit, which undoes the rewind
    press_.rewind_begun();
    release_everything(loop);  // nothing stays held into the past
    pads_->forget();
    rewinding_ = true;
    loop.set_rewinding(true);
    refresh_message(loop);
}

void SdlWindow::slot(FrameLoop& loop, int n, bool load) {
    // A chord never rewinds: a rewind its ` began (held a while before the digit) ends, and
    // a save is of the moment it began, where the game is put back.
    const bool undo = press_.chord();
    if (rewinding_) {
        rewinding_ = false;
        loop.set_rewinding(false);
    }
    if (!load) {
        if (undo) {
            loop.load(rewound_from_);
            loop.let_go_of_keys();  // let go at the rewind's start, as they are now
            whole_ = true;
        }
        message(loop, slots_.save(loop, n), kMessageNs);
        return;
    }
    release_everything(loop);
    const std::string said = slots_.load(loop, n);
    loop.let_go_of_keys();
    whole_ = true;
    message(loop, said, kMessageNs);
}

// ---------------------------------------------------------------- input

void SdlWindow::key(FrameLoop& loop, uint8_t code, bool down) {
    InputEvent e;
    e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    e.key = code;
    loop.input(e);
}

void SdlWindow::typed(FrameLoop& loop, std::string text) {
    InputEvent e;
    e.kind = InputEvent::Kind::Type;
    e.text = std::move(text);
    loop.input(e);
}

void SdlWindow::mouse_to(FrameLoop& loop, double x, double y) {
    FramePoint p = presenter_->to_frame(x, y);
    if (p.x == mouse_x_ && p.y == mouse_y_) return;
    mouse_x_ = p.x;
    mouse_y_ = p.y;
    InputEvent e;
    e.kind = InputEvent::Kind::MouseMove;
    e.x = p.x;
    e.y = p.y;
    loop.input(e);
}

void SdlWindow::button(FrameLoop& loop, bool right, bool down) {
    bool& held = right ? right_down_ : left_down_;
    if (held == down) return;
    held = down;
    InputEvent e;
    e.kind = InputEvent::Kind::MouseButton;
    e.right = right;
    e.down = down;
    loop.input(e);
}

// Every key and button up: the window no longer has the keyboard and mouse.
void SdlWindow::release_everything(FrameLoop& loop) {
    for (uint8_t code : keys_.release_all()) key(loop, code, false);
    button(loop, false, false);
    button(loop, true, false);
}

// Closing the window while the program runs ends the run with status 0.
void SdlWindow::window_closed() {
    if (recorder_ && m_) recorder_->quit(m_->now_ns());
    throw RunEnd{status_code(ExitStatus::Ok)};
}

void SdlWindow::handle(FrameLoop& loop, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            if (!closing_) window_closed();
            break;
        case SDL_KEYDOWN: key_down(loop, e.key); break;
        case SDL_KEYUP: key_up(loop, e.key); break;
        case SDL_TEXTINPUT: {
            if (closing_ || watching_ || paused_ || press_.held()) break;
            std::string ascii;
            for (const char* p = e.text.text; *p; ++p)
                if (*p >= 0x20 && *p < 0x7F)
                    ascii += *p;  // only what the PC-9801 keyboard types alike
            if (!ascii.empty()) typed(loop, ascii);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION: pad_event(loop, e); break;
        case SDL_MOUSEMOTION:
            pointer_.moved(wall_ns());
            if (!watching_ && !paused_) mouse_to(loop, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            pointer_.moved(wall_ns());
            if (closing_ && down) {
                closed_ = true;
                break;
            }
            if (watching_ || (paused_ && down)) break;
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
            mouse_to(loop, e.button.x, e.button.y);
            button(loop, e.button.button == SDL_BUTTON_RIGHT, down);
            break;
        }
        case SDL_WINDOWEVENT: window_event(loop, e.window); break;
        default: break;
    }
}

void SdlWindow::key_down(FrameLoop& loop, const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    const WindowKey wk = window_key(sc, map_);
    if (closing_) {
        // F11 and F12 still work on the last screen; any other new press closes it.
        if (wk == WindowKey::Fullscreen || wk == WindowKey::Screenshot) {
            if (!e.repeat) window_key_pressed(loop, wk);
        } else if (!e.repeat) {
            closed_ = true;  // a key held from the game is no new press
        }
        return;
    }
    if (wk != WindowKey::None) {
        if (!e.repeat) window_key_pressed(loop, wk);
        return;
    }
    if (!watching_ && sc == kStateKey && !map_.bound(uint16_t(sc))) {
        if (!e.repeat && !paused_) state_key(loop, true);
        return;
    }
    if (press_.held()) {  // held: the digits are the slots', and nothing is the game's
        if (const int n = slot_key(sc); n && !e.repeat)
            slot(loop, n, (SDL_GetModState() & KMOD_SHIFT) != 0);
        return;
    }
    if (watching_) {  // the script plays: Tab hurries it, ESC ends it, nothing else
        if (sc == SDL_SCANCODE_TAB) loop.set_rate(kFastRate);
        else if (map_[uint16_t(sc)] == kEscCode && !e.repeat) window_closed();
        return;
    }
    if (paused_) return;  // a press waits for the game to go on
    // The press goes to the matrix before its character goes to DOS, as a real keyboard's
    // scan comes before the BIOS stores the character.
    if (auto code = keys_.press(uint16_t(sc))) {
        stats_.pressed(e.timestamp);
        key(loop, *code, true);
    }
    if (auto ch = control_char_for(sc)) typed(loop, std::string(1, char(*ch)));
}

void SdlWindow::key_up(FrameLoop& loop, const SDL_KeyboardEvent& e) {
    if (press_.held() && e.keysym.scancode == kStateKey) {
        state_key(loop, false);
        return;
    }
    if (watching_) {
        if (e.keysym.scancode == SDL_SCANCODE_TAB) loop.set_rate(1);
        return;
    }
    if (auto code = keys_.release(uint16_t(e.keysym.scancode))) key(loop, *code, false);
}

void SdlWindow::pad_event(FrameLoop& loop, const SDL_Event& e) {
    bool start = false;
    pad_changes_.clear();
    pads_->handle(e, keys_, pad_changes_, start);
    if (closing_) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN) closed_ = true;
        return;
    }
    if (start) set_pause(loop, kPlayer, !(paused_ & kPlayer));
    for (const KeyChange& c : pad_changes_) {
        if (watching_) {
            if (c.down && c.code == kEscCode) window_closed();
            continue;
        }
        if (c.down && paused_) continue;
        key(loop, c.code, c.down);
    }
}

void SdlWindow::window_event(FrameLoop& loop, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (press_.held()) state_key(loop, false);  // its release goes elsewhere
            release_everything(loop);
            pads_->forget();
            if (pause_on_focus_loss_ && !closing_) set_pause(loop, kFocus, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: set_pause(loop, kFocus, false); break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (!closing_) set_pause(loop, kHidden, true);
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!fullscreen_) {
                // Kept as the place of the window manager's frame, which is what a new
                // window's place means to it; the event gives the inside's.
                int top = 0, left = 0;
                SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr);
                windowed_.x = e.data1 - left;
                windowed_.y = e.data2 - top;
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!fullscreen_ && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED))
                SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            whole_ = true;
            loop.redraw();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            set_pause(loop, kHidden, false);
            whole_ = true;
            loop.redraw();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            whole_ = true;
            loop.redraw();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            closed_ = true;
            if (!closing_) window_closed();
            break;
        default: break;
    }
}

}  // namespace host
