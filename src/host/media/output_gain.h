// The player's volume and mute at the sound's way out: the machine's sound is rendered as it
// is, and only the host's output is made quieter.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

// The amplitude for a volume of 0..100: its square, so that the steps sound even (50 is a
// quarter, 12 dB down: a square wave no longer harsh); 100 is the renderer's own level.
float volume_gain(int volume);

// A gain set from any thread and applied on the audio thread, moving to a new value over a
// few milliseconds so that muting, pausing and a new volume never click.
class OutputGain {
public:
    explicit OutputGain(int sample_rate, float initial = 1.0f);
    void set(float gain) { target_.store(gain, std::memory_order_relaxed); }
    float target() const { return target_.load(std::memory_order_relaxed); }
    // Multiplies the samples by the gain, moving it toward the target as it goes.
    void apply(float* samples, size_t n);
    float now() const { return now_; }

    static constexpr double kRampSeconds = 0.005;

private:
    std::atomic<float> target_;
    float now_;
    float step_;  // the most the gain moves in one sample
};

}  // namespace host
