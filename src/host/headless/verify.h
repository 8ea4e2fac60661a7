// Proving a recording's scores: --verify FILE replays a recording (or a state file's: the
// window's, the page's, RetroArch's of the libretro core) headless, on virtual time
// as fast as the host computes it, and prints each game's final score as the screen showed
// it, one line a game ("game 1: 1230"), so that a kept best score can be proven by anyone.
//
// The recording names its machine (epoch, clock, speed); nothing else feeds it, and nothing
// is written. It replays to its `quit`, the program's end, or kVerifyTailNs after its last
// input, whichever comes first (a `quit` further on than that is not waited for: nothing of
// the recording happens there), or to --max-seconds (status 124). It does not replay (a
// message, status 2) when it cannot be read or is no recording, when the machine stops, when
// the program ends before the recording's last input, or when it is a kept best score
// (host/session/best_score.h) of a build of another behaviour or whose last game did not end
// with the score it claims.
#pragma once

#include <cstdint>
#include <functional>

#include "host/options/options.h"

namespace host {

// How long a recording is followed past its last input: a game left without input is over
// well within it.
constexpr int64_t kVerifyTailNs = int64_t(600) * 1'000'000'000;

int run_verify(const Options& options, const std::function<void()>& program);

}  // namespace host
