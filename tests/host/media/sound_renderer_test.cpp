#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/media/sound_renderer.h"

namespace {

using host::StreamClock;
using host::ToneEvent;
using host::ToneSynth;
using host::VirtualTimeSound;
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

TEST(SoundRenderer, ARenderedToneHasThePitchItWasGiven) {
    for (const auto& t : kTones) {
        SCOPED_TRACE(t.what);
        ToneSynth synth(kRate);
        synth.push({100, Source::Beeper, true, t.hz});
        synth.push({int64_t(100 + t.frames), Source::Beeper, false, t.hz});
        auto s = render(synth, t.frames + 400);
        EXPECT_NEAR(pitch_hz(s, 100, 100 + t.frames), t.hz, t.hz * 0.01);
    }
}

TEST(SoundRenderer, TheBellIsAVoiceOfItsOwn) {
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

TEST(SoundRenderer, SwitchingRampsInsteadOfStepping) {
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
    for (size_t i = 1000 + ramp / 2; i < 1000 + ramp; ++i)
        tail = std::max(tail, double(std::fabs(s[i])));
    EXPECT_GT(tail, 0.0);
    EXPECT_LT(tail, ToneSynth::kLevel * 0.6);
    for (size_t i = 1000 + ramp + 1; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_FALSE(synth.sounding());
}

TEST(SoundRenderer, TheFadeOutKeepsThePitchThatSounded) {
    // The game silences the beeper by loading the 2 kHz default divisor and switching off in
    // one go; the off event carries that pitch.
    ToneSynth synth(kRate);
    const double note = 2457600.0 / 1864, silence = 2457600.0 / 1229;
    synth.push({0, Source::Beeper, true, note});
    synth.push({240, Source::Beeper, false, silence});
    auto s = render(synth, 600);
    EXPECT_NEAR(pitch_hz(s, 0, 240 + size_t(ToneSynth::kRampSeconds * kRate)), note, note * 0.01);
}

TEST(SoundRenderer, APitchChangeKeepsTheWaveGoing) {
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

TEST(SoundRenderer, PitchesTooHighToRenderStaySilent) {
    ToneSynth synth(kRate);
    synth.push({0, Source::Beeper, true, 2457600.0 / 2});  // divisor 2: far above hearing
    for (float v : render(synth, 1000)) ASSERT_EQ(v, 0.0f);
}

TEST(SoundRenderer, ALateEventPlaysAtOnceAndOrderIsKept) {
    ToneSynth synth(kRate);
    render(synth, 1000);
    synth.push({200, Source::Beeper, true, 1000.0});   // already rendered: plays now
    synth.push({100, Source::Beeper, false, 1000.0});  // before the one pushed first: after it
    EXPECT_EQ(synth.pending(), 2u);
    render(synth, 1);
    EXPECT_EQ(synth.pending(), 0u);
    EXPECT_FALSE(synth.sounding());  // on, then off: the off came last
}

TEST(SoundRenderer, StreamClockTiesVirtualTimeALatencyAheadOfTheStream) {
    StreamClock clock(kRate, 600, 300);
    // The first event ties: virtual time now plays 600 samples after what is rendered.
    EXPECT_EQ(clock.sample_for(10'000'000, 10'000'000, 4800), 5400);
    // A few milliseconds later, at the same rate.
    EXPECT_EQ(clock.sample_for(14'000'000, 10'000'000, 4800), 5400 + 192);
    // Time moving on in step with the stream keeps the tie.
    EXPECT_EQ(clock.sample_for(110'000'000, 110'000'000, 4800 + 4900), 5400 + 4800);
    EXPECT_EQ(clock.reties(), 0);
}

TEST(SoundRenderer, StreamClockRetiesAfterABurstOrAStall) {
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

TEST(SoundRenderer, VirtualTimeFallsOnTheNearestSample) {
    struct Case {
        int rate;
        int64_t origin_ns, t_ns, sample;
    };
    const Case cases[] = {
        {48000, 0, 0, 0},
        {48000, 0, 1'000'000'000, 48000},
        {48000, 0, 10'416, 0},                         // just under half a sample (20833 ns)
        {48000, 0, 10'417, 1},                         // just over
        {48000, 0, 3600'000'000'000, 48000LL * 3600},  // an hour keeps exact whole samples
        {44100, 0, 1'500'000'000, 66150},
        {48000, 2'000'000'000, 2'500'000'000, 24000},  // counted from the origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, t " << c.t_ns);
        EXPECT_EQ(VirtualTimeSound(c.rate, c.origin_ns).sample_at(c.t_ns), c.sample);
    }
}

TEST(SoundRenderer, EventsSoundAtTheirVirtualTimes) {
    VirtualTimeSound sound(kRate);
    const double hz = 2457600.0 / 1395;
    sound.push({{5'000'000, Source::Beeper, true, hz}, {25'000'000, Source::Beeper, false, hz}});
    std::vector<float> s;
    EXPECT_EQ(sound.render_until(50'000'000, s), 2400u);
    ASSERT_EQ(s.size(), 2400u);
    // Silent up to 5 ms (sample 240), sounding at once after, silent 0.5 ms after 25 ms.
    for (size_t i = 0; i <= 240; ++i) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_NE(s[241], 0.0f);
    const size_t off = 1200 + size_t(ToneSynth::kRampSeconds * kRate) + 1;
    EXPECT_NE(s[1199], 0.0f);
    for (size_t i = off; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
    EXPECT_NEAR(pitch_hz(s, 240, 1200), hz, hz * 0.005);
    // Nothing more up to a time already rendered.
    EXPECT_EQ(sound.render_until(40'000'000, s), 0u);
    EXPECT_EQ(s.size(), 2400u);
}

TEST(SoundRenderer, RenderingInPiecesGivesTheSameSamples) {
    // A capture renders a frame's span at a time; the split must not show in the stream.
    const std::vector<pc98::SoundEvent> events = {
        {1'000'000, Source::Beeper, true, 2457600.0 / 2093},
        {7'300'001, Source::Bell, true, 2000.0},
        {9'000'000, Source::Beeper, true, 2457600.0 / 1864},
        {12'345'678, Source::Beeper, false, 2457600.0 / 1229},
        {107'300'001, Source::Bell, false, 2000.0},
    };
    VirtualTimeSound whole(kRate), pieces(kRate);
    whole.push(events);
    std::vector<float> a, b;
    whole.render_until(150'000'000, a);
    size_t next = 0;
    for (int64_t t = 0; t <= 150'000'000; t += 17'723'649) {  // about one display frame
        while (next < events.size() && events[next].t_ns < t) pieces.push({events[next++]});
        pieces.render_until(t, b);
    }
    pieces.render_until(150'000'000, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(SoundRenderer, PcmIsRoundedAndClampedToFullScale) {
    struct Case {
        float v;
        int16_t pcm;
    };
    const Case cases[] = {{0.0f, 0},       {1.0f, 32767}, {-1.0f, -32767}, {2.5f, 32767},
                          {-7.0f, -32767}, {0.5f, 16384}, {-0.25f, -8192}};
    for (const auto& c : cases) EXPECT_EQ(host::to_pcm16(c.v), c.pcm) << c.v;
}

}  // namespace

// A synthesiser loaded from a state taken mid-note (a voice ramping, a pitch change and a
// release still queued) renders on exactly as the one it was taken from.
TEST(SoundRenderer, AStateTakenMidNoteRendersOnSampleForSample) {
    ToneSynth a(48000);
    a.push({100, Source::Beeper, true, 2000.0});
    a.push({130, Source::Bell, true, 1234.5});
    std::vector<float> first(120);
    a.render(first.data(), first.size());
    a.push({300, Source::Beeper, true, 3100.0});
    a.push({900, Source::Beeper, false, 0.0});
    std::vector<uint8_t> state(ToneSynth::kStateBytes);
    ASSERT_TRUE(a.save_state(state.data()));

    ToneSynth b(48000);
    ASSERT_TRUE(b.load_state(state.data()));
    EXPECT_EQ(b.position(), a.position());
    EXPECT_EQ(b.pending(), a.pending());
    std::vector<float> from_a(2000), from_b(2000);
    a.render(from_a.data(), from_a.size());
    b.render(from_b.data(), from_b.size());
    EXPECT_EQ(from_a, from_b);
}

TEST(SoundRenderer, AStateOfAnotherRateOrNoStateIsRefusedUntouched) {
    ToneSynth a(48000);
    a.push({0, Source::Beeper, true, 2000.0});
    std::vector<uint8_t> state(ToneSynth::kStateBytes);
    ASSERT_TRUE(a.save_state(state.data()));
    ToneSynth other_rate(44100);
    EXPECT_FALSE(other_rate.load_state(state.data()));
    std::vector<uint8_t> noise(ToneSynth::kStateBytes, 0x5A);
    ToneSynth b(48000);
    b.push({10, Source::Bell, true, 800.0});
    EXPECT_FALSE(b.load_state(noise.data()));
    EXPECT_EQ(b.pending(), 1u);

    ToneSynth full(48000);
    for (size_t i = 0; i <= ToneSynth::kMaxStateEvents; ++i)
        full.push({int64_t(i), Source::Beeper, i % 2 == 0, 1000.0});
    EXPECT_FALSE(full.save_state(state.data())) << "more events queued than a state holds";
}
