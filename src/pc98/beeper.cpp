/*
 * Turns changes of the beeper and the bell into timed events for a sound output. Switch and pitch
 * changes go through record_beeper() and rings through bell(); both call release_bell() first, so
 * that a bell's end already due is written before the newer event and events_ stays in time order.
 * attach() has to come first, as it stores the machine and timer the others read.
 */
#include "pc98/beeper.h"

#include "pc98/machine.h"
#include "pc98/pit.h"

namespace pc98 {

void Beeper::attach(Machine& m, const Pit& pit) {
    m_ = &m;
    pit_ = &pit;
    on_ = false;
    recorded_hz_ = frequency_hz();
    recorded_divisor_ = pit.tone_divisor();
}

double Beeper::frequency_hz() const {
    uint16_t d = pit_->tone_divisor();
    return double(pit_->clock_hz()) / (d ? double(d) : 65536.0);
}

double Beeper::bell_hz() const { return double(pit_->clock_hz()) / pit_->default_tone_divisor(); }

void Beeper::set_on(bool on) {
    if (on == on_) return;
    on_ = on;
    record_beeper();
}

void Beeper::tone_changed() {
    // The pitch follows from the divisor alone (the clock never changes), so the same divisor
    // again needs no division.
    const uint16_t divisor = pit_->tone_divisor();
    if (divisor == recorded_divisor_) return;
    recorded_divisor_ = divisor;
    double hz = frequency_hz();
    if (hz == recorded_hz_) return;  // the same divisor again (every pass of a play loop)
    recorded_hz_ = hz;
    record_beeper();
}

void Beeper::record_beeper() {
    const int64_t now = m_->now_ns();
    release_bell(now);
    record(now, SoundEvent::Source::Beeper, on_, recorded_hz_);
}

void Beeper::bell() {
    const int64_t now = m_->now_ns();
    // An end already reached must be recorded before bell_until_ns_ is overwritten, or it would be
    // lost.
    release_bell(now);
    const bool sounding = now < bell_until_ns_;
    bell_until_ns_ = now + kBellNs;
    bell_end_recorded_ = false;
    // Rings at 0 and 60 ms give one "on" at 0 and one "off" at 160 ms. A second ring at exactly
    // 100 ms finds the first one over, and gives "off" and "on" both at 100 ms.
    if (!sounding) record(now, SoundEvent::Source::Bell, true, bell_hz());
}

bool Beeper::bell_sounding() const { return m_->now_ns() < bell_until_ns_; }

void Beeper::release_bell(int64_t t_ns) {
    if (bell_end_recorded_ || bell_until_ns_ > t_ns) return;
    bell_end_recorded_ = true;
    // The event bears the time the bell ended, not the later moment at which this was noticed.
    record(bell_until_ns_, SoundEvent::Source::Bell, false, bell_hz());
}

void Beeper::record(int64_t t_ns, SoundEvent::Source source, bool on, double hz) {
    if (recording_) events_.push_back(SoundEvent{t_ns, source, on, hz});
}

void Beeper::set_recording(bool on) {
    if (on == recording_) return;
    events_.clear();
    recording_ = on;
    if (!on) return;
    const int64_t now = m_->now_ns();
    release_bell(now);
    // The beeper's state is given even when it is off, so the output learns the pitch; the bell is
    // given only while it sounds.
    record(now, SoundEvent::Source::Beeper, on_, recorded_hz_);
    if (bell_sounding()) record(now, SoundEvent::Source::Bell, true, bell_hz());
}

void Beeper::take_events(std::vector<SoundEvent>& out) {
    release_bell(m_->now_ns());
    out.insert(out.end(), events_.begin(), events_.end());
    events_.clear();
}

}  // namespace pc98
