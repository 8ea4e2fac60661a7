// The window's sound output: a stream that lives only while there is something to hear, on a
// stand-in device whose callback the test pulls by hand; and SDL's device as the window opens
// it, which without a device says so in a single line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/window/sdl_audio.h"

namespace {

using host::AudioOut;
using host::SoundDevice;
using Source = pc98::SoundEvent::Source;

constexpr int64_t kMs = 1'000'000;
constexpr int kFrames = AudioOut::kBufferFrames;

// A device that gives what is asked for and renders only when the test pulls.
struct FakeDevice final : SoundDevice {
    struct Log {
        int opens = 0, closes = 0, starts = 0;
        bool open = false, running = false, locked = false;
        bool fail_next_open = false;
    };
    explicit FakeDevice(Log& log) : log(log) {}
    bool open(Spec want, Render r, void* u, Spec& got, std::string& error) override {
        if (log.fail_next_open) {
            error = "no audio device (unplugged)";
            return false;
        }
        EXPECT_FALSE(log.open) << "a second stream while one is open";
        ++log.opens;
        log.open = true;
        log.running = false;
        render = r;
        user = u;
        got = want;
        return true;
    }
    void start() override {
        ++log.starts;
        log.running = true;
    }
    void close() override {
        ++log.closes;
        log.open = log.running = false;
    }
    void lock() override { log.locked = true; }
    void unlock() override { log.locked = false; }

    Log& log;
    Render render = nullptr;
    void* user = nullptr;
};

class StreamLife : public testing::Test {
protected:
    StreamLife() {
        auto d = std::make_unique<FakeDevice>(log);
        device = d.get();
        audio = std::make_unique<AudioOut>(std::move(d));
    }

    // One callback's samples, as the device's thread would ask for them.
    std::vector<int16_t> pull() {
        std::vector<int16_t> pcm(kFrames);
        EXPECT_TRUE(log.running) << "pulled a stream that does not run";
        EXPECT_FALSE(log.locked) << "the callback ran under the feed's lock";
        device->render(device->user, pcm.data(), pcm.size());
        played.insert(played.end(), pcm.begin(), pcm.end());
        return pcm;
    }
    // Callbacks until `frames` more samples are rendered, the frame loop feeding nothing
    // between them; stops early if the stream closes.
    void pull_quiet(int64_t frames) {
        for (int64_t done = 0; done < frames && log.running; done += kFrames) {
            pull();
            audio->feed({}, now_ns);
        }
    }
    // The first sample heard since `from`, or -1.
    int64_t first_heard(size_t from = 0) const {
        for (size_t i = from; i < played.size(); ++i)
            if (played[i] != 0) return int64_t(i);
        return -1;
    }
    void note(int64_t at_ns, int64_t length_ns = 6 * kMs) {
        audio->feed({{at_ns, Source::Beeper, true, 2000.0},
                     {at_ns + length_ns, Source::Beeper, false, 2000.0}},
                    now_ns);
    }

    static constexpr int64_t kHoldFrames =
        AudioOut::kQuietHoldNs * host::kSoundRate / 1'000'000'000;

    FakeDevice::Log log;
    FakeDevice* device = nullptr;
    std::unique_ptr<AudioOut> audio;
    std::vector<int16_t> played;
    int64_t now_ns = 1'000 * kMs;
};

TEST_F(StreamLife, TheCheckAtOpeningClosesOnceItsSilenceHasLastedTheHold) {
    ASSERT_TRUE(audio->open());
    EXPECT_TRUE(log.running);
    pull_quiet(kHoldFrames - kFrames);
    EXPECT_TRUE(audio->streaming()) << "closed before the hold was over";
    pull_quiet(2 * kFrames);
    EXPECT_FALSE(audio->streaming());
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(audio->is_open()) << "the run still has sound";
    EXPECT_EQ(first_heard(), -1);
}

TEST_F(StreamLife, ANoteOpensAClosedStreamAndSoundsTheStreamClocksLeadIntoIt) {
    ASSERT_TRUE(audio->open());
    pull_quiet(kHoldFrames + kFrames);
    ASSERT_FALSE(audio->streaming());
    played.clear();

    note(now_ns);
    EXPECT_EQ(log.opens, 2);
    EXPECT_TRUE(log.running) << "the new stream was not started";
    for (int i = 0; i < 6; ++i) pull();
    // A note at the present moment plays two callbacks and a millisecond into the new stream.
    const int64_t lead = audio->stats().placed_ahead;
    EXPECT_EQ(lead, 2 * kFrames + 48);
    const int64_t heard = first_heard();
    EXPECT_GE(heard, lead - 2);
    EXPECT_LE(heard, lead + 2);
}

TEST_F(StreamLife, TheNotesEndIsPlayedOutBeforeTheStreamCloses) {
    ASSERT_TRUE(audio->open());
    note(now_ns, 20 * kMs);
    pull_quiet(kHoldFrames);
    ASSERT_TRUE(audio->streaming()) << "closed while the note or its tail still played";
    const int64_t last =
        int64_t(played.size()) - 1 -
        (std::find_if(played.rbegin(), played.rend(), [](int16_t s) { return s != 0; }) -
         played.rbegin());
    pull_quiet(4 * kHoldFrames);
    EXPECT_FALSE(audio->streaming());
    // It closed a hold after the last sample that sounded, not sooner, not much later.
    const int64_t closed_at = int64_t(played.size());
    EXPECT_GE(closed_at - last, kHoldFrames);
    EXPECT_LE(closed_at - last, kHoldFrames + 2 * kFrames);
}

TEST_F(StreamLife, SilenceWithANoteStillToComeKeepsTheStream) {
    ASSERT_TRUE(audio->open());
    note(now_ns + 150 * kMs);  // further ahead than the hold
    pull_quiet(kHoldFrames + 4 * kFrames);
    EXPECT_TRUE(audio->streaming());
    pull_quiet(8 * kFrames);
    EXPECT_NE(first_heard(), -1);
}

TEST_F(StreamLife, AToneHeldOnKeepsTheStreamPastTheHold) {
    ASSERT_TRUE(audio->open());
    audio->feed({{now_ns, Source::Beeper, true, 2000.0}}, now_ns);
    pull_quiet(3 * kHoldFrames);
    EXPECT_TRUE(audio->streaming());
    EXPECT_NE(played.back(), 0);
}

TEST_F(StreamLife, MuteClosesTheStreamAndUnmutingResumesAHeldTone) {
    ASSERT_TRUE(audio->open());
    audio->feed({{now_ns, Source::Beeper, true, 2000.0}}, now_ns);
    pull_quiet(8 * kFrames);
    audio->set_muted(true);
    pull_quiet(2 * kHoldFrames);
    EXPECT_FALSE(audio->streaming()) << "a muted tone kept the server busy";
    // A new pitch while muted opens nothing; the tone goes on at it, unheard.
    audio->feed({{now_ns, Source::Beeper, true, 1000.0}}, now_ns);
    EXPECT_FALSE(audio->streaming());
    EXPECT_EQ(log.opens, 1);

    audio->set_muted(false);
    audio->feed({}, now_ns);
    ASSERT_TRUE(audio->streaming());
    const size_t from = played.size();
    pull();
    // The held tone starts with the stream (its first sample is its rising edge's middle).
    EXPECT_GE(first_heard(from), int64_t(from));
    EXPECT_LE(first_heard(from), int64_t(from) + 2);
}

TEST_F(StreamLife, AtVolumeZeroNoNoteOpensTheStream) {
    audio->set_volume(0);
    ASSERT_TRUE(audio->open());
    pull_quiet(kHoldFrames + kFrames);
    ASSERT_FALSE(audio->streaming());
    audio->feed({{now_ns, Source::Beeper, true, 2000.0}}, now_ns);
    EXPECT_FALSE(audio->streaming());
    EXPECT_EQ(log.opens, 1);
}

TEST_F(StreamLife, AStreamThatCannotReopenEndsTheSoundWithOneLine) {
    ASSERT_TRUE(audio->open());
    pull_quiet(kHoldFrames + kFrames);
    log.fail_next_open = true;
    testing::internal::CaptureStderr();
    note(now_ns);
    note(now_ns + 100 * kMs);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "seisenda: the sound stopped: no audio device (unplugged); playing on without "
              "sound\n");
    EXPECT_FALSE(audio->is_open());
    EXPECT_FALSE(audio->streaming());
}

TEST_F(StreamLife, ANoteStartIsKeptAtTheWallTimeOfItsVirtualTime) {
    using namespace std::chrono;
    auto steady = [] {
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    };
    ASSERT_TRUE(audio->open());
    const int64_t before = steady();
    note(now_ns + 7 * kMs);
    note(now_ns + 9 * kMs);  // the same voice again: a second start
    const int64_t after = steady();
    const auto& starts = audio->stats().note_starts_ns;
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_GE(starts[0], before + 7 * kMs);
    EXPECT_LE(starts[0], after + 7 * kMs);
    EXPECT_GE(starts[1] - starts[0], 2 * kMs - (after - before));
}

TEST(AudioOut, NoDeviceIsOneLineWithoutAlsasOwnNoise) {
    // ALSA asked for a card that is not there prints its errors as it looks.
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CARD", "seisenda-no-such-card", 1);
    testing::internal::CaptureStderr();
    bool opened;
    {
        host::AudioOut audio;
        opened = audio.open();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (opened) GTEST_SKIP() << "this machine found a device anyway";
    EXPECT_EQ(err.rfind("seisenda: no audio", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace
