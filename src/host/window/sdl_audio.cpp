#include "host/window/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

namespace host {

// ---------------------------------------------------------------- AudioOut

namespace {

extern "C" void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes its own lines to stderr while SDL looks for a device (a machine without a sound
// card gets eight of them before our one). SDL loads libasound itself; loading it first and
// setting its error handler to nothing keeps it quiet for SDL too, as both share the library.
void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA: nothing to quieten; the handle stays open with SDL's
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&alsa_says_nothing);
}

constexpr int kRate = kSoundRate;
constexpr int kBufferFrames = 256;  // 5.3 ms a callback; the device holds about two
}  // namespace

AudioOut::~AudioOut() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::open() {
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "seisenda: no audio (%s); playing on without sound\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = &AudioOut::callback;
    want.userdata = this;
    SDL_AudioSpec got{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        std::fprintf(stderr, "seisenda: no audio device (%s); playing on without sound\n",
                     SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Events land two callbacks ahead of what is rendered, plus a millisecond for the hook's
    // own step, so none arrives after its moment has been rendered.
    const int64_t frames = got.samples ? got.samples : kBufferFrames;
    synth_ = std::make_unique<ToneSynth>(got.freq);
    clock_ = std::make_unique<StreamClock>(got.freq, 2 * frames + got.freq / 1000,
                                           frames + got.freq / 1000);
    mix_.resize(size_t(frames));
    gain_ = std::make_unique<OutputGain>(got.freq, muted_ ? 0.0f : volume_gain_);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOut::feed(const std::vector<pc98::SoundEvent>& events, int64_t now_ns) {
    if (!device_ || events.empty()) return;
    SDL_LockAudioDevice(device_);
    const int64_t rendered = synth_->position();
    for (const auto& e : events)
        synth_->push({clock_->sample_for(e.t_ns, now_ns, rendered), e.source, e.on, e.hz});
    SDL_UnlockAudioDevice(device_);
}

void AudioOut::set_volume(int volume) {
    volume_gain_ = volume_gain(volume);
    if (gain_) gain_->set(muted_ ? 0.0f : volume_gain_);
}

void AudioOut::set_muted(bool muted) {
    muted_ = muted;
    if (gain_) gain_->set(muted_ ? 0.0f : volume_gain_);
}

void AudioOut::callback(void* self, uint8_t* stream, int len) {
    auto* out = static_cast<AudioOut*>(self);
    auto* pcm = reinterpret_cast<int16_t*>(stream);
    size_t frames = size_t(len) / sizeof(int16_t);
    if (out->mix_.size() < frames) out->mix_.resize(frames);  // never expected: SDL keeps the size
    out->synth_->render(out->mix_.data(), frames);
    out->gain_->apply(out->mix_.data(), frames);
    for (size_t i = 0; i < frames; ++i) pcm[i] = to_pcm16(out->mix_[i]);
}

}  // namespace host
