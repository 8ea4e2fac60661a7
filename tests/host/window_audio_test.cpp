#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/sdl_audio.h"

namespace {

using host::StreamClock;
using host::ToneEvent;
using host::ToneSynth;
using Source = pc98::SoundEvent::Source;

constexpr int kRate = 48000;

std::vector<float> render(ToneSynth& synth, size_t frames) {
    std::vector<float> out(frames);
    synth.render(out.data(), frames);
    return out;
}

// The pitch of a stretch of samples by its rising zero crossings, interpolated between
// samples: (crossings - 1) whole periods from the first crossing to the last.
double pitch_hz(const std::vector<float>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++n;
        }
    }
    return n < 2 ? 0.0 : (n - 1) * double(kRate) / (last - first);
}

struct Tone {
    const char* what;
    double hz;
    size_t frames;  // how long it sounds
};

// The game's notes at both clock families, the console bell's pitch, and a tone of a few
// milliseconds, as short as a note lasts in the play loop.
const Tone kTones[] = {
    {"note 18 at 2.4576 MHz", 2457600.0 / 2093, 4800},
    {"note 20 at 2.4576 MHz", 2457600.0 / 1864, 4800},
    {"note 30 at 2.4576 MHz", 2457600.0 / 1395, 4800},
    {"note 20 at 1.9968 MHz", 1996800.0 / 1864, 4800},
    {"note 30 at 1.9968 MHz", 1996800.0 / 1395, 4800},
    {"default 2 kHz", 2457600.0 / 1229, 4800},
    {"note 1, lowest", 2457600.0 / 5585, 9600},
    {"note 30 for 4 ms", 2457600.0 / 1395, 192},
};

TEST(WindowAudio, ARenderedToneHasThePitchItWasGiven) {
    for (const auto& t : kTones) {
        SCOPED_TRACE(t.what);
        ToneSynth synth(kRate);
        synth.push({100, Source::Beeper, true, t.hz});
        synth.push({int64_t(100 + t.frames), Source::Beeper, false, t.hz});
        auto s = render(synth, t.frames + 400);
        EXPECT_NEAR(pitch_hz(s, 100, 100 + t.frames), t.hz, t.hz * 0.01);
    }
}

TEST(WindowAudio, TheBellIsAVoiceOfItsOwn) {
    ToneSynth synth(kRate);
    synth.push({0, Source::Beeper, true, 440.0});
    synth.push({4800, Source::Bell, true, 2000.0});
    synth.push({9600, Source::Bell, false, 2000.0});  // the bell ends; the beeper sounds on
    auto s = render(synth, 14400);
    EXPECT_NEAR(pitch_hz(s, 0, 4800), 440.0, 4.4);
    EXPECT_NEAR(pitch_hz(s, 9700, 14400), 440.0, 4.4);
    double peak_alone = 0, peak_both = 0;
    for (size_t i = 0; i < 4800; ++i) peak_alone = std::max(peak_alone, double(std::fabs(s[i])));
    for (size_t i = 5000; i < 9600; ++i) peak_both = std::max(peak_both, double(std::fabs(s[i])));
    EXPECT_GT(peak_both, peak_alone * 1.5);  // mixed in, not in place of the beeper
    for (float v : s) EXPECT_LE(std::fabs(v), 1.0f);
}

TEST(WindowAudio, SwitchingRampsInsteadOfStepping) {
    ToneSynth synth(kRate);
    const double hz = 2457600.0 / 1864;
    synth.push({0, Source::Beeper, true, hz});
    synth.push({1000, Source::Beeper, false, hz});
    auto s = render(synth, 2000);
    const size_t ramp = size_t(ToneSynth::kRampSeconds * kRate);
    // It begins quietly: the first samples stay far below the full level.
    EXPECT_LT(std::fabs(s[0]), ToneSynth::kLevel * 0.2f);
    // It fades out over the ramp, then is silent.
    double tail = 0;
    for (size_t i = 1000 + ramp / 2; i < 1000 + ramp; ++i) tail = std::max(tail, double(std::fabs(s[i])));
    EXPECT_GT(tail, 0.0);
    EXPECT_LT(tail, ToneSynth::kLevel * 0.6);
    for (size_t i = 1000 + ramp + 1; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_FALSE(synth.sounding());
}

TEST(WindowAudio, TheFadeOutKeepsThePitchThatSounded) {
    // The game silences the beeper by loading the 2 kHz default divisor and switching off in
    // one go; the off event carries that pitch.
    ToneSynth synth(kRate);
    const double note = 2457600.0 / 1864, silence = 2457600.0 / 1229;
    synth.push({0, Source::Beeper, true, note});
    synth.push({240, Source::Beeper, false, silence});
    auto s = render(synth, 600);
    EXPECT_NEAR(pitch_hz(s, 0, 240 + size_t(ToneSynth::kRampSeconds * kRate)), note, note * 0.01);
}

TEST(WindowAudio, APitchChangeKeepsTheWaveGoing) {
    ToneSynth synth(kRate);
    synth.push({0, Source::Beeper, true, 1000.0});
    synth.push({2400, Source::Beeper, true, 1500.0});
    auto s = render(synth, 4800);
    EXPECT_NEAR(pitch_hz(s, 0, 2400), 1000.0, 10.0);
    EXPECT_NEAR(pitch_hz(s, 2400, 4800), 1500.0, 15.0);
    // No gap or fade at the change: the level stays up around it.
    double peak = 0;
    for (size_t i = 2390; i < 2420; ++i) peak = std::max(peak, double(std::fabs(s[i])));
    EXPECT_GT(peak, ToneSynth::kLevel * 0.9);
}

TEST(WindowAudio, PitchesTooHighToRenderStaySilent) {
    ToneSynth synth(kRate);
    synth.push({0, Source::Beeper, true, 2457600.0 / 2});  // divisor 2: far above hearing
    for (float v : render(synth, 1000)) ASSERT_EQ(v, 0.0f);
}

TEST(WindowAudio, ALateEventPlaysAtOnceAndOrderIsKept) {
    ToneSynth synth(kRate);
    render(synth, 1000);
    synth.push({200, Source::Beeper, true, 1000.0});   // already rendered: plays now
    synth.push({100, Source::Beeper, false, 1000.0});  // before the one pushed first: after it
    EXPECT_EQ(synth.pending(), 2u);
    render(synth, 1);
    EXPECT_EQ(synth.pending(), 0u);
    EXPECT_FALSE(synth.sounding());  // on, then off: the off came last
}

TEST(WindowAudio, StreamClockTiesVirtualTimeALatencyAheadOfTheStream) {
    StreamClock clock(kRate, 600, 300);
    // The first event ties: virtual time now plays 600 samples after what is rendered.
    EXPECT_EQ(clock.sample_for(10'000'000, 10'000'000, 4800), 5400);
    // A few milliseconds later, at the same rate.
    EXPECT_EQ(clock.sample_for(14'000'000, 10'000'000, 4800), 5400 + 192);
    // Time moving on in step with the stream keeps the tie.
    EXPECT_EQ(clock.sample_for(110'000'000, 110'000'000, 4800 + 4900), 5400 + 4800);
    EXPECT_EQ(clock.reties(), 0);
}

TEST(WindowAudio, StreamClockRetiesAfterABurstOrAStall) {
    StreamClock clock(kRate, 600, 300);
    clock.sample_for(0, 0, 0);
    // Virtual time ran 100 ms ahead while the stream rendered 10 ms: tie again.
    EXPECT_EQ(clock.sample_for(100'000'000, 100'000'000, 480), 480 + 600);
    EXPECT_EQ(clock.reties(), 1);
    // The stream ran on 1 s while virtual time stood (a stall): tie again.
    EXPECT_EQ(clock.sample_for(100'000'000, 100'000'000, 48480), 48480 + 600);
    EXPECT_EQ(clock.reties(), 2);
    // Jitter within the tolerance does not.
    clock.sample_for(101'000'000, 101'000'000, 48480 + 48 + 250);
    EXPECT_EQ(clock.reties(), 2);
}

}  // namespace
