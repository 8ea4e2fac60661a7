/*
 * Turns timed on/off events into samples of two square waves, and works out which sample a virtual
 * time falls on. ToneSynth queues events, takes each off the queue when render reaches its sample,
 * and mixes both voices through short gain ramps; its state can be written to and read back from a
 * block of fixed size. VirtualTimeSound drives a ToneSynth by integer arithmetic from an origin,
 * so events must be pushed before render_until passes their time, or they play late. StreamClock
 * only computes sample numbers, from the tie it last made.
 */
#include "host/media/sound_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// The correction PolyBLEP adds around a step of the naive square wave, t the phase distance
// from the step (0..1) and dt the phase advance per sample.
double poly_blep(double t, double dt) {
    // Only samples within one phase advance of the edge are corrected: just after it by -1 rising
    // to 0, just before it by 0 rising to +1. At t = 0 the -1 takes the naive wave's +1 to 0, the
    // middle of the edge.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

constexpr size_t voice_index(pc98::SoundEvent::Source s) {
    return s == pc98::SoundEvent::Source::Bell ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- ToneSynth

ToneSynth::ToneSynth(int sample_rate)
    : rate_(sample_rate), ramp_step_(float(1.0 / std::max(1.0, kRampSeconds * sample_rate))) {}

void ToneSynth::push(ToneEvent e) {
    // Keeps the queue in rising order, which render relies on when it looks only at the front: an
    // event for sample 100 pushed after one for 120 plays at 120.
    e.sample = std::max({e.sample, last_sample_, position_});
    last_sample_ = e.sample;
    queue_.push_back(e);
}

bool ToneSynth::sounding() const {
    for (const Voice& v : voices_)
        if (v.on || v.gain > 0) return true;
    return false;
}

void ToneSynth::apply(const ToneEvent& e) {
    Voice& v = voices_[voice_index(e.source)];
    v.on = e.on;
    // Switching off fades out at the pitch that sounded: the beeper is silenced together
    // with loading its default divisor, and that pitch must not colour the fade.
    if (e.on) v.hz = e.hz;
}

namespace {

constexpr uint64_t kToneStateMagic = 0x3174617453656e54;  // "TneStat1"

template <typename T>
uint8_t* put(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
template <typename T>
const uint8_t* get(const uint8_t* p, T& v) {
    std::memcpy(&v, p, sizeof v);
    return p + sizeof v;
}

}  // namespace

bool ToneSynth::save_state(uint8_t* out) const {
    if (queue_.size() > kMaxStateEvents) return false;
    // The block is 40 bytes of header in 64, then 32 bytes for each voice and each queued event;
    // whatever is not written stays zero.
    std::memset(out, 0, kStateBytes);
    uint8_t* p = out;
    p = put(p, kToneStateMagic);
    p = put(p, int64_t(rate_));
    p = put(p, position_);
    p = put(p, last_sample_);
    p = put(p, uint64_t(queue_.size()));
    p = out + 64;
    for (const Voice& v : voices_) {
        uint8_t* q = p;
        q = put(q, uint8_t(v.on));
        q = put(q + 7, v.hz);
        q = put(q, v.phase);
        put(q, v.gain);
        p += 32;
    }
    for (const ToneEvent& e : queue_) {
        uint8_t* q = p;
        q = put(q, e.sample);
        q = put(q, uint8_t(e.source));
        q = put(q, uint8_t(e.on));
        put(q + 6, e.hz);
        p += 32;
    }
    return true;
}

bool ToneSynth::load_state(const uint8_t* in) {
    uint64_t magic, count;
    int64_t rate, position, last;
    const uint8_t* p = in;
    p = get(p, magic);
    p = get(p, rate);
    p = get(p, position);
    p = get(p, last);
    get(p, count);
    // Checked before any event is read: the bound on count keeps the reads below within
    // kStateBytes.
    if (magic != kToneStateMagic || rate != rate_ || count > kMaxStateEvents) return false;
    // Read into locals and stored only at the end, since an event with a bad source can still
    // refuse the block halfway.
    Voice voices[2];
    std::deque<ToneEvent> queue;
    p = in + 64;
    for (Voice& v : voices) {
        uint8_t on;
        const uint8_t* q = get(p, on);
        v.on = on != 0;
        q = get(q + 7, v.hz);
        q = get(q, v.phase);
        get(q, v.gain);
        p += 32;
    }
    for (uint64_t i = 0; i < count; ++i) {
        ToneEvent e;
        uint8_t source, on;
        const uint8_t* q = get(p, e.sample);
        q = get(q, source);
        q = get(q, on);
        get(q + 6, e.hz);
        if (source > uint8_t(pc98::SoundEvent::Source::Bell)) return false;
        e.source = pc98::SoundEvent::Source(source);
        e.on = on != 0;
        queue.push_back(e);
        p += 32;
    }
    position_ = position;
    last_sample_ = last;
    voices_[0] = voices[0];
    voices_[1] = voices[1];
    queue_ = std::move(queue);
    return true;
}

float ToneSynth::Voice::sample(int rate) {
    const double dt = hz / rate;
    if (!(dt > 0) || dt >= 0.45) return 0.0f;  // no pitch, or too high to render cleanly
    double s = phase < 0.5 ? 1.0 : -1.0;
    s += poly_blep(phase, dt);
    // The falling edge lies half a period on, so the same correction is taken off there.
    s -= poly_blep(std::fmod(phase + 0.5, 1.0), dt);
    phase += dt;
    // One subtraction is enough, as dt is below 0.45.
    if (phase >= 1.0) phase -= 1.0;
    return float(s);
}

void ToneSynth::render(float* out, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++position_) {
        // Every event due is applied before the sample is computed, so of several for one voice
        // the last decides whether it is on.
        while (!queue_.empty() && queue_.front().sample <= position_) {
            apply(queue_.front());
            queue_.pop_front();
        }
        float mix = 0;
        for (Voice& v : voices_) {
            float target = v.on ? 1.0f : 0.0f;
            // At 48000 samples a second ramp_step_ is 1/24, so a full fade takes about 24 samples;
            // min and max stop it exactly on the target.
            if (v.gain < target) v.gain = std::min(target, v.gain + ramp_step_);
            else if (v.gain > target) v.gain = std::max(target, v.gain - ramp_step_);
            if (v.gain > 0) {
                mix += kLevel * v.gain * v.sample(rate_);
            } else {
                v.phase = 0;  // each tone starts on the rising edge
            }
        }
        out[i] = mix;
    }
}

// ---------------------------------------------------------------- StreamClock

StreamClock::StreamClock(int sample_rate, int64_t latency_samples, int64_t tolerance_samples)
    : rate_(sample_rate), latency_(latency_samples), tolerance_(tolerance_samples) {}

int64_t StreamClock::at(int64_t t_ns) const {
    return tie_sample_ + int64_t(std::llround(double(t_ns - tie_ns_) * rate_ / 1e9));
}

int64_t StreamClock::sample_for(int64_t t_ns, int64_t now_ns, int64_t rendered) {
    const int64_t wanted = rendered + latency_;
    // With latency 1000, tolerance 200 and 5000 samples rendered, the tie holds while now falls on
    // 5800 to 6200; otherwise now is tied to 6000. The first tie is not counted in reties_.
    if (!tied_ || std::llabs(at(now_ns) - wanted) > tolerance_) {
        if (tied_) ++reties_;
        tied_ = true;
        tie_sample_ = wanted;
        tie_ns_ = now_ns;
    }
    return at(t_ns);
}

// Clamped before scaling, as a larger value would not fit int16_t; -1 gives -32767.
int16_t to_pcm16(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

// ---------------------------------------------------------------- VirtualTimeSound

VirtualTimeSound::VirtualTimeSound(int sample_rate, int64_t origin_ns)
    : synth_(sample_rate), origin_ns_(origin_ns) {}

int64_t VirtualTimeSound::sample_at(int64_t t_ns) const {
    // Whole seconds apart from the rest, so that hours of run keep exact sample times.
    const int64_t d = t_ns - origin_ns_;
    const int64_t s = d / 1'000'000'000, rest = d % 1'000'000'000;
    const int64_t rate = synth_.sample_rate();
    // Half a unit is added away from zero because the division truncates. At 48000, 1.000011 s
    // gives 48000 + (528000000 + 500000000) / 1000000000 = 48001.
    return s * rate + (rest * rate + (rest >= 0 ? 500'000'000 : -500'000'000)) / 1'000'000'000;
}

void VirtualTimeSound::push(const std::vector<pc98::SoundEvent>& events) {
    for (const auto& e : events) synth_.push({sample_at(e.t_ns), e.source, e.on, e.hz});
}

size_t VirtualTimeSound::render_until(int64_t t_ns, std::vector<float>& out) {
    const int64_t end = sample_at(t_ns);
    if (end <= synth_.position()) return 0;
    const size_t n = size_t(end - synth_.position());
    // An index, not a pointer: resize may move the samples already in out.
    const size_t at = out.size();
    out.resize(at + n);
    synth_.render(out.data() + at, n);
    return n;
}

}  // namespace host
