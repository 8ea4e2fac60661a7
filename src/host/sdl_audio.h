// The speaker: the beeper and the console bell as band-limited square waves on SDL audio.
//
// The machine hands out sound events at virtual times. StreamClock places each at a sample
// of the audio stream, a fixed short latency behind virtual time, so a tone of a few
// milliseconds keeps its length and its pitch; ToneSynth renders the stream from those
// events. Both are plain computations that need no audio device.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pc98/beeper.h"

namespace host {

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
    bool sounding() const;

private:
    struct Voice {
        bool on = false;
        double hz = 0;
        double phase = 0;   // 0..1; the wave is high in the first half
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

// Where virtual time falls in the stream. It keeps a tie between virtual time and stream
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

// The SDL audio device, fed from the machine's sound events.
class AudioOut {
public:
    AudioOut() = default;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;
    ~AudioOut();

    // Opens the default output device. Without one it writes one warning line and returns
    // false; feed then does nothing.
    bool open();
    bool is_open() const { return device_ != 0; }
    // Plays these events (virtual times), virtual time being `now_ns`.
    void feed(const std::vector<pc98::SoundEvent>& events, int64_t now_ns);

private:
    static void callback(void* self, uint8_t* stream, int len);

    uint32_t device_ = 0;
    std::unique_ptr<ToneSynth> synth_;     // rendered on the audio thread, under the device lock
    std::unique_ptr<StreamClock> clock_;
    std::vector<float> mix_;
};

}  // namespace host
