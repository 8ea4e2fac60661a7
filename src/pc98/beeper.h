// The built-in beeper: switched by the keyboard BIOS (int 18h functions 17h and 18h), its pitch
// the timer clock over the divisor in counter 1 (port 3FDBh). The sound output reads this.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {

class Machine;
class Pit;
class StateReader;
class StateWriter;

// A change of what the speaker plays, at a virtual time. The beeper and the console bell are
// two sources; the bell never disturbs the beeper's own state.
struct SoundEvent {
    enum class Source : uint8_t { Beeper, Bell };
    int64_t t_ns;
    Source source;
    bool on;
    double hz;  // the pitch from this moment on (also while off: the divisor loaded)
    friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

// Event order: take_events hands out every event in time order, across both sources. A
// bell's end lies in the future when it rings, so it is held back and released once virtual
// time reaches it (at the next beeper change or take_events, whichever comes first), and a
// beeper change during a bell comes between the bell's on and off. Events at the same time
// keep the order in which they happened.
class Beeper {
public:
    // The console bell's length, about 0.1 s: a choice of this machine; the program only rings it.
    static constexpr int64_t kBellNs = 100'000'000;

    // Powers on, silent; the pitch is read from `pit`'s tone counter.
    void attach(Machine& m, const Pit& pit);
    void set_on(bool on);
    bool on() const { return on_; }
    double frequency_hz() const;  // timer clock / counter 1's divisor (0 counts as 65536)
    // The timer tells the beeper that counter 1 has a new divisor.
    void tone_changed();

    // The console bell: a short beep of its own at the family's default pitch (about 2 kHz).
    // A bell that rings while the bell still sounds lengthens it: the beep then ends kBellNs
    // after the last bell, so a burst of bells sounds as one beep and never piles up.
    void bell();
    bool bell_sounding() const;  // at the machine's current time
    double bell_hz() const;

    // A sound output asks for the events; only then are they kept (never more than it takes).
    // Starting to record gives the state at that moment as the first events, so the output
    // starts in step even when the beeper is already sounding.
    void set_recording(bool on);
    // Moves the events since the last call into `out` (appended, in time order).
    void take_events(std::vector<SoundEvent>& out);

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void record(int64_t t_ns, SoundEvent::Source source, bool on, double hz);
    void record_beeper();
    // Records the bell's end if virtual time `t_ns` has reached it.
    void release_bell(int64_t t_ns);

    Machine* m_ = nullptr;
    const Pit* pit_ = nullptr;
    bool on_ = false;
    double recorded_hz_ = 0;  // the beeper's pitch as the last event gave it
    uint32_t recorded_divisor_ =
        0x10000;  // the divisor behind recorded_hz_ (none yet: past 16 bits)
    bool recording_ = false;
    int64_t bell_until_ns_ = -1;  // the bell sounds while now < this
    bool bell_end_recorded_ = true;
    std::vector<SoundEvent> events_;
};

}  // namespace pc98
