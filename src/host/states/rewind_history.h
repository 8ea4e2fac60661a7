// A run's way back, a frame at a time (rewind) or a few frames (run-ahead's undo), for a host
// that runs frame by frame: a whole state at every kKeyframeEvery-th frame start, kept in a
// RewindBuffer (each older keyframe as its difference from the next, the newest as what of it
// is not zero; one buffer the size of a whole state is the course's), and for every frame
// since the oldest keyframe what came after it: the host's input and where the next frame
// ends. A frame start is taken back by loading the keyframe at or before it and running the
// frames between forward again, as they were first run: the machine is exact, so they come
// out as they came the first time, at a few microseconds a frame, where a whole state every
// frame cost a copy and a difference of a megabyte and a half.
//
// The history knows nothing of a run: what it keeps and runs again, the host does through
// Course (the frame loop's states as bytes and its frame, run again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "host/script/input_event.h"
#include "host/states/rewind.h"

namespace host {

class RewindHistory {
public:
    static constexpr int64_t kKeyframeEvery = 60;

    // What came after a frame: the host's input, applied in order, and the next frame's end.
    struct After {
        std::vector<InputEvent> input;
        int64_t next_end_ns = 0;
    };
    // What the history drives.
    class Course {
    public:
        virtual ~Course() = default;
        // The state now, at a frame's start, into `out`; back to such a state (false: not one).
        virtual void save(std::vector<uint8_t>& out) = 0;
        virtual bool load(std::span<const uint8_t> state) = 0;
        // The frame that starts now run again (unseen, unheard), then `after` applied.
        virtual void rerun(const After& after) = 0;
    };

    // Keeps at least `frames` frames to go back through (and fewer than kKeyframeEvery more).
    explicit RewindHistory(int64_t frames) : frames_(frames < 1 ? 1 : frames) {}

    // A frame starts now, to end at `end_ns`: its state is kept whole when one is due.
    void frame_starts(Course& course, int64_t end_ns);
    // Input the host applied after the last frame (before the next starts).
    void input(const InputEvent& e);
    // Back `n` frame starts from where the course is (at most to the oldest kept): the
    // course is loaded there, its frames since the keyframe run again, and what lay after
    // is gone. How many frames it went back (0 at the oldest); -1 when a keyframe did not
    // load (never expected: the history is emptied then).
    int64_t back(Course& course, int64_t n);
    // The same where the course was taken back by other means (run-ahead's own way back):
    // what lay after is gone, nothing is loaded or run again. The history is emptied when it
    // does not reach back that far.
    void forget(int64_t n);

    // The frame starts kept to go back to, the one the course is at included.
    size_t states() const;
    bool empty() const { return key_at_.empty(); }
    int64_t frames_kept() const { return frames_; }
    // The memory the history takes, buffers included.
    size_t memory() const;
    void clear();

private:
    // The keyframes after frame `to` gone, and what came after it: the course is at its start.
    void cut_to(int64_t to);

    int64_t frames_;
    RewindBuffer keys_{SIZE_MAX};
    std::deque<int64_t> key_at_;  // the frame number of each keyframe, oldest first
    std::deque<After> after_;     // after_[i - first_]: what came after frame i
    int64_t first_ = 0;           // the oldest frame kept (the oldest keyframe's)
    int64_t next_ = 0;            // the number the next frame to start gets
    bool key_stale_ = false;      // the newest keyframe is where the course was taken back to
    // The newest keyframe whole: the course saves it here, and a drop rebuilds the one before.
    std::vector<uint8_t> scratch_;
};

}  // namespace host
