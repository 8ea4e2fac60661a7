// A run saved in memory and loaded back, on whichever switch this build's program stack has:
// natively Boost.Context, in the page's build emscripten's fibers over Asyncify (these tests
// run under node there, with the machine and the program's tests). After a load the run does
// again exactly what it did after the save: every frame's picture and every sound change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/run/run.h"
#include "pc98/frame.h"
#include "pc98/machine.h"

namespace {

constexpr int64_t kFrameNs = 16'666'666;

// What a stretch of frames showed and sounded: a digest of each frame's picture, and the
// sound changes with their times.
struct Pass {
    std::vector<uint64_t> pictures;
    std::vector<std::string> sounds;
    bool operator==(const Pass&) const = default;
};

class Played {
public:
    explicit Played(bool pilot) : m_(pc98::MachineOptions{.epoch_seconds = 1'000'000'000}) {
        m_.beeper().set_recording(true);
        host::RunSetup setup;
        setup.pilot = pilot;
        run_ = std::make_unique<host::Run>(m_, setup, [] { prog::main(); });
    }
    host::Run& run() { return *run_; }

    Pass frames(int n) {
        Pass p;
        std::vector<pc98::SoundEvent> events;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(run_->advance_to(run_->now_ns() + kFrameNs));
            pc98::compose_frame(m_, frame_);
            uint64_t h = 14695981039346656037ull;
            for (uint32_t px : frame_) h = (h ^ px) * 1099511628211ull;
            p.pictures.push_back(h);
            events.clear();
            m_.beeper().take_events(events);
            for (const auto& e : events)
                p.sounds.push_back(std::to_string(e.t_ns) + (e.on ? " on " : " off ") +
                                   std::to_string(e.hz));
        }
        return p;
    }

private:
    pc98::Machine m_;
    std::unique_ptr<host::Run> run_;
    pc98::Frame frame_;
};

struct Moment {
    const char* what;
    double at_s;  // the save
    int frames;   // then this many frames, twice
    bool pilot;
};

const Moment kMoments[] = {
    {"on the title", 0.35, 60, false},
    {"during the title's key wait", 3.0, 90, false},
    {"mid-play with the pilot", 20.0, 120, true},
    {"while a note sounds", 7.2203, 40, true},
};

class RoundTrip : public ::testing::TestWithParam<Moment> {};

TEST_P(RoundTrip, AfterALoadTheRunShowsAndSoundsWhatItDidAfterTheSave) {
    const Moment& m = GetParam();
    ASSERT_TRUE(host::Run::can_snapshot());
    Played p(m.pilot);
    ASSERT_TRUE(p.run().advance_to(int64_t(m.at_s * 1e9)));
    host::RunSnapshot saved;
    p.run().save(saved);
    const Pass first = p.frames(m.frames);
    p.run().load(saved);
    const Pass second = p.frames(m.frames);
    EXPECT_EQ(first.pictures, second.pictures) << m.what;
    EXPECT_EQ(first.sounds, second.sounds) << m.what;
    if (m.pilot) {
        EXPECT_FALSE(first.sounds.empty()) << m.what;
    }
}

// The same through the snapshot's bytes of one fixed size (what a rewind ring keeps).
TEST_P(RoundTrip, AfterALoadFromBytesTheRunDoesTheSame) {
    const Moment& m = GetParam();
    Played p(m.pilot);
    ASSERT_TRUE(p.run().advance_to(int64_t(m.at_s * 1e9)));
    std::vector<uint8_t> bytes(host::Run::snapshot_bytes());
    p.run().save_bytes(bytes.data());
    const Pass first = p.frames(m.frames);
    p.run().load_bytes(bytes.data());
    EXPECT_TRUE(first == p.frames(m.frames)) << m.what;
}

INSTANTIATE_TEST_SUITE_P(Moments, RoundTrip, ::testing::ValuesIn(kMoments),
                         [](const auto& info) { return std::to_string(info.index); });

// A load that left the program's globals as they were after the save (only the machine and
// the stack put back) does not reproduce the run: the round trip above sees the globals.
TEST(RoundTripCheck, ALoadWithoutTheProgramsGlobalsGoesAnotherWay) {
    Played p(true);
    ASSERT_TRUE(p.run().advance_to(20'000'000'000));
    host::RunSnapshot saved;
    p.run().save(saved);
    const Pass first = p.frames(120);
    const std::vector<uint8_t> later = host::Run::program_globals();
    p.run().load(saved);
    host::Run::set_program_globals(later);
    EXPECT_FALSE(first == p.frames(120));
}

// A snapshot whose stack record is not this run's is refused, and the run goes on as it was.
TEST(RoundTripCheck, BytesOfAnotherRunAreRefusedAndTheRunGoesOn) {
    Played p(true);
    ASSERT_TRUE(p.run().advance_to(5'000'000'000));
    std::vector<uint8_t> bytes(host::Run::snapshot_bytes(), 0);
    EXPECT_THROW(p.run().load_bytes(bytes.data()), std::invalid_argument);
    const int64_t now = p.run().now_ns();
    EXPECT_EQ(p.frames(10).pictures.size(), 10u);
    EXPECT_GT(p.run().now_ns(), now);
}

}  // namespace
