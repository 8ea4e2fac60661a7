/*
 * Sleeps off virtual time's lead over the wall clock and tells when display frames fall due; start
 * sets the tie that pace then relies on.
 */
#include "host/pacer.h"

#include <algorithm>

namespace host {

void Pacer::start(int64_t virtual_ns) { wall_minus_virtual_ = clock_.wall_ns() - virtual_ns; }

int64_t Pacer::ahead_ns(int64_t virtual_ns, int64_t wall_ns) {
    int64_t ahead = virtual_ns + wall_minus_virtual_ - wall_ns;
    // A lag of 250 ms adds 250 ms to the dropped total and moves the tie that much later.
    if (ahead < -kMaxLagNs) {
        dropped_ns_ += -ahead;
        ++stalls_;
        wall_minus_virtual_ = wall_ns - virtual_ns;
        ahead = 0;
    }
    return ahead;
}

void Pacer::pace(int64_t virtual_ns, const std::function<void()>& serve) {
    serve();
    for (;;) {
        int64_t ahead = ahead_ns(virtual_ns, clock_.wall_ns());
        if (ahead <= 0) return;
        clock_.sleep_ns(std::min(ahead, kSliceNs));
        serve();
    }
}

FrameClock::FrameClock(double hz)
    : period_ns_(int64_t(1e9 / (hz >= 20 && hz <= 500 ? hz : 60.0))) {}

bool FrameClock::due(int64_t wall_ns) {
    if (wall_ns < next_ns_) return false;
    next_ns_ += period_ns_;
    // With a 20 ms period and a frame due at 100, a call at 130 sets the next to 150, not 120.
    if (next_ns_ <= wall_ns) next_ns_ = wall_ns + period_ns_;  // missed frames are skipped
    return true;
}

}  // namespace host
