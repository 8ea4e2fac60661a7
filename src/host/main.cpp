// seisenda: the host's entry point. With no options the game plays in a window; with
// --headless it runs on virtual time for scripts, tests and benchmarks.
#include "game/game.h"
#include "host/headless.h"
#include "host/options.h"
#include "host/window/window.h"

int main(int argc, char** argv) {
    host::Options options;
    if (auto status = host::parse_command_line(argc, argv, options)) return *status;
    auto program = [] { prog::main(); };
    if (options.headless) return host::run_headless(options, program);
    return host::run_window(options, program);
}
