// The phosphor's glow for a host that composes pictures at virtual times it knows beforehand
// (the frame loop's frame ends, a script's snaps, a capture's frames): for each such time t it
// takes the graphics planes at t - kMonitorFrameNs, the moment the monitor last drew the
// picture before, so that compose_rows can show what still glows. Every host composing the
// same moment takes the same sample: the machine's first service boundary at or after it.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "pc98/frame.h"

namespace pc98 {

class Afterglow {
public:
    // A picture will be composed at virtual time `t_ns` (times in order; a time already
    // expected is ignored).
    void expect(int64_t t_ns);
    // When the next sample is due (INT64_MAX when none is).
    int64_t next_sample_ns() const {
        return expected_.empty() ? INT64_MAX : expected_.front() - kMonitorFrameNs;
    }
    // Takes every sample due by the machine's time now.
    void take_due(const Machine& m);
    // The planes for the picture at `t_ns`, or null when no sample was taken for it; samples
    // for earlier pictures are dropped.
    const Planes* glow_for(int64_t t_ns);

    // The pictures expected and the samples taken, appended to `out` (a host's snapshot);
    // and taken back from the front of `in`, which moves past them. False for bytes that are
    // not such a glow: the glow then is as it was.
    void save(std::vector<uint8_t>& out) const;
    bool load(std::span<const uint8_t>& in);
    // How many bytes save() appends.
    size_t saved_bytes() const;

private:
    std::deque<int64_t> expected_;                  // pictures whose samples are still to come
    std::deque<std::pair<int64_t, Planes>> taken_;  // picture time, the planes for it
    std::vector<Planes> spare_;                     // buffers of samples done with, for reuse
    int64_t last_expected_ = INT64_MIN;
};

}  // namespace pc98
