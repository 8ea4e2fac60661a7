#include "pc98/pit.h"

#include "pc98/machine.h"

namespace pc98 {

namespace {

constexpr uint16_t kCounter0Port = 0x71;
constexpr uint16_t kCounter1Port = 0x3FDB;
constexpr uint16_t kCounter1OldPort = 0x73;  // the tone counter's address on early models
constexpr uint16_t kControlPort = 0x77;
constexpr uint16_t kControlAliasPort = 0x3FDF;
constexpr uint16_t kSystemPortB = 0x42;

uint32_t counts_of(uint16_t count) { return count ? count : 0x10000u; }

}  // namespace

Pit::Pit(ClockFamily family) : clock_hz_(timer_clock_hz(family)) {
    tone_divisor_ = default_tone_divisor();
}

void Pit::attach(Machine& m, Pic& pic, Beeper& beeper) {
    m_ = &m;
    pic_ = &pic;
    beeper_ = &beeper;
    slot_ = m.add_timed_device(*this);
    // At power-on counter 0 holds no count: this machine's own system keeps no tick, so
    // nothing is pending on IRQ 0 when a program unmasks it. Counter 1 is set up as the
    // family's system leaves it: two-byte loading, the default divisor of about 2 kHz.
    counting_ = false;
    set_next_edge(kNever);
    tone_divisor_ = default_tone_divisor();

    auto control = [](void* p, uint8_t v) { static_cast<Pit*>(p)->control_word(v); };
    auto counter0 = [](void* p, uint8_t v) { static_cast<Pit*>(p)->counter0_write(v); };
    auto counter1 = [](void* p, uint8_t v) { static_cast<Pit*>(p)->counter1_write(v); };
    m.on_port_out(kControlPort, control, this);
    m.on_port_out(kControlAliasPort, control, this);
    m.on_port_out(kCounter0Port, counter0, this);
    m.on_port_out(kCounter1Port, counter1, this);
    m.on_port_out(kCounter1OldPort, counter1, this);
    port42_ = clock_hz_ == kTimerClock1_9968MHz_Hz ? kPort42At1_9968MHz : kPort42At2_4576MHz;
    m.on_port_in(
        kSystemPortB, [](void* p) { return static_cast<Pit*>(p)->port42_; }, this);
}

bool Pit::CountLatch::take(uint8_t v, uint16_t current, uint16_t& count) {
    switch (access) {
        case 1: count = uint16_t((current & 0xFF00) | v); return true;
        case 2: count = uint16_t((current & 0x00FF) | v << 8); return true;
        default:
            if (!high_next) {
                low = v;
                high_next = true;
                return false;
            }
            high_next = false;
            count = uint16_t(low | v << 8);
            return true;
    }
}

void Pit::control_word(uint8_t v) {
    const unsigned counter = v >> 6;
    const uint8_t access = (v >> 4) & 3;
    // Access 0 latches a count for reading; counter reads are not modelled, so it changes
    // nothing. Counter 2 (the serial clock) and the read-back command are ignored.
    if (access == 0 || counter > 1) return;
    if (counter == 0) {
        catch_up(m_->now_ns());
        // A control word stops counter 0 until a new count is written, and sets its output
        // afresh: a request it left pending while IRQ 0 was masked is withdrawn, so a
        // program that starts the timer again gets no stale tick from before.
        latch0_ = CountLatch{access};
        pic_->lower(0);
        counting_ = false;
        pending_period_ = 0;
        set_next_edge(kNever);
    } else {
        // The tone keeps its divisor until a new one is loaded: the sound output models
        // the speaker's pitch, not the counter's restart.
        latch1_ = CountLatch{access};
    }
}

void Pit::counter0_write(uint8_t v) {
    uint16_t count;
    if (latch0_.take(v, count0_, count)) load_counter0(count);
}

void Pit::counter1_write(uint8_t v) {
    uint16_t count;
    if (!latch1_.take(v, tone_divisor_, count)) return;
    tone_divisor_ = count;
    beeper_->tone_changed();
}

void Pit::load_counter0(uint16_t count) {
    const int64_t now = m_->now_ns();
    catch_up(now);
    count0_ = count;
    if (counting_) {
        // As in modes 2 and 3: the period under way runs out, the new count takes over at
        // the next edge. Reloading the same count from the handler keeps the grid.
        pending_period_ = counts_of(count);
    } else {
        counting_ = true;
        period_ = counts_of(count);
        pending_period_ = 0;
        base_ns_ = now;
        next_counts_ = period_;
        update_next_edge();
    }
}

void Pit::catch_up(int64_t now_ns) {
    if (!counting_ || now_ns < next_edge_ns_) return;
    pic_->raise(0);
    advance_edges(now_ns);
    update_next_edge();
}

void Pit::advance_edges(int64_t now_ns) {
    // The edge at next_counts_ has passed; a count written since takes over from here.
    if (pending_period_) {
        period_ = pending_period_;
        pending_period_ = 0;
    }
    next_counts_ += period_;
    // Every further edge up to now, in one step: an edge lies in the past when its count
    // is at most the clock counts that have elapsed since the anchor.
    const __int128 elapsed = __int128(now_ns - base_ns_) * clock_hz_ / kNsPerSecond;
    if (__int128(next_counts_) <= elapsed) {
        uint64_t more = uint64_t((elapsed - next_counts_) / period_) + 1;
        next_counts_ += more * period_;
    }
    // Move the anchor on by whole seconds: exact in both counts and nanoseconds.
    uint64_t seconds = next_counts_ / clock_hz_;
    base_ns_ += int64_t(seconds) * kNsPerSecond;
    next_counts_ -= seconds * clock_hz_;
}

void Pit::update_next_edge() {
    if (!counting_) {
        set_next_edge(kNever);
        return;
    }
    // Rounded up: the edge counts as reached only once virtual time is at or past it.
    set_next_edge(base_ns_ +
                  int64_t((next_counts_ * uint64_t(kNsPerSecond) + clock_hz_ - 1) / clock_hz_));
}

void Pit::set_next_edge(int64_t ns) {
    next_edge_ns_ = ns;
    m_->schedule(slot_, ns);
}

}  // namespace pc98
