/*
 * Merges the command line and an optional script into a machine's settings, loads that script, and
 * separately runs a program without one to its final status.
 */
#include "host/core/run_policy.h"

#include <cstdio>
#include <ctime>

#include "host/core/run.h"
#include "host/core/script.h"
#include "pc98/machine.h"

namespace host {

pc98::MachineOptions effective_machine_options(const Options& options, const Script* script) {
    pc98::MachineOptions m = options.machine;
    if (options.clock) m.clock = *options.clock;
    else if (script && script->clock) m.clock = *script->clock;
    if (options.speed) m.speed = *options.speed;
    else if (script && script->speed) m.speed = *script->speed;
    // Clock and speed can keep the value from options.machine, but the epoch is always replaced,
    // in the last case by the host's current time.
    if (options.epoch) m.epoch_seconds = *options.epoch;
    else if (script && script->epoch) m.epoch_seconds = *script->epoch;
    else m.epoch_seconds = int64_t(std::time(nullptr));
    return m;
}

int run_program(pc98::Machine& m, const std::function<void()>& program,
                const std::function<void()>& farewell) {
    Run run(m, RunSetup{}, program);
    while (run.advance_to(pc98::kNever)) {
    }
    if (run.end() == Run::End::Program && farewell) {
        // The farewell gets a binding of its own, released before the status is returned.
        BoundServices binding(m);
        farewell();
    }
    return run.status();
}

bool load_run_script(const Options& options, std::unique_ptr<Script>& out) {
    // Cleared first, so an empty path or a failed load leaves null, which
    // effective_machine_options accepts.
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
