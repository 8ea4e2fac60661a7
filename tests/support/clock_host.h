// A frame loop's host whose clock moves only while the loop waits: frames come as fast as
// they compute, and the wall times a test sets are the loop's own. Its poll and present do
// nothing; a test's host derives from it for what it watches or does.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/play/frame_loop.h"

namespace testing_support {

class ClockHost : public host::FrameLoop::Host {
public:
    explicit ClockHost(int64_t start_ns = 0) : now(start_ns) {}
    int64_t wall_ns() override { return now; }
    bool wait(int64_t until, bool) override {
        now = std::max(now, until);
        return false;
    }
    void poll(host::FrameLoop&) override {}
    void present(const pc98::Frame&, const pc98::FrameRows&) override {}

    int64_t now;
};

}  // namespace testing_support
