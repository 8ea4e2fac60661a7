// The interval timer (an 8253): counter 0 drives IRQ 0, counter 1 is the beeper's tone,
// and system port 42h tells the clock family.
//
// Counter 0 is modelled by its edges only: once a count is loaded, IRQ 0 is raised at
// load time + k × count / clock for k = 1, 2, ..., computed in whole clock counts so that the
// grid never drifts (24576 counts at 2.4576 MHz and 19968 at 1.9968 MHz are exactly 10 ms).
#pragma once

#include <cstdint>

#include "pc98/timed_device.h"

namespace pc98 {

class Beeper;
class Machine;
class Pic;
class StateReader;
class StateWriter;

// The two clock families of the line: the interval timer counts at 2.4576 MHz on the one and
// at 1.9968 MHz on the other. A program tells them apart by system port 42h.
enum class ClockFamily { k2_4576MHz, k1_9968MHz };

constexpr uint32_t kTimerClock2_4576MHz_Hz = 2'457'600;
constexpr uint32_t kTimerClock1_9968MHz_Hz = 1'996'800;

// The interval timer's input clock in each family.
constexpr uint32_t timer_clock_hz(ClockFamily family) {
    return family == ClockFamily::k1_9968MHz ? kTimerClock1_9968MHz_Hz : kTimerClock2_4576MHz_Hz;
}

class Pit final : public TimedDevice {
public:
    // What system port 42h reads on each family. Bit 5 tells the family (set: 1.9968 MHz);
    // this machine reports bit 1 set on both, so its kinds are 1 (2.4576 MHz) and 2
    // (1.9968 MHz). The other bits are a fixed status pattern that no program here reads.
    static constexpr uint8_t kPort42Rest = 0x88;
    static constexpr uint8_t kPort42At2_4576MHz = kPort42Rest | 0x02;
    static constexpr uint8_t kPort42At1_9968MHz = kPort42Rest | 0x22;

    // The family's clock is fixed for the machine's life, so clock_hz() and the power-on tone
    // are valid from construction on, whatever is attached first.
    explicit Pit(ClockFamily family);
    // Powers on: counter 0 idle, counter 1 at the default divisor. Counter 0 raises IRQ 0 on
    // `pic`, its edges scheduled on `m`; a new tone divisor is told to `beeper`.
    void attach(Machine& m, Pic& pic, Beeper& beeper);

    uint32_t clock_hz() const { return clock_hz_; }
    // The tone counter's divisor the family's own system loads at power-on: about 2 kHz.
    uint16_t default_tone_divisor() const {
        return clock_hz_ == kTimerClock1_9968MHz_Hz ? 998 : 1229;
    }

    // Virtual time of the next IRQ 0 edge (INT64_MAX while counter 0 is not counting).
    int64_t next_edge_ns() const { return next_edge_ns_; }
    // Raises IRQ 0 on the controller if virtual time has reached one edge or more. Edges
    // passed while a request is still pending collapse into that one request, as on the
    // real controller.
    void catch_up(int64_t now_ns);
    void run_due(int64_t now_ns) override { catch_up(now_ns); }
    // Counter 0's count in clock counts (0 loaded counts as 65536), 0 before any load.
    uint32_t period_counts() const { return period_; }

    // Counter 1's divisor as last loaded whole (0 counts as 65536 for the pitch).
    uint16_t tone_divisor() const { return tone_divisor_; }

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    // One counter's programming interface: how the count is written and the half written.
    struct CountLatch {
        uint8_t access = 3;      // control word bits 5-4: 1 low only, 2 high only, 3 both
        bool high_next = false;  // the next byte of a two-byte count is the high byte
        uint8_t low = 0;         // the low byte already written
        // Takes one byte; returns true when a whole count is loaded into `count`.
        bool take(uint8_t v, uint16_t current, uint16_t& count);
    };

    void control_word(uint8_t v);
    void counter0_write(uint8_t v);
    void counter1_write(uint8_t v);
    void load_counter0(uint16_t count);
    void advance_edges(int64_t now_ns);
    void update_next_edge();
    void set_next_edge(int64_t ns);  // and tells the machine's schedule

    Machine* m_ = nullptr;
    Pic* pic_ = nullptr;
    Beeper* beeper_ = nullptr;
    int slot_ = -1;  // counter 0's edges in the machine's schedule
    uint32_t clock_hz_;
    uint8_t port42_ = 0;  // what system port B reads: the clock family's bits

    // Counter 0. The grid is anchored at base_ns_; the next edge lies next_counts_ clock counts
    // after it (kept below one second's worth plus one period by moving the anchor on in
    // whole seconds, which are exact in both nanoseconds and counts).
    CountLatch latch0_;
    bool counting_ = false;
    uint16_t count0_ = 0;          // as written
    uint32_t period_ = 0;          // in clock counts
    uint32_t pending_period_ = 0;  // a count written while counting: takes over at the next edge
    int64_t base_ns_ = 0;
    uint64_t next_counts_ = 0;
    int64_t next_edge_ns_ = INT64_MAX;

    // Counter 1.
    CountLatch latch1_;
    uint16_t tone_divisor_ = 1229;
};

}  // namespace pc98
