#include "host/capture/capturing_host.h"

#include <algorithm>
#include <cstdio>

#include "pc98/machine.h"

namespace host {

CapturingHost::CapturingHost(pc98::Machine& m, FrameLoop::Host& player, Capture& capture)
    : m_(m), player_(player), capture_(capture),
      shown_(size_t(pc98::kFrameWidth) * pc98::kFrameHeight) {
    m_.beeper().set_recording(true);
}

void CapturingHost::poll(FrameLoop& loop) {
    if (missed_ && player_.visible()) {
        loop.redraw();
        missed_ = false;
    }
    player_.poll(loop);
}

void CapturingHost::present(const pc98::Frame& frame, const pc98::FrameRows& rows) {
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        if (rows[size_t(y)])
            std::copy_n(frame.begin() + ptrdiff_t(y) * pc98::kFrameWidth, pc98::kFrameWidth,
                        shown_.begin() + ptrdiff_t(y) * pc98::kFrameWidth);
    if (player_.visible()) player_.present(frame, rows);
    else missed_ = true;
}

void CapturingHost::sound(const std::vector<pc98::SoundEvent>& events, int64_t wall_virtual_ns) {
    // Called at each span's end, before its picture is presented: the frames due in the span
    // show the picture that was on screen through it.
    if (!failed_) {
        capture_.sound(events);
        if (!capture_.advance(m_.now_ns(), shown_)) {
            // The game plays on; the run's status will say that the files are not whole.
            std::fprintf(stderr, "seisenda: %s; capture stopped\n", capture_.error().c_str());
            failed_ = true;
        }
    }
    player_.sound(events, wall_virtual_ns);
}

bool CapturingHost::finish(bool keep) {
    if (finished_) return !failed_;
    finished_ = true;
    // Whole, the files take their names; otherwise the old files of those names stay.
    const bool ok = capture_.finish(m_.now_ns(), shown_) && !failed_ && (!keep || capture_.keep());
    if (!ok && !failed_) std::fprintf(stderr, "seisenda: %s\n", capture_.error().c_str());
    failed_ = failed_ || !ok;
    return !failed_;
}

}  // namespace host
