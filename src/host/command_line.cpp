// The command line: CLI11 reads the options as text and the values are checked here, so that
// every bad value gets one line that says what is wrong with it.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "host/host_key_names.h"
#include "host/message_text.h"
#include "host/numbers.h"
#include "host/options.h"
#include "host/trace_lines.h"
#include "host/places.h"
#include "host/run_policy.h"
#include "host/settings_file.h"
#include "host/version.h"
#include "pc98/key_names.h"

namespace host {

namespace {

// Thrown for a setting or value that is refused and caught at the end of parse_command_line(),
// which prints the message as one line and returns the BadInput status.
struct BadValue {
    std::string message;
};

// The option's name has to come first and be followed by a colon or a space, because the final
// catch cuts the message there to look up the settings line it came from. A volume of 200 gives
// "--volume: expected a whole number from 0 to 100, not '200'".
[[noreturn]] void bad(const std::string& option, const std::string& what,
                      const std::string& value) {
    throw BadValue{option + ": " + what + ", not '" + shown(value) + "'"};
}

// What the help ends with: the keys, the files and the environment.
constexpr const char* kHelpFooter = R"(
Keys, by their place on the keyboard as on a PC-9801:
  Return             start a game
  Left, Right        move the paddle
  Space              held with Left or Right: six times as fast
  Esc                leave
Window keys:
  Pause, F9          pause and resume
  F10                sound off and on
  F11                full screen on and off
  F12                save a screenshot (PNG)
  Tab                held while --script plays in the window: eight times as fast
Gamepad (plugged in at any time):
  d-pad, left stick  Left and Right
  A                  Return
  B, Back            Esc
  X, shoulders       Space
  Start              pause and resume

Files:
The settings file, $XDG_CONFIG_HOME/seisenda/seisenda.conf (~/.config/seisenda/...), is read
before the command line, which wins. It has one "name = value" a line, named as the long
options (scale = fit, volume = 60, mute = true; flags take true or false), '#' comments,
and a [keys] section of "host key = PC-9801 key" lines, SDL's key names on the left
(Left Shift = SPACE, Keypad 4 = LEFT, F9 = F9, Q = none); a window key bound there goes
to the game instead. A bad line stops the program with status 2. A --headless run reads
only a file that --config names. The window's size, place and full screen are kept in
$XDG_STATE_HOME/seisenda/window (~/.local/state/seisenda/window) unless
--remember-window=false.

Environment:
HOME; XDG_CONFIG_HOME and XDG_STATE_HOME; XDG_PICTURES_DIR (a --screenshot-dir may begin
with $XDG_PICTURES_DIR); DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER choose the display,
SDL_AUDIODRIVER the sound; SEISENDA_RENDERER draws through SDL's renderer on X11 too;
SEISENDA_WINDOW_STATS prints timing figures at the end.

Exit status:
The program's own (0 after its farewell); 0 when the window is closed; 1 with no display;
2 for a bad command line, settings file or script; 3 when the machine stops; 124 when
--max-seconds pass first.)";

// The settings file's options as arguments before the command line's own, leaving out
// every option the command line gives itself, so that the command line wins. `origin` learns
// the line each option came from, for messages about its value.
std::vector<std::string> settings_arguments(const CLI::App& app, const SettingsFile& file,
                                            const std::set<std::string>& given,
                                            std::map<std::string, std::string>& origin,
                                            Options& out) {
    // Options become text for CLI11, so a setting goes through the same checks as a typed option.
    // Key bindings have no option of their own and go straight into out.keys.
    std::vector<std::string> args;
    auto at = [&](const SettingsLine& l) {
        return file.path + ":" + std::to_string(l.line) + ": ";
    };
    // Name to the line that first set it. Repeats are looked for before the command line's options
    // are left out, so a setting given twice is an error even when the command line overrides it.
    std::map<std::string, int> seen;
    for (const SettingsLine& l : file.options) {
        std::string name = l.key;
        // Both spellings are accepted: capture_fps and capture-fps become the same name, and so
        // also count as a repeat of each other.
        std::replace(name.begin(), name.end(), '_', '-');
        const CLI::Option* opt = app.get_option_no_throw("--" + name);
        if (!opt || name == "help") throw BadValue{at(l) + "unknown setting '" + l.key + "'"};
        // These decide whether and which file is read, or end the run before it is, so they would
        // come too late from inside the file.
        if (name == "version" || name == "config" || name == "no-config")
            throw BadValue{at(l) + "'" + l.key + "' belongs on the command line"};
        // True for an option bound to a vector, as --drive is, which may therefore stand on
        // several lines.
        const bool many = opt->get_expected_max() > 1;
        if (auto [it, fresh] = seen.emplace(name, l.line); !fresh && !many)
            throw BadValue{at(l) + "'" + l.key + "' is set twice (first on line " +
                           std::to_string(it->second) + ")"};
        // Goes by name alone: one --drive on the command line drops every drive line of the file,
        // and the two lists are not merged.
        if (given.count(name)) continue;
        std::string value = l.value;
        if (opt->get_expected_max() == 0) {  // a flag: true or false
            std::string v;
            // The cast to uint8_t keeps a byte above 127 from reaching tolower as a negative
            // number, which is undefined.
            for (char c : value) v += char(std::tolower(uint8_t(c)));
            if (v == "true" || v == "yes" || v == "on" || v == "1") value = "true";
            else if (v == "false" || v == "no" || v == "off" || v == "0") value = "false";
            else throw BadValue{at(l) + "'" + l.key + "' is true or false, not '" + l.value + "'"};
        }
        // Name and value travel as one argument, so a value that begins with a dash is not read as
        // an option: "script = -" becomes "--script=-".
        args.push_back("--" + name + "=" + value);
        origin.emplace("--" + name, at(l));
    }
    // Repeats are found by scancode and not by the name as written, so different spellings that
    // lead to the same key still clash.
    std::map<int, int> bound;  // scancode -> line
    for (const SettingsLine& l : file.keys) {
        auto sc = host_key_named(l.key);
        if (!sc)
            throw BadValue{at(l) + "no host key is called '" + l.key +
                           "' (SDL's names: Left, Left Shift, Keypad 4, F9, ...)"};
        // Stays empty for "none", which is pushed as a binding without a code; any other word must
        // name a PC-9801 key or the file is refused.
        std::optional<uint8_t> code;
        std::string v;
        for (char c : l.value) v += char(std::tolower(uint8_t(c)));
        if (v != "none") {
            code = pc98::key_code(l.value);
            if (!code)
                throw BadValue{at(l) + "no PC-9801 key is called '" + l.value +
                               "' (RETURN, SPACE, LEFT, F1, KP4, 0x3B, none, ...)"};
        }
        if (auto [it, fresh] = bound.emplace(int(*sc), l.line); !fresh)
            throw BadValue{at(l) + "'" + l.key + "' is bound twice (first on line " +
                           std::to_string(it->second) + ")"};
        out.keys.push_back({*sc, code});
    }
    return args;
}

// The long options the command line names ("--name" or "--name=value"), and where it
// points to a settings file.
struct Given {
    // Without the leading dashes and without any "=value", the form in which settings_arguments()
    // looks names up.
    std::set<std::string> names;
    // Empty when --config was not given, which leaves the choice to settings_path().
    std::string config;
    bool no_config = false;
    bool help_or_version = false;
};

// A first look at the raw arguments, needed because the settings file must be chosen and merged
// before CLI11 parses anything. It reports no errors; a misspelt option is merely noted here and
// refused by CLI11 later.
Given scan(int argc, const char* const* argv) {
    Given g;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h") g.help_or_version = true;
        // Skips plain words, short options and a bare "--"; rfind with position 0 matches only at
        // the very start.
        if (a.rfind("--", 0) != 0 || a.size() == 2) continue;
        // In "--volume=60" the '=' is at index 8, so 6 characters from index 2 give "volume";
        // without '=' the rest of the argument is the name.
        std::string name =
            a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
        g.names.insert(name);
        if (name == "help" || name == "version") g.help_or_version = true;
        if (name == "no-config") g.no_config = true;
        if (name == "config") {
            // With "--config FILE" the index moves past the file's name, so that it is not
            // examined as an option itself. A --config with nothing after it leaves the field
            // empty, and CLI11 reports the missing value.
            if (a.find('=') != std::string::npos) g.config = a.substr(a.find('=') + 1);
            else if (i + 1 < argc) g.config = argv[++i];
        }
    }
    return g;
}

}  // namespace

// Returns nothing when the program is to go on with `out`, and an exit status when it is to stop,
// after help, the version or an error has been printed. In the error case `out` may be partly
// filled, since flags and some paths are written during parsing, before the later checks.
std::optional<int> parse_command_line(int argc, const char* const* argv, Options& out) {
    CLI::App app{"seisenda: the PC-9801 block-breaking game, played in a window or headless",
                 "seisenda"};
    app.set_version_flag("--version", std::string("seisenda ") + version());
    // These values are taken as text and converted after parsing. An empty string means the option
    // was not given, since an empty value is refused, and then whatever default `out` holds stays
    // in place.
    std::string script, epoch, max_seconds, speed, clock, far_heap, capture_fps;
    std::string trace_events;
    std::vector<std::string> drives;
    app.add_flag("--headless", out.headless,
                 "run without a window, on virtual time, as fast as possible");
    app.add_option("--script", script,
                   "timed input events from FILE, or - for standard input (a window: real time)")
        ->type_name("FILE");
    app.add_option("--epoch", epoch, "the machine's clock at power-on, in seconds since 1970")
        ->type_name("SECONDS");
    app.add_option("--console-log", out.console_log,
                   "headless: write every byte the program prints to FILE")
        ->type_name("FILE");
    app.add_option("--trace", out.trace,
                   "headless: write the machine's events to FILE as JSON lines")
        ->type_name("FILE");
    app.add_option(
           "--trace-events", trace_events,
           "headless: the kinds of event --trace writes, as a list of out, int, vector, irq, exit (default: all)")
        ->type_name("LIST");
    app.add_option("--max-seconds", max_seconds,
                   "headless: end with status 124 after SECONDS of virtual time (up to 1000000000)")
        ->type_name("SECONDS");
    app.add_option("--record", out.record,
                   "write the session's input to FILE as a script that replays it")
        ->type_name("FILE");
    app.add_flag("--pilot", out.pilot, "the game plays itself, looking at the screen");
    app.add_option("--speed", speed, "run the machine X times as fast (from 0.01 to 1000)")
        ->type_name("X");
    // The vector collects each --drive in the order given, those of the settings file included;
    // letters and folders are checked further down.
    app.add_option("--drive", drives, "DOS drive A-D from a host folder, as A=DIR")
        ->take_all()
        ->type_name("A=DIR");
    app.add_option("--clock", clock, "the machine's clock family: 2.5 or 2.0 (MHz)")
        ->type_name("2.5|2.0");
    app.add_option("--far-heap", far_heap, "bytes of far memory the program may allocate")
        ->type_name("BYTES");
    app.add_flag("--mute", out.mute, "window: no sound");
    std::string scale, aspect, volume, config, persistence;
    app.add_option("--persistence", persistence,
                   "the picture's phosphor glow, as on a CRT: on (default) or off for the raw "
                   "picture (window, snap, capture; dump is always the raw memory)")
        ->type_name("on|off");
    app.add_option("--scale", scale,
                   "window: integer (largest whole multiple, default), fit (largest) or N")
        ->type_name("integer|fit|N");
    app.add_option("--aspect", aspect,
                   "window: 16:10 (square pixels, default) or 4:3 (as a period monitor)")
        ->type_name("16:10|4:3");
    app.add_option("--volume", volume, "window: the sound's volume (default 50)")
        ->type_name("0..100");
    app.add_flag("--fullscreen", out.fullscreen, "window: start full screen");
    // A flag bound to a bool also takes a value: bare it sets true, "=false" sets false, and when
    // absent the value already in `out` stands.
    app.add_flag("--pause-on-focus-loss", out.pause_on_focus_loss,
                 "window: pause while another window has the keys (=false: play on)");
    app.add_flag("--remember-window", out.remember_window,
                 "window: keep size, place, full screen for next time (=false: no)");
    app.add_option("--screenshot-dir", out.screenshot_dir,
                   "window: F12 saves in DIR, not in the folder the program started in")
        ->type_name("DIR");
    // Registered so that CLI11 accepts the option and lists it in the help; the file's name is
    // taken from scan(), which runs before the parse.
    app.add_option("--config", config, "read the settings from FILE, not from the usual file")
        ->type_name("FILE");
    bool no_config = false;
    app.add_flag("--no-config", no_config, "read no settings file");
    app.add_option("--wav", out.wav, "write the run's sound to FILE (WAV, 48 kHz, 16-bit mono)");
    app.add_option("--capture", out.capture,
                   "write the run as a video with sound to FILE (.mkv, .mp4 or .webm)");
    app.add_option("--capture-fps", capture_fps,
                   "the video's frames a second (default 56.42, as the display)");
    app.footer(kHelpFooter);

    // Declared outside the try block because the last catch reads it.
    std::map<std::string, std::string> origin;  // option -> "FILE:LINE: " of its setting
    try {
        std::vector<std::string> args;
        const Given given = scan(argc, argv);
        // A headless run reads only a file it is given, so that the same script does the same
        // whatever the player has set.
        const bool usual = !given.names.count("headless");
        // --no-config wins over --config. Help and version skip the file too, so that a mistake in
        // it cannot keep the user from reading the help.
        if (!given.no_config && !given.help_or_version && (usual || !given.config.empty())) {
            SettingsFile file;
            // An empty path from settings_path() means no file is read, which is no error. The
            // second argument of read_settings() tells it whether the user named the file.
            const std::string path = given.config.empty() ? settings_path() : given.config;
            if (!path.empty()) {
                if (auto error = read_settings(path, !given.config.empty(), file))
                    throw BadValue{*error};
                args = settings_arguments(app, file, given.names, origin, out);
            }
        }
        // The program's own name is left out, and min() keeps the start within the array when argc
        // is 0. With "volume = 60" in the file and --mute typed, the list is "--volume=60",
        // "--mute" before it is reversed.
        args.insert(args.end(), argv + std::min(argc, 1), argv + argc);
        std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
        // Throws for help, version and malformed input alike, so nothing below runs in those
        // cases.
        app.parse(args);
        // An option given an empty value ("--epoch ''") is a mistake, not a way to leave it out.
        for (const CLI::Option* opt : app.get_options())
            if (opt->count() > 0 && opt->get_expected_min() > 0)
                for (const std::string& value : opt->results())
                    if (value.empty()) bad(opt->get_name(), "needs a value", value);
        {
            // Standard output can take one of the outputs, not two at once.
            const char* to_stdout = nullptr;
            // The fixed order here decides which option is blamed, not the order typed: with
            // --trace - and --console-log - the message is always "--trace: standard output is
            // taken by --console-log".
            for (auto [name, path] :
                 {std::pair{"--console-log", &out.console_log}, std::pair{"--trace", &out.trace},
                  std::pair{"--record", &out.record}}) {
                if (*path != "-") continue;
                if (to_stdout)
                    throw BadValue{std::string(name) + ": standard output is taken by " +
                                   to_stdout};
                to_stdout = name;
            }
        }
        // Checked after the whole parse, so the order of the options does not matter, and a
        // settings line is held to the same rule. The message has a space after the name, which is
        // enough for the catch to find the line.
        if (!out.console_log.empty() && !out.headless)
            throw BadValue{"--console-log needs --headless"};
        if (!out.trace.empty() && !out.headless) throw BadValue{"--trace needs --headless"};
        if (!max_seconds.empty() && !out.headless) throw BadValue{"--max-seconds needs --headless"};
        // Left out, the set of kinds already in `out` is kept.
        if (!trace_events.empty()) {
            if (out.trace.empty()) throw BadValue{"--trace-events needs --trace"};
            auto set = parse_trace_events(trace_events);
            if (!set)
                bad("--trace-events", "expected a list of out, int, vector, irq, exit",
                    trace_events);
            out.trace_events = *set;
        }
        out.script = script;
        if (!epoch.empty()) {
            auto v = parse_integer(epoch);
            // The message spells out the upper limit, so a change to kMaxEpoch needs a change
            // there too.
            if (!v || *v < 0 || *v > kMaxEpoch)
                bad("--epoch", "expected whole seconds from 0 to 2147483647", epoch);
            out.epoch = *v;
        }
        if (!max_seconds.empty()) {
            // The reading is in whole nanoseconds and is turned into seconds only once accepted:
            // "2.5" gives 2500000000, stored as 2.5. Zero is refused along with negative numbers.
            auto ns = parse_seconds(max_seconds);
            if (!ns || *ns <= 0)
                bad("--max-seconds",
                    std::string("expected a positive number of seconds, ") + kSecondsRange,
                    max_seconds);
            out.max_seconds = double(*ns) / 1e9;
        }
        if (!speed.empty()) {
            auto v = parse_speed(speed);
            if (!v) bad("--speed", std::string("expected ") + kSpeedRange, speed);
            out.machine.speed = *v;
            // Tells a speed the user asked for from the default, even when both are the same
            // number; clock_given does so for the clock.
            out.speed_given = true;
        }
        if (!clock.empty()) {
            auto c = parse_clock(clock);
            if (!c) bad("--clock", "expected 2.5 or 2.0", clock);
            out.machine.clock = *c;
            out.clock_given = true;
        }
        if (!far_heap.empty()) {
            auto v = parse_integer(far_heap);
            // The two ends are segment numbers, and segments lie 16 bytes apart, so a distance of
            // 0x1000 would allow 65536 bytes. The comparison is made in 64 bits, before the value
            // is narrowed, so that an oversized number cannot wrap into the range.
            uint32_t most = uint32_t(pc98::map::kFarHeapEnd - pc98::map::kFarHeapSeg) * 16;
            if (!v || *v < 0 || *v > int64_t(most))
                bad("--far-heap", "expected bytes from 0 to " + std::to_string(most), far_heap);
            out.machine.far_heap_bytes = uint32_t(*v);
        }
        if (!capture_fps.empty()) {
            if (out.capture.empty()) throw BadValue{"--capture-fps needs --capture"};
            auto ns = parse_seconds(capture_fps);  // the same decimal reading, in billionths
            // A thousandth of a frame is 1000000 billionths, so a remainder means more than three
            // decimals. "56.42" reads as 56420000000, leaves none and is stored as 56420;
            // "29.9701" reads as 29970100000, leaves 100000 and is refused.
            if (!ns || *ns % 1'000'000 != 0 || *ns < 1'000'000'000 || *ns > 240'000'000'000)
                bad("--capture-fps", "expected frames a second from 1 to 240, at most 3 decimals",
                    capture_fps);
            out.capture_fps_milli = *ns / 1'000'000;
        }
        for (const std::string& d : drives) {
            // Upper-cased, so "a=/games" is drive A with the folder "/games". Fewer than three
            // characters cannot hold a letter, '=' and a folder.
            char letter = d.empty() ? 0 : char(std::toupper(uint8_t(d[0])));
            if (d.size() < 3 || d[1] != '=' || letter < 'A' || letter > 'D')
                bad("--drive", "expected a letter A-D, '=' and a folder", d);
            std::string folder = d.substr(2);
            // With an error code is_directory() returns false instead of throwing a filesystem
            // error, which none of the catches below would take.
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec))
                bad("--drive", "no such folder", folder);
            // The machine opens it the same way; a folder it cannot open is no drive.
            if (int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0)
                ::close(fd);
            else
                bad("--drive", std::string("cannot open the folder (") + std::strerror(errno) + ")",
                    folder);
            // Compares the upper-cased letters with the drives already accepted, so "a=" and "A="
            // clash, whether they come from the settings file or the command line.
            for (const auto& mount : out.machine.drives)
                if (mount.letter == letter) bad("--drive", "the drive is given twice", d);
            out.machine.drives.push_back({letter, folder});
        }
        if (!scale.empty()) {
            // Read before the words are tried but used only when neither fits; "integer" and "fit"
            // are matched first. The range is checked on the wide value, before the cast to int.
            auto n = parse_integer(scale);
            if (scale == "integer") out.scaling.mode = ScaleMode::Integer;
            else if (scale == "fit") out.scaling.mode = ScaleMode::Fit;
            else if (n && *n >= 1 && *n <= kMaxMultiple)
                out.scaling.mode = ScaleMode::Multiple, out.scaling.multiple = int(*n);
            else
                bad("--scale",
                    "expected integer, fit or a whole multiple from 1 to " +
                        std::to_string(kMaxMultiple),
                    scale);
        }
        if (!aspect.empty()) {
            if (aspect != "16:10" && aspect != "4:3")
                bad("--aspect", "expected 16:10 or 4:3", aspect);
            // Assigned for both words, so an explicit 16:10 also replaces whatever `out` held
            // before.
            out.scaling.four_three = aspect == "4:3";
        }
        if (!persistence.empty()) {
            if (persistence != "on" && persistence != "off")
                bad("--persistence", "expected on or off", persistence);
            out.persistence = persistence == "on";
        }
        if (!volume.empty()) {
            auto v = parse_integer(volume);
            if (!v || *v < 0 || *v > 100)
                bad("--volume", "expected a whole number from 0 to 100", volume);
            out.volume = int(*v);
        }
        // Done whether or not the option was given, so a folder already in `out` is expanded in
        // the same way.
        out.screenshot_dir = expand_folder(out.screenshot_dir);
    } catch (const CLI::CallForHelp&) {
        // In CLI11 the help and version exceptions are kinds of ParseError, so their handlers must
        // stand before that one; after it, asking for help would end with the BadInput status.
        std::fputs(app.help().c_str(), stdout);
        return status_code(ExitStatus::Ok);
    } catch (const CLI::CallForVersion&) {
        std::printf("seisenda %s\n", version());
        return status_code(ExitStatus::Ok);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "seisenda: %s\n", e.what());
        return status_code(ExitStatus::BadInput);
    } catch (const BadValue& e) {
        // A value that came from the settings file is that file's fault: name its line.
        const std::string option = e.message.substr(0, e.message.find_first_of(": "));
        // "--volume: expected ..." is cut to "--volume", and if the file set it, its "FILE:LINE: "
        // goes in front. Options typed on the command line are not in the map, because their
        // settings were left out, and messages from settings_arguments() already carry the line.
        auto from = origin.find(option);
        std::fprintf(stderr, "seisenda: %s%s\n", from == origin.end() ? "" : from->second.c_str(),
                     e.message.c_str());
        return status_code(ExitStatus::BadInput);
    }
    return std::nullopt;
}

}  // namespace host
