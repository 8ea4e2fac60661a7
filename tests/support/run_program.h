// The tests' way to run the built program: a command line for std::system that runs a
// program in a folder with its arguments (quoted as the shell takes them, redirections
// included), sh's on POSIX systems and cmd's on Windows, and std::system's result read as
// the program's exit status; run_command and run_in do both.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

inline std::string command_in(const std::filesystem::path& dir, std::string program,
                              const std::string& arguments) {
#ifdef _WIN32
    std::replace(program.begin(), program.end(), '/', '\\');
    return "cd /d \"" + dir.string() + "\" && \"" + program + "\" " + arguments;
#else
    return "cd '" + dir.string() + "' && '" + program + "' " + arguments;
#endif
}

// The exit status, -1 when the program did not exit (a signal ended it).
inline int exit_status(int raw) {
#ifdef _WIN32
    return raw;
#else
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

// Runs a command line through the system's shell; the exit status as exit_status reads it.
inline int run_command(const std::string& command) {
    return exit_status(std::system(command.c_str()));
}

// Runs `program` in `dir` with `arguments` (command_in's line); its exit status.
inline int run_in(const std::filesystem::path& dir, const std::string& program,
                  const std::string& arguments) {
    return run_command(command_in(dir, program, arguments));
}

}  // namespace testing_support
