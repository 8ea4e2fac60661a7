// seisenda: the host's entry point. With no options the game plays in a window; with
// --headless it runs on virtual time for scripts, tests and benchmarks. Built twice: as
// seisenda, which links no window and starts seisenda-window for a run with one
// (SEISENDA_STARTS_WINDOW_PROGRAM), and as seisenda-window, which has the window linked in.
#include "game/game.h"
#include "host/headless/headless.h"
#include "host/core/options.h"
#ifdef SEISENDA_STARTS_WINDOW_PROGRAM
#include "host/command_line/window_program.h"
#else
#include "host/window/window.h"
#endif

int main(int argc, char** argv) {
    host::Options options;
    if (auto status = host::parse_command_line(argc, argv, options)) return *status;
    auto program = [] { prog::main(); };
    if (options.headless) return host::run_headless(options, program);
#ifdef SEISENDA_STARTS_WINDOW_PROGRAM
    return host::run_window_program(argv);
#else
    return host::run_window(options, program);
#endif
}
