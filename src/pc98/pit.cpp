#include "pc98/pit.h"

#include "pc98/machine.h"

namespace pc98 {

void Pit::attach(Machine& m) {
    m_ = &m;
    clock_hz_ = m.options().clock == ClockFamily::k1_9968MHz ? 1'996'800 : 2'457'600;
}

void Pit::catch_up(int64_t now_ns) { (void)now_ns; }

}  // namespace pc98
