// One run of the program: the machine, the program on a stack of its own, and the run's
// schedule, the same for every host.
//
// A host calls advance_to(t): the program runs until virtual time reaches t (the first
// service boundary at or after it, outside any interrupt handler) and the call returns there,
// with the program suspended in the middle of whatever it was doing. Between two calls the
// host does its own work on its own stack: presents a frame, waits for the wall clock, takes
// input (input()), writes a capture's frames. Headless, the host just calls on to the end;
// the window and the page call a frame at a time.
//
// The schedule is what the machine's host hook does at its deadlines, in this order, at the
// same service boundaries whichever host runs it:
//   1. the afterglow samples that are due (the snaps' and the hosts' registered glows),
//   2. the input feed's held-back key releases,
//   3. the script's events: input, `snap`, `dump`, `quit`,
//   4. the pilot, every Pilot::kIntervalNs of virtual time,
//   5. the host's turn, when the time advance_to() asked for has come,
//   6. the time limit (a Timeout, recorded as `quit`),
//   7. headless only, the idle rule: a program that waits for input that cannot come (no
//      pilot, no time limit, no script event left) ends with a machine stop once its screen
//      and sound have stayed the same for kHopelessWaitNs, looked at every kWatchStepNs. A
//      script event still to come, however far, is input that can come (a script's times
//      are bounded, kMaxScriptSeconds).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/run/input_feed.h"
#include "host/run/pilot.h"
#include "host/run/glowing_frame.h"
#include "host/run/pointer_regions.h"
#include "host/run/program_stack.h"
#include "host/states/state_file.h"
#include "host/states/state_sections.h"
#include "pc98/afterglow.h"
#include "pc98/frame.h"
#include "pc98/machine.h"
#include "pc98/machine_state.h"

namespace host {

class PlacedOutputs;
struct Script;
struct ScriptEvent;

// The program's services bound to one machine for the length of a scope, however it is left.
class BoundServices {
public:
    explicit BoundServices(pc98::Machine& m);
    ~BoundServices();
    BoundServices(const BoundServices&) = delete;
    BoundServices& operator=(const BoundServices&) = delete;
};

// A run at one moment, to go back to in the process that made it (rewind, run-ahead): good
// only for the run that made it (its stack holds the addresses of the process's code and of
// the run's own objects). A state (save_state) carries it to another process.
struct RunSnapshot {
    pc98::MachineState machine;
    std::vector<uint8_t> globals;  // the program's module state
    std::vector<uint8_t> stack;    // the program's frames, [sp, the stack's top)
    std::vector<uint8_t> away;     // what the switch keeps of them off the stack (the page)
    const uint8_t* sp = nullptr;
    bool started = false;
    int end = 0, status = 0;
    size_t next_script = 0;
    InputFeed feed;
    Pilot pilot;
    pc98::Afterglow snap_glow;
    bool watching = false;
    int64_t quiet_since = 0;
    uint64_t last_polls = 0, last_picture = 0;
    size_t recorded_bytes = 0;  // how much of the recording it has
};

struct RunSetup {
    const Script* script = nullptr;  // its events are applied at their virtual times
    bool pilot = false;              // the game plays itself
    int64_t max_ns = pc98::kNever;   // the run ends with Timeout here
    Recorder* recorder = nullptr;    // records every input the machine takes
    bool persistence = false;        // snaps glow as the monitor's phosphor does
    bool idle_rule = false;          // end a wait for input that can never come (headless)
    // The recording is kept in memory (recording()), so the run can be saved to a file that
    // any later process can take up: the given recorder's, or one of the run's own.
    bool keep_recording = false;
    // The run begins at this state's moment: at once where its program may be taken
    // (load_state), else by replaying its recording (its input at its times, the pilot only
    // watching) up to that moment; then it goes on as set up, the script's times counted from
    // that moment: everything the run writes is as if it had never stopped. The time limit
    // (max_ns, from power-on) holds through the replay. loaded_at_once() says which.
    const StateFile* start_from = nullptr;
    // Where the snaps, dumps and states the run writes go: temporaries handed to these, put in
    // place with the host's other files when the run has done (a state saved and loaded again
    // is read from its temporary). Without any, each is renamed into place once written.
    PlacedOutputs* outputs = nullptr;
};

class Run {
public:
    // How the run ended.
    enum class End {
        Running,      // it has not
        Program,      // the program returned or called exit(): its farewell screen is due
        Host,         // a script's quit, the time limit, a file not written, the host's stop()
        MachineStop,  // the machine could not go on (said on stderr)
    };

    static constexpr int64_t kHopelessWaitNs = 60 * pc98::kNsPerSecond;
    static constexpr int64_t kWatchStepNs = pc98::kNsPerSecond;

    Run(pc98::Machine& m, const RunSetup& setup, std::function<void()> program);
    // A run still going is ended first: the program's stack is unwound.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    pc98::Machine& machine() { return m_; }
    const pc98::Machine& machine() const { return m_; }
    int64_t now_ns() const { return m_.now_ns(); }

    // Runs the program until virtual time reaches `t_ns` or the run ends; true while it can
    // go on. An exception other than the run's own ends (a fault of the host) comes out here.
    bool advance_to(int64_t t_ns);
    bool running() const { return end_ == End::Running; }
    End end() const { return end_; }
    // The run's exit status once it has ended: the program's own, a RunEnd's, MachineStop.
    int status() const { return status_; }

    // Ends the run with `status` from the host's side (the window closed, the host's own
    // limit): the program is unwound from where it is. Records nothing.
    void stop(int status);

    // Input from the host, applied now (between advance_to calls), through the feed.
    void input(const InputEvent& e);
    // Every key the machine holds let go through the feed (recorded): after a load, a rewind
    // or a replay to a state's moment, whose keys the player no longer holds.
    void let_go_of_keys();

    // A glow the host composes its own pictures with (a window's frames, a capture's): its
    // samples are taken by the schedule at their times. It must outlive the run or be
    // removed.
    void add_glow(pc98::Afterglow* glow);
    void remove_glow(pc98::Afterglow* glow);

    // What the schedule still holds, for a host deciding how long a still screen may sleep.
    const InputFeed& feed() const { return feed_; }
    bool pilot_on() const { return pilot_on_; }
    int64_t next_script_ns() const;
    Recorder* recorder() const { return recorder_; }

    // The run as it is now, between two advance_to calls (or before the first); and back to
    // such a moment. A load goes back to the moment whatever happened since (the program
    // ended, the host stopped it), and the display is marked changed whole. Where the
    // program's stack cannot be copied (the page's fibers) can_snapshot() is false.
    static bool can_snapshot();
    // The program's module state as it is now (empty where no section gathers it), and put
    // back: a host that starts a new machine in the same process can start the program from
    // its first values.
    static std::vector<uint8_t> program_globals();
    static void set_program_globals(const std::vector<uint8_t>& bytes);
    void save(RunSnapshot& out) const;
    void load(const RunSnapshot& in);
    // save() without the machine's memory, for a host that keeps that itself (run-ahead's
    // MemoryTrail): load() takes it and leaves the memory as it is, put back by the host first.
    void save_but_memory(RunSnapshot& out) const;
    // The same snapshot as bytes of one fixed size for the whole process (a frontend's
    // buffers), without the snaps' afterglow. load_bytes refuses (std::invalid_argument, the
    // run untouched) bytes that are not such a snapshot or whose stack would not fit.
    static size_t snapshot_bytes();
    void save_bytes(uint8_t* out) const;
    void load_bytes(const uint8_t* in);
    static constexpr size_t kMaxSnapshotStackBytes = 64 * 1024;
    // The recording up to now (keep_recording), as a script that replays the run from
    // power-on to this moment.
    const std::string& recording() const;

    // The run as a state (state_sections.h): its schedule ("run"), the machine ("machine"),
    // the program's module state and stack ("program", only where every pointer in them can
    // be carried to another process: PointerRegions), and the record any process replays
    // (state_file.h), added to `out`. Without the record (a frontend's buffer too small for
    // it) only this run, going on, can take it. False with `why` when the run keeps no
    // recording.
    bool save_state(StateBuilder& out, std::string& why, bool with_record = true) const;

    // The run kept in a file (state_file.h), and taken back from one: at once from its
    // program section when it is of this build, else by replaying its recording from
    // power-on at headless speed. All or nothing: false with `why` (the file, its contents, a
    // machine of other options), and the run as it was. A script's events go on from the
    // state's moment: an event `d` seconds after the load comes `d` after it.
    // These are the host's (a player's save slot): the file is written at once, not held
    // with the run's outputs as a script's saved states are.
    bool save_file(const std::string& path, std::string& why) {
        return save_to(path, why, nullptr);
    }
    bool load_file(const std::string& path, std::string& why) {
        return load_from(path, why, nullptr);
    }
    bool load_state(const StateFile& state, std::string& why);
    // Whether the last load_state took the state at once (not by replaying it).
    bool loaded_at_once() const { return loaded_at_once_; }

    // The longest replay: a state whose moment lies further from power-on is refused, so
    // that a load ends in a time that is known (a week of play replays in about a minute at
    // headless speed).
    static constexpr int64_t kMaxReplayNs = int64_t(7 * 24 * 3600) * pc98::kNsPerSecond;
    // Why a state cannot be replayed to its moment (past kMaxReplayNs); empty when it can.
    static std::string replay_refused(const StateFile& state);
    // How far a replay goes between two looks of the host's watch.
    static constexpr int64_t kReplayStepNs = pc98::kNsPerSecond;
    // Called on the host's stack every kReplayStepNs of a load's replay with where it is and
    // the moment it goes to: the host shows its progress and answers its window and signals
    // there. False stops the load (it fails, the run as it was; a script's load is then no
    // error of the script, and advance_to gives the host its turn at once).
    using ReplayWatch = std::function<bool(int64_t now_ns, int64_t moment_ns)>;
    void set_replay_watch(ReplayWatch watch) { replay_watch_ = std::move(watch); }

    // After the program has ended: virtual time goes on with nothing of the program running
    // (its last screen stays; blinking text keeps blinking) up to `t_ns`.
    void idle_to(int64_t t_ns);

private:
    // A state written through `outputs` (put in place with the run's other files), or at
    // once without; and read from the temporary `outputs` holds for `path`, if any.
    bool save_to(const std::string& path, std::string& why, PlacedOutputs* outputs);
    bool load_from(const std::string& path, std::string& why, const PlacedOutputs* outputs);
    void save_but_machine(RunSnapshot& out) const;  // save() but for out.machine
    void load(const RunSnapshot& in, std::span<const uint8_t> machine);  // in.machine aside
    void visit();                                                        // the machine's host hook
    // Its work before and after the host's turn, in frames of their own (visit()).
    [[gnu::noinline]] void schedule_below(int64_t now);
    [[gnu::noinline]] void schedule(int64_t now);
    [[gnu::noinline]] void clear_below(uint8_t* frame) const;
    static constexpr size_t kScheduleGap = 1024, kScheduleClear = 16 * 1024;
    [[gnu::noinline]] void after_turn(int64_t now);
    int64_t next_deadline() const;
    bool nothing_left() const;
    void watch(int64_t now);
    void apply(const ScriptEvent& e, int64_t t_ns);  // at its time on the run's clock
    [[noreturn]] void cannot_write(const ScriptEvent& e);
    [[noreturn]] void end_of_time();
    void body();
    int64_t script_time(size_t i) const;
    // Script events that need the host's stack (a save or a load copies the program's):
    // asked for here, done by advance_to.
    void ask_host(const ScriptEvent& e);
    bool replay(const StateFile& state, std::string& why);
    // The state's own sections taken at once: false (with `why`, the run untouched) when it
    // holds none this process can take. `file` is the state as parse_state read those bytes.
    bool load_at_once(const StateView& state, const StateFile& file, std::string& why);
    // The same for a state file, noted in loaded_at_once_: false when it must be replayed.
    bool take_at_once(const StateFile& state);
    // Whether a recording's header is of a machine with this run's machine's options.
    bool recorded_on_this_machine(const std::string& recording) const;
    // Where the program's stack and module state may point (its stack, this run's objects).
    PointerRegions regions() const;
    // Replaying a state's recording up to its moment: what the run goes on with after it.
    // The time limit holds through the replay when `keep_limit` (a run that starts from the
    // state: its limit counts from power-on); a load's replay goes to its moment.
    bool begin_replay(const StateFile& state, std::string& why, bool keep_limit);
    void end_replay();
    void expect_snaps();
    struct AfterReplay {
        const Script* script;
        size_t next;
        int64_t offset_ns;
        bool pilot;
        int64_t max_ns;
        bool idle_rule;
    };

    pc98::Machine& m_;
    const Script* script_;
    size_t next_ = 0;
    bool pilot_on_;
    int64_t max_ns_;
    Recorder* recorder_;
    std::unique_ptr<Recorder> own_recorder_;
    PlacedOutputs* outputs_;
    bool idle_rule_;  // not const: off while a state's recording is replayed
    std::function<void()> program_;
    ProgramStack stack_;
    InputFeed feed_;
    Pilot pilot_;
    GlowingFrame snap_;  // the snaps' picture
    std::vector<pc98::Afterglow*> glows_;
    int64_t target_ns_ = 0;
    int64_t script_offset_ns_ = 0;  // script time 0 is this virtual time
    std::unique_ptr<ScriptEvent> asked_;
    std::unique_ptr<RunSnapshot> power_on_;
    ReplayWatch replay_watch_;
    bool replay_stopped_ = false;       // the watch stopped a script's load: the host's turn
    std::unique_ptr<Script> replayed_;  // a state's recording being replayed
    int64_t replay_end_ns_ = pc98::kNever;
    std::vector<uint8_t> replay_kept_;
    AfterReplay after_replay_{};
    int stop_status_ = -1;  // the host's stop(), taken up where the program yielded
    End end_ = End::Running;
    int status_ = 0;
    std::exception_ptr fault_;
    bool watching_ = false;
    int64_t quiet_since_ = 0;
    uint64_t last_polls_ = 0, last_picture_ = 0;
    int64_t next_look_ns_ = 0;  // the idle rule's next look at the screen
    bool loaded_at_once_ = false;
};

}  // namespace host
