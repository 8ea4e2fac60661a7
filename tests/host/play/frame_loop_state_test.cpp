// The frame loop going back: a snapshot of the run and the loop taken back, the rewind ring
// stepped back through, frames run ahead and undone, a state file loaded or refused. Each is
// held against the frames and sound of the same run played straight on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/base/output_file.h"
#include "host/play/frame_loop.h"
#include "pc98/machine.h"
#include "support/clock_host.h"
#include "support/files.h"
#include "support/state_edit.h"
#include "support/temp_folder.h"

namespace {

using host::FrameLoop;

constexpr int64_t kSecond = 1'000'000'000;

uint64_t hash_of(const pc98::Frame& f) {
    uint64_t h = 14695981039346656037ull;
    for (uint32_t p : f) h = (h ^ p) * 1099511628211ull;
    return h;
}

struct Shown {
    int64_t virtual_ns;
    uint64_t picture;
    bool operator==(const Shown&) const = default;
};

struct Heard {
    int64_t t_ns;
    pc98::SoundEvent::Source source;
    bool on;
    double hz;
    bool operator==(const Heard&) const = default;
};

// A host whose clock moves only while the loop waits, keeping what it is shown and handed to
// sound while `keeping` is on.
class KeepingHost : public testing_support::ClockHost {
public:
    explicit KeepingHost(pc98::Machine& m) : ClockHost(5 * kSecond), m_(m) {}
    void poll(FrameLoop& loop) override {
        if (on_poll) on_poll(loop);
    }
    void present(const pc98::Frame& frame, const pc98::FrameRows&) override {
        if (keeping) shown.push_back({m_.now_ns(), hash_of(frame)});
    }
    void sound(const std::vector<pc98::SoundEvent>& events, int64_t) override {
        if (keeping)
            for (const auto& e : events) heard.push_back({e.t_ns, e.source, e.on, e.hz});
    }
    void sound_cut(const std::vector<pc98::SoundEvent>& voices, int64_t) override {
        ++cuts;
        last_cut = voices;
    }
    void clear() {
        shown.clear();
        heard.clear();
    }

    bool keeping = false;
    std::function<void(FrameLoop&)> on_poll;  // the player's input
    std::vector<Shown> shown;
    std::vector<Heard> heard;
    int cuts = 0;
    std::vector<pc98::SoundEvent> last_cut;

private:
    pc98::Machine& m_;
};

// The program's module state as first loaded: every run in the test starts from it.
const std::vector<uint8_t>& first_globals() {
    static const std::vector<uint8_t> g = host::Run::program_globals();
    return g;
}

// One run of the game under a frame loop at 60 Hz, the glow on.
struct Played {
    explicit Played(bool pilot, FrameLoop::Options o = {}, bool keep_recording = false,
                    host::PlacedOutputs* outputs = nullptr)
        : m(pc98::MachineOptions{.epoch_seconds = 1'000'000'000}), host(m),
          run(m, setup(pilot, keep_recording, outputs), [] { prog::main(); }),
          loop(run, host, options(o)) {
        m.beeper().set_recording(true);
    }
    static host::RunSetup setup(bool pilot, bool keep_recording, host::PlacedOutputs* outputs) {
        host::Run::set_program_globals(first_globals());
        host::RunSetup s;
        s.pilot = pilot;
        s.persistence = true;
        s.keep_recording = keep_recording;
        s.outputs = outputs;
        return s;
    }
    static FrameLoop::Options options(FrameLoop::Options o) {
        o.hz = 60;
        o.persistence = true;
        return o;
    }
    // Up to the real frame at `t_ns` (the machine may be running frames ahead of it).
    void until(int64_t t_ns) {
        while (loop.now_ns() < t_ns) ASSERT_TRUE(loop.step());
    }
    // `n` frames, keeping what they show and sound; the picture after each.
    std::vector<uint64_t> frames(int n) {
        std::vector<uint64_t> pictures;
        host.keeping = true;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(loop.step());
            pictures.push_back(hash_of(loop.frame()));
        }
        host.keeping = false;
        return pictures;
    }

    pc98::Machine m;
    KeepingHost host;
    host::Run run;
    FrameLoop loop;
};

struct Moment {
    const char* what;
    double at_seconds;
    int frames;
    bool pilot;
    bool note;  // on from there to the first frame's end with a note sounding
};

const Moment kMoments[] = {
    {"on the title, still", 0.35, 90, false, false},
    {"during the title's key wait", 3.0, 120, false, false},
    {"mid-play with the pilot", 20.0, 180, true, false},
    {"while a note sounds", 7.0, 30, true, true},
    {"in the game-over wait", 118.0, 180, true, false},
};

TEST(FrameLoopState, ASnapshotTakenBackPlaysTheSameFramesAndSoundAgain) {
    for (const Moment& c : kMoments) {
        SCOPED_TRACE(c.what);
        Played p(c.pilot);
        p.until(int64_t(c.at_seconds * double(kSecond)));
        if (c.note) {
            for (int i = 0; i < 600 && !p.m.beeper().on(); ++i) ASSERT_TRUE(p.loop.step());
            ASSERT_TRUE(p.m.beeper().on()) << "a note sounds at a frame's end";
        }
        FrameLoop::Snapshot s;
        p.loop.save(s);
        const std::vector<uint64_t> first = p.frames(c.frames);
        const std::vector<Shown> shown = p.host.shown;
        const std::vector<Heard> heard = p.host.heard;
        ASSERT_FALSE(shown.empty());
        if (c.note || c.pilot) {
            EXPECT_FALSE(heard.empty()) << "the span has sound to compare";
        }
        p.host.clear();
        const int cuts = p.host.cuts;
        p.loop.load(s);
        EXPECT_EQ(p.host.cuts, cuts + 1) << "the sound handed over since is cut";
        if (c.note) {
            ASSERT_FALSE(p.host.last_cut.empty());
            EXPECT_TRUE(p.host.last_cut.front().on) << "the voices as at the moment: sounding";
        }
        const std::vector<uint64_t> again = p.frames(c.frames);
        EXPECT_EQ(again, first) << "the pictures after each frame";
        EXPECT_EQ(p.host.heard, heard) << "every sound event";
        // Every frame presented: the first after the load is the whole picture, which the
        // first time may have had nothing to present; the rest are as the first time.
        ASSERT_FALSE(p.host.shown.empty());
        const int64_t after_first = p.host.shown.front().virtual_ns;
        std::vector<Shown> later_first, later_again;
        for (const Shown& x : shown)
            if (x.virtual_ns > after_first) later_first.push_back(x);
        for (const Shown& x : p.host.shown)
            if (x.virtual_ns > after_first) later_again.push_back(x);
        EXPECT_EQ(later_again, later_first);
    }
}

TEST(FrameLoopState, TheSameSnapshotAsBytesTakesTheLoopBackToo) {
    Played p(true);
    p.until(20 * kSecond);
    std::vector<uint8_t> bytes;
    p.loop.save_bytes(bytes);
    const std::vector<uint64_t> first = p.frames(120);
    const std::vector<Heard> heard = p.host.heard;
    p.host.clear();
    ASSERT_TRUE(p.loop.load_bytes(bytes));
    EXPECT_EQ(p.frames(120), first);
    EXPECT_EQ(p.host.heard, heard);

    // Bytes cut short, or the loop's part damaged, are refused and change nothing.
    const std::vector<uint64_t> before = p.frames(1);
    FrameLoop::Snapshot now;
    p.loop.save(now);
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    for (const auto& bad : {cut, longer, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)})
        EXPECT_FALSE(p.loop.load_bytes(bad));
    const std::vector<uint64_t> after = p.frames(60);
    p.loop.load(now);
    EXPECT_EQ(p.frames(60), after) << "the refused loads left the run where it was";
    (void)before;
}

TEST(FrameLoopState, RewindShowsTheFramesAsFirstShownBackwardsAndGoesOnFromThere) {
    FrameLoop::Options o;
    o.rewind_seconds = 60;
    Played p(true, o);
    p.until(15 * kSecond);
    constexpr int kForward = 240, kBack = 150;
    const std::vector<uint64_t> forward = p.frames(kForward);
    const std::vector<Heard> heard = p.host.heard;

    p.loop.set_rewinding(true);
    const std::vector<uint64_t> back = p.frames(kBack);
    EXPECT_TRUE(p.host.heard.empty() || p.host.heard.size() < heard.size());
    for (int j = 1; j <= kBack; ++j)
        ASSERT_EQ(back[size_t(j - 1)], forward[size_t(kForward - 1 - j)]) << "rewind step " << j;
    EXPECT_EQ(p.host.shown.size(), size_t(kForward + kBack)) << "each step back is presented";

    // Let go: the run goes on from the frame shown, as it went the first time.
    p.loop.set_rewinding(false);
    p.host.clear();
    const std::vector<uint64_t> replayed = p.frames(kBack);
    for (int i = 0; i < kBack; ++i)
        ASSERT_EQ(replayed[size_t(i)], forward[size_t(kForward - kBack + i)]) << "frame " << i;
}

// The player's own keys, not the pilot's: what they did between the frames is what the frames
// gone back through are run again with.
TEST(FrameLoopState, RewindShowsTheFramesThePlayersKeysMadeAsFirstShown) {
    FrameLoop::Options o;
    o.rewind_seconds = 60;
    Played p(false, o);
    int polls = 0;
    p.host.on_poll = [&](FrameLoop& loop) {
        ++polls;
        host::InputEvent e;
        if (polls == 60 || polls == 62) {  // the title's key: RETURN, down and up
            e.kind = polls == 60 ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
            e.key = 0x1C;
        } else if (polls > 120 && polls % 9 == 0) {  // the paddle: left and right, held a while
            e.kind =
                polls % 18 == 0 ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
            e.key = polls % 36 < 18 ? 0x3B : 0x3C;
        } else {
            return;
        }
        loop.input(e);
    };
    p.until(6 * kSecond);
    constexpr int kForward = 200, kBack = 170;
    const std::vector<uint64_t> forward = p.frames(kForward);
    p.host.on_poll = nullptr;  // no keys while going back
    p.loop.set_rewinding(true);
    const std::vector<uint64_t> back = p.frames(kBack);
    for (int j = 1; j <= kBack; ++j)
        ASSERT_EQ(back[size_t(j - 1)], forward[size_t(kForward - 1 - j)]) << "rewind step " << j;
}

TEST(FrameLoopState, RewindStopsAtTheOldestStateItKeeps) {
    FrameLoop::Options o;
    o.rewind_seconds = 60;
    Played p(true, o);
    p.until(2 * kSecond);
    const size_t kept = p.loop.rewind_ring()->states();
    const std::vector<uint64_t> forward = p.frames(30);
    p.loop.set_rewinding(true);
    const std::vector<uint64_t> back = p.frames(int(kept) + 60);
    EXPECT_EQ(back.back(), back[back.size() - 2]) << "held at the oldest";
    EXPECT_EQ(p.loop.rewind_ring()->states(), 1u);
    (void)forward;
}

TEST(FrameLoopState, RunAheadShowsTheFrameThatComesThatManyLater) {
    Played plain(true);
    plain.until(10 * kSecond);
    const std::vector<uint64_t> straight = plain.frames(300);
    const std::vector<Heard> heard = plain.host.heard;
    ASSERT_FALSE(heard.empty());
    for (int n : {1, 2}) {
        SCOPED_TRACE("run-ahead " + std::to_string(n));
        FrameLoop::Options o;
        o.run_ahead = n;
        Played ahead(true, o);
        ASSERT_EQ(ahead.loop.run_ahead(), n);
        ahead.until(10 * kSecond);
        const std::vector<uint64_t> shown = ahead.frames(300);
        for (size_t k = 0; k + size_t(n) < shown.size(); ++k)
            ASSERT_EQ(shown[k], straight[k + size_t(n)]) << "frame " << k;
        EXPECT_EQ(ahead.host.heard, heard) << "the sound is the real frames' only";
        EXPECT_EQ(ahead.loop.now_ns(), plain.run.now_ns()) << "the real frame is the plain one";
    }
}

// The player's keys while frames run ahead: each applies at the real frame (the machine goes
// back to it and runs ahead again), so the real frames and their sound are the plain run's,
// and a picture shown is the plain run's that many frames later wherever no key came between.
TEST(FrameLoopState, RunAheadTakesThePlayersKeysAtTheRealFrame) {
    auto keys = [](int& polls) {
        return [&polls](FrameLoop& loop) {
            ++polls;
            if (polls % 11 != 0 && polls % 11 != 4) return;
            host::InputEvent e;  // SPACE held a few frames now and then: the paddle's speed
            e.kind =
                polls % 11 == 0 ? host::InputEvent::Kind::KeyDown : host::InputEvent::Kind::KeyUp;
            e.key = 0x34;
            loop.input(e);
        };
    };
    int plain_polls = 0;
    Played plain(true);
    plain.host.on_poll = keys(plain_polls);
    plain.until(10 * kSecond);
    const int start = plain_polls;
    const std::vector<uint64_t> straight = plain.frames(240);
    const std::vector<Heard> heard = plain.host.heard;
    for (int n : {1, 2}) {
        SCOPED_TRACE("run-ahead " + std::to_string(n));
        FrameLoop::Options o;
        o.run_ahead = n;
        int polls = 0;
        Played ahead(true, o);
        ahead.host.on_poll = keys(polls);
        ahead.until(10 * kSecond);
        ASSERT_EQ(polls, start);
        const std::vector<uint64_t> shown = ahead.frames(240);
        int compared = 0;
        for (size_t k = 0; k + size_t(n) < shown.size(); ++k) {
            bool key_between = false;  // a key after frame k, before frame k + n was shown
            for (int j = 1; j <= n; ++j) {
                const int poll = start + int(k) + j;
                key_between |= poll % 11 == 0 || poll % 11 == 4;
            }
            if (key_between) continue;
            ASSERT_EQ(shown[k], straight[k + size_t(n)]) << "frame " << k;
            ++compared;
        }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(ahead.host.heard, heard) << "the real frames' sound";
        EXPECT_EQ(ahead.loop.now_ns(), plain.run.now_ns());
        // Back at the real frame for good, the machine is the plain run's byte for byte, and
        // so are the schedule, the program's module state and the loop's own (the program's
        // frames hold the addresses of each run's own objects).
        ahead.loop.set_run_ahead(0);
        std::vector<uint8_t> mine, theirs;
        ahead.loop.save_bytes(mine);
        plain.loop.save_bytes(theirs);
        ASSERT_EQ(mine.size(), theirs.size());
        const size_t frames_at = host::Run::snapshot_bytes() - host::Run::kMaxSnapshotStackBytes -
                                 host::ProgramStack::kMaxAwayBytes;
        EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + ptrdiff_t(frames_at), theirs.begin()));
        EXPECT_TRUE(std::equal(mine.begin() + ptrdiff_t(host::Run::snapshot_bytes()), mine.end(),
                               theirs.begin() + ptrdiff_t(host::Run::snapshot_bytes())));
    }
}

class FrameLoopFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir.base() / name).string(); }
    testing_support::TempFolder dir;
};

// A slot the player saves is the player's file, written at once: not one of the run's outputs,
// which wait for the run's end and go with a run that failed.
TEST_F(FrameLoopFile, ASlotSavedWhileTheRunHoldsItsOutputsIsWrittenAtOnce) {
    host::PlacedOutputs outputs;
    Played p(true, {}, true, &outputs);
    p.until(5 * kSecond);
    std::string why;
    ASSERT_TRUE(p.loop.save_file(path("slot1.state"), why)) << why;
    EXPECT_TRUE(std::filesystem::exists(path("slot1.state")));
    EXPECT_EQ(outputs.pending(path("slot1.state")), "");
    outputs.put_all(false);  // the run failed: its own outputs are removed
    EXPECT_TRUE(std::filesystem::exists(path("slot1.state")));
    p.until(8 * kSecond);
    EXPECT_TRUE(p.loop.load_file(path("slot1.state"), why)) << why;
    EXPECT_LT(p.run.now_ns(), 6 * kSecond);
}

TEST_F(FrameLoopFile, AStateFileLoadedTakesTheLoopBackAndADamagedOneChangesNothing) {
    FrameLoop::Options o;
    o.rewind_seconds = 60;
    Played p(true, o, true);
    p.until(20 * kSecond);
    std::string why;
    ASSERT_TRUE(p.loop.save_file(path("slot1.state"), why)) << why;
    const std::vector<uint64_t> first = p.frames(120);
    const std::vector<Heard> heard = p.host.heard;

    std::ofstream(path("not-a-state")) << "something else";
    {
        const std::string bytes = testing_support::read_file(path("slot1.state"));
        std::ofstream(path("cut-short"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    FrameLoop::Snapshot now;
    p.loop.save(now);
    const size_t kept = p.loop.rewind_ring()->states();
    for (const char* bad : {"not-a-state", "cut-short", "missing"}) {
        SCOPED_TRACE(bad);
        why.clear();
        EXPECT_FALSE(p.loop.load_file(path(bad), why));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(p.loop.rewind_ring()->states(), kept) << "the rewind ring is as it was";
    const std::vector<uint64_t> after = p.frames(60);
    p.loop.load(now);
    EXPECT_EQ(p.frames(60), after) << "the refused loads left the run where it was";

    // The file as saved (taken at once where the build can), and as its record alone (as a
    // state of another process: replayed to its moment).
    {
        std::ifstream in(path("slot1.state"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(path("record-only"), std::ios::binary) << test_support::record_only(bytes);
    }
    for (const char* file : {"slot1.state", "record-only"}) {
        SCOPED_TRACE(file);
        p.host.clear();
        ASSERT_TRUE(p.loop.load_file(path(file), why)) << why;
        EXPECT_EQ(p.loop.rewind_ring()->states(), 0u) << "the ring's states were of another course";
        // The loop shows the file's moment at once, then goes on on its frame grid: from the
        // second frame there (the first has no glow sample taken: the file holds none) the
        // pictures are the first time's.
        const std::vector<uint64_t> again = p.frames(121);
        for (size_t i = 1; i < first.size(); ++i)
            ASSERT_EQ(again[i + 1], first[i]) << "frame " << i;
        EXPECT_EQ(p.host.heard, heard);
    }
}

}  // namespace
