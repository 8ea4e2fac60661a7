#include "host/command_line/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/message_text.h"
#include "host/run/run_end.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// The running program's file: the kernel's name for it where there is one, else argv[0] as
// the shell found it (a path as given, or the first match on PATH). Empty when neither says.
fs::path running_program(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    if (!argv0 || !*argv0) return {};
    const std::string_view name(argv0);
    if (name.find('/') != std::string_view::npos) return fs::absolute(name, ec);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate, ec);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return {};
}

// Where the window program may be, in order; nothing when the running program is not found.
std::vector<fs::path> window_program_places(const char* argv0) {
    const fs::path self = running_program(argv0);
    if (self.empty()) return {};
    // Beside this program in a build folder; once installed, in the game's own folder under
    // the library folder (SEISENDA_PRIVATE_FROM_BIN, relative to the folder of programs).
    const fs::path dir = self.parent_path();
    return {dir / SEISENDA_WINDOW_PROGRAM,
            (dir / SEISENDA_PRIVATE_FROM_BIN / SEISENDA_WINDOW_PROGRAM).lexically_normal()};
}

}  // namespace

int run_window_program(char** argv) {
    const std::vector<fs::path> places = window_program_places(argv[0]);
    std::string looked;
    for (const fs::path& program : places) {
        std::error_code ec;
        if (!fs::exists(program, ec)) {
            looked +=
                (looked.empty() ? "" : ", ") + shown(program.parent_path().string(), SIZE_MAX);
            continue;
        }
        execv(program.c_str(), argv);  // returns only on failure
        std::fprintf(stderr, "seisenda: cannot start the window program %s: %s\n",
                     shown(program.string(), SIZE_MAX).c_str(), std::strerror(errno));
        return status_code(ExitStatus::NoDisplay);
    }
    if (places.empty())
        std::fprintf(stderr,
                     "seisenda: no window program: cannot tell where this program is to look "
                     "for %s beside it; --headless runs without one\n",
                     SEISENDA_WINDOW_PROGRAM);
    else
        std::fprintf(stderr,
                     "seisenda: no window program: %s is in none of %s; --headless runs "
                     "without one\n",
                     SEISENDA_WINDOW_PROGRAM, looked.c_str());
    return status_code(ExitStatus::NoDisplay);
}

}  // namespace host
