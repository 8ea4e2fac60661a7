// The speaker as samples: the beeper and the console bell as band-limited square waves, for
// every host (the window's audio device, the browser, capture to files).
//
// The machine hands out sound events at virtual times. A live stream (an audio device) places
// each at a sample with StreamClock, a fixed short latency behind virtual time; a file places
// them exactly on virtual time with VirtualTimeSound. ToneSynth renders the stream from those
// events. All of it is plain computation: no audio device, no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc98/beeper.h"

namespace host {

// The rate every host renders at unless its device asks for another.
inline constexpr int kSoundRate = 48000;

// A change of one voice at a sample of the stream.
struct ToneEvent {
    int64_t sample;
    pc98::SoundEvent::Source source;
    bool on;
    double hz;
};

// Two voices (beeper, bell), each a square wave with PolyBLEP-smoothed edges at its pitch,
// switched on and off by short linear ramps so that nothing clicks; a change of pitch keeps
// the phase. Pitches at or above 45 % of the sample rate (nothing a person hears from the
// beeper) are left silent rather than aliased.
class ToneSynth {
public:
    static constexpr double kRampSeconds = 0.0005;
    static constexpr float kLevel = 0.25f;  // each voice; both together stay below full scale

    explicit ToneSynth(int sample_rate);
    int sample_rate() const { return rate_; }

    // Queues an event. Events are played in the order given: one that would fall before an
    // earlier one, or before what is already rendered, plays as soon as it can.
    void push(ToneEvent e);
    // Renders the next `frames` samples of the stream, mono, in [-1, 1].
    void render(float* out, size_t frames);
    int64_t position() const { return position_; }  // samples rendered so far
    size_t pending() const { return queue_.size(); }
    // The events queued and not yet played are dropped (a run taken back): the voices stay
    // as the last one played left them.
    void drop_pending() { queue_.clear(); }
    bool sounding() const;

    // The stream's whole state (voices, phases, queued events) as kStateBytes bytes, for a
    // host's save states, and back. save_state is false when more than kMaxStateEvents are
    // queued; load_state refuses (false, the synthesiser untouched) bytes that are not such
    // a state of this sample rate.
    static constexpr size_t kMaxStateEvents = 256;
    static constexpr size_t kStateBytes = 64 + 2 * 32 + kMaxStateEvents * 32;
    bool save_state(uint8_t* out) const;
    bool load_state(const uint8_t* in);

private:
    struct Voice {
        bool on = false;
        double hz = 0;
        double phase = 0;  // 0..1; the wave is high in the first half
        float gain = 0;
        float sample(int rate);
    };
    void apply(const ToneEvent& e);

    int rate_;
    float ramp_step_;
    int64_t position_ = 0;
    int64_t last_sample_ = 0;
    std::deque<ToneEvent> queue_;
    Voice voices_[2];
};

// A rendered sample as 16-bit PCM, rounded and clamped to full scale.
int16_t to_pcm16(float v);

// Where virtual time falls in a live stream. It keeps a tie between virtual time and stream
// samples and re-ties whenever virtual time now would land outside the window
// [rendered + latency - tolerance, rendered + latency + tolerance]: at the start, after a
// burst of catching up, after a dropped stall.
class StreamClock {
public:
    StreamClock(int sample_rate, int64_t latency_samples, int64_t tolerance_samples);
    // The stream sample at which virtual time `t_ns` plays, when virtual time is `now_ns` and
    // the stream has been rendered up to sample `rendered`.
    int64_t sample_for(int64_t t_ns, int64_t now_ns, int64_t rendered);
    int reties() const { return reties_; }

private:
    int64_t at(int64_t t_ns) const;

    int rate_;
    int64_t latency_;
    int64_t tolerance_;
    bool tied_ = false;
    int64_t tie_sample_ = 0;
    int64_t tie_ns_ = 0;
    int reties_ = 0;
};

// The sound of a run on virtual time, for files: sample n of the stream is virtual time
// n / rate since `origin_ns`, and every event plays at the sample of its own time, however
// fast or slow the run goes. The same events give the same samples on every host.
class VirtualTimeSound {
public:
    explicit VirtualTimeSound(int sample_rate = kSoundRate, int64_t origin_ns = 0);
    int sample_rate() const { return synth_.sample_rate(); }

    // The sample at which virtual time `t_ns` falls (rounded to the nearest).
    int64_t sample_at(int64_t t_ns) const;
    // Queues the machine's events (in time order, none before what is already rendered).
    void push(const std::vector<pc98::SoundEvent>& events);
    // Appends the samples of the stream up to virtual time `t_ns` (exclusive) to `out` and
    // returns how many that was; nothing when the stream is already there.
    size_t render_until(int64_t t_ns, std::vector<float>& out);
    int64_t position() const { return synth_.position(); }
    ToneSynth& synth() { return synth_; }
    const ToneSynth& synth() const { return synth_; }

private:
    ToneSynth synth_;
    int64_t origin_ns_;
};

}  // namespace host
