// The phosphor's glow for a host that composes pictures at virtual times it knows beforehand
// (the frame loop's frame ends, a script's snaps, a capture's frames): for each such time t it
// takes the graphics planes at t - kMonitorFrameNs, the moment the monitor last drew the
// picture before, so that compose_rows can show what still glows. Every host composing the
// same moment takes the same sample: the machine's first service boundary at or after it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "pc98/frame.h"

namespace pc98 {

class Afterglow {
public:
    Afterglow() = default;
    // A copy shares the samples taken, which never change once taken (a copy is cheap: a
    // host's snapshot of every frame), and none of the buffers kept for reuse.
    Afterglow(const Afterglow& other);
    Afterglow& operator=(const Afterglow& other);
    Afterglow(Afterglow&&) = default;
    Afterglow& operator=(Afterglow&&) = default;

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
    // A buffer for a new sample: a spare one, else one a copy has let go of since, else a new
    // one.
    std::shared_ptr<Planes> fresh();
    // A sample done with: its buffer kept for reuse (once no copy holds it any more).
    void done_with(std::shared_ptr<const Planes> sample);
    static constexpr size_t kMaxRetired = 8;

    std::deque<int64_t> expected_;  // pictures whose samples are still to come
    std::deque<std::pair<int64_t, std::shared_ptr<const Planes>>> taken_;  // time, its planes
    std::vector<std::shared_ptr<Planes>> spare_;  // buffers of samples done with, this one's own
    std::deque<std::shared_ptr<const Planes>> retired_;  // samples done with that copies hold
    int64_t last_expected_ = INT64_MIN;
};

}  // namespace pc98
