#include "host/headless/headless.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/base/image_files.h"
#include "host/base/message_text.h"
#include "host/base/output_file.h"
#include "host/base/places.h"
#include "host/base/trace_lines.h"
#include "host/capture/capture.h"
#include "host/headless/progress.h"
#include "host/run/input_feed.h"
#include "host/run/machine_options.h"
#include "host/run/pilot.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "host/session/best_score.h"
#include "host/session/run_files.h"
#include "host/states/state_file.h"
#include "pc98/afterglow.h"
#include "pc98/frame.h"
#include "pc98/machine.h"

namespace host {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { close_output_file(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "-" is standard output; a file is written beside its place (open_output_beside).
File open_output(const std::string& path, std::string& temporary) {
    File f(open_output_beside(path, temporary));
    if (f && f.get() != stdout) std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
    return f;
}

// Closes an output file and says whether everything reached it.
bool close_output(File& f) { return close_output_file(f.release()); }

// The first write to the console log, the trace or the recording that failed (a full disk):
// the run ends at the host's next look, with the file and the reason.
struct WriteFailure {
    std::string path;
    int error = 0;
    bool said = false;
    void note(const std::string& p, int e) {
        if (error) return;
        path = p;
        error = e ? e : EIO;
    }
    void say() {
        if (said || !error) return;
        said = true;
        std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(path, SIZE_MAX).c_str(),
                     std::strerror(error));
    }
};

// SIGINT and SIGTERM during a run: the handler only notes the signal, and the run ends at the
// next service boundary where the host looks (within kSignalLookNs of virtual time), as a
// script's quit would, with the files finished. A second signal, should the run not get that
// far (a write that blocks), ends the process as usual.
volatile std::sig_atomic_t caught_signal = 0;
extern "C" void note_signal(int sig) { caught_signal = sig; }

class SignalCatcher {
public:
    SignalCatcher() {
        caught_signal = 0;
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &sa, &old_int_);
        sigaction(SIGTERM, &sa, &old_term_);
    }
    ~SignalCatcher() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    // The signal caught, 0 for none.
    static int caught() { return caught_signal; }

private:
    struct sigaction old_int_ {
    }, old_term_{};
};

constexpr int64_t kSignalLookNs = 50'000'000;

// Ends the run at this boundary when a file could not be written (status 2, with the reason)
// or a signal came: recorded as `quit`, status 128 + the signal as a shell reports a process
// it ended. True when it did.
bool host_look(Run& run, WriteFailure& failure, const std::string& record) {
    if (run.recorder() && run.recorder()->error()) failure.note(record, run.recorder()->error());
    if (failure.error) {
        failure.say();
        run.stop(status_code(ExitStatus::BadInput));
        return true;
    }
    const int sig = SignalCatcher::caught();
    if (!sig) return false;
    if (run.recorder()) run.recorder()->quit(run.now_ns());
    run.stop(128 + sig);
    return true;
}

// The trace file's writer: the chosen kinds of event, formatted straight into a buffer of
// its own that goes to the file when it is full and at the end.
class TraceWriter {
public:
    TraceWriter(std::FILE* f, TraceEventSet kinds, const std::string& path, WriteFailure& failure)
        : f_(f), kinds_(kinds), buf_(1 << 16), path_(path), failure_(failure) {}
    void write(const pc98::TraceEvent& e) {
        if (!(kinds_ & trace_event_bit(e.kind))) return;
        if (used_ + kMaxTraceLine > buf_.size()) flush();
        used_ += format_trace_line(e, buf_.data() + used_);
    }
    void flush() {
        if (used_ && std::fwrite(buf_.data(), 1, used_, f_) != used_) failure_.note(path_, errno);
        used_ = 0;
    }

private:
    std::FILE* f_;
    TraceEventSet kinds_;
    std::vector<char> buf_;
    size_t used_ = 0;
    const std::string& path_;
    WriteFailure& failure_;
};

// A run that captures: the host's turn comes at each of the capture's deadlines, where it
// takes the sound and the frames up to then.
class CaptureDriver {
public:
    CaptureDriver(Run& run, Capture& capture, ProgressLine& progress, bool persistence,
                  std::function<void()> look)
        : run_(run), m_(run.machine()), capture_(capture), progress_(progress),
          persistence_(persistence), look_(std::move(look)) {
        if (persistence_) {
            glow_.expect(capture_.next_frame_ns());
            run_.add_glow(&glow_);
        }
    }
    ~CaptureDriver() { run_.remove_glow(&glow_); }

    void run() {
        while (
            run_.advance_to(std::min(capture_.next_deadline_ns(), m_.now_ns() + kSignalLookNs))) {
            if (m_.now_ns() >= capture_.next_deadline_ns() && !keep(m_.now_ns()))
                run_.stop(status_code(ExitStatus::BadInput));  // finish says why
            else look_();
        }
    }

    // The run has ended: the rest of the sound and the frames up to now, and the files
    // finished. False (with a message) when a file could not be written.
    bool finish() {
        progress_.done();
        take_sound();
        if (capture_.frame_due(m_.now_ns())) compose();
        if (capture_.finish(m_.now_ns(), frame_)) return true;
        std::fprintf(stderr, "seisenda: %s\n", capture_.error().c_str());
        return false;
    }

private:
    void take_sound() {
        sound_.clear();
        m_.beeper().take_events(sound_);
        capture_.sound(sound_);
    }

    // The capture's sound and frames up to now.
    bool keep(int64_t now) {
        take_sound();
        if (capture_.frame_due(now)) compose();
        if (!capture_.advance(now, frame_)) return false;
        if (persistence_) {
            glow_.expect(capture_.next_frame_ns());
            glow_.take_due(m_);
        }
        progress_.update(now);
        return true;
    }

    void compose() {
        pc98::compose_frame(m_, frame_,
                            persistence_ ? glow_.glow_for(capture_.next_frame_ns()) : nullptr);
    }

    Run& run_;
    pc98::Machine& m_;
    Capture& capture_;
    ProgressLine& progress_;
    bool persistence_;
    std::function<void()> look_;  // the host's look for signals and failed writes
    pc98::Afterglow glow_;
    std::vector<pc98::SoundEvent> sound_;
    pc98::Frame frame_;
};

}  // namespace

int run_headless(const Options& options, const std::function<void()>& program) {
    // Everything that can be wrong with the input is found before the machine starts.
    std::unique_ptr<Script> script;
    if (!load_run_script(options, script)) return status_code(ExitStatus::BadInput);
    // A state to start from: its machine is the one its recording was made on.
    std::optional<StateFile> state;
    std::unique_ptr<Script> state_machine;
    if (!options.load_state.empty()) {
        std::string why;
        state = read_state_file(options.load_state, why);
        if (state) {
            try {
                state_machine =
                    std::make_unique<Script>(parse_script(state->recording, options.load_state));
            } catch (const ScriptError& e) {
                why = e.what();
                state.reset();
            }
        }
        if (!state) {
            std::fprintf(stderr, "seisenda: --load-state: cannot load %s: %s\n",
                         shown(options.load_state, SIZE_MAX).c_str(), why.c_str());
            return status_code(ExitStatus::BadInput);
        }
    }
    // No output may overwrite an input or another output: found before anything is written.
    if (!run_files_apart(options, script.get())) return status_code(ExitStatus::BadInput);
    File console_log, trace;
    std::unique_ptr<Recorder> recorder;
    auto cannot_open = [](const std::string& path) {
        const std::string why = open_failure(errno);
        std::fprintf(stderr, "seisenda: cannot write %s: %s\n", shown(path, SIZE_MAX).c_str(),
                     why.c_str());
        return status_code(ExitStatus::BadInput);
    };
    // Every file is written to a temporary beside it, put in place once the run has done: a
    // run that ends here or with status 2 leaves the files that were there as they were.
    PlacedOutputs outputs;
    auto open_text = [&](const std::string& path, File& out) {
        std::string temporary;
        out = open_output(path, temporary);
        outputs.add(temporary, path);
        return bool(out);
    };
    if (!options.console_log.empty() && !open_text(options.console_log, console_log))
        return cannot_open(options.console_log);
    if (!options.trace.empty() && !open_text(options.trace, trace))
        return cannot_open(options.trace);
    if (!options.record.empty()) {
        std::string temporary;
        recorder = std::make_unique<Recorder>(options.record, temporary);
        outputs.add(temporary, options.record);
        if (!recorder->ok()) return cannot_open(options.record);
    }

    std::string capture_error;
    std::unique_ptr<Capture> capture = Capture::open(capture_options(options), capture_error);
    if (!capture && !capture_error.empty()) {
        std::fprintf(stderr, "seisenda: %s\n", capture_error.c_str());
        return status_code(ExitStatus::BadInput);
    }

    pc98::MachineOptions machine_options =
        effective_machine_options(options, state_machine ? state_machine.get() : script.get());
    if (state_machine) {
        // The state's machine, whatever the command line or the script says of it.
        if (state_machine->clock) machine_options.clock = *state_machine->clock;
        if (state_machine->speed) machine_options.speed = *state_machine->speed;
        if (state_machine->epoch) machine_options.epoch_seconds = *state_machine->epoch;
    }
    if (recorder) recorder->header(machine_options);
    int64_t max_ns = pc98::kNever;
    if (options.max_seconds) max_ns = int64_t(std::llround(*options.max_seconds * 1e9));

    auto m = std::make_unique<pc98::Machine>(machine_options);
    WriteFailure failure;
    if (console_log) {
        std::FILE* f = console_log.get();
        m->console().set_byte_tap([f, &failure, &path = options.console_log](uint8_t b) {
            if (std::putc(b, f) == EOF) failure.note(path, errno);
        });
    }
    std::unique_ptr<TraceWriter> trace_writer;
    if (trace) {
        trace_writer = std::make_unique<TraceWriter>(trace.get(), options.trace_events,
                                                     options.trace, failure);
        m->set_trace([w = trace_writer.get()](const pc98::TraceEvent& e) { w->write(e); });
    }
    std::unique_ptr<ProgressLine> progress;
    if (capture) {
        m->beeper().set_recording(true);
        progress = std::make_unique<ProgressLine>(stderr, max_ns);
    }
    RunSetup setup;
    setup.script = script.get();
    setup.pilot = options.pilot;
    setup.max_ns = max_ns;
    setup.recorder = recorder.get();
    setup.persistence = options.persistence;
    setup.idle_rule = true;
    setup.outputs = &outputs;
    if (state) setup.start_from = &*state;
    if (script)
        for (size_t i = 0; i < script->events.size(); ++i)
            if (script->events[i].kind == ScriptEvent::Kind::Save ||
                script->events[i].kind == ScriptEvent::Kind::Load)
                setup.keep_recording = true;  // a load may replay from power-on
    // The best score, kept when a game beats it: the run keeps its recording for that.
    std::unique_ptr<BestKeeper> best;
    if (options.keep_best) {
        if (const std::string path = best_score_path(); !path.empty()) {
            best = std::make_unique<BestKeeper>(path);
            setup.keep_recording = true;
        } else {
            std::fprintf(stderr, "seisenda: --keep-best: no place for it (HOME is not set)\n");
        }
    }
    auto keep_best = [&](Run& run) {
        if (best && best->look(run) != BestKeeper::Outcome::Nothing)
            std::fprintf(stderr, "seisenda: %s\n", best->message().c_str());
    };
    bool written = true;
    int status;
    {
        SignalCatcher signals;
        Run run(*m, setup, program);
        if (capture) {
            CaptureDriver driver(run, *capture, *progress, options.persistence, [&] {
                keep_best(run);
                host_look(run, failure, options.record);
            });
            driver.run();
            status = run.status();
            written = driver.finish();
        } else {
            while (run.advance_to(run.now_ns() + kSignalLookNs)) {
                keep_best(run);
                if (host_look(run, failure, options.record)) break;
            }
            status = run.status();
        }
        keep_best(run);  // a game that ended just as the run did
    }
    m->console().set_byte_tap(nullptr);
    m->set_trace(nullptr);
    if (trace_writer) trace_writer->flush();

    // What the last writes and the closes find, said once (the run may have ended on it).
    if (!close_output(console_log)) failure.note(options.console_log, errno);
    if (!close_output(trace)) failure.note(options.trace, errno);
    if (recorder && !recorder->close()) failure.note(options.record, recorder->error());
    if (failure.error) {
        written = false;
        failure.say();
    }
    bool keep = written && status != status_code(ExitStatus::BadInput);
    if (keep && capture && !capture->keep()) {
        std::fprintf(stderr, "seisenda: %s\n", capture->error().c_str());
        keep = written = false;
    }
    std::string not_placed;
    if (!outputs.put_all(keep, &not_placed) && !failure.error) {
        failure.note(not_placed, errno);
        failure.say();
        written = false;
    }
    return written ? status : status_code(ExitStatus::BadInput);
}

}  // namespace host
