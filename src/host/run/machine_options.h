// The machine a run starts.
#pragma once

#include <optional>
#include <string>

#include "host/options/options.h"
#include "host/states/state_file.h"
#include "pc98/machine.h"

namespace host {

struct Script;

// The machine options of a run: the command line's, then the script header's for those the
// command line left alone, and the epoch (the host clock when neither gives one).
// Both runners use it, so a window and a headless run start the same machine.
pc98::MachineOptions effective_machine_options(const Options& options, const Script* script);
// The machine a recording was made on (a state's, one replayed to verify it): its header's
// epoch, clock and speed whatever the command line says; the options a recording does not
// name (far memory, drives) as given.
pc98::MachineOptions recording_machine_options(const Options& options, const Script& recording);

// The machine a state's run was made on: `base` with the clock, speed and epoch its
// recording's header names, whatever else asked for others (a state goes on only on its own
// machine). Only the header is read. Nothing, with `why`, when the header cannot be read.
std::optional<pc98::MachineOptions> state_machine_options(pc98::MachineOptions base,
                                                          const StateFile& state, std::string& why);

}  // namespace host
