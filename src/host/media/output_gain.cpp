/*
 * Squares a volume into an amplitude, and multiplies blocks of samples by a gain that moves toward
 * the last target set.
 */
#include "host/media/output_gain.h"

#include <algorithm>

namespace host {

float volume_gain(int volume) {
    const float v = float(std::clamp(volume, 0, 100)) / 100.0f;
    return v * v;
}

OutputGain::OutputGain(int sample_rate, float initial)
    : target_(initial), now_(initial),
      step_(float(1.0 / std::max(1.0, kRampSeconds * sample_rate))) {}

void OutputGain::apply(float* samples, size_t n) {
    // Read once a block, so a target set meanwhile takes effect at the next call.
    const float target = target_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
        if (now_ < target) now_ = std::min(target, now_ + step_);
        else if (now_ > target) now_ = std::max(target, now_ - step_);
        samples[i] *= now_;
    }
}

}  // namespace host
