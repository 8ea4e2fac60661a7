// Playing in a window: the SDL2 display, sound, keyboard and mouse, paced in real time.
#pragma once

#include <functional>

#include "host/options.h"

namespace host {

// Runs `program` on a new machine in a window; returns the process's exit status.
int run_window(const Options& options, const std::function<void()>& program);

}  // namespace host
