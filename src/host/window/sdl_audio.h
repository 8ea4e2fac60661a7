// The speaker on SDL audio: the sound renderer's stream fed to the default output device.
//
// StreamClock places each of the machine's sound events a fixed short latency behind virtual
// time, so a tone of a few milliseconds keeps its length and its pitch.
//
// The stream lives only while there is something to hear. A sound server wakes for a live
// stream every few milliseconds whether it carries a tone or silence, and the game's notes last
// a few milliseconds each, a second or more apart; so the stream opens when a note starts and
// closes once its output has been silent for kQuietHoldNs. The still title, a pause, mute and
// the silence between notes cost the sound server nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/output_gain.h"
#include "host/media/sound_renderer.h"

namespace host {

// An output stream of 16-bit mono samples, pulled by a callback on a thread of the device's:
// SDL's audio device in the window (sdl_audio_device()), a stand-in in tests.
class SoundDevice {
public:
    struct Spec {
        int rate = 0;    // samples a second
        int frames = 0;  // samples a callback asks for
    };
    using Render = void (*)(void* user, int16_t* pcm, size_t frames);

    virtual ~SoundDevice() = default;
    // Opens a stream asking for `want`, not yet running: `render` is called only after
    // start(). On success `got` is what the device gave; on failure `error` says why
    // ("no audio device (...)").
    virtual bool open(Spec want, Render render, void* user, Spec& got, std::string& error) = 0;
    virtual void start() = 0;
    // Ends the stream: no callback comes after it returns (one under way finishes first),
    // though the device may let go of the stream a little later.
    virtual void close() = 0;
    // Keeps the callback out between the two.
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// SDL's default output device.
std::unique_ptr<SoundDevice> sdl_audio_device();

// The machine's sound events played on a SoundDevice, its stream open only while it sounds.
class AudioOut {
public:
    static constexpr int kBufferFrames = 256;  // 5.3 ms a callback at 48 kHz
    // A stream stays this long after its output went silent: the note's end has left the
    // sound server by then (it holds about two callbacks and its sink's few milliseconds),
    // and a quick run of notes keeps one stream.
    static constexpr int64_t kQuietHoldNs = 100'000'000;

    AudioOut();  // on SDL's default output device
    explicit AudioOut(std::unique_ptr<SoundDevice> device);
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;
    ~AudioOut();

    // Opens the output once to see that there is one; the stream then closes as any quiet
    // stream does. Without a device it writes one warning line and returns false; feed then
    // does nothing.
    bool open();
    // The run has sound: open() succeeded and no reopening has failed since.
    bool is_open() const { return available_; }
    // Why the device could not be had, when it could not ("no audio device (...)").
    const std::string& error() const { return error_; }
    // The device's stream is open at the moment.
    bool streaming() const { return streaming_; }
    // Plays these events (virtual times), virtual time being `now_ns`. Called at every frame,
    // with or without events: a stream that has been quiet long enough is closed here.
    void feed(const std::vector<pc98::SoundEvent>& events, int64_t now_ns);
    // The run went back to `now_ns`: the events fed and not yet heard are dropped, and the
    // voices are set as `voices` says (none: silent).
    void cut(const std::vector<pc98::SoundEvent>& voices, int64_t now_ns);
    // The player's volume (0..100) and mute, applied to the output only; either may be set
    // before the device opens.
    void set_volume(int volume);
    void set_muted(bool muted);
    bool muted() const { return muted_; }

    // The next `frames` samples of the stream: the device's callback, on its thread.
    void render(int16_t* pcm, size_t frames);

    // What the stream did, for SEISENDA_WINDOW_STATS.
    struct Stats {
        SoundDevice::Spec spec;    // of the last stream opened
        int64_t placed_ahead = 0;  // samples the stream clock keeps events ahead of it
        int opens = 0;             // streams opened, the first check included
        int64_t open_ns = 0;       // wall time the streams were open, all together
        int64_t slowest_open_ns = 0;
        int64_t slowest_close_ns = 0;
        std::vector<int64_t> note_starts_ns;  // steady clock; the first kKeptNoteStarts
    };
    static constexpr size_t kKeptNoteStarts = 64;
    const Stats& stats() const { return stats_; }
    // One line on stderr.
    void report() const;

private:
    static void render_to(void* self, int16_t* pcm, size_t frames) {
        static_cast<AudioOut*>(self)->render(pcm, frames);
    }
    bool audible() const { return !muted_ && volume_gain_ > 0; }
    bool held_on() const { return held_[0].on || held_[1].on; }
    float gain() const { return muted_ ? 0.0f : volume_gain_; }
    // Opens a stream that starts with the voices held on; the wall time it took, or -1.
    int64_t start_stream();
    void stop_stream();

    struct Held {
        bool on = false;
        double hz = 0;
    };

    std::unique_ptr<SoundDevice> device_;
    bool available_ = false;
    std::string error_;
    bool streaming_ = false;
    Held held_[2];  // each voice as the last event fed left it: a new stream starts from here
    // Rendered on the audio thread, under the device lock; made anew for each stream.
    std::unique_ptr<ToneSynth> synth_;
    std::unique_ptr<StreamClock> clock_;
    std::vector<float> mix_;
    std::unique_ptr<OutputGain> gain_;
    std::atomic<int64_t> quiet_frames_{0};  // samples rendered since the output last sounded
    int64_t quiet_hold_frames_ = 0;
    int64_t opened_at_ns_ = 0;
    float volume_gain_ = volume_gain(50);
    bool muted_ = false;
    Stats stats_;
};

}  // namespace host
