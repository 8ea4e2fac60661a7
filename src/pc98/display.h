// The machine's display as its monitor shows it: the picture's size, the monitor's refresh
// and the text's blink. The composer (frame.h) makes the picture from display memory with the
// character ROM (charrom.h) and the phosphor's glow (afterglow.h); every host, capture and the
// page take these facts from here.
#pragma once

#include <cstdint>

namespace pc98 {

// The picture in square points, 640 x 400, in either line mode: the graphics' width and
// their 400 lines (a 200-line mode is shown doubled), and 80 x 25 text cells of 8 x 16.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 400;

// The monitor's own refresh: 2821 frames in 50 s, 56.42 Hz.
constexpr int kRefreshFrames = 2821;
constexpr int kRefreshSeconds = 50;
constexpr int64_t kMonitorFrameNs = int64_t{kRefreshSeconds} * 1'000'000'000 / kRefreshFrames;

// Text blinks (and the cursor with it) with this cycle, shown in the first half. The rate is a
// choice of this machine (about 2 Hz); it runs on virtual time, so every host and every run
// blinks alike.
constexpr int64_t kBlinkCycleNs = 500'000'000;
constexpr bool blink_shown(int64_t now_ns) { return now_ns % kBlinkCycleNs < kBlinkCycleNs / 2; }

}  // namespace pc98
