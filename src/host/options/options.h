// What a run is given: the run (window or headless) and the machine, and the one table of
// the options that the command line, the settings file, a script's header and the page's
// address read. An option not given stays as it is here: nothing (std::nullopt), an empty
// name, or the default written beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/trace_lines.h"
#include "host/media/letterbox.h"
#include "pc98/machine.h"

namespace host {

// The largest --capture-scale: 2560x1600, within what H.264's and VP9's levels take and past
// what a 4K screen shows of the picture's height. A choice.
constexpr int kMaxCaptureScale = 4;

// The most frames --run-ahead computes ahead of the real one each frame: the input lag it
// takes back, against twice the machine's work a frame for each. A choice.
constexpr int kMaxRunAhead = 2;

struct Options {
    bool headless = false;
    std::string script;            // headless: FILE, or "-" for standard input
    std::string settings_file;     // the settings file read, if one was
    std::optional<int64_t> epoch;  // seconds since 1970 at power-on; default: host clock
    std::string console_log;       // every byte the program writes, raw
    std::string trace;             // machine events as JSON lines
    TraceEventSet trace_events = kAllTraceEvents;  // the kinds the trace writes
    std::string record;             // the session's input, as a script that replays it
    std::string load_state;         // the run starts from this state file's moment
    std::string verify;             // a recording to replay headless, its games' scores shown
    bool keep_best = false;         // the best score and its recording kept between runs
    std::optional<int64_t> max_ns;  // --max-seconds in virtual ns; then exit status 124
    bool pilot = false;             // the game plays itself by looking at the screen
    bool mute = false;              // window: no sound
    bool persistence = true;        // composed pictures glow as a CRT's phosphor does
    // The window's comforts, from the settings file or the command line.
    Scaling scaling;          // --scale, --aspect
    int volume = 50;          // 0..100, at the host's output, never the machine's
    bool fullscreen = false;  // start full screen
    bool pause_on_focus_loss = true;
    bool remember_window = true;  // size, place, full screen kept between runs
    std::string screenshot_dir;   // empty: the folder the program was started from
    int run_ahead = 0;            // window: frames computed ahead and shown (0..kMaxRunAhead)
    int rewind_seconds = 60;      // window, page: how far back rewind reaches (0: no rewind)
    struct KeyBinding {
        uint16_t host_usage;          // USB HID usage (= SDL scancode)
        std::optional<uint8_t> pc98;  // nothing: the host key does nothing
    };
    std::vector<KeyBinding> keys;   // the settings file's [keys], over the default places
    std::string wav;                // the run's sound as a WAV file
    std::string capture;            // the run as a video with sound: .mkv, .mp4 or .webm
    int64_t capture_fps_milli = 0;  // video frames a second, in thousandths; 0: 56.42
    int capture_scale = 1;          // each pixel of the picture N by N in the video
    // The machine's clock family and speed; when not given, a script's header may set them
    // (effective_machine_options), else the machine's defaults hold.
    std::optional<pc98::ClockFamily> clock;
    std::optional<double> speed;
    pc98::MachineOptions machine;  // far heap and drives (its clock, speed, epoch: see above)
};

// Who reads an option.
enum OptionReader : uint8_t {
    kCommandLine = 1,   // --name VALUE, --name=VALUE, a flag as --name or --name=false
    kSettingsFile = 2,  // name = value (a flag: name = true)
    kScriptHeader = 4,  // name VALUE, before a script's first event
    kPageQuery = 8,     // ?name=value (a flag: ?name alone, or ?name=1)
};

struct OptionSpec {
    enum class Kind {
        Flag,    // true or false; given bare, true
        Value,   // one value; given twice, an error
        Values,  // each one counts (--drive)
    };
    std::string_view name;   // the long option without "--", the setting, keyword and parameter
    std::string_view value;  // what the help calls the value ("FILE", "N", "X"); "" for a flag
    std::string_view help;
    uint8_t readers;  // OptionReader bits
    Kind kind;
    // Checks `value` and stores it in `out`. A bad value gives its message, the same for every
    // reader ("expected a factor from 0.01 to 1000, not '0.001'"); the reader puts the
    // option's name and where it was written in front.
    std::optional<std::string> (*set)(Options& out, std::string_view value);
};

// Sets the option from a value as a reader found it: a flag given bare ("") is true; any other
// empty value is an error, never a way to leave the option out.
std::optional<std::string> set_option(const OptionSpec& spec, Options& out, std::string_view value);

// Every option, in the order the help lists them.
std::span<const OptionSpec> option_table();
// The option called `name` (without "--") that `reader` reads; nothing when there is none.
const OptionSpec* find_option(std::string_view name, OptionReader reader);
// The name of `reader`'s options nearest to `name` when one is close enough to be a slip
// ("headles" -> "headless"); empty when none is. `extra` are names the reader also knows.
std::string nearest_option(std::string_view name, OptionReader reader,
                           std::span<const std::string_view> extra = {});

// The one spelling of true and false, case aside: true, yes, on or 1; false, no, off or 0.
std::optional<bool> parse_truth(std::string_view text);
constexpr const char* kTruthValues = "true or false (yes/no, on/off, 1/0)";

// "expected `what`, not 'VALUE'", the value shown safely (host/base/message_text.h).
std::string expected(std::string_view what, std::string_view value);

// The command line's reading of argv, over the settings file (the command line wins;
// --config FILE names another file, --no-config reads none). Returns the exit status when the
// process is to end here (0 after --help or --version, 2 after a message about a bad option
// or value, or a bad line of the settings file, named by file and line), and nothing when
// `out` holds the options of a run.
std::optional<int> parse_command_line(int argc, const char* const* argv, Options& out);

}  // namespace host
