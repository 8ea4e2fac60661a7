// Real-time pacing: the machine's virtual time slaved to the wall clock.
//
// The machine runs the host's hook every two milliseconds or so of virtual time. There the
// pacer lets the window serve its events and frames, and while virtual time is ahead of the
// wall clock it sleeps in slices of at most kSliceNs (serving again between slices), so the
// unpaced play loop runs at the speed of a period machine and the process stays nearly idle.
// When the host falls behind, virtual time catches up in a burst (no sleep until it is level
// again); a lag longer than kMaxLagNs (a suspended laptop, a dragged window) is dropped
// rather than replayed.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

class Pacer {
public:
    // Two milliseconds: a tenth of a frame, so input still shows on the next frame, while the
    // process wakes half as often as with 1 ms slices (measured: 5.2 % of a core -> 3.9 %).
    static constexpr int64_t kSliceNs = 2'000'000;
    static constexpr int64_t kMaxLagNs = 200'000'000;

    struct Clock {
        std::function<int64_t()> wall_ns;       // a monotonic clock
        std::function<void(int64_t)> sleep_ns;  // sleeps about that long
    };

    explicit Pacer(Clock clock) : clock_(std::move(clock)) {}

    // Ties virtual time `virtual_ns` to the wall clock now.
    void start(int64_t virtual_ns);

    // How far virtual time is ahead of the wall clock at `wall_ns` (negative: behind). A lag
    // past kMaxLagNs is dropped first: the tie moves so that the two are level.
    int64_t ahead_ns(int64_t virtual_ns, int64_t wall_ns);

    // One visit of the host hook at virtual time `virtual_ns`: `serve` (events, frames, sound)
    // runs once, and again after every slice of sleep while virtual time is ahead.
    void pace(int64_t virtual_ns, const std::function<void()>& serve);

    // Wall time that was dropped in total, and how often (stalls survived).
    int64_t dropped_ns() const { return dropped_ns_; }
    int stalls() const { return stalls_; }

private:
    Clock clock_;
    int64_t wall_minus_virtual_ = 0;  // the tie: wall time at which virtual time 0 falls due
    int64_t dropped_ns_ = 0;
    int stalls_ = 0;
};

// The display's frames by the wall clock: due once a period, on a fixed grid that skips the
// frames it missed instead of presenting them late in a row.
class FrameClock {
public:
    explicit FrameClock(double hz);
    double hz() const { return 1e9 / double(period_ns_); }
    // True when a frame is due at `wall_ns`; the next is then one period later on the grid.
    bool due(int64_t wall_ns);

private:
    int64_t period_ns_;
    int64_t next_ns_ = 0;
};

}  // namespace host
