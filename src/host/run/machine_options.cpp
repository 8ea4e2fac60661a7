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
    if (options.epoch) m.epoch_seconds = *options.epoch;
    else if (script && script->epoch) m.epoch_seconds = *script->epoch;
    else m.epoch_seconds = int64_t(std::time(nullptr));
    return m;
}

pc98::MachineOptions recording_machine_options(const Options& options, const Script& recording) {
    pc98::MachineOptions m = effective_machine_options(options, &recording);
    if (recording.clock) m.clock = *recording.clock;
    if (recording.speed) m.speed = *recording.speed;
    if (recording.epoch) m.epoch_seconds = *recording.epoch;
    return m;
}

}  // namespace host
