// The page: the game in a browser, built with emscripten. The program's loop never returns,
// so the machine's host hook pauses the whole program with Asyncify at the end of every
// display frame and resumes it on the browser's next animation frame. While it is paused only
// the plain exports below run (keys, focus, the test hooks); they queue what they bring, and
// the hook applies it at the next frame's start, where virtual time is tied to the wall clock.
//
// Each frame: input in, the machine advanced to the frame's virtual time in one burst (the
// pilot acting on its own cadence inside it), then the frame's pixels to the canvas when the
// screen changed and the frame's sound, rendered here by the shared square-wave synthesis, to
// the page's audio worklet. The page's script (web/seisenda.js) owns the canvas, the keys,
// the touch buttons and the audio context; everything it calls is in Module.seisendaHost.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/key_positions.h"
#include "host/page_options.h"
#include "host/pacer.h"
#include "host/pilot.h"
#include "host/run_policy.h"
#include "host/sound_renderer.h"
#include "pc98/machine.h"

// ---- the page's side (web/seisenda.js)

// Shows rows [top, bottom) of the 640 x 400 RGBA picture at `rgba`.
EM_JS(void, page_present, (const uint8_t* rgba, int top, int bottom), {
    Module.seisendaHost.present(HEAPU8.subarray(rgba, rgba + 640 * 400 * 4), top, bottom);
});
// Waits for the page's next frame and returns its wall time in ms (performance.now): while
// the tab is hidden, the page has lost the focus or a test has stopped the run, it waits on.
// With `still_ms` > 0 nothing needs the next animation frame: it waits that long instead, or
// until input comes.
EM_ASYNC_JS(double, page_next_frame, (double still_ms),
            { return await Module.seisendaHost.nextFrame(still_ms); });
// Lets the page breathe during a fast run (a macrotask), returning the wall time in ms.
EM_ASYNC_JS(double, page_yield, (), { return await Module.seisendaHost.yieldToPage(); });
EM_JS(double, page_wall_ms, (), { return performance.now(); });
// The sample of the audio clock now playing, or -1 while there is no sound running.
EM_JS(double, page_audio_frame, (), { return Module.seisendaHost.audioFrame(); });
EM_JS(int, page_audio_rate, (), { return Module.seisendaHost.audioRate(); });
// `n` mono samples at `samples` that play from audio-clock sample `at` on.
EM_JS(void, page_sound, (const float* samples, int n, double at),
      { Module.seisendaHost.sound(HEAPF32.slice(samples >> 2, (samples >> 2) + n), at); });
// The run reached a test's stop at virtual time `seconds`.
EM_JS(void, page_stopped, (double seconds), { Module.seisendaHost.stopped(seconds); });
// The run is over: the program's status (124: the page's time limit, 3: the machine
// stopped), and a message for the page to show when there is one.
EM_JS(void, page_ended, (int status, const char* message),
      { Module.seisendaHost.ended(status, UTF8ToString(message)); });

namespace host {

namespace {

constexpr int64_t kFarewellNs = 2'000'000'000;  // the last screen stays this long
constexpr int64_t kFastFrameNs = 16'666'667;    // a fast run's frame, in virtual time
constexpr int64_t kFastYieldNs = 16'000'000;    // a fast run lets the page in this often
// A still screen is looked at this often: under the pacer's longest lag, which it would take
// for a stall and drop.
constexpr int64_t kStillNs = 150'000'000;
static_assert(kStillNs < Pacer::kMaxLagNs);
// Sound is rendered this far ahead of the audio clock: enough for one late animation frame.
constexpr double kSoundLeadSeconds = 0.05;

int64_t ms_to_ns(double ms) { return int64_t(std::llround(ms * 1e6)); }

// Whether the picture changed since last asked: the display writes the machine marked, and
// the few pieces of state the composer reads that no write marks (the blink phase, the mouse
// cursor).
class ScreenState {
public:
    bool changed(pc98::Machine& m) {
        const bool marked = m.memory().display_changes().take().any();
        const std::array<uint32_t, 4> small = {uint32_t(blink_shown(m.now_ns())),
                                               uint32_t(m.mouse().cursor_shown()),
                                               uint32_t(m.mouse().x()), uint32_t(m.mouse().y())};
        const bool moved = small != small_;
        small_ = small;
        return marked || moved;
    }

private:
    std::array<uint32_t, 4> small_{};
};

// The picture as the canvas takes it (RGBA bytes), and the band of rows that changed.
class Picture {
public:
    Picture() : rgba_(size_t(kFrameWidth) * kFrameHeight, 0) {}

    // Composes the machine's screen; shows the rows that differ from what the canvas has.
    void show(const pc98::Machine& m, bool whole) {
        compose_frame(m, frame_);
        int top = kFrameHeight, bottom = 0;
        for (int y = 0; y < kFrameHeight; ++y) {
            uint32_t* out = &rgba_[size_t(y) * kFrameWidth];
            const uint32_t* in = &frame_[size_t(y) * kFrameWidth];
            bool row_changed = false;
            for (int x = 0; x < kFrameWidth; ++x) {
                const uint32_t p = in[x];
                // 0x00RRGGBB to the bytes R, G, B, 255 (a little-endian word 0xFFBBGGRR).
                const uint32_t v = 0xFF000000u | (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;
                row_changed |= out[x] != v;
                out[x] = v;
            }
            if (row_changed || whole) {
                top = std::min(top, y);
                bottom = y + 1;
            }
        }
        if (top < bottom) page_present(reinterpret_cast<const uint8_t*>(rgba_.data()), top, bottom);
    }

private:
    Frame frame_;
    std::vector<uint32_t> rgba_;
};

// The speaker to the page's audio worklet: the machine's sound events placed on the audio
// clock, rendered by the shared synthesis a little ahead of what is playing.
class Sound {
public:
    // Takes the machine's events of the frame just run and renders up to the lead.
    void frame(pc98::Machine& m) {
        events_.clear();
        m.beeper().take_events(events_);
        const double playing = page_audio_frame();
        if (playing < 0) return;  // no sound (muted, or not started by a key or touch yet)
        if (!synth_) {
            rate_ = page_audio_rate();
            synth_ = std::make_unique<ToneSynth>(rate_);
            // Virtual time now plays a frame and a half after what is rendered: events of the
            // frame's whole span still land ahead of the stream.
            clock_ = std::make_unique<StreamClock>(rate_, rate_ * 25 / 1000, rate_ * 20 / 1000);
        }
        const int64_t rendered = synth_->position();
        for (const auto& e : events_)
            synth_->push({clock_->sample_for(e.t_ns, m.now_ns(), rendered), e.source, e.on, e.hz});
        // The stream goes on where it left off on the audio clock, or from now after a gap
        // (the first sound, a paused tab).
        const int64_t now = int64_t(playing);
        if (at_ < now) at_ = now;
        const int64_t want = now + int64_t(kSoundLeadSeconds * rate_) - at_;
        if (want <= 0) return;
        buffer_.resize(size_t(want));
        synth_->render(buffer_.data(), buffer_.size());
        page_sound(buffer_.data(), int(want), double(at_));
        at_ += want;
    }

    // Something sounds or is about to: the stream must be fed every frame.
    bool busy() const { return synth_ && (synth_->sounding() || synth_->pending() > 0); }

private:
    std::vector<pc98::SoundEvent> events_;
    std::unique_ptr<ToneSynth> synth_;
    std::unique_ptr<StreamClock> clock_;
    std::vector<float> buffer_;
    int rate_ = 0;
    int64_t at_ = 0;  // the audio-clock sample the next rendered one plays at
};

class Session {
public:
    Session(pc98::Machine& m, const PageOptions& options)
        : m_(m), fast_(options.fast),
          pilot_(options.run.pilot ? std::make_unique<Pilot>() : nullptr),
          pacer_({[] { return ms_to_ns(page_wall_ms()); }, [](int64_t) {}}) {
        if (options.run.max_seconds) max_ns_ = int64_t(std::llround(*options.run.max_seconds * 1e9));
    }

    // ---- from the page, while the program is paused
    bool key(uint16_t usage, bool down) {
        if (!pc98_key_at(usage)) return false;
        pending_.push_back({usage, down, 0});
        return true;
    }
    void type(uint8_t ch) { pending_.push_back({0, false, char(ch)}); }
    // Every key up at once, after what came before: the machine is paused now, and its
    // matrix must not show a key held while the page is away.
    void release_all() {
        apply_pending();
        for (uint8_t code : keys_.release_all()) key_event(code, false);
    }
    void lost_time() { retie_ = true; }
    void stop_at(int64_t ns) { stop_ns_ = ns; }
    bool closing() const { return closing_; }
    void any_press() { if (closing_) pressed_ = true; }

    // ---- the machine's host hook
    void hook() {
        const int64_t now = m_.now_ns();
        if (now >= max_ns_) throw RunEnd{status_code(ExitStatus::Timeout)};
        feed_.release_due(m_, nullptr);
        if (pilot_) pilot_->act_if_due(m_, feed_, nullptr);
        if (now >= stop_ns_) {
            stop_ns_ = pc98::kNever;
            end_frame(true);
            page_stopped(double(now) / 1e9);
            next_frame();
        } else if (now >= frame_ns_) {
            end_frame(false);
            next_frame();
        }
        m_.set_host_deadline(std::min({frame_ns_, stop_ns_, max_ns_, feed_.next_release_ns(),
                                       pilot_ ? pilot_->due_ns() : pc98::kNever}));
    }

    // The program has ended: its last screen stays (blinking) for a while, or until a key or
    // a touch.
    void farewell() {
        m_.set_host_hook(nullptr, pc98::kNever);
        m_.set_interrupts_enabled(false);  // nothing of the program may run any more
        closing_ = true;
        int64_t wall = ms_to_ns(page_wall_ms());
        const int64_t end = wall + kFarewellNs;
        while (!pressed_ && wall < end && !fast_) {
            end_frame(false);
            const int64_t next = ms_to_ns(page_next_frame(0));
            m_.idle_for(std::max<int64_t>(0, std::min<int64_t>(next - wall, Pacer::kMaxLagNs)));
            wall = next;
        }
        end_frame(false);
    }

private:
    // The frame's picture and sound.
    void end_frame(bool whole) {
        changed_ = screen_.changed(m_) || whole || first_;
        if (changed_) picture_.show(m_, whole || first_);
        first_ = false;
        sound_.frame(m_);
    }

    // How long the page may wait for input instead of the next animation frame: nothing
    // changed on screen, no key is down, nothing sounds and no pilot plays, so nothing but
    // input or the blink can change the picture until the blink's next turn (the machine then
    // runs the time in between in one burst, as it would have frame by frame).
    double still_ms() const {
        if (changed_ || pilot_ || keys_.any_down() || feed_.next_release_ns() != InputFeed::kNone ||
            sound_.busy())
            return 0;
        const int64_t half = kBlinkCycleNs / 2;
        const int64_t to_blink = half - m_.now_ns() % half;
        return double(std::min<int64_t>(to_blink, kStillNs)) / 1e6 + 0.5;
    }

    // Pauses until the page's next frame, applies what came meanwhile, and sets the virtual
    // time the machine runs to: the wall clock's, or one frame on in a fast run.
    void next_frame() {
        if (fast_) {
            const int64_t wall = ms_to_ns(page_wall_ms());
            if (wall - last_yield_ns_ >= kFastYieldNs) last_yield_ns_ = ms_to_ns(page_yield());
            apply_pending();
            frame_ns_ = m_.now_ns() + kFastFrameNs;
            return;
        }
        const int64_t wall = ms_to_ns(page_next_frame(still_ms()));
        apply_pending();
        if (retie_ || !started_) {
            pacer_.start(m_.now_ns());
            retie_ = false;
            started_ = true;
        }
        // A frame at least every so often: the tie gives where the wall clock is in virtual
        // time; a stall longer than the pacer takes is dropped, not replayed.
        frame_ns_ = m_.now_ns() - pacer_.ahead_ns(m_.now_ns(), wall);
    }

    void key_event(uint8_t code, bool down) {
        InputEvent e;
        e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        e.key = code;
        feed_.apply(m_, e, nullptr);
    }

    void apply_pending() {
        // Keys in the order they came: a press goes to the matrix before its character goes to
        // DOS, as a real keyboard's scan comes before the BIOS stores the character.
        for (const Pending& p : pending_) {
            if (p.ch) {
                typed(std::string(1, p.ch));
            } else if (p.down) {
                if (auto code = keys_.press(p.usage)) key_event(*code, true);
                if (auto ch = control_char_at(p.usage)) typed(std::string(1, char(*ch)));
            } else if (auto code = keys_.release(p.usage)) {
                key_event(*code, false);
            }
        }
        pending_.clear();
    }

    void typed(std::string text) {
        InputEvent e;
        e.kind = InputEvent::Kind::Type;
        e.text = std::move(text);
        feed_.apply(m_, e, nullptr);
    }

    struct Pending {
        uint16_t usage;
        bool down;
        char ch;  // a typed character instead of a key
    };

    pc98::Machine& m_;
    bool fast_;
    std::unique_ptr<Pilot> pilot_;
    Pacer pacer_;
    bool started_ = false, retie_ = false, first_ = true, changed_ = true;
    int64_t frame_ns_ = 0;
    int64_t stop_ns_ = pc98::kNever;
    int64_t max_ns_ = pc98::kNever;
    int64_t last_yield_ns_ = 0;
    HostKeys keys_;
    InputFeed feed_;  // key presses shorter than a person makes are held longer
    std::vector<Pending> pending_;
    bool closing_ = false, pressed_ = false;
    ScreenState screen_;
    Picture picture_;
    Sound sound_;
};

Session* session = nullptr;
pc98::Machine* machine = nullptr;

}  // namespace

}  // namespace host

// ---- the exports the page calls (while the program is paused)
extern "C" {

// Where the page writes a KeyboardEvent.code for seisenda_key (32 bytes).
EMSCRIPTEN_KEEPALIVE char* seisenda_code_buffer() {
    static char buffer[32];
    return buffer;
}

// A key by KeyboardEvent.code went down or up; false for a key the machine has no place for
// (the page then leaves the browser's own use of it alone).
EMSCRIPTEN_KEEPALIVE int seisenda_key(const char* code, int down) {
    if (!host::session) return 0;
    if (down) host::session->any_press();
    auto usage = host::usage_of_code(code);
    return usage && host::session->key(*usage, down != 0);
}

// A printable character the key typed (KeyboardEvent.key), for DOS's type-ahead buffer.
EMSCRIPTEN_KEEPALIVE void seisenda_type(int ch) {
    if (host::session && ch >= 0x20 && ch < 0x7F) host::session->type(uint8_t(ch));
}

// A touch or a click on the picture while the last screen is up ends the run.
EMSCRIPTEN_KEEPALIVE void seisenda_press() {
    if (host::session) host::session->any_press();
}

// The page lost the keyboard (focus gone, tab hidden): every key up; and when it comes back,
// the wall clock's time in between is not the machine's.
EMSCRIPTEN_KEEPALIVE void seisenda_focus(int on) {
    if (!host::session) return;
    if (!on) host::session->release_all();
    host::session->lost_time();
}

// ---- test hooks
EMSCRIPTEN_KEEPALIVE double seisenda_virtual_seconds() {
    return host::machine ? double(host::machine->now_ns()) / 1e9 : 0;
}

// Stops the run at the first service boundary at or after virtual time `seconds`, with the
// frame of that moment on the canvas; the page resumes it.
EMSCRIPTEN_KEEPALIVE void seisenda_stop_at(double seconds) {
    if (host::session) host::session->stop_at(int64_t(std::llround(seconds * 1e9)));
}

// Whether the machine's keyboard holds the PC-9801 key `code`.
EMSCRIPTEN_KEEPALIVE int seisenda_key_held(int code) {
    return host::machine && code >= 0 && code < 0x80 && host::machine->keyboard().held(uint8_t(code));
}

}  // extern "C"

// Arguments: the address's query as name=value pairs, percent-decoded by the page.
int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> query;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const size_t eq = a.find('=');
        query.emplace_back(a.substr(0, eq), eq == std::string::npos ? "" : a.substr(eq + 1));
    }
    host::PageOptions options;
    if (std::string bad = host::parse_page_options(query, options); !bad.empty()) {
        page_ended(host::status_code(host::ExitStatus::BadInput), bad.c_str());
        return host::status_code(host::ExitStatus::BadInput);
    }
    pc98::MachineOptions machine_options = host::effective_machine_options(options.run, nullptr);
    // Drive A: is an empty folder of the page's in-memory file system: what the program
    // saves lasts as long as the page.
    const char* drive = "/seisenda/A";
    std::error_code ec;
    std::filesystem::create_directories(drive, ec);
    machine_options.drives = {{'A', drive}};

    pc98::Machine m(machine_options);
    host::Session session(m, options);
    host::machine = &m;
    host::session = &session;
    if (!options.run.mute) m.beeper().set_recording(true);
    m.set_host_hook([&session] { session.hook(); }, 0);
    const int status = host::run_program(m, [] { prog::main(); }, [&session] { session.farewell(); });
    host::session = nullptr;
    page_ended(status, status == host::status_code(host::ExitStatus::MachineStop)
                           ? "the machine stopped (the browser's console says why)" : "");
    return status;
}
