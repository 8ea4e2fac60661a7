// A device with work of its own at times it knows in advance (the timer's next edge).
//
// The device is given a slot by Machine::add_timed_device in its attach(), and tells the
// machine through Machine::schedule(slot, t) when its next work falls due, whenever that
// changes. The machine keeps the earliest of all the slots and the host's deadline, and at the
// first service boundary at or past a slot's time calls the device's run_due(). The machine
// therefore names no device in its scheduling. A machine state holds no slot's time: a
// device's load() schedules its slot anew from the fields it loaded.
#pragma once

#include <cstdint>

namespace pc98 {

class TimedDevice {
public:
    // Does the work virtual time `now_ns` has reached, and schedules the next.
    virtual void run_due(int64_t now_ns) = 0;

protected:
    ~TimedDevice() = default;
};

}  // namespace pc98
