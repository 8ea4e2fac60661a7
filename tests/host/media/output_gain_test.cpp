// The volume and mute at the sound's way out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/media/output_gain.h"

namespace {

TEST(OutputGain, VolumeIsTheSquareOfItsShare) {
    struct Case {
        int volume;
        float gain;
    };
    // Out-of-range volumes are clamped before squaring: -5 gives 0, not 0.0025, and 250 gives 1,
    // not 6.25.
    for (Case c : {Case{0, 0.0f}, Case{50, 0.25f}, Case{100, 1.0f}, Case{10, 0.01f}, Case{-5, 0.0f},
                   Case{250, 1.0f}})
        EXPECT_FLOAT_EQ(host::volume_gain(c.volume), c.gain) << c.volume;
}

TEST(OutputGain, ANewGainIsReachedSmoothlyWithinTheRamp) {
    const int rate = 48000;
    host::OutputGain gain(rate, 1.0f);
    // With a constant input of 1, each output sample is the gain itself, so the ramp can be read
    // straight from the buffer.
    std::vector<float> ones(size_t(rate / 10), 1.0f);
    gain.set(0.0f);  // mute
    gain.apply(ones.data(), ones.size());
    const size_t ramp = size_t(host::OutputGain::kRampSeconds * rate);
    // A full swing from 1 to 0 may move at most 1/ramp per sample; 1e-6 allows for float rounding.
    for (size_t i = 1; i < ones.size(); ++i)
        ASSERT_LE(std::fabs(ones[i] - ones[i - 1]), 1.0f / float(ramp) + 1e-6f) << i;  // no click
    EXPECT_GT(ones[0], 0.9f);
    EXPECT_EQ(ones[ramp + 1], 0.0f);
    EXPECT_EQ(ones.back(), 0.0f);
    EXPECT_EQ(gain.now(), 0.0f);

    gain.set(host::volume_gain(50));  // unmuted at half volume
    std::vector<float> wave(size_t(rate / 10));
    // A full-scale square wave, 50 samples per half period, has magnitude 1 everywhere, so fabs of
    // the output is the gain whatever the sign.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = (i / 50) % 2 ? 1.0f : -1.0f;
    gain.apply(wave.data(), wave.size());
    EXPECT_FLOAT_EQ(std::fabs(wave.back()), 0.25f);
    EXPECT_LT(std::fabs(wave[0]), 0.01f);
}

}  // namespace
