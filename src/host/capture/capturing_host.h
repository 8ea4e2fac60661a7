// A frame loop host that keeps what is played: it hands everything on to the host that plays
// (the window's), and gives the capture each span's sound and, for the video frames that fall
// in the span, the picture that was on screen during it.
#pragma once

#include <vector>

#include "host/capture/capture.h"
#include "host/play/frame_loop.h"

namespace host {

class CapturingHost final : public FrameLoop::Host {
public:
    // Turns the beeper's events on: the capture needs them whether the host plays sound or not.
    CapturingHost(pc98::Machine& m, FrameLoop::Host& player, Capture& capture);

    int64_t wall_ns() override { return player_.wall_ns(); }
    bool wait(int64_t until_ns, bool wake_on_input) override {
        return player_.wait(until_ns, wake_on_input);
    }
    void poll(FrameLoop& loop) override;
    void present(const pc98::Frame& frame, const pc98::FrameRows& rows) override;
    void sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) override;
    // The picture is composed for the capture even while the player's cannot be seen.
    bool visible() override { return true; }

    // The run has ended: the files are finished up to now and put in place (Capture::keep)
    // when `keep`, else left to go with the capture (a refused or failed run). False when a
    // file could not be written, during the run or now (the message went to stderr when it
    // happened); the old files of those names are then as they were.
    bool finish(bool keep = true);

private:
    pc98::Machine& m_;
    FrameLoop::Host& player_;
    Capture& capture_;
    pc98::Frame shown_;    // the picture on screen, kept up to date row by row
    bool missed_ = false;  // frames were composed while the player could not show them
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace host
