// The window: the composed frame on screen, the speaker on SDL audio, the keyboard and the
// mouse into the machine, all served from the machine's host hook and paced in real time.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/frame.h"
#include "host/input.h"
#include "host/pacer.h"
#include "host/pilot.h"
#include "host/run_policy.h"
#include "host/sdl_audio.h"
#include "host/sdl_keymap.h"
#include "host/letterbox.h"
#include "host/screenshot_file.h"
#include "host/window.h"
#include "host/headless.h"
#include "pc98/machine.h"

namespace host {

namespace {

constexpr int64_t kHookStepNs = Pacer::kSliceNs;   // the hook's visits, in virtual time
constexpr int64_t kFarewellNs = 2'000'000'000;      // the last screen stays this long
constexpr int64_t kRecheckNs = 1'000'000'000;       // a frame is composed at least this often
constexpr int64_t kPollNs = 2'000'000;              // the window's events are looked at this often

int64_t wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ns(int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

// Taken while the process starts up (static initialisation), for the start-up figure.
const int64_t process_start_ns = wall_ns();

// The user closed the window: the run ends at once.
// Numbers for a developer who sets SEISENDA_WINDOW_STATS: start-up, frames, and the time
// from a key press (as SDL stamped it) to the first frame presented after it that differs.
// A press whose frame takes longer than half a second changed nothing on screen and is not
// counted.
struct Stats {
    bool enabled = std::getenv("SEISENDA_WINDOW_STATS") != nullptr;
    int64_t start_ns = process_start_ns;
    int64_t first_present_ns = -1;
    int64_t presents = 0, composes = 0;
    int64_t press_ms = -1;  // SDL ticks of a key press no frame has answered yet
    std::vector<int64_t> latencies_ms;

    void pressed(uint32_t sdl_ticks) {
        if (press_ms < 0) press_ms = sdl_ticks;
    }
    void presented() {
        ++presents;
        if (first_present_ns < 0) first_present_ns = wall_ns();
        if (press_ms >= 0) {
            int64_t l = int64_t(SDL_GetTicks64()) - press_ms;
            if (l <= 500) latencies_ms.push_back(l);
            press_ms = -1;
        }
    }
    void report(const Pacer& pacer, double hz) {
        if (!enabled) return;
        std::sort(latencies_ms.begin(), latencies_ms.end());
        const size_t n = latencies_ms.size();
        std::fprintf(stderr,
                     "seisenda: window: %.0f Hz display; first frame %.1f ms after start; %lld "
                     "frames composed, %lld presented; key press to frame: median %lld ms, "
                     "at most %lld ms (%zu presses); %d stalls dropped (%.0f ms)\n",
                     hz, first_present_ns < 0 ? -1.0 : (first_present_ns - start_ns) / 1e6,
                     (long long)composes, (long long)presents,
                     (long long)(n ? latencies_ms[n / 2] : 0), (long long)(n ? latencies_ms[n - 1] : 0),
                     n, pacer.stalls(),
                     pacer.dropped_ns() / 1e6);
    }
};

// What the composed frame is made of: the graphics planes and the text screen in memory, and
// the few pieces of machine state the composer reads. Comparing this costs far less than
// composing, so a frame is composed only when something in it changed.
class ScreenState {
public:
    // True when the screen's state differs from the one taken last time (and takes it).
    bool changed(const pc98::Machine& m) {
        const uint8_t* mem = m.memory().raw();
        small_now_.clear();
        const pc98::Console& con = m.console();
        for (uint32_t v : {uint32_t(m.lio().height()), uint32_t(con.cursor_column()),
                           uint32_t(con.cursor_row()), uint32_t(con.cursor_visible()),
                           uint32_t(con.function_key_line()), uint32_t(blink_shown(m.now_ns())),
                           uint32_t(m.mouse().cursor_shown()), uint32_t(m.mouse().x()),
                           uint32_t(m.mouse().y())})
            small_now_.push_back(v);
        for (uint8_t c = 0; c < 16; ++c) small_now_.push_back(m.lio().colour_rgb(c));

        bool same = !memory_.empty() && small_now_ == small_;
        for (size_t i = 0, at = 0; same && i < std::size(kRegions); at += kRegions[i].bytes, ++i)
            same = std::memcmp(memory_.data() + at, mem + kRegions[i].linear, kRegions[i].bytes) == 0;
        if (same) return false;
        small_.swap(small_now_);
        memory_.clear();
        for (const auto& r : kRegions) memory_.insert(memory_.end(), mem + r.linear, mem + r.linear + r.bytes);
        return true;
    }

private:
    struct Region {
        uint32_t linear, bytes;
    };
    static constexpr uint32_t kPlaneBytes = 80 * 400;  // a whole plane, in either line mode
    static constexpr uint32_t kTextBytes = 80 * 25 * 2;
    static constexpr Region kRegions[] = {
        {pc98::linear(pc98::map::kPlaneB, 0), kPlaneBytes},
        {pc98::linear(pc98::map::kPlaneR, 0), kPlaneBytes},
        {pc98::linear(pc98::map::kPlaneG, 0), kPlaneBytes},
        {pc98::linear(pc98::map::kPlaneE, 0), kPlaneBytes},
        {pc98::linear(pc98::map::kTextCodeSeg, 0), kTextBytes},
        {pc98::linear(pc98::map::kTextAttrSeg, 0), kTextBytes},
    };

    std::vector<uint8_t> memory_;             // the regions as last taken, one after another
    std::vector<uint32_t> small_, small_now_;
};

// Two ways to the screen. On X11, where SDL's window sizes are pixels, the window's own
// surface: the changed band of rows is scaled on the CPU and only that band goes to the X
// server, which keeps the process nearly idle even where OpenGL is a software rasteriser.
// Elsewhere (Wayland, other systems, HiDPI scaling) an SDL renderer, which scales to the
// drawable size.
class Window {
public:
    ~Window() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    // False (with a message on stderr) when no window can be had.
    bool open() {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_Rect usable{0, 0, 1280, 800};
        SDL_GetDisplayUsableBounds(0, &usable);
        const int scale = initial_scale(usable.w, usable.h);
        window_ = SDL_CreateWindow("seisenda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kFrameWidth * scale, kFrameHeight * scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return fail("cannot open a window");
        SDL_SetWindowMinimumSize(window_, kFrameWidth / 4, kFrameHeight / 4);
        SDL_DisplayMode mode{};
        if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
            display_hz_ = mode.refresh_rate;
        frame_.assign(size_t(kFrameWidth) * kFrameHeight, 0);
        shown_.assign(frame_.size(), 0);

        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && !std::strcmp(driver, "x11") && !std::getenv("SEISENDA_RENDERER")) {
            // The surface straight through X11's shared memory, not through an OpenGL texture.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            if (take_surface()) return true;
        }
        // No vsync: presenting must never hold up the machine; the frame clock paces it.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return fail("cannot draw in the window");
        // ARGB8888 is what the renderers take without converting; the frame's zero alpha byte
        // does not matter with blending off.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kFrameWidth, kFrameHeight);
        if (!texture_) return fail("cannot draw in the window");
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        SDL_UpdateTexture(texture_, nullptr, shown_.data(), kFrameWidth * int(sizeof(uint32_t)));
        return true;
    }

    double display_hz() const { return display_hz_; }

    // Composes the machine's screen and presents it when it changed (or the window needs
    // it). Only the band of rows that changed is passed on: a moving ball is two rows.
    void show(const pc98::Machine& m, Stats& stats) {
        compose_frame(m, frame_);
        ++stats.composes;
        const size_t row = kFrameWidth;
        int top = 0, bottom = kFrameHeight;
        while (top < bottom && std::memcmp(&frame_[top * row], &shown_[top * row], row * 4) == 0) ++top;
        while (bottom > top &&
               std::memcmp(&frame_[(bottom - 1) * row], &shown_[(bottom - 1) * row], row * 4) == 0)
            --bottom;
        if (top == bottom && !dirty_) return;
        if (top < bottom)
            std::memcpy(&shown_[top * row], &frame_[top * row], size_t(bottom - top) * row * 4);
        if (dirty_) {
            present();
        } else if (surface_) {
            present_band(top, bottom);
        } else {
            SDL_Rect band{0, top, kFrameWidth, bottom - top};
            SDL_UpdateTexture(texture_, &band, &shown_[top * row], kFrameWidth * int(sizeof(uint32_t)));
            present();
        }
        stats.presented();
    }

    // Draws what was last shown again, whole (the window was uncovered, resized, made
    // fullscreen).
    void present() {
        dirty_ = false;
        if (!renderer_) {
            if (!take_surface()) return;
            SDL_FillRect(surface_, nullptr, 0);
            draw_frame_rows(shown_.data(), 0, kFrameHeight, rect_, pixels(), pitch_px());
            SDL_UpdateWindowSurface(window_);
            return;
        }
        SDL_UpdateTexture(texture_, nullptr, shown_.data(), kFrameWidth * int(sizeof(uint32_t)));
        int dw = 0, dh = 0;
        SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        FrameRect r = fit_frame(dw, dh);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }

    void touch() { dirty_ = true; }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        dirty_ = true;
    }

    void screenshot() const {
        std::string name = screenshot_name();
        if (write_frame_png(shown_, name))
            std::fprintf(stderr, "seisenda: screenshot saved to %s\n", name.c_str());
        else
            std::fprintf(stderr, "seisenda: cannot write the screenshot %s\n", name.c_str());
    }

    // A window point in the 640 x 400 space.
    FramePoint to_frame(double px, double py) const {
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        if (renderer_) SDL_GetRendererOutputSize(renderer_, &dw, &dh);
        else SDL_GetWindowSizeInPixels(window_, &dw, &dh);
        return frame_point(fit_frame(dw, dh), ww, wh, dw, dh, px, py);
    }

private:
    bool fail(const char* what) {
        std::fprintf(stderr, "seisenda: %s (%s); use --headless to run without a window\n", what,
                     SDL_GetError());
        return false;
    }

    // The window's surface, taken afresh (a resize replaces it); false when it is not the
    // 32-bit RGB the frame is in.
    bool take_surface() {
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_ || surface_->format->BytesPerPixel != 4 || surface_->format->Rmask != 0xFF0000 ||
            surface_->format->Gmask != 0xFF00 || surface_->format->Bmask != 0xFF) {
            surface_ = nullptr;
            return false;
        }
        rect_ = fit_frame(surface_->w, surface_->h);
        return true;
    }

    void present_band(int top, int bottom) {
        RowSpan rows = draw_frame_rows(shown_.data(), top, bottom, rect_, pixels(), pitch_px());
        SDL_Rect band{rect_.x, rows.first, rect_.w, rows.last - rows.first};
        if (band.h > 0) SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }

    uint32_t* pixels() const { return static_cast<uint32_t*>(surface_->pixels); }
    int pitch_px() const { return surface_->pitch / 4; }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's own, when drawing without a renderer
    FrameRect rect_{0, 0, kFrameWidth, kFrameHeight};  // the frame's place on the surface
    double display_hz_ = 60.0;
    bool fullscreen_ = false;
    bool dirty_ = true;
    Frame frame_;   // composed now
    Frame shown_;   // on screen
};

// One session: the window's events onto the machine, its frames and its sound.
class Session {
public:
    Session(pc98::Machine& m, Window& window, AudioOut& audio, Recorder* recorder, bool pilot)
        : m_(m), window_(window), audio_(audio), recorder_(recorder),
          pilot_(pilot ? std::make_unique<Pilot>() : nullptr),
          pacer_({&host::wall_ns, &host::sleep_ns}), frames_(window.display_hz()) {}

    Pacer& pacer() { return pacer_; }
    Stats& stats() { return stats_; }

    // The machine's host hook.
    void hook() {
        feed_.release_due(m_, recorder_);
        if (pilot_ && m_.now_ns() >= next_pilot_ns_) {
            pilot_->act(m_, feed_, recorder_);
            next_pilot_ns_ = m_.now_ns() + Pilot::kIntervalNs;
        }
        pacer_.pace(m_.now_ns(), [this] { serve(); });
        m_.set_host_deadline(m_.now_ns() + kHookStepNs);
    }

    // Events first, so that input shows in the frame presented right after it.
    // Events are looked at every kPollNs, not at every slice: often enough that a key lands
    // in the machine well within a frame, seldom enough to keep the process nearly idle.
    void serve() {
        const int64_t now = wall_ns();
        const bool frame_due = frames_.due(now);
        if (frame_due || now - last_poll_ns_ >= kPollNs) {
            last_poll_ns_ = now;
            SDL_Event e;
            while (SDL_PollEvent(&e)) handle(e);
        }
        if (audio_.is_open()) {
            sound_.clear();
            m_.beeper().take_events(sound_);
            audio_.feed(sound_, m_.now_ns());
        }
        if (frame_due && (screen_.changed(m_) || want_frame_ || now - last_compose_ns_ >= kRecheckNs))
            compose(now);
    }

    // The program has ended: its last screen stays for a while, or until a key or a click.
    void farewell() {
        m_.set_host_hook(nullptr, pc98::kNever);
        m_.set_interrupts_enabled(false);  // nothing of the program may run any more
        const int64_t end = wall_ns() + kFarewellNs;
        int64_t last = wall_ns();
        const int wait_ms = std::max(1, int(1000 / window_.display_hz()));
        closing_ = true;
        want_frame_ = true;
        while (!closed_) {
            int64_t now = wall_ns();
            if (now >= end) break;
            // Virtual time goes on so that blinking text keeps blinking.
            m_.idle_for(now - last);
            last = now;
            if (audio_.is_open()) {
                sound_.clear();
                m_.beeper().take_events(sound_);
                audio_.feed(sound_, m_.now_ns());
            }
            if (frames_.due(now) && (screen_.changed(m_) || want_frame_)) compose(now);
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, wait_ms)) {
                handle(e);
                while (SDL_PollEvent(&e)) handle(e);
            }
        }
    }

private:
    void compose(int64_t now) {
        window_.show(m_, stats_);
        want_frame_ = false;
        last_compose_ns_ = now;
    }

    void input(const InputEvent& e) { feed_.apply(m_, e, recorder_); }

    void key(uint8_t code, bool down) {
        InputEvent e;
        e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        e.key = code;
        input(e);
    }

    void typed(std::string text) {
        InputEvent e;
        e.kind = InputEvent::Kind::Type;
        e.text = std::move(text);
        input(e);
    }

    void mouse_to(double x, double y) {
        FramePoint p = window_.to_frame(x, y);
        if (p.x == mouse_x_ && p.y == mouse_y_) return;
        mouse_x_ = p.x;
        mouse_y_ = p.y;
        InputEvent e;
        e.kind = InputEvent::Kind::MouseMove;
        e.x = p.x;
        e.y = p.y;
        input(e);
    }

    void button(bool right, bool down) {
        bool& held = right ? right_down_ : left_down_;
        if (held == down) return;
        held = down;
        InputEvent e;
        e.kind = InputEvent::Kind::MouseButton;
        e.right = right;
        e.down = down;
        input(e);
    }

    // Every key and button up: the window no longer has the keyboard and mouse.
    void release_everything() {
        for (uint8_t code : keys_.release_all()) key(code, false);
        button(false, false);
        button(true, false);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: closed_ = true; if (!closing_) window_closed(); break;
            case SDL_KEYDOWN: {
                if (closing_) {
                    if (!e.key.repeat) closed_ = true;  // a key held from the game is no new press
                    break;
                }
                const SDL_Scancode sc = e.key.keysym.scancode;
                if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) {
                    if (e.key.repeat) break;
                    if (sc == SDL_SCANCODE_F11) window_.toggle_fullscreen();
                    else window_.screenshot();
                    want_frame_ = true;
                    break;
                }
                // The press goes to the matrix before its character goes to DOS, as a real
                // keyboard's scan comes before the BIOS stores the character.
                if (auto code = keys_.press(sc)) {
                    stats_.pressed(e.key.timestamp);
                    key(*code, true);
                }
                if (auto ch = control_char_for(sc)) typed(std::string(1, char(*ch)));
                break;
            }
            case SDL_KEYUP:
                if (auto code = keys_.release(e.key.keysym.scancode)) key(*code, false);
                break;
            case SDL_TEXTINPUT: {
                if (closing_) break;
                std::string ascii;
                for (const char* p = e.text.text; *p; ++p)
                    if (*p >= 0x20 && *p < 0x7F) ascii += *p;  // only what the PC-9801 keyboard types alike
                if (!ascii.empty()) typed(ascii);
                break;
            }
            case SDL_MOUSEMOTION: mouse_to(e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (closing_ && down) { closed_ = true; break; }
                if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
                mouse_to(e.button.x, e.button.y);
                button(e.button.button == SDL_BUTTON_RIGHT, down);
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST: release_everything(); break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                        window_.touch();
                        want_frame_ = true;
                        break;
                    case SDL_WINDOWEVENT_CLOSE: closed_ = true; if (!closing_) window_closed(); break;
                    default: break;
                }
                break;
            default: break;
        }
    }

    // Closing the window while the program runs ends the run with status 0.
    [[noreturn]] void window_closed() {
        if (recorder_) recorder_->quit(m_.now_ns());
        throw RunEnd{status_code(ExitStatus::Ok)};
    }

    pc98::Machine& m_;
    Window& window_;
    AudioOut& audio_;
    Recorder* recorder_;
    InputFeed feed_;  // key presses shorter than a person makes are held longer
    std::unique_ptr<Pilot> pilot_;  // --pilot: the game plays itself, the window shows it
    int64_t next_pilot_ns_ = 0;
    Pacer pacer_;
    FrameClock frames_;
    Stats stats_;
    HostKeys keys_;
    std::vector<pc98::SoundEvent> sound_;
    bool want_frame_ = true;
    int64_t last_compose_ns_ = 0;
    int64_t last_poll_ns_ = 0;
    ScreenState screen_;
    int mouse_x_ = -1, mouse_y_ = -1;
    bool left_down_ = false, right_down_ = false;
    bool closing_ = false;   // the program has ended; the last screen is up
    bool closed_ = false;
};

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
            SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            why_not = SDL_GetError();
            return;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!chosen && driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")))
            why_not = std::string("only SDL's ") + driver + " video driver is available";
    }
    ~SdlVideo() { SDL_Quit(); }
};

}  // namespace

int run_window(const Options& options, const std::function<void()>& program) {
    SdlVideo sdl;
    if (!sdl.why_not.empty()) {
        std::fprintf(stderr, "seisenda: no display (%s); use --headless to run without a window\n",
                     sdl.why_not.c_str());
        return status_code(ExitStatus::NoDisplay);
    }
    auto window = std::make_unique<Window>();
    if (!window->open()) return status_code(ExitStatus::NoDisplay);

    pc98::MachineOptions machine_options = effective_machine_options(options, nullptr);
    pc98::Machine m(machine_options);

    std::unique_ptr<Recorder> recorder;
    if (!options.record.empty()) {
        recorder = std::make_unique<Recorder>(options.record);
        if (!recorder->ok()) {
            std::fprintf(stderr, "seisenda: cannot write the recording %s\n", options.record.c_str());
            return status_code(ExitStatus::BadInput);
        }
        recorder->header(machine_options);
    }

    AudioOut audio;
    if (!options.mute && audio.open()) m.beeper().set_recording(true);

    Session session(m, *window, audio, recorder.get(), options.pilot);
    m.set_host_hook([&session] { session.hook(); }, 0);
    session.pacer().start(m.now_ns());

    // A program that ends by itself leaves its last screen up for a while.
    const int status = run_program(m, program, [&session] { session.farewell(); });
    session.stats().report(session.pacer(), window->display_hz());
    m.set_host_hook(nullptr, pc98::kNever);
    if (recorder && !recorder->close())
        std::fprintf(stderr, "seisenda: the recording %s is incomplete\n", options.record.c_str());
    return status;
}

}  // namespace host
