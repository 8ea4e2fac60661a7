#include "host/window/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace host {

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

int64_t steady_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- SDL's device

// The audio subsystem stays up from the first open to the end, so that opening a stream
// again is only the stream: SDL has chosen its driver, and the sound server's list of
// devices is already there.
//
// Closing a device waits for SDL's audio thread, which waits for the sound server to ask for
// more: a few milliseconds, and as much as the sink's whole buffer (up to two seconds for
// PulseAudio's null sink) when the sink had nothing to play before. So close() only pauses
// the device, which stops the callback at once, and a thread of its own closes it.
class SdlSoundDevice final : public SoundDevice {
public:
    ~SdlSoundDevice() override {
        close();
        if (closer_.joinable()) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ending_ = true;
            }
            wake_.notify_one();
            closer_.join();
        }
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(Spec want, Render render, void* user, Spec& got, std::string& error) override {
        if (!initialised_) {
            quiet_alsa();
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                error = std::string("no audio (") + SDL_GetError() + ")";
                return false;
            }
            initialised_ = true;
        }
        render_ = render;
        user_ = user;
        SDL_AudioSpec asked{};
        asked.freq = want.rate;
        asked.format = AUDIO_S16SYS;
        asked.channels = 1;
        asked.samples = uint16_t(want.frames);
        asked.callback = &SdlSoundDevice::callback;
        asked.userdata = this;
        SDL_AudioSpec have{};
        id_ = SDL_OpenAudioDevice(nullptr, 0, &asked, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id_ == 0) {
            error = std::string("no audio device (") + SDL_GetError() + ")";
            return false;
        }
        got = {have.freq, have.samples ? int(have.samples) : want.frames};
        return true;
    }
    void start() override { SDL_PauseAudioDevice(id_, 0); }
    void close() override {
        if (!id_) return;
        SDL_PauseAudioDevice(id_, 1);  // takes the device lock: no callback after this
        {
            std::lock_guard<std::mutex> hold(mutex_);
            closing_.push_back(id_);
        }
        id_ = 0;
        if (!closer_.joinable()) closer_ = std::thread([this] { close_in_turn(); });
        wake_.notify_one();
    }
    void lock() override { SDL_LockAudioDevice(id_); }
    void unlock() override { SDL_UnlockAudioDevice(id_); }

private:
    static void callback(void* self, uint8_t* stream, int len) {
        auto* d = static_cast<SdlSoundDevice*>(self);
        d->render_(d->user_, reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t));
    }

    void close_in_turn() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return ending_ || !closing_.empty(); });
            if (closing_.empty()) return;  // ending, with nothing left to close
            const SDL_AudioDeviceID id = closing_.front();
            closing_.pop_front();
            hold.unlock();
            SDL_CloseAudioDevice(id);
            hold.lock();
        }
    }

    bool initialised_ = false;
    SDL_AudioDeviceID id_ = 0;
    std::thread closer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SDL_AudioDeviceID> closing_;
    bool ending_ = false;
    Render render_ = nullptr;
    void* user_ = nullptr;
};

constexpr size_t voice_index(pc98::SoundEvent::Source s) {
    return s == pc98::SoundEvent::Source::Bell ? 1 : 0;
}

}  // namespace

std::unique_ptr<SoundDevice> sdl_audio_device() { return std::make_unique<SdlSoundDevice>(); }

// ---------------------------------------------------------------- AudioOut

AudioOut::AudioOut() : AudioOut(sdl_audio_device()) {}

AudioOut::AudioOut(std::unique_ptr<SoundDevice> device) : device_(std::move(device)) {}

AudioOut::~AudioOut() {
    if (streaming_) stop_stream();
}

bool AudioOut::open() {
    available_ = true;
    if (start_stream() < 0) return false;
    device_->start();
    return true;
}

int64_t AudioOut::start_stream() {
    const int64_t begun = steady_ns();
    SoundDevice::Spec got;
    std::string error;
    if (!device_->open({kSoundRate, kBufferFrames}, &AudioOut::render_to, this, got, error)) {
        std::fprintf(stderr, "seisenda: %s%s; playing on without sound\n",
                     stats_.opens ? "the sound stopped: " : "", error.c_str());
        available_ = false;
        error_ = error;
        return -1;
    }
    // Events land two callbacks ahead of what is rendered, plus a millisecond for the hook's
    // own step, so none arrives after its moment has been rendered.
    const int64_t frames = got.frames;
    synth_ = std::make_unique<ToneSynth>(got.rate);
    stats_.placed_ahead = 2 * frames + got.rate / 1000;
    clock_ = std::make_unique<StreamClock>(got.rate, stats_.placed_ahead, frames + got.rate / 1000);
    mix_.resize(size_t(frames));
    gain_ = std::make_unique<OutputGain>(got.rate, gain());
    quiet_hold_frames_ = kQuietHoldNs * got.rate / 1'000'000'000;
    quiet_frames_.store(0, std::memory_order_relaxed);
    // A voice that sounds on (a long tone through a mute, say) starts with the stream.
    for (size_t v = 0; v < 2; ++v)
        if (held_[v].on)
            synth_->push({0, v ? pc98::SoundEvent::Source::Bell : pc98::SoundEvent::Source::Beeper,
                          true, held_[v].hz});
    streaming_ = true;
    opened_at_ns_ = steady_ns();
    stats_.spec = got;
    ++stats_.opens;
    stats_.slowest_open_ns = std::max(stats_.slowest_open_ns, opened_at_ns_ - begun);
    return opened_at_ns_ - begun;
}

void AudioOut::stop_stream() {
    const int64_t begun = steady_ns();
    device_->close();
    streaming_ = false;
    const int64_t now = steady_ns();
    stats_.open_ns += now - opened_at_ns_;
    stats_.slowest_close_ns = std::max(stats_.slowest_close_ns, now - begun);
}

void AudioOut::feed(const std::vector<pc98::SoundEvent>& events, int64_t now_ns) {
    if (!available_) return;
    // The wall time of virtual time t is fed_at + (t - now_ns), as the frame loop paces it.
    const int64_t fed_at = steady_ns(), fed_now_ns = now_ns;
    if (streaming_ && quiet_frames_.load(std::memory_order_relaxed) >= quiet_hold_frames_ &&
        !(held_on() && audible()))
        stop_stream();

    bool starts = false;
    for (const auto& e : events) starts = starts || e.on;
    bool opened = false;
    if (!streaming_ && audible() && (starts || held_on())) {
        const int64_t took = start_stream();
        if (took < 0) return;
        now_ns += took;  // virtual time went on with the wall clock while the stream opened
        opened = true;
    }

    if (streaming_ && !events.empty()) {
        if (!opened) device_->lock();
        const int64_t rendered = synth_->position();
        for (const auto& e : events)
            synth_->push({clock_->sample_for(e.t_ns, now_ns, rendered), e.source, e.on, e.hz});
        if (!opened) device_->unlock();
    }
    for (const auto& e : events) {
        Held& h = held_[voice_index(e.source)];
        if (e.on && !h.on && stats_.note_starts_ns.size() < kKeptNoteStarts)
            stats_.note_starts_ns.push_back(fed_at + (e.t_ns - fed_now_ns));
        h.on = e.on;
        if (e.on) h.hz = e.hz;
    }
    if (opened) device_->start();
}

void AudioOut::cut(const std::vector<pc98::SoundEvent>& voices, int64_t now_ns) {
    if (!available_) return;
    if (streaming_) {
        device_->lock();
        synth_->drop_pending();
        device_->unlock();
    }
    std::vector<pc98::SoundEvent> now = voices;
    if (now.empty()) {
        now.push_back({now_ns, pc98::SoundEvent::Source::Beeper, false, held_[0].hz});
        now.push_back({now_ns, pc98::SoundEvent::Source::Bell, false, held_[1].hz});
    }
    feed(now, now_ns);
}

void AudioOut::set_volume(int volume) {
    volume_gain_ = volume_gain(volume);
    if (gain_) gain_->set(gain());
}

void AudioOut::set_muted(bool muted) {
    muted_ = muted;
    if (gain_) gain_->set(gain());
}

void AudioOut::render(int16_t* pcm, size_t frames) {
    if (mix_.size() < frames) mix_.resize(frames);  // never expected: SDL keeps the size
    synth_->render(mix_.data(), frames);
    gain_->apply(mix_.data(), frames);
    bool silent = true;
    for (size_t i = 0; i < frames; ++i) {
        pcm[i] = to_pcm16(mix_[i]);
        silent = silent && pcm[i] == 0;
    }
    // Silence with a note still to come is not quiet, unless the output is turned down.
    if (silent && (synth_->pending() == 0 || gain_->target() == 0))
        quiet_frames_.fetch_add(int64_t(frames), std::memory_order_relaxed);
    else quiet_frames_.store(0, std::memory_order_relaxed);
}

void AudioOut::report() const {
    const double rate = stats_.spec.rate ? stats_.spec.rate : kSoundRate;
    std::string starts;
    for (int64_t t : stats_.note_starts_ns) {
        char b[32];
        std::snprintf(b, sizeof b, " %.3f", double(t) / 1e6);
        starts += b;
    }
    std::fprintf(stderr,
                 "seisenda: sound: %d Hz, %d frames a callback, events placed %.1f ms ahead; "
                 "%d streams, open %.2f s in all, opening at most %.1f ms, closing at most "
                 "%.1f ms; notes began at (steady clock, ms):%s\n",
                 stats_.spec.rate, stats_.spec.frames, double(stats_.placed_ahead) * 1e3 / rate,
                 stats_.opens, double(stats_.open_ns) / 1e9, double(stats_.slowest_open_ns) / 1e6,
                 double(stats_.slowest_close_ns) / 1e6, starts.c_str());
}

}  // namespace host
