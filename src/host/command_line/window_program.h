// The window as a program of its own: seisenda-window, beside this one, is the same command
// line with the window linked in. The headless program links no SDL, whose ~50 shared
// libraries would otherwise be most of a headless run's start-up, and starts the window
// program for a run with a window.
#pragma once

namespace host {

// Replaces this process with the window program and the same arguments, looked for beside
// the running program (found by the kernel's name for it, else by argv[0] and PATH), then in
// the game's own folder of an install. Returns only when it cannot be started: one line on
// stderr (what is missing and where it looked), status NoDisplay.
int run_window_program(char** argv);

}  // namespace host
