// The interval timer (an 8253): counter 0 drives IRQ 0, counter 1 is the beeper's tone,
// and system port 42h tells the clock family.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Pit {
public:
    void attach(Machine& m);

    uint32_t clock_hz() const { return clock_hz_; }
    // Virtual time of the next IRQ 0 edge (kNever while counter 0 is not counting).
    int64_t next_edge_ns() const { return next_edge_ns_; }
    // Raises IRQ 0 on the controller for an edge that virtual time has reached.
    void catch_up(int64_t now_ns);
    uint16_t tone_divisor() const { return tone_divisor_; }

private:
    Machine* m_ = nullptr;
    uint32_t clock_hz_ = 2'457'600;
    int64_t next_edge_ns_ = INT64_MAX;
    uint16_t tone_divisor_ = 1229;
};

}  // namespace pc98
