// The master interrupt controller (an 8259): request, mask and in-service registers.
// Port 00h takes commands (20h: non-specific end of interrupt), port 02h is the mask.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;
class StateReader;
class StateWriter;

class Pic {
public:
    // The mask the stand-in starts with: the timer's line (IRQ 0) masked until a program
    // takes the timer, the keyboard and lines 6 and 7 open (a choice of this machine).
    static constexpr uint8_t kPowerOnMask = 0x3D;

    void attach(Machine& m);

    void raise(int line) { set_requests(uint8_t(irr_ | (1u << line))); }
    // Withdraws a request not yet taken (the device has set its line afresh).
    void lower(int line) { set_requests(uint8_t(irr_ & ~(1u << line))); }
    // The line that would be taken now (lowest number first), or -1: pending, not masked,
    // and no line of the same or higher priority still in service.
    int deliverable() const {
        const unsigned pending = unmasked_;
        if (!pending) [[likely]]
            return -1;
        int line = __builtin_ctz(pending);
        if (isr_ & ((2u << line) - 1)) return -1;
        return line;
    }
    void acknowledge(int line) {
        set_requests(uint8_t(irr_ & ~(1u << line)));
        isr_ = uint8_t(isr_ | (1u << line));
    }
    void end_of_interrupt();  // clears the highest-priority line in service

    uint8_t mask() const { return imr_; }
    void set_mask(uint8_t m) {
        imr_ = m;
        unmasked_ = uint8_t(irr_ & ~imr_);
    }
    uint8_t requests() const { return irr_; }
    uint8_t in_service() const { return isr_; }

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void set_requests(uint8_t irr) {
        irr_ = irr;
        unmasked_ = uint8_t(irr_ & ~imr_);
    }

    uint8_t irr_ = 0;
    uint8_t imr_ = kPowerOnMask;
    uint8_t isr_ = 0;
    // The requests the mask lets through, kept with every change of either: every service
    // boundary asks whether there are any, and nearly always there are none.
    uint8_t unmasked_ = 0;
};

}  // namespace pc98
