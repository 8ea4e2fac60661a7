// The page: the game in a browser, built with emscripten, on the frame loop every host shares.
// The program runs on a fiber of its own; the frame loop is driven by the browser's loop:
// page.js calls seisenda_tick at the time of the wait the loop last asked for (from an
// animation frame, or on a still screen from a timeout that input cuts short), the loop runs
// the frames that are due and hands its next wait back, and the call returns. Between turns
// nothing of the game's is on the stack: the plain exports below (keys, focus, the test
// hooks) queue what they bring, and the frame loop takes it at the next frame's start.
//
// Each frame the loop hands over the rows that changed, which go to the canvas, and the
// frame's sound events, which the shared square-wave synthesis renders here for the page's
// audio worklet. The page's script (web/page.js) owns the canvas, the keys, the touch buttons
// and the audio context; everything it calls is in Module.seisendaHost.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/media/key_positions.h"
#include "host/media/letterbox.h"
#include "host/media/sound_renderer.h"
#include "host/play/frame_loop.h"
#include "host/run/input_feed.h"
#include "host/run/machine_options.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "host/states/state_file.h"
#include "host/web/page_options.h"
#include "pc98/frame.h"
#include "pc98/machine.h"

// ---- the page's side (web/page.js)

// Puts the rectangle at x, y of dw x dh pixels of the w x h RGBA picture at `rgba` on the
// canvas, which is w x h.
EM_JS(void, page_present, (const uint8_t* rgba, int w, int h, int x, int y, int dw, int dh), {
    Module.seisendaHost.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h, x, y,
                                dw, dh);
});
// The loop's next turn is due at wall time `until_ms` (performance.now, ms): at the first
// animation frame from then on, or with `wake_on_input` after a timeout that input cuts short
// (then seisenda_tick(1)); with `fast` as soon as the page has had its turn. Nothing is due
// while the tab is hidden, the page has lost the focus or a test has stopped the run; when
// that is over, the page calls seisenda_tick(1) at once.
EM_JS(void, page_schedule, (double until_ms, int wake_on_input, int fast),
      { Module.seisendaHost.schedule(until_ms, wake_on_input, fast); });
EM_JS(double, page_wall_ms, (), { return performance.now(); });
// The sample of the audio clock now playing, or -1 while there is no sound running.
EM_JS(double, page_audio_frame, (), { return Module.seisendaHost.audioFrame(); });
EM_JS(int, page_audio_rate, (), { return Module.seisendaHost.audioRate(); });
// Nothing is to sound for now (1): the page may stop its audio clock, which costs it a wake-up
// every few milliseconds while it runs; or a note is coming (0): the clock runs again.
EM_JS(void, page_sound_rest, (int on), { Module.seisendaHost.soundRest(on); });
// `n` mono samples at `samples` that play from audio-clock sample `at` on.
EM_JS(void, page_sound, (const float* samples, int n, double at),
      { Module.seisendaHost.sound(HEAPF32.slice(samples >> 2, (samples >> 2) + n), at); });
// The run reached a test's stop at virtual time `seconds`.
EM_JS(void, page_stopped, (double seconds), { Module.seisendaHost.stopped(seconds); });
// A state a new instance starts from (the page's load): its size in bytes (0: none), and its
// bytes copied to `to`.
EM_JS(int, page_state_size, (), { return Module.seisendaState ? Module.seisendaState.length : 0; });
EM_JS(void, page_state_copy, (uint8_t * to), { HEAPU8.set(Module.seisendaState, to); });
// The state's run has reached its moment and plays on from it (1), or cannot (0, why).
EM_JS(void, page_state_taken, (int ok, const char* why),
      { Module.seisendaHost.stateTaken(ok, UTF8ToString(why)); });
// The run is over: the program's status (124: the page's time limit, 3: the machine
// stopped), and a message for the page to show when there is one.
EM_JS(void, page_ended, (int status, const char* message),
      { Module.seisendaHost.ended(status, UTF8ToString(message)); });

namespace host {

namespace {

constexpr int64_t kFastYieldNs = 16'000'000;  // a fast run lets the page in this often
// A state's recording is replayed in stretches of this much virtual time, the page getting
// its turn between them.
constexpr int64_t kReplayStretchNs = 2'000'000'000;
// An animation frame this close before a frame's time takes it.
constexpr int64_t kFrameSlackNs = 2'000'000;
// Sound is rendered this far ahead of the audio clock: enough for one late animation frame.
constexpr double kSoundLeadSeconds = 0.05;

int64_t ms_to_ns(double ms) { return int64_t(std::llround(ms * 1e6)); }

// The picture as the canvas takes it: RGBA bytes at the canvas's size in device pixels,
// which the page sets to fill its place. The machine's 640 x 400 frame is kept as the canvas
// takes it too (its words 0xFFBBGGRR), and resampled from there: nearest neighbour on a whole
// multiple, by area anywhere between (the window's scaler: shrunk, no row is ever dropped).
class Picture {
public:
    Picture()
        : frame_(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0xFF000000u),
          canvas_(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0xFF000000u) {}

    // Takes the rows the loop marked, keeps what differs from the picture before, and draws
    // and puts on the canvas only the rectangles around that: a moving ball is a few rows
    // of a few columns, not the span from it to the paddle.
    void show(const pc98::Frame& frame, const pc98::FrameRows& rows) {
        Rect open{-1, -1, pc98::kFrameWidth, 0};
        auto close = [&](int y) {
            if (open.top < 0) return;
            open.bottom = y;
            put(open);
            open = {-1, -1, pc98::kFrameWidth, 0};
        };
        for (int y = 0; y < pc98::kFrameHeight; ++y) {
            if (!rows[size_t(y)] || !take_row(frame, y, open)) close(y);
        }
        close(pc98::kFrameHeight);
    }

    // The canvas is now w x h device pixels (0 or less: the frame's own size): the whole
    // picture again at that size.
    void resize(int w, int h) {
        if (w <= 0 || h <= 0) w = pc98::kFrameWidth, h = pc98::kFrameHeight;
        if (w == place_.w && h == place_.h) return;
        place_ = {0, 0, w, h};
        canvas_.assign(size_t(w) * size_t(h), 0xFF000000u);
        put({0, pc98::kFrameHeight, 0, pc98::kFrameWidth});
    }

    const uint32_t* frame() const { return frame_.data(); }

private:
    struct Rect {
        int top, bottom, left, right;  // frame pixels, ends exclusive
    };

    // Row y of the composed frame into the kept one; false when nothing in it changed, else
    // the changed columns widen `r` (which starts at y when it is not open yet).
    bool take_row(const pc98::Frame& frame, int y, Rect& r) {
        uint32_t* out = &frame_[size_t(y) * pc98::kFrameWidth];
        const uint32_t* in = &frame[size_t(y) * pc98::kFrameWidth];
        int first = -1, last = -1;
        for (int x = 0; x < pc98::kFrameWidth; ++x) {
            const uint32_t p = in[x];
            // 0x00RRGGBB to the bytes R, G, B, 255 (a little-endian word 0xFFBBGGRR).
            const uint32_t q = 0xFF000000u | (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;
            if (q == out[x]) continue;
            out[x] = q;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) return false;
        if (r.top < 0) r.top = y;
        r.left = std::min(r.left, first);
        r.right = std::max(r.right, last + 1);
        return true;
    }

    // Frame rectangle r drawn into the canvas's pixels and put on the canvas: every canvas
    // pixel that takes any of its pixels.
    void put(const Rect& r) {
        const RowSpan span =
            scaler_.draw(frame_, r.top, r.bottom, place_, canvas_.data(), place_.w);
        if (span.first >= span.last) return;
        const int left = int(int64_t(r.left) * place_.w / pc98::kFrameWidth);
        const int right =
            int((int64_t(r.right) * place_.w + pc98::kFrameWidth - 1) / pc98::kFrameWidth);
        // The area scaler mixes three channels and leaves the fourth, the canvas's alpha, at
        // 0: opaque again.
        if (!whole_multiple(place_))
            for (int y = span.first; y < span.last; ++y)
                for (uint32_t *p = &canvas_[size_t(y) * size_t(place_.w) + size_t(left)],
                              *end = p + (right - left);
                     p < end; ++p)
                    *p |= 0xFF000000u;
        page_present(reinterpret_cast<const uint8_t*>(canvas_.data()), place_.w, place_.h, left,
                     span.first, right - left, span.last - span.first);
    }

    pc98::Frame frame_;
    FrameRect place_{0, 0, pc98::kFrameWidth, pc98::kFrameHeight};
    std::vector<uint32_t> canvas_;
    PlaceScaler scaler_;
};

class Sound {
public:
    // After this long with nothing sounding the audio clock is let rest; a note wakes it in
    // less than a frame (the context's resume), its start kept in the synthesis meanwhile.
    static constexpr int64_t kRestAfterNs = 100'000'000;

    // The events of the frame just run (virtual times; `now_ns` is where the wall clock is in
    // virtual time; `sounding`: a tone is on): placed on the stream, which is rendered up to
    // the lead.
    void frame(const std::vector<pc98::SoundEvent>& events, int64_t now_ns, bool sounding) {
        if (muted_) return;
        // -1: no sound running (not started by a key or touch yet, or resting, or waking).
        const double playing = page_audio_frame();
        if (!synth_) {
            if (playing < 0) return;
            rate_ = page_audio_rate();
            synth_ = std::make_unique<ToneSynth>(rate_);
            // Virtual time now plays a frame and a half after what is rendered: events of the
            // frame's whole span still land ahead of the stream.
            clock_ = std::make_unique<StreamClock>(rate_, rate_ * 25 / 1000, rate_ * 20 / 1000);
        }
        if (!events.empty() && resting_) {
            resting_ = false;
            page_sound_rest(0);
        }
        if (sounding || !events.empty()) quiet_since_ = now_ns;
        const int64_t rendered = synth_->position();
        for (const auto& e : events)
            synth_->push({clock_->sample_for(e.t_ns, now_ns, rendered), e.source, e.on, e.hz});
        if (playing < 0) return;  // the events wait in the synthesis for the clock
        // The stream goes on where it left off on the audio clock, or from now after a gap
        // (the first sound, a paused tab, a rest).
        const int64_t now = int64_t(playing);
        if (at_ < now) at_ = now;
        // Quiet for a while: nothing more is rendered, and once what was has played the
        // clock may rest.
        if (now_ns - quiet_since_ >= kRestAfterNs) {
            if (!resting_ && at_ <= now) {
                resting_ = true;
                page_sound_rest(1);
            }
            return;
        }
        const int64_t want = now + int64_t(kSoundLeadSeconds * rate_) - at_;
        if (want <= 0) return;
        buffer_.resize(size_t(want));
        synth_->render(buffer_.data(), buffer_.size());
        page_sound(buffer_.data(), int(want), double(at_));
        at_ += want;
    }

    // Muted, nothing is rendered; sound again goes on from the audio clock's now, with the
    // beeper's state at that moment.
    void mute(bool on) { muted_ = on; }

private:
    bool muted_ = false;
    bool resting_ = false;
    int64_t quiet_since_ = 0;
    std::unique_ptr<ToneSynth> synth_;
    std::unique_ptr<StreamClock> clock_;
    std::vector<float> buffer_;
    int rate_ = 0;
    int64_t at_ = 0;  // the audio-clock sample the next rendered one plays at
};

// A state this run saved (the slot's, a download's), with the run and the loop as they were
// then: a load of the same bytes takes that back in place, with no new instance and no
// replay. Nothing of a file enters the program's memory that way: the bytes only choose one
// of the run's own moments, which their replay would reach too.
struct KeptSave {
    std::string bytes;
    std::string recording;  // the state's, which the run's recording goes on as
    FrameLoop::Snapshot loop;
};

// The page as the frame loop's host.
class PageHost : public FrameLoop::Host {
public:
    PageHost(pc98::Machine& m, Picture& picture, bool fast, int64_t max_ns)
        : m_(m), fast_(fast), max_ns_(max_ns), picture_(picture) {}

    void attach(FrameLoop& loop, Recorder* recorder) {
        loop_ = &loop;
        recorder_ = recorder;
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
    // The page was away (hidden, unfocused, stopped by a test): its wall time is not the
    // machine's.
    void lost_time() { lost_time_ = true; }
    void stop_at(int64_t ns) { stop_ns_ = ns; }
    // A state this run saved, taken back at the loop's next poll (where a load shows its
    // moment at once), with no key held.
    void load_in_place(const KeptSave& kept) { take_ = &kept; }
    void resume() { stopped_ = false; }
    // A key or a touch while the last screen is up ends the run.
    void any_press() { pressed_ = pressed_ || closing_; }
    void closing() { closing_ = true; }
    // The player's pause: nothing stays held through it, and its wall time is not the
    // machine's. The page lets no frame run while it lasts.
    void pause(bool on) {
        if (on) release_all();
        lost_time();
    }
    // The player's mute: the beeper's events are kept only while they are to be heard.
    void mute(bool on) {
        m_.beeper().set_recording(!on);
        sound_.mute(on);
    }
    bool pressed() const { return pressed_; }

    // ---- FrameLoop::Host
    int64_t wall_ns() override { return ms_to_ns(page_wall_ms()); }

    // The page's loop is the browser's: the frame loop is driven by turns (FrameLoop::turn)
    // and never waits here.
    bool wait(int64_t, bool) override { return false; }

    // A wait on input that is to end at once: a test's stop must come at its frame, not
    // inside a burst over a still screen; and a pause that is over is lifted at once.
    bool cut_short() const { return stop_ns_ != pc98::kNever || (pausing_ && !stopped_); }
    bool fast() const { return fast_; }

    void poll(FrameLoop& loop) override {
        if (m_.now_ns() >= max_ns_) throw RunEnd{status_code(ExitStatus::Timeout)};
        if (stopped_) return;  // the loop waits and polls on until the test resumes
        if (pausing_) {
            pausing_ = false;
            loop.set_paused(false);  // on from the wall clock's now, making nothing up
        }
        if (const KeptSave* kept = std::exchange(take_, nullptr)) {
            pending_.clear();  // keys of before the load
            (void)keys_.release_all();
            loop.load(kept->loop);
            // The recording goes on as the state's (the run may have gone another way since).
            if (recorder_) recorder_->continue_as(kept->recording);
            loop.let_go_of_keys();
            return;
        }
        // Going back (rewinding), a stop comes at the first frame at or before its time.
        if (stop_ns_ != pc98::kNever &&
            (loop.rewinding() ? m_.now_ns() <= stop_ns_ : m_.now_ns() >= stop_ns_)) {
            // The frame of this moment is on the canvas; the keys the test sends now are
            // applied here, at the same service boundary as a script's at this time.
            stop_ns_ = pc98::kNever;
            stopped_ = pausing_ = true;
            loop.set_paused(true);
            page_stopped(double(m_.now_ns()) / 1e9);
            return;
        }
        apply_pending();
        if (lost_time_) {
            lost_time_ = false;
            pausing_ = true;
            loop.set_paused(true);
        }
    }

    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override {
        picture_.show(frame, rows);
    }

    void sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) override {
        sound_.frame(events, wall_virtual_ns, m_.beeper().on() || m_.beeper().bell_sounding());
    }

private:
    void key_event(uint8_t code, bool down) {
        InputEvent e;
        e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        e.key = code;
        loop_->input(e);
    }

    void typed(std::string text) {
        InputEvent e;
        e.kind = InputEvent::Kind::Type;
        e.text = std::move(text);
        loop_->input(e);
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

    struct Pending {
        uint16_t usage;
        bool down;
        char ch;  // a typed character instead of a key
    };

    pc98::Machine& m_;
    FrameLoop* loop_ = nullptr;
    Recorder* recorder_ = nullptr;  // the run's
    bool fast_;
    HostKeys keys_;
    std::vector<Pending> pending_;
    bool lost_time_ = false, pausing_ = false, stopped_ = false;
    bool closing_ = false, pressed_ = false;
    int64_t stop_ns_ = pc98::kNever;
    const KeptSave* take_ = nullptr;
    int64_t max_ns_;
    Picture& picture_;
    Sound sound_;
};

// One run in the page, from main() to its end: the machine, the program's run and the frame
// loop, which the page's turns drive. A run that starts from a state first replays the
// state's recording at the machine's own speed up to its moment, in stretches with the page's
// turn between them; its frame loop starts there.
class Session {
public:
    // A state that cannot be started from throws std::invalid_argument.
    Session(const pc98::MachineOptions& machine_options, RunSetup setup,
            const FrameLoop::Options& loop_options, Picture& picture, bool fast, int64_t max_ns,
            bool mute, std::optional<StateFile> state)
        : state_(std::move(state)), machine_(machine_options),
          page_(machine_, picture, fast, max_ns), loop_options_(loop_options) {
        page_.mute(mute);
        if (state_) setup.start_from = &*state_;
        run_ = std::make_unique<Run>(machine_, setup, [] { prog::main(); });
        if (!state_) start_loop();
    }

    pc98::Machine& machine() { return machine_; }
    PageHost& page() { return page_; }
    // The run and its loop, once it plays (a state's replay is over).
    Run* run() { return loop_ ? run_.get() : nullptr; }
    FrameLoop* loop() { return loop_ ? &*loop_ : nullptr; }

    // The page's turn: the frames that are due, up to a wait that lies ahead, which goes to
    // the page. False once the run (and its farewell) is over; its status is status().
    bool tick(bool woke) {
        if (!loop_ && !replay()) return false;
        if (!loop_) {
            page_schedule(page_wall_ms(), 0, 1);  // the next stretch after the page's turn
            return true;
        }
        const int64_t start = page_.wall_ns();
        std::optional<FrameLoop::Wait> w = next(woke);
        while (w) {
            const int64_t now = page_.wall_ns();
            // As fast as it goes, but for a stop or a pause: the page gets its turn now and
            // then.
            if (page_.fast() && !loop_->paused()) {
                if (now - start >= kFastYieldNs) break;
                w = next(w->on_input);
            } else if (w->on_input && page_.cut_short()) {
                w = next(true);
            } else if (w->until_ns <= now + (w->on_input ? 0 : kFrameSlackNs)) {
                w = next(false);  // due already: a late animation frame is caught up with
            } else {
                break;
            }
        }
        if (!w) return false;
        page_schedule(double(w->until_ns) / 1e6, w->on_input, page_.fast() && !loop_->paused());
        return true;
    }

    int status() const { return run_->status(); }
    // The run ended before it played: the page has been told why (page_state_taken).
    bool refused() const { return refused_; }

private:
    void start_loop() {
        loop_.emplace(*run_, page_, loop_options_);
        page_.attach(*loop_, run_->recorder());
    }

    // One stretch of a state's replay; once at the state's moment the loop starts. False when
    // the run ended before it.
    bool replay() {
        const int64_t t = state_->t_ns;
        if (run_->running() && run_->now_ns() < t)
            run_->advance_to(std::min(t, run_->now_ns() + kReplayStretchNs));
        if (run_->running() && run_->now_ns() < t) return true;
        // The sound of the replay is not heard: what the moment sounds comes from its own
        // frames on.
        std::vector<pc98::SoundEvent> replayed;
        machine_.beeper().take_events(replayed);
        if (!run_->running()) {
            refused_ = true;
            page_state_taken(0, "its recording does not reach its moment (the game ended first)");
            return false;
        }
        // The keys held at the moment are not the ones the player holds now: every key goes
        // up, as when the page loses the keyboard.
        run_->let_go_of_keys();
        start_loop();
        page_state_taken(1, "");
        return true;
    }

    std::optional<FrameLoop::Wait> next(bool woke) {
        if (lingering_) return loop_->linger_turn([this] { return page_.pressed(); });
        std::optional<FrameLoop::Wait> w = loop_->turn(woke);
        if (w || run_->end() != Run::End::Program || page_.fast()) return w;
        // The program has ended: its last screen stays up a while, or until a press.
        page_.closing();
        lingering_ = true;
        loop_->begin_linger(kFarewellNs);
        return loop_->linger_turn([this] { return page_.pressed(); });
    }

    std::optional<StateFile> state_;  // the run's start, which it reads while it replays
    pc98::Machine machine_;
    PageHost page_;
    FrameLoop::Options loop_options_;
    std::unique_ptr<Run> run_;
    std::optional<FrameLoop> loop_;
    bool lingering_ = false;
    bool refused_ = false;
};

// The canvas's picture outlives the run: the last screen is drawn again when the canvas's
// size changes after the end.
Picture picture;
std::unique_ptr<Session> session;
PageHost* page = nullptr;
pc98::Machine* machine = nullptr;
Run* run = nullptr;
// A state's bytes between the page and the game: what a save wrote, what a load is to check,
// or why either could not be done.
std::string state_text;
int64_t final_ns = 0;  // the machine's virtual time when the run ended

constexpr size_t kKeptSaves = 2;
std::vector<std::unique_ptr<KeptSave>> kept_saves;

// The run is over: the page is told (unless it was told why the run could not start), and
// the session goes.
void end_session() {
    const int status = session->status();
    const bool refused = session->refused();
    page = nullptr;
    machine = nullptr;
    run = nullptr;
    final_ns = session->machine().now_ns();
    kept_saves.clear();  // the run they are of is over
    session.reset();
    if (refused) return;
    page_ended(status, status == status_code(ExitStatus::MachineStop)
                           ? "the machine stopped (the browser's console says why)"
                           : "");
}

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
    if (!host::page) return 0;
    if (down) host::page->any_press();
    auto usage = host::usage_of_code(code);
    return usage && host::page->key(*usage, down != 0);
}

// A printable character the key typed (KeyboardEvent.key), for DOS's type-ahead buffer.
EMSCRIPTEN_KEEPALIVE void seisenda_type(int ch) {
    if (host::page && ch >= 0x20 && ch < 0x7F) host::page->type(uint8_t(ch));
}

// A touch or a click on the picture while the last screen is up ends the run.
EMSCRIPTEN_KEEPALIVE void seisenda_press() {
    if (host::page) host::page->any_press();
}

// The page lost the keyboard (focus gone, tab hidden): every key up; and when it comes back,
// the wall clock's time in between is not the machine's.
EMSCRIPTEN_KEEPALIVE void seisenda_focus(int on) {
    if (!host::page) return;
    if (!on) host::page->release_all();
    host::page->lost_time();
}

// The player paused (1) or played on (0).
EMSCRIPTEN_KEEPALIVE void seisenda_pause(int on) {
    if (host::page) host::page->pause(on != 0);
}

// The player turned the sound off (1) or on (0).
EMSCRIPTEN_KEEPALIVE void seisenda_mute(int on) {
    if (host::page) host::page->mute(on != 0);
}

// The canvas is now w x h device pixels: the picture is drawn again at that size.
EMSCRIPTEN_KEEPALIVE void seisenda_picture_size(int w, int h) { host::picture.resize(w, h); }

// A test's stop is over.
EMSCRIPTEN_KEEPALIVE void seisenda_resume() {
    if (host::page) host::page->resume();
}

// ---- save states: files of state_file.h, which the page keeps in the browser's storage or
// hands to the player as a download

// The run as it is now, as a state file's bytes at seisenda_state_data(): their count, or -1
// with the reason there instead. The program is paused between two frames, at the moment
// the state holds.
EMSCRIPTEN_KEEPALIVE int seisenda_save_state() {
    host::state_text.clear();
    if (!host::run || !host::run->running()) {
        host::state_text = "the game has ended";
        return -1;
    }
    // The page's file system is in memory: the run writes its file there, whole, as it
    // would write one anywhere, and the page takes its bytes.
    const char* path = "/seisenda/state";
    std::string why;
    if (!host::run->save_file(path, why)) {
        host::state_text = why;
        return -1;
    }
    std::ifstream in(path, std::ios::binary);
    host::state_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (host::FrameLoop* loop = host::session->loop(); loop && host::Run::can_snapshot()) {
        auto kept = std::make_unique<host::KeptSave>();
        kept->bytes = host::state_text;
        kept->recording = host::run->recording();
        loop->save(kept->loop);
        if (host::kept_saves.size() == host::kKeptSaves)
            host::kept_saves.erase(host::kept_saves.begin());
        host::kept_saves.push_back(std::move(kept));
    }
    return int(host::state_text.size());
}

// Takes the state in the room back in place when it is one this run saved (its bytes the
// same): 1, the game then at its moment with no key held from its next turn; 0 when it is
// not (the page then starts a new instance that replays it). The room is emptied either way.
EMSCRIPTEN_KEEPALIVE int seisenda_load_in_place() {
    const std::string bytes = std::move(host::state_text);
    host::state_text.clear();
    if (!host::page || !host::run || !host::run->running()) return 0;
    for (const auto& kept : host::kept_saves)
        if (kept->bytes == bytes) {
            host::page->load_in_place(*kept);
            return 1;
        }
    return 0;
}

// The player holds rewind (1) or lets go of it (0): while it is held each frame goes one frame
// back through the run's last states; let go, the game plays on from there with no key held
// (the keys of that moment are not the ones the player holds now).
EMSCRIPTEN_KEEPALIVE void seisenda_rewind(int on) {
    host::FrameLoop* loop = host::session ? host::session->loop() : nullptr;
    if (!loop || !loop->rewind_ring()) return;
    loop->set_rewinding(on != 0);
    if (!on) loop->let_go_of_keys();
}

// Whether this build can go back through a run's states (the page's rewind button).
EMSCRIPTEN_KEEPALIVE int seisenda_can_rewind() { return host::Run::can_snapshot(); }

// Room for a state's `n` bytes, which the page writes there before seisenda_check_state.
EMSCRIPTEN_KEEPALIVE char* seisenda_state_room(int n) {
    host::state_text.assign(size_t(std::max(n, 0)), '\0');
    return host::state_text.data();
}

// Whether the bytes in the room are a state this build can take up: an empty message when
// they are, else why not. The running game is not touched.
EMSCRIPTEN_KEEPALIVE const char* seisenda_check_state() {
    static std::string why;
    why.clear();
    if (host::state_text.size() > host::kMaxStateFileBytes)
        why = "larger than any state (" + std::to_string(host::kMaxStateFileBytes >> 20) + " MiB)";
    else if (!host::parse_state(host::state_text, why) && why.empty()) why = "not a seisenda state";
    host::state_text.clear();
    return why.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* seisenda_state_data() { return host::state_text.data(); }

// The loop's turn, at the time of the wait it asked for, or early on input (`woke`) when the
// wait was on input.
EMSCRIPTEN_KEEPALIVE void seisenda_tick(int woke) {
    if (!host::session) return;
    const bool going = host::session->tick(woke != 0);
    host::run = host::session->run();
    if (!going) host::end_session();
}

// ---- test hooks
EMSCRIPTEN_KEEPALIVE double seisenda_virtual_seconds() {
    return double(host::machine ? host::machine->now_ns() : host::final_ns) / 1e9;
}

// Stops the run at the first service boundary at or after virtual time `seconds`, with the
// frame of that moment on the canvas; the page resumes it.
EMSCRIPTEN_KEEPALIVE void seisenda_stop_at(double seconds) {
    if (host::page) host::page->stop_at(int64_t(std::llround(seconds * 1e9)));
}

// The machine's 640 x 400 picture as the canvas takes it (RGBA bytes), before any scaling.
EMSCRIPTEN_KEEPALIVE const uint32_t* seisenda_frame() { return host::picture.frame(); }

// Whether the machine's keyboard holds the PC-9801 key `code`.
EMSCRIPTEN_KEEPALIVE int seisenda_key_held(int code) {
    return host::machine && code >= 0 && code < 0x80 &&
           host::machine->keyboard().held(uint8_t(code));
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
    for (const std::string& line : options.unknown)
        std::fprintf(stderr, "seisenda: %s\n", line.c_str());
    // A state to start from (the page's load): the machine is the one its recording was made
    // on, whatever the address says of its clock, speed and epoch.
    std::optional<host::StateFile> state;
    std::unique_ptr<host::Script> state_machine;
    if (const int n = page_state_size(); n > 0) {
        std::string text(size_t(n), '\0');
        page_state_copy(reinterpret_cast<uint8_t*>(text.data()));
        std::string why;
        state = host::parse_state(text, why);
        if (state) try {
                state_machine = std::make_unique<host::Script>(
                    host::parse_script(state->recording, "the state's recording"));
                options.run.clock.reset();
                options.run.speed.reset();
                options.run.epoch.reset();
            } catch (const host::ScriptError& e) {
                why = e.what();
                state.reset();
            }
        if (!state) {
            page_state_taken(0, why.c_str());
            return host::status_code(host::ExitStatus::BadInput);
        }
    }
    pc98::MachineOptions machine_options =
        host::effective_machine_options(options.run, state_machine.get());
    // Drive A: is an empty folder of the page's in-memory file system: what the program
    // saves lasts as long as the page.
    const char* drive = "/seisenda/A";
    std::error_code ec;
    std::filesystem::create_directories(drive, ec);
    machine_options.drives = {{'A', drive}};

    int64_t max_ns = pc98::kNever;
    if (options.run.max_ns) max_ns = *options.run.max_ns;
    host::RunSetup setup;
    setup.pilot = options.run.pilot;
    setup.persistence = options.run.persistence;
    // The run's recording is kept, so that a save holds it from power-on.
    setup.keep_recording = true;
    host::FrameLoop::Options loop_options;
    loop_options.persistence = options.run.persistence;  // the phosphor's glow, as in the window
    // Rewind kept as in the window.
    loop_options.rewind_seconds = options.run.rewind_seconds;
    try {
        host::session = std::make_unique<host::Session>(machine_options, setup, loop_options,
                                                        host::picture, options.fast, max_ns,
                                                        options.run.mute, std::move(state));
    } catch (const std::invalid_argument& e) {
        page_state_taken(0, e.what());
        return host::status_code(host::ExitStatus::BadInput);
    }
    host::machine = &host::session->machine();
    host::page = &host::session->page();
    // The first frame (or a state's first stretch) now; the run goes on in the page's turns.
    seisenda_tick(0);
    return 0;
}
