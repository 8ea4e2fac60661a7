// seisenda as a libretro core: another host on the shared run object, driven by a frontend.
//
// The frontend calls retro_run once a display frame of the machine's monitor (2821/50 Hz).
// Frame k ends at virtual time round(k * 50e9 / 2821) ns, so the frames never drift from the
// machine's own clock; each call runs the program up to there (Run::advance_to), composes the
// monitor's picture at that moment as a headless snap would (only the rows that changed, as
// the window does; nothing for a frame the frontend says it will not show), and hands over
// the sound of the frame's span rendered on virtual time (48 kHz, the mono speaker on both
// channels): sample n of the stream is virtual time n / 48000 s, 850 or 851 a frame.
//
// Input comes from the RetroPad (the window's gamepad table) and the frontend's keyboard
// callback (keys by their position, as the window's), applied at the frame's start.
//
// A state (retro_serialize) is one buffer of a size fixed for the process: a state of
// state_sections.h's layout (the core's own fields, the sound synthesiser's, and the run's
// sections: its schedule, the machine, the program, the record), then zeros. Any instance of
// this build takes it at once (the program's pointers carried as regions and offsets); an
// instance of another build, or one where the program could not be carried, replays the
// recording at headless speed on a machine of the recording's options. A recording past the
// room is left out: that state still loads in the run that made it, and another refuses it.
// A state the frontend asks for its run-ahead in this same instance
// (RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE) keeps the run in the core as an
// in-process snapshot (the latest two are kept) and writes only the core's fields, the sound
// and which of its snapshots it is; after a load of such a save, only the rows composed since
// are composed again.
#include <libretro-common/libretro.h>

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.h"
#include "host/libretro/core_options.h"
#include "host/libretro/retro_keys.h"
#include "host/libretro/retro_timing.h"
#include "host/media/gamepad.h"
#include "host/media/key_positions.h"
#include "host/media/sound_renderer.h"
#include "host/run/input_feed.h"
#include "host/run/machine_options.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/script/recorder.h"
#include "host/script/script.h"
#include "host/states/state_file.h"
#include "pc98/afterglow.h"
#include "pc98/display.h"
#include "pc98/display_changes.h"
#include "pc98/frame.h"
#include "pc98/machine.h"

namespace host {
namespace {

// The program's module state as the process loaded it, put back before each new machine
// (retro_reset, a state replayed from power-on): a program starts from its first values, as a
// DOS program loaded afresh does, not from those a run before it left.
class ProgramStateAtLoad {
public:
    ProgramStateAtLoad() : bytes_(Run::program_globals()) {}
    void put_back() const { Run::set_program_globals(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};
const ProgramStateAtLoad& program_state_at_load() {
    static const ProgramStateAtLoad state;  // first asked before any run exists
    return state;
}

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_batch_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;
retro_log_printf_t log_cb;

void say(retro_log_level level, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (log_cb) log_cb(level, "[seisenda] %s\n", line);
    else std::fprintf(stderr, "[seisenda] %s\n", line);
}

const char* variable(const char* key) {
    retro_variable v{key, nullptr};
    if (environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value) return v.value;
    return nullptr;
}

struct Settings {
    pc98::ClockFamily clock = pc98::ClockFamily::k2_4576MHz;
    bool afterglow = true;
    bool pilot = false;
    bool sixty = false;  // frames at a 60 Hz display's rate
    int64_t epoch = 0;
};

int64_t epoch_seconds();

Settings read_settings() {
    Settings s;
    if (const char* v = variable(kClockKey))
        s.clock = std::strcmp(v, "2.0 MHz") == 0 ? pc98::ClockFamily::k1_9968MHz
                                                 : pc98::ClockFamily::k2_4576MHz;
    if (const char* v = variable(kAfterglowKey)) s.afterglow = std::strcmp(v, "off") != 0;
    if (const char* v = variable(kPilotKey)) s.pilot = std::strcmp(v, "on") == 0;
    if (const char* v = variable(kPacingKey)) s.sixty = std::strcmp(v, kPacingSixty) == 0;
    s.epoch = epoch_seconds();
    return s;
}

// The machine's clock at power-on: SEISENDA_EPOCH (seconds since 1970) where it is set, so
// that a run can be repeated exactly; else the host's clock, as the other hosts do.
int64_t epoch_seconds() {
    if (const char* v = std::getenv("SEISENDA_EPOCH")) {
        char* end = nullptr;
        const long long n = std::strtoll(v, &end, 10);
        if (end != v && *end == '\0') return n;
        say(RETRO_LOG_WARN, "SEISENDA_EPOCH=%s is not a number of seconds: the host clock", v);
    }
    return int64_t(std::time(nullptr));
}

// The RetroPad onto the PC-9801 keys by the gamepad table the window's pads use, button by
// place, not by name: the table names buttons as SDL's pads do (A the bottom one, B the right,
// X the left), the RetroPad as a SNES pad (B the bottom, A the right, Y the left), and a pad
// the frontend knows has its bottom button on the RetroPad's B. Select (a
// pad's Back) holds nothing here: frontends take it for their hotkeys (with Start to quit,
// with a face button or a shoulder to save or load a state), and ESC, which leaves the game,
// would go to the game with each of them.
struct PadSource {
    unsigned id;  // a RETRO_DEVICE_ID_JOYPAD_*, or kStickLeft/kStickRight
    PadControl control;
    const char* what;  // as the frontend's remapping shows it
};
constexpr unsigned kStickLeft = 1000, kStickRight = 1001;
constexpr PadSource kPad[] = {
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PadControl::DpadLeft, "\u2190 (the paddle left)"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PadControl::DpadRight, "\u2192 (the paddle right)"},
    {kStickLeft, PadControl::StickLeft, nullptr},
    {kStickRight, PadControl::StickRight, nullptr},
    {RETRO_DEVICE_ID_JOYPAD_B, PadControl::A, "RETURN"},
    {RETRO_DEVICE_ID_JOYPAD_A, PadControl::B, "ESC"},
    {RETRO_DEVICE_ID_JOYPAD_Y, PadControl::X, "SPACE"},
    {RETRO_DEVICE_ID_JOYPAD_L, PadControl::LeftShoulder, "SPACE"},
    {RETRO_DEVICE_ID_JOYPAD_R, PadControl::RightShoulder, "SPACE"},
};
constexpr size_t kPadSources = sizeof kPad / sizeof kPad[0];

// What each of the RetroPad's inputs does, for the frontend's remapping: the pad's table, the
// left stick's x (both its directions in one) and Start.
std::vector<retro_input_descriptor> input_descriptors() {
    std::vector<retro_input_descriptor> out;
    for (const PadSource& p : kPad)
        if (p.what) out.push_back({0, RETRO_DEVICE_JOYPAD, 0, p.id, p.what});
    out.push_back({0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Pause"});
    out.push_back({0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X,
                   "\u2190 \u2192 (the paddle)"});
    out.push_back({0, 0, 0, 0, nullptr});
    return out;
}
// One player, on a RetroPad (the keyboard is the frontend's keyboard, on no port).
const retro_controller_description kPadOnly[] = {{"RetroPad", RETRO_DEVICE_JOYPAD}};
const retro_controller_info kControllers[] = {{kPadOnly, 1}, {nullptr, 0}};

class Core {
    static constexpr uint32_t kCoreVersion = 2;

    // The core's own fields in its state's "core" section, in one order for both ways.
    template <typename Io, typename Self>
    static void core_fields(Io& io, Self& c) {
        io.number(c.k_, int64_t(0), kMaxFrames, "frame count");
        io.number(c.shown_, int64_t(0), kMaxFrames, "frames shown");
        io.number(c.ended_ns_, int64_t(0), pc98::kNever, "end time");
        io.number(c.paced_, int64_t(0), kMaxFrames, "paced frames");
        io.number(c.paced_from_, int64_t(0), kMaxFrames, "pacing start");
        io.flag(c.paused_, "pause");
        io.flag(c.shutdown_, "shutdown");
        io.flag(c.start_held_, "start button");
        for (auto& h : c.held_) io.flag(h, "pad button");
        HostKeys::state_fields(io, c.keys_);
    }
    // The furthest moment from power-on that a load replays to.
    static constexpr int64_t kMaxReplayNs = int64_t(8 * 3600) * pc98::kNsPerSecond;
    // Frames enough for years of play, whose times (and a 60 Hz pacing's sums in ns) stay
    // far from overflowing.
    static constexpr int64_t kMaxFrames = int64_t(1) << 32;

public:
    explicit Core(const Settings& s) : settings_(s) {
        program_state_at_load().put_back();
        pc98::MachineOptions mo;
        mo.clock = s.clock;
        mo.epoch_seconds = s.epoch;
        m_ = std::make_unique<pc98::Machine>(mo);
        m_->beeper().set_recording(true);
        RunSetup setup;
        setup.pilot = s.pilot;
        setup.persistence = s.afterglow;
        setup.keep_recording = true;
        run_ = std::make_unique<Run>(*m_, setup, [] { prog::main(); });
        // The glow is sampled whether or not it is shown, so the option can change at any
        // frame.
        glow_.expect(frame_end_ns(1));
        run_->add_glow(&glow_);
        pc98::compose_frame(*m_, frame_);
        blink_phase_ = pc98::blink_shown(m_->now_ns());
        announce_memory();
    }
    ~Core() { run_->remove_glow(&glow_); }

    // The machine's memory (1 MiB at its own addresses): the frontend's system RAM.
    uint8_t* memory() { return m_->memory().raw(); }

    // The frame rate: the monitor's, or a 60 Hz display's from the next frame on.
    bool sixty() const { return settings_.sixty; }
    void set_pacing(bool sixty) {
        settings_.sixty = sixty;
        paced_from_ = k_;
        paced_ = 0;
    }

    void set_afterglow(bool on) {
        if (on != settings_.afterglow) pending_rows_.set();
        settings_.afterglow = on;
    }
    bool ended() const { return shutdown_; }

    // A key from the frontend's keyboard callback, kept for the next frame's start.
    void key(bool down, unsigned keycode, uint32_t character) {
        pending_.push_back({keycode, down, character});
    }

    // One frontend frame. Without `video` (a frame the frontend will not show: run-ahead's
    // hidden ones) nothing is composed, and what changed is composed with the next one shown.
    void frame(bool video) {
        take_input();
        const bool going = !paused_ && !shutdown_;
        // At a 60 Hz display's rate the machine keeps its own time: a frame runs the machine's
        // next frame only when that one ends by the frame's own end (2821 frames of 3000 do),
        // and else shows the last picture again, with no sound: the sound is the machine's
        // stream as it is, 48,000 samples a second, each machine frame's in the frame that
        // shows it.
        const bool due = !settings_.sixty || frame_end_ns(k_ + 1) - frame_end_ns(paced_from_) <=
                                                 (paced_ + 1) * 1'000'000'000 / 60;
        ran_ = going && due && step();
        if (going && settings_.sixty) ++paced_;
        if (!settings_.sixty) paced_from_ = k_;
        if (video) compose();
        video_cb(frame_.data(), pc98::kFrameWidth, pc98::kFrameHeight,
                 pc98::kFrameWidth * sizeof(uint32_t));
        ++shown_;
        // A frame the machine ran carries the sound of its span; one it did not (paused, the
        // run over) carries as much silence.
        if (!ran_)
            sound_.assign(going && !due     ? 0
                          : settings_.sixty ? size_t(kSoundRate / 60)
                                            : size_t(audio_frames_of(shown_)),
                          0.0f);
        const size_t n = sound_.size();
        stereo_.resize(n * 2);
        for (size_t i = 0; i < n; ++i) stereo_[2 * i] = stereo_[2 * i + 1] = to_pcm16(sound_[i]);
        for (size_t done = 0; done < n;)
            done += audio_batch_cb(stereo_.data() + 2 * done, n - done);
    }

    static constexpr size_t kRecordingRoom = size_t(4) << 20;
    static size_t state_bytes() {
        // The sections' heads, the core's fields and the pointers' maps fit in the first.
        return (size_t(64) << 10) + ToneSynth::kStateBytes + Run::snapshot_bytes() +
               Run::kMaxSnapshotStackBytes + kRecordingRoom;
    }
    // A state for run-ahead in this instance: the core's fields, the sound and which kept
    // snapshot it is (the sections' heads and the core's fields fit in the first).
    static size_t in_process_bytes() { return (size_t(4) << 10) + ToneSynth::kStateBytes; }

    // The core as it is between two frames into `out` (state_bytes()); false when it cannot
    // be kept. `in_process`: for this core instance alone (the frontend's run-ahead), the run
    // kept here as a snapshot and only the core's fields, the sound and the snapshot's serial
    // in the bytes.
    bool save(uint8_t* out, bool in_process) {
        const uint64_t serial = ++serial_;
        remember_picture(serial);
        FieldWriter fields;
        FieldPut put{fields};
        core_fields(put, *this);
        auto begin = [&] {
            builder_.clear();
            builder_.add("core", kCoreVersion, fields.out());
            return tone_.synth().save_state(builder_.add("tone", 1, ToneSynth::kStateBytes));
        };
        if (!begin()) return false;
        std::string why;
        if (in_process) {
            try {
                Kept& kept = kept_[serial % kept_.size()];
                run_->save(kept.run);
                kept.serial = serial;
                kept.t_ns = m_->now_ns();
            } catch (const std::exception& e) {
                say(RETRO_LOG_WARN, "no state now: %s", e.what());
                return false;
            }
            const uint64_t here[] = {token_, serial};
            builder_.add(
                "here", 1,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(here), sizeof here));
        } else if (!run_->save_state(builder_, why)) {
            say(RETRO_LOG_WARN, "no state now: %s", why.c_str());
            return false;
        }
        std::span<const uint8_t> state = builder_.finish();
        if (state.size() > state_bytes()) {
            if (!warned_room_) {
                warned_room_ = true;
                say(RETRO_LOG_WARN,
                    "the run's recording (%zu bytes) is past a state's room: its states load "
                    "only in this run",
                    run_->recording().size());
            }
            if (!begin() || !run_->save_state(builder_, why, false)) return false;
            state = builder_.finish();
            if (state.size() > state_bytes()) return false;
        }
        const size_t room = in_process ? in_process_bytes() : state_bytes();
        if (state.size() > room) return false;
        std::memcpy(out, state.data(), state.size());
        std::memset(out + state.size(), 0, room - state.size());
        say(RETRO_LOG_DEBUG, "saved a state at frame %lld", (long long)k_);
        return true;
    }
    int64_t shown() const { return shown_; }
    int64_t machine_frames() const { return k_; }

    // A state read and checked: the core's fields, its sound, its run's record and bytes.
    struct Read {
        ToneSynth synth{kSoundRate};
        std::vector<uint8_t> core;                          // the core section's bytes
        std::optional<std::pair<uint64_t, uint64_t>> here;  // an in-process save's token, serial
        StateFile state;
        Settings settings;
        bool from_file = false;  // a state file of the program's own, not of this core

        // The state's run, and the machine its recording was made on; false (said) when the
        // recording cannot be read.
        bool with_machine_of(StateFile run, const Settings& now) {
            state = std::move(run);
            settings = now;
            settings.pilot = state.pilot;
            pc98::MachineOptions mo;
            mo.clock = now.clock;
            mo.epoch_seconds = now.epoch;
            std::string why;
            const auto recorded = state_machine_options(mo, state, why);
            if (!recorded) {
                say(RETRO_LOG_ERROR, "the state's recording cannot be read: %s", why.c_str());
                return false;
            }
            settings.clock = recorded->clock;
            settings.epoch = recorded->epoch_seconds;
            return true;
        }
    };
    // Nothing (with the reason said) when the bytes are not a state this core reads.
    static std::optional<Read> read(const uint8_t* in, size_t size, const Settings& now) {
        std::string why;
        const auto bytes = std::span<const uint8_t>(in, size);
        const std::optional<StateView> view = StateView::read(bytes, why);
        const StateSection* core = view ? view->find("core") : nullptr;
        const StateSection* tone = view ? view->find("tone") : nullptr;
        const StateSection* here = view ? view->find("here") : nullptr;
        if (!core && looks_like_state(std::string_view(reinterpret_cast<const char*>(in), size)))
            return read_state_file(bytes, now);
        if (view && (!core || !tone)) why = "not a state of this core";
        else if (view && (core->version != kCoreVersion || tone->version != 1 ||
                          tone->bytes.size() != ToneSynth::kStateBytes ||
                          (here && here->bytes.size() != 16)))
            why = "a state of another version of this core";
        if (!why.empty()) {
            say(RETRO_LOG_ERROR, "cannot load the state: %s", why.c_str());
            return std::nullopt;
        }
        Read r;
        if (!r.synth.load_state(tone->bytes.data())) {
            say(RETRO_LOG_ERROR, "the state's sound is not one this core reads");
            return std::nullopt;
        }
        r.core.assign(core->bytes.begin(), core->bytes.end());
        r.settings = now;
        if (here) {
            uint64_t h[2];
            std::memcpy(h, here->bytes.data(), sizeof h);
            r.here.emplace(h[0], h[1]);
            return r;
        }
        StateFile state;
        if (view->find("record")) {
            std::optional<StateFile> record = record_of(*view, why);
            if (!record) {
                say(RETRO_LOG_ERROR, "the state's run cannot be read: %s", why.c_str());
                return std::nullopt;
            }
            state = std::move(*record);
        }
        state.bytes.assign(bytes.begin(), bytes.begin() + ptrdiff_t(view->length()));
        if (!r.with_machine_of(std::move(state), now)) return std::nullopt;
        return r;
    }

    // A state file of the program's own (a window's slot, the page's download, a headless
    // run's save, a RetroArch file of them) given to the core as a state: the run it holds,
    // from the frame whose end is the last at or before its moment, with no key held and the
    // sound started anew.
    static std::optional<Read> read_state_file(std::span<const uint8_t> bytes,
                                               const Settings& now) {
        std::string why;
        std::optional<StateFile> state = parse_state(bytes, why);
        if (!state) {
            say(RETRO_LOG_ERROR, "not a seisenda state: %s", why.c_str());
            return std::nullopt;
        }
        Fields f;
        f.k_ = state->t_ns / frame_end_ns(pc98::kRefreshFrames) * pc98::kRefreshFrames;
        while (frame_end_ns(f.k_ + 1) <= state->t_ns) ++f.k_;
        f.shown_ = f.k_;
        f.paced_from_ = f.k_;
        FieldWriter w;
        FieldPut put{w};
        core_fields(put, f);
        Read r;
        r.core = w.out();
        r.from_file = true;
        if (!r.with_machine_of(std::move(*state), now)) return std::nullopt;
        return r;
    }

    // This core to the state's moment: at once when its sections are of this build (the
    // core's fields checked first), else by replaying its recording; an in-process save only
    // in the instance that made it. False, the core as it was, when it can be neither.
    bool load(const Read& r, bool& replayed) {
        Fields fields;
        try {
            FieldReader in(r.core, "core");
            FieldTake take{in};
            core_fields(take, fields);
            in.done();
        } catch (const StateRefused& e) {
            say(RETRO_LOG_ERROR, "cannot load the state: %s", e.what());
            return false;
        }
        // The frames counted must be those of the run's moment: a count far past it would
        // have the next frame run the machine toward it without end.
        auto counted_right = [&fields](int64_t moment) {
            if (moment >= frame_end_ns(fields.k_) &&
                moment - frame_end_ns(fields.k_) < pc98::kNsPerSecond &&
                fields.paced_from_ <= fields.k_ &&
                fields.paced_ <= 2 * (fields.k_ - fields.paced_from_) + 2)
                return true;
            say(RETRO_LOG_ERROR, "cannot load the state: its frame count is not its run's");
            return false;
        };
        replayed = false;
        if (r.here) {
            const auto [token, serial] = *r.here;
            const Kept& kept = kept_[serial % kept_.size()];
            if (token != token_) {
                say(RETRO_LOG_ERROR, "the state is of another core instance's run-ahead");
                return false;
            }
            if (kept.serial != serial) {
                say(RETRO_LOG_ERROR, "the state's run is no longer kept");
                return false;
            }
            if (!counted_right(kept.t_ns)) return false;
            try {
                run_->load(kept.run);
            } catch (const std::exception& e) {
                say(RETRO_LOG_ERROR, "cannot load the state: %s", e.what());
                return false;
            }
            // The frontend's run-ahead loads its latest save at every frame: the rows composed
            // since are composed with the next frame. Any other load shows its moment at once
            // (a frontend shows the last frame again while paused, and takes screenshots).
            const bool recalled = shot_.serial == serial;
            take(fields, r.synth, !recalled);
            if (recalled) recall_picture();
            return true;
        }
        // A state without its record (past its room) is of this run: its moment is known
        // once it is loaded, and the run goes back if the count is not its.
        const bool recorded = !r.state.recording.empty();
        if (recorded && !counted_right(r.state.t_ns)) return false;
        std::optional<RunSnapshot> before;
        std::optional<Recorder::Kept> text;
        if (!recorded && Run::can_snapshot() && run_->recorder()) {
            run_->save(before.emplace());
            text = run_->recorder()->kept();
        }
        std::string why;
        // A replay runs on the frontend's thread, which answers nothing meanwhile (its window,
        // its signals): one that would go past kMaxReplayNs of virtual time (about two seconds
        // here) stops at its first step, and the load fails with the game kept.
        run_->set_replay_watch([](int64_t, int64_t moment) { return moment <= kMaxReplayNs; });
        const bool loaded = run_->load_state(r.state, why);
        run_->set_replay_watch(nullptr);
        if (!loaded) {
            if (r.state.t_ns > kMaxReplayNs && why == "the load was stopped")
                why = "its moment is further from power-on than the core replays (" +
                      std::to_string(kMaxReplayNs / pc98::kNsPerSecond / 3600) + " hours)";
            say(RETRO_LOG_ERROR, "cannot load the state: %s", why.c_str());
            return false;
        }
        if (before && !counted_right(m_->now_ns())) {
            run_->load(*before);
            run_->recorder()->put_back(*text);
            return false;
        }
        replayed = !run_->loaded_at_once();
        take(fields, r.synth);
        return true;
    }

    // A new core of these settings; nothing (said why) when it cannot start.
    static std::unique_ptr<Core> fresh(const Settings& s) {
        try {
            return std::make_unique<Core>(s);
        } catch (const std::exception& e) {
            say(RETRO_LOG_ERROR, "cannot start the machine: %s", e.what());
            return nullptr;
        }
    }

private:
    // A state's core fields, read before they are taken (named as the core's own).
    struct Fields {
        int64_t k_ = 0, shown_ = 0, ended_ns_ = pc98::kNever, paced_ = 0, paced_from_ = 0;
        bool paused_ = false, shutdown_ = false, start_held_ = false;
        std::array<bool, kPadSources> held_{};
        HostKeys keys_;
    };

    // The core's fields and sound from a state whose run is loaded: the glow is sampled
    // again for the next frame (the planes now are those of the moment it was taken at).
    void take(const Fields& h, const ToneSynth& synth, bool compose_now = true) {
        tone_.synth() = synth;
        k_ = h.k_;
        shown_ = h.shown_;
        ended_ns_ = h.ended_ns_;
        paced_ = h.paced_;
        paced_from_ = h.paced_from_;
        paused_ = h.paused_;
        shutdown_ = h.shutdown_;
        start_held_ = h.start_held_;
        held_ = h.held_;
        keys_ = h.keys_;
        pending_.clear();
        // The beeper's changes up to the moment were rendered before the state was taken
        // (and a replay's are the recording's past): the stream goes on from the synthesiser.
        events_.clear();
        m_->beeper().take_events(events_);
        events_.clear();
        run_->remove_glow(&glow_);
        glow_ = pc98::Afterglow();
        glow_.expect(frame_end_ns(k_ + 1));
        glow_.take_due(*m_);
        run_->add_glow(&glow_);
        // The moment's picture, without its glow (no sample of it is kept): the next frame
        // composes every row again with the glow.
        (void)m_->memory().display_changes().take();
        pending_rows_.set();
        recent_.clear();
        blink_phase_ = pc98::blink_shown(m_->now_ns());
        glow_now_ = nullptr;
        if (compose_now) {
            pc98::compose_frame(*m_, frame_, nullptr);
            pending_rows_.reset();
            unglowed_.set();
        }
    }

    // Which rows of the picture are to be composed, kept with a save of this core: after a
    // load of that same save, the rows composed since are composed again (the picture is
    // the save's moment's in every other row), instead of the whole picture.
    void remember_picture(uint64_t serial) {
        shot_.serial = serial;
        shot_.pending = pending_rows_ | pc98::rows_of(m_->memory().display_changes(), *m_);
        shot_.recent = recent_;
        shot_.blink_phase = blink_phase_;
        shot_.unglowed = unglowed_;
        composed_since_save_.reset();
    }
    void recall_picture() {
        pending_rows_ = shot_.pending | composed_since_save_;
        recent_ = shot_.recent;
        blink_phase_ = shot_.blink_phase;
        unglowed_ = shot_.unglowed;
    }

    // The rows of the picture that changed since it was last composed: those the machine's
    // display marks cover, the blinking rows when the blink phase turned, and with the glow
    // the rows whose graphics changed in the last frames (their glow fades frame by frame).
    void compose() {
        const pc98::DisplayChanges changes = m_->memory().display_changes().take();
        pc98::FrameRows rows = pc98::rows_of(changes, *m_) | std::exchange(pending_rows_, {});
        const bool phase = pc98::blink_shown(m_->now_ns());
        if (phase != blink_phase_) {
            rows |= pc98::blinking_rows(*m_);
            blink_phase_ = phase;
        }
        recent_.push_front(pc98::graphics_rows_of(changes, *m_));
        if (recent_.size() > kGlowFrames) recent_.pop_back();
        const pc98::Planes* glow = nullptr;
        if (settings_.afterglow) {
            for (const pc98::FrameRows& r : recent_) rows |= r;
            glow = ran_ ? glow_now_ : nullptr;
            // Rows composed without their glow (no sample for the moment: a pause after a
            // load) get it with the first frame that has one.
            if (glow) rows |= std::exchange(unglowed_, {});
            else unglowed_ |= rows;
        }
        composed_since_save_ |= rows;
        if (rows.any()) pc98::compose_rows(*m_, frame_, rows, glow);
    }

    // The machine's memory for the frontend (cheats, achievements, READ_CORE_MEMORY): a map of
    // it at the machine's own addresses, said again by each new machine, whose memory is
    // elsewhere. What the frontend writes there is not marked as the machine's writes are:
    // display memory so changed shows once its rows change otherwise.
    void announce_memory() {
        retro_memory_descriptor d{};
        d.flags = RETRO_MEMDESC_SYSTEM_RAM;
        d.ptr = m_->memory().raw();
        d.len = pc98::kMemorySize;
        retro_memory_map map{&d, 1};
        environ_cb(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
    }

    struct Pending {
        unsigned keycode;
        bool down;
        uint32_t character;
    };

    // One frame of the machine: to the frame's end, its picture and its sound; false when
    // the run is over.
    bool step() {
        const int64_t end = frame_end_ns(k_ + 1);
        if (run_->running()) {
            run_->advance_to(end);
        } else if (run_->end() == Run::End::Program && end <= ended_ns_ + kFarewellNs) {
            run_->idle_to(end);
        } else {
            // The program said farewell (or the machine stopped): the frontend closes.
            shutdown_ = true;
            if (run_->end() == Run::End::MachineStop)
                say(RETRO_LOG_ERROR, "the machine stopped (status %d)", run_->status());
            environ_cb(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
            return false;
        }
        if (!run_->running() && ended_ns_ == pc98::kNever) ended_ns_ = m_->now_ns();
        ++k_;
        events_.clear();
        m_->beeper().take_events(events_);
        tone_.push(events_);
        sound_.clear();
        tone_.render_until(end, sound_);
        glow_now_ = glow_.glow_for(end);
        glow_.expect(frame_end_ns(k_ + 1));
        return true;
    }

    void take_input() {
        input_poll_cb();
        for (const Pending& p : pending_) {
            const auto usage = usage_of_retro_key(p.keycode);
            if (p.down) {
                if (usage) {
                    if (auto code = keys_.press(*usage)) send_key(*code, true);
                    if (auto ch = control_char_at(*usage)) type(char(*ch));
                }
                if (p.character >= 0x20 && p.character < 0x7F) type(char(p.character));
            } else if (usage) {
                if (auto code = keys_.release(*usage)) send_key(*code, false);
            }
        }
        pending_.clear();

        const bool start = input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START);
        if (start && !start_held_) pause(!paused_);
        start_held_ = start;
        const int x = input_state_cb(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT,
                                     RETRO_DEVICE_ID_ANALOG_X);
        for (size_t i = 0; i < kPadSources; ++i) {
            bool on;
            if (kPad[i].id == kStickLeft) on = x < (held_[i] ? -kStickLetGo : -kStickPush);
            else if (kPad[i].id == kStickRight) on = x > (held_[i] ? kStickLetGo : kStickPush);
            else on = input_state_cb(0, RETRO_DEVICE_JOYPAD, 0, kPad[i].id) != 0;
            if (on == held_[i] || paused_) continue;
            held_[i] = on;
            const uint8_t key = pad_key(kPad[i].control);
            if (auto code = on ? keys_.hold(key) : keys_.let_go(key)) send_key(*code, on);
        }
    }

    // The player's pause: the machine's time stands still, and nothing stays held through it.
    void pause(bool on) {
        paused_ = on;
        if (!on) return;
        for (uint8_t code : keys_.release_all()) send_key(code, false);
        held_ = {};
    }

    void send_key(uint8_t code, bool down) {
        InputEvent e;
        e.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        e.key = code;
        if (run_->running()) run_->input(e);
    }

    void type(char ch) {
        InputEvent e;
        e.kind = InputEvent::Kind::Type;
        e.text = std::string(1, ch);
        if (run_->running()) run_->input(e);
    }

    Settings settings_;
    std::unique_ptr<pc98::Machine> m_;
    std::unique_ptr<Run> run_;
    pc98::Afterglow glow_;
    const pc98::Planes* glow_now_ = nullptr;  // the glow for the frame just run
    pc98::Frame frame_;
    // The picture's rows to compose (compose()): a graphics change's glow lasts this many
    // frames.
    static constexpr size_t kGlowFrames = 3;
    pc98::FrameRows pending_rows_, unglowed_, composed_since_save_;
    std::deque<pc98::FrameRows> recent_;
    bool blink_phase_ = true;
    struct PictureAtSave {
        uint64_t serial = 0;
        pc98::FrameRows pending, unglowed;
        std::deque<pc98::FrameRows> recent;
        bool blink_phase = true;
    } shot_;
    // The runs of the latest in-process saves, by serial.
    struct Kept {
        uint64_t serial = 0;
        RunSnapshot run;
        int64_t t_ns = 0;  // its moment
    };
    std::array<Kept, 2> kept_;
    uint64_t serial_ = 0;
    VirtualTimeSound tone_{kSoundRate};
    std::vector<pc98::SoundEvent> events_;
    std::vector<float> sound_;
    std::vector<int16_t> stereo_;
    HostKeys keys_;
    std::vector<Pending> pending_;
    std::array<bool, kPadSources> held_{};
    bool start_held_ = false;
    bool paused_ = false;
    bool ran_ = false;
    bool shutdown_ = false;
    // At 60 Hz: frames run since the pacing last began, at machine frame paced_from_.
    int64_t paced_ = 0, paced_from_ = 0;
    int64_t k_ = 0;      // machine frames run
    int64_t shown_ = 0;  // frames handed to the frontend, paused ones too
    int64_t ended_ns_ = pc98::kNever;
    const uint64_t token_ = [] {
        std::random_device rd;
        return uint64_t(rd()) << 32 | rd();
    }();
    mutable bool warned_room_ = false;
    StateBuilder builder_;
};

std::unique_ptr<Core> core;
bool frontend_shows_video = false;  // it has said it shows a frame at least once

void RETRO_CALLCONV keyboard_event(bool down, unsigned keycode, uint32_t character,
                                   uint16_t /*modifiers*/) {
    if (core) core->key(down, keycode, character);
}

bool start() {
    core = Core::fresh(read_settings());
    return core != nullptr;
}

}  // namespace
}  // namespace host

using host::core;

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
    host::environ_cb = cb;
    bool yes = true;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &yes);
    retro_log_callback log{};
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log)) host::log_cb = log.log;
    static const char* const kForms[] = {"in categories, with sublabels", "with sublabels",
                                         "as variables"};
    host::say(RETRO_LOG_DEBUG, "core options given %s", kForms[int(host::set_core_options(cb))]);
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO,
       const_cast<retro_controller_info*>(host::kControllers));
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { host::video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    host::audio_batch_cb = cb;
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { host::input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { host::input_state_cb = cb; }

RETRO_API void retro_init() { host::program_state_at_load(); }
RETRO_API void retro_deinit() { core.reset(); }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "seisenda";
    info->library_version = SEISENDA_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    info->geometry.base_width = info->geometry.max_width = pc98::kFrameWidth;
    info->geometry.base_height = info->geometry.max_height = pc98::kFrameHeight;
    info->geometry.aspect_ratio = 4.0f / 3.0f;
    info->timing.fps = (core ? core->sixty() : host::read_settings().sixty) ? 60.0 : host::kCoreFps;
    info->timing.sample_rate = double(host::kSoundRate);
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const retro_game_info*) {
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!host::environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        host::say(RETRO_LOG_ERROR, "the frontend takes no XRGB8888 frames");
        return false;
    }
    retro_keyboard_callback keyboard{host::keyboard_event};
    host::environ_cb(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    static const std::vector<retro_input_descriptor> descriptors = host::input_descriptors();
    host::environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
                     const_cast<retro_input_descriptor*>(descriptors.data()));
    // A state holds the machine's bytes and the core's fields as this build lays them out: a
    // build for another byte order or platform does not read it.
    uint64_t quirks =
        RETRO_SERIALIZATION_QUIRK_ENDIAN_DEPENDENT | RETRO_SERIALIZATION_QUIRK_PLATFORM_DEPENDENT;
    host::environ_cb(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks);
    return host::start();
}
RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game() { core.reset(); }
RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

RETRO_API void retro_reset() {
    core.reset();
    host::start();
}

RETRO_API void retro_run() {
    if (!core) return;
    bool changed = false;
    if (host::environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) && changed) {
        const host::Settings now = host::read_settings();
        core->set_afterglow(now.afterglow);
        if (now.sixty != core->sixty()) {
            core->set_pacing(now.sixty);
            retro_system_av_info av;
            retro_get_system_av_info(&av);
            host::environ_cb(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
        }
    }
    // A frame the frontend will not show (run-ahead's hidden frames) is not composed. A
    // frontend that has never said it shows any (RetroArch's null video driver, whose
    // screenshots are still the core's frames) gets every frame.
    int use = 3;
    if (!host::environ_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &use)) use = 3;
    if (use & 1) host::frontend_shows_video = true;
    const bool video = (use & 1) || !host::frontend_shows_video;
    core->frame(video);
}

namespace host {
namespace {
// Whether the frontend asks for a state that this instance alone loads (its run-ahead).
bool same_instance() {
    int context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    return environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_SAVESTATE_CONTEXT, &context) &&
           context == RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
}
}  // namespace
}  // namespace host

// Two sizes, each fixed for the process: the frontend asks for its run-ahead's buffer in that
// context (RetroArch does), and every other state has the room of a whole run.
RETRO_API size_t retro_serialize_size() {
    return host::same_instance() ? host::Core::in_process_bytes() : host::Core::state_bytes();
}

RETRO_API bool retro_serialize(void* data, size_t size) {
    // A state for run-ahead in this same instance keeps the run in the core (no copy of the
    // machine into the bytes, no recording).
    const bool same_instance = host::same_instance();
    const size_t needed =
        same_instance ? host::Core::in_process_bytes() : host::Core::state_bytes();
    if (!core || size < needed) return false;
    return core->save(static_cast<uint8_t*>(data), same_instance);
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!core) return false;
    const long long here = (long long)core->shown();
    const auto read =
        host::Core::read(static_cast<const uint8_t*>(data), size, host::read_settings());
    if (!read) return false;  // the run goes on untouched
    bool replayed = false;
    auto said = [&] {
        const char* how =
            read->from_file ? (replayed ? " (replayed from a state file)" : " (from a state file)")
                            : (replayed ? " (replayed)" : "");
        host::say(RETRO_LOG_DEBUG, "loaded a state of frame %lld at frame %lld%s",
                  (long long)core->machine_frames(), here, how);
        return true;
    };
    if (core->load(*read, replayed)) return said();
    if (read->here) return false;  // another instance's run-ahead: the run goes on
    // Of another machine (its recording's clock or epoch): a core of that machine. The
    // program's module state is one for the process, so the running core goes; it is kept as
    // a state of its own and taken back when the new core cannot reach the state's moment.
    std::vector<uint8_t> kept(host::Core::state_bytes());
    const bool keeps = core->save(kept.data(), false);
    core = host::Core::fresh(read->settings);
    if (core && core->load(*read, replayed)) return said();
    core.reset();
    if (keeps) {
        if (const auto back = host::Core::read(kept.data(), kept.size(), host::read_settings())) {
            core = host::Core::fresh(back->settings);
            if (core && core->load(*back, replayed)) return false;
        }
    }
    host::start();  // the game could not be kept: a machine from power-on rather than none
    return false;
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

// The machine's memory as system RAM (a new machine's after a reset or a replayed state).
RETRO_API void* retro_get_memory_data(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM && core ? core->memory() : nullptr;
}
RETRO_API size_t retro_get_memory_size(unsigned id) {
    return id == RETRO_MEMORY_SYSTEM_RAM && core ? pc98::kMemorySize : 0;
}
