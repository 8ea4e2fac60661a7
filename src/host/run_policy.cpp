/*
 * Settles a run's machine options, loads its script and runs the program to an exit status. The
 * script has to be loaded before the options are settled, since its header supplies those the
 * command line left unset.
 */
#include "host/run_policy.h"

#include <cstdio>
#include <ctime>

#include "binding/services_bind.h"
#include "host/script.h"
#include "pc98/machine.h"

namespace host {

namespace {

// The services bound to one machine for the length of a scope, however it is left.
struct Binding {
    explicit Binding(pc98::Machine& m) { svc::bind(&m); }
    ~Binding() { svc::bind(nullptr); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
};

}  // namespace

pc98::MachineOptions effective_machine_options(const Options& options, const Script* script) {
    pc98::MachineOptions m = options.machine;
    // Each setting is resolved alone: with a speed on the command line and both clock and speed in
    // the script, the script's clock still applies.
    if (options.clock) m.clock = *options.clock;
    else if (script && script->clock) m.clock = *script->clock;
    if (options.speed) m.speed = *options.speed;
    else if (script && script->speed) m.speed = *script->speed;
    if (options.epoch) m.epoch_seconds = *options.epoch;
    else if (script && script->epoch) m.epoch_seconds = *script->epoch;
    else m.epoch_seconds = int64_t(std::time(nullptr));
    return m;
}

int run_program(pc98::Machine& m, const std::function<void()>& program,
                const std::function<void()>& farewell) {
    // Declared outside the try block, so the machine stays bound through the farewell and is
    // unbound only on leaving the function.
    Binding binding(m);
    int status = status_code(ExitStatus::Ok);
    try {
        program();
        if (farewell) farewell();
    } catch (const pc98::ProgramExit& e) {
        status = e.status;
        if (farewell) farewell();
    } catch (const RunEnd& e) {
        // Unlike ProgramExit, this path does not call farewell.
        status = e.status;
    } catch (const pc98::MachineStop& e) {
        std::fprintf(stderr, "seisenda: machine stopped: %s\n", e.what());
        status = status_code(ExitStatus::MachineStop);
    }
    return status;
}

bool load_run_script(const Options& options, std::unique_ptr<Script>& out) {
    // Cleared first, so an empty result with true means no script was asked for, and with false
    // that loading failed.
    out.reset();
    if (options.script.empty()) return true;
    try {
        out = std::make_unique<Script>(load_script(options.script));
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "seisenda: %s\n", e.what());
        return false;
    }
    return true;
}

}  // namespace host
