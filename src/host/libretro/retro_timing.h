// The core's frame clock: one frontend frame is one frame of the machine's monitor, 2821
// frames in 50 s of virtual time, with every frame's end on the nanosecond nearest its exact
// time, so that no frame count drifts from the machine's clock; and the sound's 48 kHz
// stream cut at those ends.
#pragma once

#include <cstdint>

#include "host/media/sound_renderer.h"
#include "pc98/display.h"

namespace host {

inline constexpr double kCoreFps = double(pc98::kRefreshFrames) / pc98::kRefreshSeconds;

// Virtual time (ns) at the end of frame `k` (frame 1 is the first): round(k * 50e9 / 2821).
constexpr int64_t frame_end_ns(int64_t k) {
    constexpr int64_t kNum = int64_t{pc98::kRefreshSeconds} * 1'000'000'000,
                      kDen = pc98::kRefreshFrames;
    return (k / kDen) * kNum + ((k % kDen) * kNum * 2 + kDen) / (2 * kDen);
}

// The stream sample nearest virtual time t (ns).
constexpr int64_t sample_at_ns(int64_t t_ns) {
    return t_ns / 1'000'000'000 * kSoundRate +
           (t_ns % 1'000'000'000 * kSoundRate + 500'000'000) / 1'000'000'000;
}

// How many samples frame `k` carries: from its start's sample to its end's (850 or 851).
constexpr int64_t audio_frames_of(int64_t k) {
    return sample_at_ns(frame_end_ns(k)) - sample_at_ns(frame_end_ns(k - 1));
}

}  // namespace host
