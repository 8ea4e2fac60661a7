#include "host/headless/headless.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "host/base/trace_lines.h"
#include "host/capture/capture.h"
#include "host/headless/progress.h"
#include "host/run/glowing_frame.h"
#include "host/run/run.h"
#include "host/run/run_end.h"
#include "host/session/session.h"
#include "pc98/machine.h"

namespace host {

namespace {

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped ssh session) during a run: the
// handler only notes the signal, and the run ends at the next service boundary where the host
// looks (within kSignalLookNs of virtual time), as a script's quit would, with the files
// finished. A second one, should the run not get that far (a write that blocks), ends the
// process as usual. SIGPIPE (the reader of standard output went away) ends the run the same
// way; the stream's writes fail from then on (EPIPE) and the files are kept whole, so it
// stays caught until they are closed.
volatile std::sig_atomic_t caught_signal = 0;
extern "C" void note_signal(int sig) {
    if (!caught_signal) caught_signal = sig;
}

#ifdef _WIN32
// Windows has signal() alone (Ctrl+C is SIGINT; nothing sends SIGTERM), which puts the
// default back before the handler runs, as SA_RESETHAND does.
class SignalCatcher {
public:
    SignalCatcher() {
        caught_signal = 0;
        old_int_ = std::signal(SIGINT, note_signal);
        old_term_ = std::signal(SIGTERM, note_signal);
    }
    ~SignalCatcher() {
        std::signal(SIGINT, old_int_);
        std::signal(SIGTERM, old_term_);
    }
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    static int caught() { return caught_signal; }

private:
    void (*old_int_)(int) = nullptr;
    void (*old_term_)(int) = nullptr;
};
#else
class SignalCatcher {
public:
    SignalCatcher() {
        caught_signal = 0;
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) {
            sa.sa_flags = kSignals[i] == SIGPIPE ? 0 : SA_RESETHAND;
            sigaction(kSignals[i], &sa, &old_[i]);
        }
    }
    ~SignalCatcher() {
        for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

    // The signal caught, 0 for none.
    static int caught() { return caught_signal; }

private:
    static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    std::array<struct sigaction, kSignals.size()> old_{};
};
#endif

constexpr int64_t kSignalLookNs = 50'000'000;

// Ends the run at this boundary when a file could not be written (status 2, with the reason)
// or a signal came: recorded as `quit`, status 128 + the signal as a shell reports a process
// it ended. True when it did.
bool host_look(Run& run, RunSession& session) {
    if (session.recording_failed()) {
        session.failure().say();
        run.stop(status_code(ExitStatus::BadInput));
        return true;
    }
    if (session.recording_full()) {
        run.stop(status_code(ExitStatus::Timeout));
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
          picture_(persistence), look_(std::move(look)) {
        picture_.expect(capture_.next_frame_ns());
        if (picture_.glows()) run_.add_glow(&picture_.glow());
    }
    ~CaptureDriver() { run_.remove_glow(&picture_.glow()); }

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
        if (capture_.frame_due(m_.now_ns())) picture_.compose(m_, capture_.next_frame_ns());
        if (capture_.finish(m_.now_ns(), picture_.frame())) return true;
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
        if (capture_.frame_due(now)) picture_.compose(m_, capture_.next_frame_ns());
        if (!capture_.advance(now, picture_.frame())) return false;
        picture_.expect(capture_.next_frame_ns());
        picture_.take_due(m_);
        progress_.update(now);
        return true;
    }

    Run& run_;
    pc98::Machine& m_;
    Capture& capture_;
    ProgressLine& progress_;
    GlowingFrame picture_;        // the capture's frames
    std::function<void()> look_;  // the host's look for signals and failed writes
    std::vector<pc98::SoundEvent> sound_;
};

// The console log's and the trace's taps on the machine, for the length of the run.
class Taps {
public:
    Taps(pc98::Machine& m, RunSession& session, const Options& options) : m_(m) {
        WriteFailure& failure = session.failure();
        if (std::FILE* f = session.console_log())
            m.console().set_byte_tap([f, &failure, &path = options.console_log](uint8_t b) {
                if (std::putc(b, f) == EOF) failure.note(path, errno);
            });
        if (std::FILE* f = session.trace()) {
            trace_ = std::make_unique<TraceWriter>(f, options.trace_events, options.trace, failure);
            m.set_trace([w = trace_.get()](const pc98::TraceEvent& e) { w->write(e); });
        }
    }
    // The taps off and the trace's last lines written, before the files are closed.
    ~Taps() {
        m_.console().set_byte_tap(nullptr);
        m_.set_trace(nullptr);
        if (trace_) trace_->flush();
    }
    Taps(const Taps&) = delete;
    Taps& operator=(const Taps&) = delete;

private:
    pc98::Machine& m_;
    std::unique_ptr<TraceWriter> trace_;
};

}  // namespace

int run_headless(const Options& options, const std::function<void()>& program) {
    // Everything that can be wrong with the input is found before the machine starts.
    RunSession session(options, {.text_files = true, .load_state = true});
    if (!session.open()) return status_code(ExitStatus::BadInput);
    RunSetup setup = session.setup();
    setup.idle_rule = true;
    auto m = std::make_unique<pc98::Machine>(session.machine_options());
    Capture* capture = session.capture();
    std::unique_ptr<ProgressLine> progress;
    if (capture) {
        m->beeper().set_recording(true);
        progress = std::make_unique<ProgressLine>(stderr, setup.max_ns);
    }
    bool written = true;
    int status;
    // Caught until the files are closed: the last writes to a stream whose reader went away
    // fail (EPIPE, no failed write: SIGPIPE ends the run) rather than end the process.
    SignalCatcher signals;
#ifndef _WIN32
    session.failure().broken_pipe_ends_run = true;
#endif
    {
        Taps taps(*m, session, options);
        Run run(*m, setup, program);
        // A signal stops a script's load while it replays; the look then ends the run.
        run.set_replay_watch([](int64_t, int64_t) { return SignalCatcher::caught() == 0; });
        auto look = [&] {
            session.keep_best(run);
            return host_look(run, session);
        };
        if (capture) {
            CaptureDriver driver(run, *capture, *progress, options.persistence, look);
            driver.run();
            status = run.status();
            written = driver.finish();
        } else {
            while (run.advance_to(run.now_ns() + kSignalLookNs))
                if (look()) break;
            status = run.status();
        }
        session.keep_best(run);  // a game that ended just as the run did
    }
    return session.finish(status, written);
}

}  // namespace host
