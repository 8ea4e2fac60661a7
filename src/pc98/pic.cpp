#include "pc98/pic.h"

#include "pc98/machine.h"

namespace pc98 {

void Pic::attach(Machine& m) {
    m.on_port_out(0x00, [this](uint8_t v) {
        if (v == 0x20) end_of_interrupt();
        // Initialisation and other command words leave this model as it is.
    });
    m.on_port_in(
        0x00, [](void* p) { return static_cast<Pic*>(p)->irr_; }, this);
    m.on_port_out(0x02, [this](uint8_t v) { set_mask(v); });
    m.on_port_in(
        0x02, [](void* p) { return static_cast<Pic*>(p)->imr_; }, this);
}

void Pic::end_of_interrupt() {
    if (isr_) isr_ = uint8_t(isr_ & (isr_ - 1));
}

}  // namespace pc98
