#include "host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// The correction PolyBLEP adds around a step of the naive square wave, t the phase distance
// from the step (0..1) and dt the phase advance per sample.
double poly_blep(double t, double dt) {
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

float ToneSynth::Voice::sample(int rate) {
    const double dt = hz / rate;
    if (!(dt > 0) || dt >= 0.45) return 0.0f;  // no pitch, or too high to render cleanly
    double s = phase < 0.5 ? 1.0 : -1.0;
    s += poly_blep(phase, dt);
    s -= poly_blep(std::fmod(phase + 0.5, 1.0), dt);
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    return float(s);
}

void ToneSynth::render(float* out, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++position_) {
        while (!queue_.empty() && queue_.front().sample <= position_) {
            apply(queue_.front());
            queue_.pop_front();
        }
        float mix = 0;
        for (Voice& v : voices_) {
            float target = v.on ? 1.0f : 0.0f;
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
    if (!tied_ || std::llabs(at(now_ns) - wanted) > tolerance_) {
        if (tied_) ++reties_;
        tied_ = true;
        tie_sample_ = wanted;
        tie_ns_ = now_ns;
    }
    return at(t_ns);
}

// ---------------------------------------------------------------- AudioOut

namespace {
constexpr int kRate = 48000;
constexpr int kBufferFrames = 256;  // 5.3 ms a callback; the device holds about two
}  // namespace

AudioOut::~AudioOut() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::open() {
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

void AudioOut::callback(void* self, uint8_t* stream, int len) {
    auto* out = static_cast<AudioOut*>(self);
    auto* pcm = reinterpret_cast<int16_t*>(stream);
    size_t frames = size_t(len) / sizeof(int16_t);
    if (out->mix_.size() < frames) out->mix_.resize(frames);  // never expected: SDL keeps the size
    out->synth_->render(out->mix_.data(), frames);
    for (size_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(std::lround(std::clamp(out->mix_[i], -1.0f, 1.0f) * 32767.0f));
}

}  // namespace host
