// One frame loop for every host (the SDL window, the browser page): the machine advanced one
// display frame at a time, only what changed drawn, and the host woken only when there is
// something to do.
//
// The loop calls the run (core/run.h) a frame at a time: the run returns at the end of each
// display frame's span of virtual time, with the program suspended on its own stack, and
// the loop, on the host's stack,
//   1. hands the host the span's sound events (Host::sound),
//   2. composes the frame rows the machine marked as changed (and those the blink phase
//      changed) and hands them over (Host::present); a frame with nothing changed presents
//      nothing, and a hidden picture (Host::visible false) is not composed at all,
//   3. waits (Host::wait) until the wall clock reaches the span's end: the machine computes
//      each frame in one burst and runs at most one frame ahead of the wall clock,
//   4. applies the input that arrived meanwhile (Host::poll) at the next frame's start, so a
//      key shows in the frame presented right after it, at most one frame later,
//   5. and calls the run on, so the program computes the next frame.
// While the screen is still, no key is held and nothing sounds, the loop instead sleeps on
// input until the next change it can foresee (the blink, a timer interrupt, the next second of
// the machine's clock, at most kStillNs), and then brings the machine up to the frame grid in
// one burst; with the same input times the machine does exactly what it would have done frame
// by frame. Input that ends such a sleep is applied at the moment it came, in a frame that
// ends there (nothing is under way that it would have to wait for); the next frame ends on
// the grid again, so frame times stay where a host (or a test stopping at one) expects them.
// A frame that takes too long (a stalled host) is not made up for beyond kMaxLagNs.
//
// Going back: the loop's own state (the glow, the rows of the last frames, the blink phase,
// the frame grid) is snapshotted with the run's (save/load), and a load presents the whole
// picture again and drops the sound the host was handed for the span undone. With rewind
// (Options::rewind_seconds) the loop keeps a RewindHistory (states/rewind_history.h): a whole
// state every few frames and the host's input between; while rewinding each frame steps one
// back through it (the keyframe before loaded, the frames since run again unseen) instead of
// forward, and shows the frames as they were first shown. With run-ahead N, the machine runs
// N frames past the real frame and shows the last: the picture is N frames later for the same
// input, the sound the real frames' (each frame's kept until it is the real one). While no
// input comes, each turn runs one frame more; input goes back to the real frame, is applied
// there, and the frames ahead are run again. The way back is a point at the start of each
// frame run ahead: the run and the loop but for the machine's memory, whose blocks written
// since a MemoryTrail puts back. Run-ahead goes frame by frame: a still screen does not sleep.
//
// The pilot and a script's events are the run's schedule, applied at their own virtual times
// as in a headless run. Everything is on virtual time and deterministic: the host's clock
// only decides when.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <optional>
#include <vector>

#include "host/options/options.h"
#include "host/run/glowing_frame.h"
#include "host/run/input_feed.h"
#include "host/play/memory_trail.h"
#include "host/run/run.h"
#include "host/states/rewind_history.h"
#include "pc98/afterglow.h"
#include "pc98/beeper.h"
#include "pc98/frame.h"

namespace pc98 {
class Machine;
}

namespace host {

class FrameLoop {
public:
    static constexpr int64_t kStillNs = 250'000'000;   // a still screen is looked at this often
    static constexpr int64_t kMaxLagNs = 200'000'000;  // a longer stall is dropped, not replayed

    // What a host gives the loop. Times are the host's monotonic wall clock in nanoseconds.
    class Host {
    public:
        virtual ~Host() = default;
        virtual int64_t wall_ns() = 0;
        // Sleeps until `until_ns`. With `wake_on_input`, returns early (true) when input is
        // waiting to be polled; a host that cannot tell may sleep the whole time.
        virtual bool wait(int64_t until_ns, bool wake_on_input) = 0;
        // Applies the input that arrived since the last poll through the loop's input().
        virtual void poll(FrameLoop& loop) = 0;
        // The frame changed in `rows`; `frame` holds the whole picture.
        virtual void present(const pc98::Frame& frame, const pc98::FrameRows& rows) = 0;
        // The sound events of the span just computed (virtual times), and the virtual time
        // that the wall clock has reached now: the events lie up to a frame ahead of it.
        virtual void sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) {
            (void)events, (void)wall_virtual_ns;
        }
        // False while nothing of the picture can be seen (minimised, hidden).
        virtual bool visible() { return true; }
        // The run went back to virtual time `now_ns` (a load, a rewind): what of the sound
        // handed over is still to be heard is dropped, and the voices are as `now` says.
        virtual void sound_cut(const std::vector<pc98::SoundEvent>& now, int64_t now_ns) {
            (void)now, (void)now_ns;
        }
    };

    struct Options {
        double hz = 60;             // display frames a second (20-500; else 60)
        bool persistence = false;   // the picture glows as a CRT's phosphor (afterglow.h)
        int run_ahead = 0;          // frames computed ahead and shown, then undone (0-kMaxRunAhead)
        double rewind_seconds = 0;  // how far back rewind reaches; 0: no rewind
    };

    // The run and the loop at a frame's end, between two steps, to go back to in this
    // process (Run::save's terms).
    struct Snapshot {
        RunSnapshot run;
        pc98::Afterglow glow;
        std::deque<pc98::FrameRows> recent;
        bool blink_phase = true;
        int64_t frame_end = 0, grid_origin = 0, shown_end = 0;
    };

    // The first frame ends at once. The sound events are kept only for a host that wants
    // them: call m.beeper().set_recording(true) for that.
    FrameLoop(Run& run, Host& host, Options options);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Plays the run frame by frame until it ends (a RunEnd the host throws from its calls
    // ends it too) and returns its status. A program that ended by itself is left with its
    // last screen up: linger() shows it.
    int play();
    // One frame: the run up to the frame's end, then its sound, picture, wait and input.
    // False once the run has ended.
    bool step();

    // A wait for the host's wall clock between two turns.
    struct Wait {
        int64_t until_ns;  // on the host's wall clock
        bool on_input;     // input may end it early (a still screen, a pause)
    };
    // For a host whose loop is not its own (the browser's animation frames): the same frames
    // as step(), but the loop's waits are handed back instead of made. Each call goes on from
    // the last wait to the next and returns it; the host calls again once the wall clock has
    // reached it or, for a wait on input, when input came (`woke`). Nothing of Host::wait is
    // called. nullopt once the run has ended.
    std::optional<Wait> turn(bool woke = false);
    // Input from the host, applied now: call it from Host::poll.
    void input(const InputEvent& e);
    // After the program has ended: its last screen stays, virtual time going on frame by frame
    // (blinking text keeps blinking, nothing of the program runs) for `ns` of virtual time or
    // until `done` says so. Host::poll is still called every frame (a RunEnd from it ends the
    // lingering); input no longer reaches the machine.
    void linger(int64_t ns, const std::function<bool()>& done);
    // The same as turns: begin_linger once, then linger_turn at each wait's time until it
    // returns nullopt (the time is over, `done` said so, or a RunEnd came from the host).
    void begin_linger(int64_t ns);
    std::optional<Wait> linger_turn(const std::function<bool()>& done);
    // The whole picture is to be presented again at the next frame (uncovered, resized).
    void redraw() { redraw_ = true; }
    // The player's pause (or a hidden window's): from the next frame's end the machine and
    // its virtual time stand still, while the loop goes on waiting on and polling the host
    // (which may show its own messages, and should hand over no presses meanwhile) until the
    // pause is lifted from poll; then it goes on from the wall clock's now, making up nothing.
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    // Virtual time at `rate` times the wall clock's pace (a recording watched fast); 1 is
    // real time. Above 1 the loop goes frame by frame, never sleeping through a still screen.
    void set_rate(int rate) { rate_ = rate < 1 ? 1 : rate; }
    // The picture as last composed.
    const pc98::Frame& frame() const { return picture_.frame(); }

    // The run and the loop as they are now, and back to such a moment: from the host's poll
    // or between steps. After a load the whole picture is presented at the next frame, the
    // host's sound is cut, and the loop goes on from the wall clock's now.
    void save(Snapshot& out) const;
    void load(const Snapshot& in);
    // The same as bytes (a rewind ring's states): Run::save_bytes and the loop's own.
    void save_bytes(std::vector<uint8_t>& out) const;
    bool load_bytes(std::span<const uint8_t> in);
    // A state file (Run::save_file, load_file), for the host's save slots. A load shows the
    // file's moment at once and goes on on the frame grid, the glow started anew; the rewind
    // ring is emptied (its states lie on another course of the run). All or nothing: false
    // with `why`, the run and the loop as they were.
    bool save_file(const std::string& path, std::string& why);
    bool load_file(const std::string& path, std::string& why);

    // While rewinding, each frame goes one frame back (to the oldest kept, where it stays) and
    // presents it as it was first presented; the machine does not run on. Off, the run goes
    // on from there.
    void set_rewinding(bool on);
    bool rewinding() const { return rewinding_; }
    // The history, when the loop keeps one: how far back it reaches, and its memory.
    const RewindHistory* rewind_ring() const { return rewind_.get(); }
    // Frames computed ahead: 0 (none) to kMaxRunAhead.
    void set_run_ahead(int frames);
    int run_ahead() const { return options_.run_ahead; }
    // The virtual time of the real frame: the run's own but for the frames run ahead of it.
    int64_t now_ns() const { return lead_ > 0 ? real_now_ : m_.now_ns(); }
    // Every key the machine holds let go (as Run::let_go_of_keys, through input()): after a
    // load or a rewind.
    void let_go_of_keys();

    int64_t period_ns() const { return period_ns_; }
    // Figures for the host's statistics.
    int64_t frames() const { return frames_; }      // frame ends visited
    int64_t presents() const { return presents_; }  // frames that presented anything
    int stalls() const { return stalls_; }
    int64_t dropped_ns() const { return dropped_ns_; }

private:
    // Where the loop is between turns: about to run the next frame, or waiting after one.
    enum class Phase { Advance, Still, Frame, Paused, Rewind };
    // The frame up to its end, its sound and picture; then the wait it takes. nullopt once
    // the run has ended.
    std::optional<Wait> advance();
    // After the wait (`woke`: input ended it early): input applied, the next frame's end.
    // Another wait while paused, else nullopt and the phase is Advance.
    std::optional<Wait> settle(bool woke);
    bool wait_for(const Wait& w);  // the host's wait; true when input ended it early
    // The picture of virtual time `at_ns` (its glow's); the rows the machine changed since the
    // last frame.
    pc98::FrameRows present(int64_t at_ns);
    // The frames of one turn: the real one (or the frame run ahead that is now the real one)
    // and those run ahead of it, unseen; false once the run has ended.
    bool run_frames();
    // The machine back at the real frame, the input that came since applied there; and the
    // frames run ahead forgotten (a load, a rewind: where the machine is counts as real).
    void to_real();
    void forget_ahead();
    void forget_ahead_points();
    RewindHistory* way_back() const { return rewind_.get(); }
    // Run-ahead's way back: a point as the run and the loop are now, before a frame run ahead,
    // and back to the oldest (false when it cannot be taken: the frames ahead then stand).
    void mark_ahead();
    bool back_to_real();
    std::optional<Wait> rewind_advance();             // one state back, shown
    bool restore_bytes(std::span<const uint8_t> in);  // load_bytes but for went_back
    pc98::Afterglow loaded_glow_;                     // restore_bytes' glow read before it is taken
    // The display's marks taken and what of them the loop keeps (the blink phase, the rows
    // of the last frames): the rows of the picture that changed.
    pc98::FrameRows take_changed_rows();
    // A frame run again for the rewind history: as advance() ran it, unseen and unheard.
    void rerun(const RewindHistory::After& after);
    class Course : public RewindHistory::Course {
    public:
        explicit Course(FrameLoop& loop) : loop_(loop) {}
        void save(std::vector<uint8_t>& out) override { loop_.save_bytes(out); }
        bool load(std::span<const uint8_t> state) override { return loop_.restore_bytes(state); }
        void rerun(const RewindHistory::After& after) override { loop_.rerun(after); }

    private:
        FrameLoop& loop_;
    };
    // After the run went back: the whole picture again, the sound cut, on from now.
    void went_back(bool silent);
    void drop_sound();
    // The virtual time up to which nothing visible can change by itself (no input).
    int64_t still_until(int64_t t) const;
    bool busy() const;  // anything that needs every frame: held keys, sound, the pilot
    int64_t wall_of(int64_t virtual_ns) const { return virtual_ns + wall_minus_virtual_; }
    int64_t virtual_of(int64_t wall_ns) const { return wall_ns - wall_minus_virtual_; }
    int64_t next_deadline() const;
    // Frames end on a grid of periods from the loop's start, but for the one that ends where
    // input woke a still screen; this is the grid's first point after `t`.
    int64_t next_grid_after(int64_t t) const {
        return grid_origin_ + ((t - grid_origin_) / period_ns_ + 1) * period_ns_;
    }
    void expect_glow();  // the frame ends ahead whose glow samples may soon fall due

    Run& run_;
    pc98::Machine& m_;
    Host& host_;
    Options options_;
    int64_t period_ns_;
    int64_t wall_minus_virtual_ = 0;
    int64_t frame_end_ = 0;
    Phase phase_ = Phase::Advance;
    int64_t still_end_ = 0;  // Phase::Still: the burst's end unless input comes first
    int64_t linger_until_ = 0;
    bool linger_waited_ = false;
    int64_t grid_origin_ = 0;
    bool input_waiting_ = false;  // the host has input for the next frame start to apply
    pc98::FrameRows unseen_;      // rows changed while the picture was hidden
    bool redraw_ = true;
    bool paused_ = false;
    int rate_ = 1;
    bool presented_last_ = false;  // the last frame presented something
    bool blink_phase_ = true;
    std::vector<pc98::SoundEvent> sound_;
    GlowingFrame picture_;                // the picture as last composed, and its glow
    std::deque<pc98::FrameRows> recent_;  // with the glow: the rows changed in the last few frames
    int64_t shown_end_ = 0;               // the virtual time of the picture last presented
    int64_t rewind_wall_ = 0;             // when the next rewind step is due
    bool went_back_ = false;  // a load from the host's poll: the frame's end is the load's
    bool reshown_ = false;    // the next present is the whole picture again after a load
    std::unique_ptr<RewindHistory> rewind_;
    Course course_{*this};
    bool rewinding_ = false;
    // Run-ahead: the machine runs `lead_` frames past the real one, which the picture shows;
    // each frame that did keeps its sound (heard when it becomes the real frame) and its end.
    // Input that comes meanwhile waits for the real frame (pending_); the way back to it is
    // the points at the frames' starts (points_, the oldest the real frame's end) and the trail
    // of the memory's blocks.
    struct AheadFrame {
        std::vector<pc98::SoundEvent> sound;
        int64_t now_ns, end_ns;
        pc98::FrameRows rows;  // the rows it changed: drawn again when it is undone
    };
    std::deque<AheadFrame> ahead_;
    int lead_ = 0;
    std::vector<InputEvent> pending_;
    int64_t real_end_ = 0, real_now_ = 0;
    struct AheadPoint {
        RunSnapshot run;  // its machine without the memory
        pc98::Afterglow glow;
        std::deque<pc98::FrameRows> recent;
        bool blink_phase = true;
        int64_t frame_end = 0, grid_origin = 0, shown_end = 0;
    };
    std::deque<AheadPoint> points_;
    std::vector<AheadPoint> spare_points_;  // their buffers, for reuse
    MemoryTrail trail_;
    int64_t frames_ = 0, presents_ = 0, dropped_ns_ = 0;
    int stalls_ = 0;
};

}  // namespace host
