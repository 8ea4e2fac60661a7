// The speaker on SDL audio: the sound renderer's stream fed to the default output device.
//
// StreamClock places each of the machine's sound events a fixed short latency behind virtual
// time, so a tone of a few milliseconds keeps its length and its pitch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/output_gain.h"
#include "host/sound_renderer.h"

namespace host {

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
    // The player's volume (0..100) and mute, applied to the output only; either may be set
    // before the device opens.
    void set_volume(int volume);
    void set_muted(bool muted);
    bool muted() const { return muted_; }

private:
    static void callback(void* self, uint8_t* stream, int len);

    uint32_t device_ = 0;
    std::unique_ptr<ToneSynth> synth_;  // rendered on the audio thread, under the device lock
    std::unique_ptr<StreamClock> clock_;
    std::vector<float> mix_;
    std::unique_ptr<OutputGain> gain_;
    float volume_gain_ = volume_gain(50);
    bool muted_ = false;
};

}  // namespace host
