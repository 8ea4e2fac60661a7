// seisenda: the host's entry point. With no options the game plays in a window; with
// --headless it runs on virtual time for scripts, tests and benchmarks. This program links no
// window: it runs headless itself and starts the window program (window/main.cpp) for a run
// with a window.
#include "game/game.h"
#include "host/command_line/window_program.h"
#include "host/headless/headless.h"
#include "host/headless/verify.h"
#include "host/options/options.h"

int main(int argc, char** argv) {
    host::Options options;
    if (auto status = host::parse_command_line(argc, argv, options)) return *status;
    if (!options.verify.empty()) return host::run_verify(options, [] { prog::main(); });
    if (options.headless) return host::run_headless(options, [] { prog::main(); });
    return host::run_window_program(argv);
}
