/*
 * Settles the clock, speed and epoch a machine starts with, from the command line, a script's
 * header or a recording's. A fresh run lets the command line win, while a replay or a state lays
 * the recording's values on top.
 */
#include "host/run/machine_options.h"

#include <cstdint>
#include <ctime>

#include "host/script/script.h"

namespace host {

pc98::MachineOptions effective_machine_options(const Options& options, const Script* script) {
    pc98::MachineOptions m = options.machine;
    if (options.clock) m.clock = *options.clock;
    else if (script && script->clock) m.clock = *script->clock;
    if (options.speed) m.speed = *options.speed;
    else if (script && script->speed) m.speed = *script->speed;
    // Unlike clock and speed, the epoch never keeps the value in options.machine: without an
    // option or a script value it is the host's time.
    if (options.epoch) m.epoch_seconds = *options.epoch;
    else if (script && script->epoch) m.epoch_seconds = *script->epoch;
    else m.epoch_seconds = int64_t(std::time(nullptr));
    return m;
}

namespace {
// What a recording's header names of its machine, over whatever else was asked for.
pc98::MachineOptions as_recorded(pc98::MachineOptions m, const Script& recording) {
    if (recording.clock) m.clock = *recording.clock;
    if (recording.speed) m.speed = *recording.speed;
    if (recording.epoch) m.epoch_seconds = *recording.epoch;
    return m;
}
}  // namespace

pc98::MachineOptions recording_machine_options(const Options& options, const Script& recording) {
    // The first call fills in what the header leaves out, the epoch included; the second lets the
    // header override the command line.
    return as_recorded(effective_machine_options(options, &recording), recording);
}

std::optional<pc98::MachineOptions> state_machine_options(pc98::MachineOptions base,
                                                          const StateFile& state,
                                                          std::string& why) {
    // The header is the lines before the first event's (which begins with its time).
    const std::string& r = state.recording;
    // end moves a whole line at a time, so only a line's first character is tested. A recording
    // without events is header to its end, and an empty one gives an empty header.
    size_t end = 0;
    while (end < r.size() && !(r[end] >= '0' && r[end] <= '9')) {
        const size_t nl = r.find('\n', end);
        end = nl == std::string::npos ? r.size() : nl + 1;
    }
    try {
        return as_recorded(base, parse_script(r.substr(0, end), "the state's recording"));
    } catch (const ScriptError& e) {
        why = e.what();
        return std::nullopt;
    }
}

}  // namespace host
