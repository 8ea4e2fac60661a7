// The built-in beeper: switched by the keyboard BIOS (int 18h functions 17h and 18h), its pitch
// the timer clock over the divisor in counter 1 (port 3FDBh). The sound output reads this.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {

class Machine;

// A change of what the speaker plays, at a virtual time. The beeper and the console bell are
// two sources; the bell never disturbs the beeper's own state.
struct SoundEvent {
    enum class Source : uint8_t { Beeper, Bell };
    int64_t t_ns;
    Source source;
    bool on;
    double hz;  // the pitch from this moment on (also while off: the divisor loaded)
};

class Beeper {
public:
    static constexpr int64_t kBellNs = 100'000'000;  // the console bell: about 0.1 s

    void attach(Machine& m);
    void set_on(bool on);
    bool on() const { return on_; }
    double frequency_hz() const;     // timer clock / counter 1's divisor
    // The console bell: a short beep of its own.
    void bell();
    bool bell_sounding() const;      // at the machine's current time

    // A sound output asks for the events; only then are they kept (never more than it takes).
    void set_recording(bool on) { recording_ = on; if (!on) events_.clear(); }
    // Moves the events since the last call into `out` (appended, in time order).
    void take_events(std::vector<SoundEvent>& out);

private:
    Machine* m_ = nullptr;
    bool on_ = false;
    bool recording_ = false;
    int64_t bell_until_ns_ = -1;
    std::vector<SoundEvent> events_;
};

}  // namespace pc98
