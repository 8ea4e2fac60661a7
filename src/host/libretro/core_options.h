// The core's options as a frontend shows them: each with its sublabel, in two categories (the
// machine, the picture), given to the frontend in the newest form it takes.
#pragma once

#include <libretro-common/libretro.h>

namespace host {

inline constexpr const char* kClockKey = "seisenda_clock";
inline constexpr const char* kPilotKey = "seisenda_pilot";
inline constexpr const char* kAfterglowKey = "seisenda_afterglow";
inline constexpr const char* kPacingKey = "seisenda_pacing";
// The pacing option's values: the monitor's rate, and a 60 Hz display's.
inline constexpr const char* kPacingMonitor = "56.42 Hz";
inline constexpr const char* kPacingSixty = "60 Hz";

// How the frontend took them.
enum class OptionsForm { Categories, Sublabels, Variables };

// Options v2 (categories and sublabels) where the frontend's options version is 2 or more,
// v1 (sublabels) where it is 1, else the oldest form (a description and the values).
OptionsForm set_core_options(retro_environment_t cb);

}  // namespace host
