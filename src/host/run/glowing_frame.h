// A picture of the machine composed at moments known ahead (a script's snaps, a capture's
// frames, a window's), glowing as the monitor's phosphor does when it glows at all: the glow
// samples the planes before each moment expected, through the run's schedule (Run::add_glow)
// or the host's take_due, and the picture at the moment is composed from that sample.
#pragma once

#include <cstdint>

#include "pc98/afterglow.h"
#include "pc98/frame.h"
#include "pc98/machine.h"

namespace host {

class GlowingFrame {
public:
    explicit GlowingFrame(bool glows) : glows_(glows) {}

    bool glows() const { return glows_; }
    // A moment the picture is to be composed at (nothing without the glow).
    void expect(int64_t t_ns) {
        if (glows_) glow_.expect(t_ns);
    }
    // The picture at `t_ns` as the machine shows it now, with the glow sampled for that
    // moment when there is one.
    const pc98::Frame& compose(const pc98::Machine& m, int64_t t_ns) {
        pc98::compose_frame(m, frame_, glows_ ? glow_.glow_for(t_ns) : nullptr);
        return frame_;
    }
    // The host's own sampling, where the run's schedule does not take the glow's samples.
    void take_due(const pc98::Machine& m) {
        if (glows_) glow_.take_due(m);
    }
    // Only `rows` of it composed again (those that changed), the rest as it was.
    const pc98::Frame& compose_rows(const pc98::Machine& m, const pc98::FrameRows& rows,
                                    int64_t t_ns) {
        pc98::compose_rows(m, frame_, rows, glows_ ? glow_.glow_for(t_ns) : nullptr);
        return frame_;
    }
    const pc98::Frame& frame() const { return frame_; }
    // The glow's samples, for the schedule to take (and a snapshot to keep).
    pc98::Afterglow& glow() { return glow_; }
    const pc98::Afterglow& glow() const { return glow_; }

private:
    bool glows_;
    pc98::Afterglow glow_;
    pc98::Frame frame_;
};

}  // namespace host
