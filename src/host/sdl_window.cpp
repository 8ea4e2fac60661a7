/*
 * Serves a frame loop's calls for time, waiting, input, pictures and sound with SDL. Events
 * drained by poll go through handle, which tracks what is held and passes input on with
 * loop.input, or sets whole_ so that the next present redraws everything. open has to succeed
 * before a frame is presented or a mouse event handled, since both use presenter_. A close request
 * leaves poll as a thrown RunEnd, unless set_closing was called first; then it only sets closed_.
 */
#include "host/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/input.h"
#include "host/run_policy.h"
#include "host/screenshot_file.h"
#include "host/sdl_audio.h"
#include "host/sdl_keymap.h"
#include "pc98/machine.h"

namespace host {

// ---------------------------------------------------------------- statistics

void WindowStats::pressed(uint32_t sdl_ticks) {
    // A second press before the next frame keeps the first one's time, so the figure is the
    // longest wait of the group.
    if (press_ms < 0) press_ms = sdl_ticks;
}

void WindowStats::presented(int64_t now_ns) {
    if (first_present_ns < 0) first_present_ns = now_ns;
    if (press_ms >= 0) {
        int64_t l = int64_t(SDL_GetTicks64()) - press_ms;
        // Cleared below even when the wait is too long to count, so that a press with no visible
        // effect isn't charged to a much later frame.
        if (l <= 500) latencies_ms.push_back(l);
        press_ms = -1;
    }
}

void WindowStats::report(const FrameLoop& loop, double hz, int64_t start_ns) const {
    if (!enabled) return;
    std::vector<int64_t> l = latencies_ms;
    std::sort(l.begin(), l.end());
    const size_t n = l.size();
    // With an even count the median is the upper of the two middle values: for 4 presses l[2], the
    // third smallest. No presses print as 0, and no frame yet as -1.0 ms.
    std::fprintf(stderr,
                 "seisenda: window: %.0f Hz display; first frame %.1f ms after start; %lld "
                 "frames, %lld presented; key press to frame: median %lld ms, at most %lld ms "
                 "(%zu presses); %d stalls dropped (%.0f ms)\n",
                 hz, first_present_ns < 0 ? -1.0 : double(first_present_ns - start_ns) / 1e6,
                 (long long)loop.frames(), (long long)loop.presents(),
                 (long long)(n ? l[n / 2] : 0), (long long)(n ? l[n - 1] : 0), n, loop.stalls(),
                 double(loop.dropped_ns()) / 1e6);
}

// ---------------------------------------------------------------- the window

SdlWindow::SdlWindow() { stats_.enabled = std::getenv("SEISENDA_WINDOW_STATS") != nullptr; }

SdlWindow::~SdlWindow() {
    // The presenter draws through window_ and may own a renderer made on it, so it has to go
    // before the window does.
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
}

bool SdlWindow::open() {
    // SDL reads this hint when a texture is created, so it must be set before make_presenter.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int scale = initial_scale(usable.w, usable.h);
    window_ = SDL_CreateWindow("seisenda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kFrameWidth * scale, kFrameHeight * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        std::fprintf(stderr, "seisenda: cannot open a window (%s); use --headless to run without a window\n",
                     SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kFrameWidth / 4, kFrameHeight / 4);
    SDL_DisplayMode mode{};
    // SDL gives a refresh rate of 0 when it doesn't know it; display_hz_ then stays at 60.
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
        display_hz_ = mode.refresh_rate;
    presenter_ = make_presenter(window_);
    return presenter_ != nullptr;
}

// Keeps plain pointers and owns none of them, so all must outlive their use here. recorder and
// audio may be null.
void SdlWindow::attach(const pc98::Machine& m, Recorder* recorder, AudioOut* audio) {
    m_ = &m;
    recorder_ = recorder;
    audio_ = audio;
}

int64_t SdlWindow::wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when an event is waiting, false once until_ns has passed. The deadline is on wall_ns's
// steady clock, which is why it can be turned straight back into a time_point for sleep_until.
bool SdlWindow::wait(int64_t until_ns, bool wake_on_input) {
    using namespace std::chrono;
    for (;;) {
        const int64_t left = until_ns - wall_ns();
        if (left <= 0) return false;
        if (!wake_on_input) {
            std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(until_ns)));
            continue;
        }
        // Leaves the event in the queue for poll().
        if (SDL_WaitEventTimeout(nullptr, int((left + 999'999) / 1'000'000))) return true;
    }
}

void SdlWindow::poll(FrameLoop& loop) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(loop, e);
}

void SdlWindow::present(const Frame& frame, const FrameRows& rows) {
    if (whole_) {
        presenter_->redraw(frame);
        whole_ = false;
    } else {
        presenter_->present(frame, rows);
    }
    // Taken after drawing, so the measured latency includes the presenter's work.
    stats_.presented(wall_ns());
}

void SdlWindow::sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) {
    if (audio_ && audio_->is_open()) audio_->feed(events, wall_virtual_ns);
}

bool SdlWindow::visible() {
    return !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void SdlWindow::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlWindow::screenshot(const Frame& frame) const {
    std::string name = screenshot_name();
    if (write_frame_png(frame, name))
        std::fprintf(stderr, "seisenda: screenshot saved to %s\n", name.c_str());
    else
        std::fprintf(stderr, "seisenda: cannot write the screenshot %s\n", name.c_str());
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
    // Several window positions can fall on one frame pixel when the picture is enlarged; only a
    // change of pixel is sent.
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
    // Makes release_everything send only the buttons really held, and drops the late button-up
    // that may follow it.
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
    // Noted before the throw, which leaves this function at once.
    if (recorder_ && m_) recorder_->quit(m_->now_ns());
    throw RunEnd{status_code(ExitStatus::Ok)};
}

void SdlWindow::handle(FrameLoop& loop, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            if (!closing_) window_closed();
            break;
        case SDL_KEYDOWN: {
            if (closing_) {
                if (!e.key.repeat) closed_ = true;  // a key held from the game is no new press
                break;
            }
            const SDL_Scancode sc = e.key.keysym.scancode;
            if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) {
                if (e.key.repeat) break;
                if (sc == SDL_SCANCODE_F11) toggle_fullscreen();
                else screenshot(loop.frame());
                break;
            }
            // The press goes to the matrix before its character goes to DOS, as a real
            // keyboard's scan comes before the BIOS stores the character.
            if (auto code = keys_.press(uint16_t(sc))) {
                stats_.pressed(e.key.timestamp);
                key(loop, *code, true);
            }
            // Outside the press check on purpose: a held Return goes down once in the matrix, but
            // each auto-repeat types another CR.
            if (auto ch = control_char_for(sc)) typed(loop, std::string(1, char(*ch)));
            break;
        }
        case SDL_KEYUP:
            if (auto code = keys_.release(uint16_t(e.key.keysym.scancode))) key(loop, *code, false);
            break;
        case SDL_TEXTINPUT: {
            if (closing_) break;
            std::string ascii;
            // The text is UTF-8, and every byte of a non-ASCII character fails this test whether
            // char is signed or not, so such characters vanish whole: "aé" types "a".
            for (const char* p = e.text.text; *p; ++p)
                if (*p >= 0x20 && *p < 0x7F) ascii += *p;  // only what the PC-9801 keyboard types alike
            if (!ascii.empty()) typed(loop, ascii);
            break;
        }
        case SDL_MOUSEMOTION: mouse_to(loop, e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (closing_ && down) {
                closed_ = true;
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
            // The position goes first, so that the click lands where the pointer is even if no
            // motion event came before it.
            mouse_to(loop, e.button.x, e.button.y);
            button(loop, e.button.button == SDL_BUTTON_RIGHT, down);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                // Key releases now go to another window, and without this the keys would stay down
                // in the machine.
                case SDL_WINDOWEVENT_FOCUS_LOST: release_everything(loop); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    // whole_ takes effect only at the next present, so the loop is asked for a
                    // redraw as well.
                    whole_ = true;
                    loop.redraw();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    closed_ = true;
                    if (!closing_) window_closed();
                    break;
                default: break;
            }
            break;
        default: break;
    }
}

}  // namespace host
