// The rewind history: a frame start taken back by loading the keyframe at or before it and
// running the frames since again with the input that came between, across keyframes, after
// input at a frame taken back to, and within the frames it keeps. The course is a small
// fixture whose state is the frame count and a sum of every input and frame end it took.
#include "host/states/rewind_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using host::InputEvent;
using host::RewindHistory;

struct Counter : RewindHistory::Course {
    struct State {
        int64_t frame = 0, end = 0;
        uint64_t sum = 0;  // wraps
        bool operator==(const State&) const = default;
    } now;
    int reruns = 0, saves = 0;

    void save(std::vector<uint8_t>& out) override {
        ++saves;
        out.resize(sizeof now + 4096, 0);  // a state of some size, mostly alike frame to frame
        std::memcpy(out.data(), &now, sizeof now);
    }
    bool load(std::span<const uint8_t> state) override {
        if (state.size() < sizeof now) return false;
        std::memcpy(&now, state.data(), sizeof now);
        return true;
    }
    void rerun(const RewindHistory::After& after) override {
        ++reruns;
        run_frame();
        for (const InputEvent& e : after.input) apply(e);
        now.end = after.next_end_ns;
    }
    void run_frame() {
        ++now.frame;
        now.sum = now.sum * 31 + uint64_t(now.end);
    }
    void apply(const InputEvent& e) { now.sum = now.sum * 7 + e.key; }
};

InputEvent key(uint8_t k) {
    InputEvent e;
    e.key = k;
    return e;
}

// Frames played as the frame loop plays them: a frame starts, runs, input may follow.
struct Play {
    explicit Play(int64_t kept) : history(kept) {}
    void frame(bool with_input) {
        course.now.end = course.now.frame * 1000 + 7;
        at_start.push_back(course.now);
        history.frame_starts(course, course.now.end);
        course.run_frame();
        if (with_input) {
            const InputEvent e = key(uint8_t(course.now.frame % 200));
            course.apply(e);
            history.input(e);
        }
    }
    Counter course;
    RewindHistory history;
    std::vector<Counter::State> at_start;  // the course at each frame's start, as first played
};

TEST(RewindHistory, GoesBackToEachFrameStartAsFirstPlayed) {
    constexpr int64_t K = RewindHistory::kKeyframeEvery;
    struct Case {
        const char* what;
        int64_t back;
    };
    const Case cases[] = {
        {"one frame", 1},
        {"to the frame after a keyframe", K - 1},
        {"onto a keyframe", K},
        {"past a keyframe", K + 1},
        {"across several", 3 * K + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int64_t kFrames = 6 * K;
        Play p(1000);
        for (int i = 0; i < kFrames; ++i) p.frame(i % 3 == 0);
        ASSERT_EQ(p.history.back(p.course, c.back), c.back);
        EXPECT_EQ(p.course.now, p.at_start[size_t(kFrames - c.back)]);
        EXPECT_LT(p.course.reruns, K) << "no more than a keyframe's span run again";
        // And on back from there, a frame at a time.
        for (int64_t j = 1; j <= 40; ++j) {
            ASSERT_EQ(p.history.back(p.course, 1), 1);
            ASSERT_EQ(p.course.now, p.at_start[size_t(kFrames - c.back - j)]) << "step " << j;
        }
    }
}

TEST(RewindHistory, HoldsAtTheOldestFrameItKeeps) {
    Play p(1000);
    for (int i = 0; i < 50; ++i) p.frame(true);
    EXPECT_EQ(p.history.states(), 50u);
    EXPECT_EQ(p.history.back(p.course, 80), 50) << "to the first frame's start, no further";
    EXPECT_EQ(p.course.now, p.at_start.front());
    EXPECT_EQ(p.history.states(), 1u);
    EXPECT_EQ(p.history.back(p.course, 1), 0);
    EXPECT_EQ(p.course.now, p.at_start.front());
}

// After going back, play goes on from there: input given there belongs to the new course,
// and going back again finds the new course, not the one undone.
TEST(RewindHistory, PlayAfterGoingBackIsTheCourseGoneBackThrough) {
    constexpr int64_t K = RewindHistory::kKeyframeEvery;
    for (int64_t back : {int64_t(1), K, K + 10, 2 * K}) {
        SCOPED_TRACE(back);
        Play p(1000);
        for (int i = 0; i < 3 * K; ++i) p.frame(i % 4 == 0);
        ASSERT_EQ(p.history.back(p.course, back), back);
        p.at_start.resize(size_t(3 * K - back));
        // Input at the frame gone back to (a key let go as the rewind ends), then more play.
        p.course.apply(key(99));
        p.history.input(key(99));
        for (int i = 0; i < K + 15; ++i) p.frame(i % 5 == 0);
        const size_t n = p.at_start.size();
        for (size_t j = 1; j < n; ++j) {
            ASSERT_EQ(p.history.back(p.course, 1), 1);
            ASSERT_EQ(p.course.now, p.at_start[n - j]) << "step " << j;
        }
    }
}

TEST(RewindHistory, KeepsTheFramesAskedForAndFewerThanAKeyframeSpanMore) {
    constexpr int64_t kKept = 100;
    Play p(kKept);
    for (int i = 0; i < 1000; ++i) {
        p.frame(i % 2 == 0);
        const int64_t states = int64_t(p.history.states());
        if (i >= kKept) {
            ASSERT_GE(states, kKept + 1) << "frame " << i;
            ASSERT_LE(states, kKept + RewindHistory::kKeyframeEvery) << "frame " << i;
        }
    }
    const int64_t states = int64_t(p.history.states());
    EXPECT_EQ(p.history.back(p.course, 10'000), states) << "back to the oldest frame start";
    EXPECT_EQ(p.course.now, p.at_start[size_t(1000 - states)]);
    EXPECT_LE(p.course.saves, 1000 / RewindHistory::kKeyframeEvery + 1) << "a keyframe a span";
    EXPECT_LT(p.history.memory(), size_t(64) << 10);
}

TEST(RewindHistory, ACourseThatDoesNotLoadEmptiesIt) {
    struct Refusing : Counter {
        bool load(std::span<const uint8_t>) override { return false; }
    };
    RewindHistory history(100);
    Refusing course;
    for (int i = 0; i < 40; ++i) {
        history.frame_starts(course, i);
        course.run_frame();
    }
    EXPECT_EQ(history.back(course, 5), -1);
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.back(course, 5), 0);
}

}  // namespace
