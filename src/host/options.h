// What the command line sets: the run (window or headless) and the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "host/letterbox.h"
#include "pc98/machine.h"

namespace host {

struct Options {
    bool headless = false;
    std::string script;                 // headless: FILE, or "-" for standard input
    std::optional<int64_t> epoch;       // seconds since 1970 at power-on; default: host clock
    std::string console_log;            // every byte the program writes, raw
    std::string trace;                  // machine events as JSON lines
    uint8_t trace_events = 0x1F;        // the kinds the trace writes (host/trace_lines.h), all
    std::string record;                 // the session's input, as a script that replays it
    std::optional<double> max_seconds;  // virtual seconds; then exit status 124
    bool pilot = false;                 // the game plays itself by looking at the screen
    bool mute = false;                  // window: no sound
    bool persistence = true;            // composed pictures glow as a CRT's phosphor does
    // The window's comforts, from the settings file or the command line.
    Scaling scaling;          // --scale, --aspect
    int volume = 50;          // 0..100, at the host's output, never the machine's
    bool fullscreen = false;  // start full screen
    bool pause_on_focus_loss = true;
    bool remember_window = true;  // size, place, full screen kept between runs
    std::string screenshot_dir;   // empty: the folder the program was started from
    struct KeyBinding {
        uint16_t host_usage;          // USB HID usage (= SDL scancode)
        std::optional<uint8_t> pc98;  // nothing: the host key does nothing
    };
    std::vector<KeyBinding> keys;   // the settings file's [keys], over the default places
    std::string wav;                // the run's sound as a WAV file
    std::string capture;            // the run as a video with sound: .mkv, .mp4 or .webm
    int64_t capture_fps_milli = 0;  // video frames a second, in thousandths; 0: 56.42
    pc98::MachineOptions machine;   // clock family, far heap, speed, drives, epoch
    // The command line set these machine options itself; a script's header then yields.
    bool clock_given = false;
    bool speed_given = false;
};

// The command line's reading of argv, over the settings file (the command line wins;
// --config FILE names another file, --no-config reads none). Returns the exit status when the process is to end
// here (0 after --help or --version, 2 after a message about a bad option or value, or a bad
// line of the settings file, named by file and line), and
// nothing when `out` holds the options of a run.
std::optional<int> parse_command_line(int argc, const char* const* argv, Options& out);

}  // namespace host
