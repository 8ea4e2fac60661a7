// The command line: CLI11 reads the options of the option table as text, and the table checks
// each value, so that every bad value gets one line that says what is wrong with it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "host/base/message_text.h"
#include "host/base/places.h"
#include "host/base/version.h"
#include "host/media/gamepad.h"
#include "host/media/key_positions.h"
#include "host/options/options.h"
#include "host/options/settings_file.h"
#include "host/run/run_end.h"
#include "pc98/key_names.h"

namespace host {

namespace {

struct BadValue {
    std::string message;
};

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
  F8                 the next scale: fit, whole multiple (and --scale N's)
  Pause, F9          pause and resume
  F10                sound off and on (or it says the run has none)
  F11                full screen on and off
  F12                save a screenshot (PNG)
  ` (left of 1)      held: rewind, back through the last --rewind seconds (60)
  ` with 1-9         save the game to slot 1-9 ($XDG_DATA_HOME/seisenda/slotN.state), never
                     a rewind, however long ` was held first
  ` with Shift, 1-9  load slot 1-9 (hold ` first; no key reaches the game while it is held)
  Tab                held while --script plays in the window: eight times as fast
Gamepad (plugged in at any time):
)";
// Then the gamepad table's lines (gamepad_help), and the rest.
constexpr const char* kHelpFooterEnd = R"(  Start              pause and resume

Files:
The settings file, $XDG_CONFIG_HOME/seisenda/seisenda.conf (~/.config/seisenda/...), is read
before the command line, which wins. It has one "name = value" a line, named as the long
options (scale = fit, volume = 60, mute = true; flags take true or false, yes or no, on or
off, 1 or 0, as on the command line: --mute=off), '#' comments,
and a [keys] section of "host key = PC-9801 key" lines, SDL's key names on the left, or
a browser's key codes (Left Shift = SPACE, Keypad 4 = LEFT, IntlYen = YEN, Q = none); a
window key bound there goes to the game instead. A bad line stops the program with status 2. A --headless run reads
only a file that --config names. The window's size, place and full screen are kept in
$XDG_STATE_HOME/seisenda/window (~/.local/state/seisenda/window) unless
--remember-window=false. With keep_best = true (--keep-best), the best score and the
recording of the game that made it are kept in $XDG_DATA_HOME/seisenda/best-score.txt
(~/.local/share/seisenda/...), which --verify replays to prove it.

Environment:
HOME; XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME; XDG_PICTURES_DIR (a
--screenshot-dir may begin with $XDG_PICTURES_DIR); DISPLAY, WAYLAND_DISPLAY and
SDL_VIDEODRIVER choose the display, SDL_AUDIODRIVER the sound; SEISENDA_RENDERER draws
through SDL's renderer on X11 too; SEISENDA_WINDOW_STATS prints timing figures at the end.

Exit status:
The program's own (0 after its farewell); 0 when the window is closed; 1 with no display;
2 for a bad command line, settings file or script, or a recording that --verify cannot
replay; 3 when the machine stops (headless, also a wait for input that cannot come: no
script event left, no --pilot, no --max-seconds, and the screen still for 60 s); 124 when
--max-seconds pass first or at a script's quit.)";

const std::string_view kHelpHint = " (seisenda --help lists the options)";

// The settings file's options and keys into `out`, leaving out every option the command line
// gives itself, so that the command line wins; those are checked all the same. `origin`
// learns the line each option came from, for messages about it.
void apply_settings(const SettingsFile& file, const std::set<std::string>& given,
                    std::map<std::string, std::string>& origin, Options& out) {
    auto at = [&](const SettingsLine& l) {
        return file.path + ":" + std::to_string(l.line) + ": ";
    };
    Options overridden;  // where the lines the command line overrides are checked
    std::map<std::string, int> seen;
    for (const SettingsLine& l : file.options) {
        std::string name = l.key;
        std::replace(name.begin(), name.end(), '_', '-');
        const OptionSpec* spec = find_option(name, kSettingsFile);
        if (!spec) {
            if (find_option(name, kCommandLine) || name == "version")
                throw BadValue{at(l) + "'" + l.key + "' belongs on the command line"};
            std::string near = nearest_option(name, kSettingsFile);
            throw BadValue{at(l) + "unknown setting '" + shown(l.key) + "'" +
                           (near.empty() ? "" : "; did you mean '" + near + "'?")};
        }
        const bool many = spec->kind == OptionSpec::Kind::Values;
        if (auto [it, fresh] = seen.emplace(name, l.line); !fresh && !many)
            throw BadValue{at(l) + "'" + l.key + "' is set twice (first on line " +
                           std::to_string(it->second) + ")"};
        const bool mine = !given.count(name);
        if (auto error = set_option(*spec, mine ? out : overridden, l.value))
            throw BadValue{at(l) + l.key + ": " + *error};
        if (mine) origin.emplace("--" + name, at(l));
    }
    std::map<int, int> bound;  // scancode -> line
    for (const SettingsLine& l : file.keys) {
        auto sc = usage_named(l.key);
        if (!sc)
            throw BadValue{at(l) + "no host key is called '" + l.key +
                           "' (SDL's names: Left, Left Shift, Keypad 4, F9, ...)"};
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
}

// The long options the command line names ("--name" or "--name=value"), and where it
// points to a settings file. An option the program does not have, or one whose value is
// missing or empty, is refused here, before the settings file is read.
struct Given {
    std::set<std::string> names;
    std::string config;
    bool no_config = false;
    bool help_or_version = false;
};

Given scan(int argc, const char* const* argv) {
    static constexpr std::string_view kOwn[] = {"help", "version"};
    Given g;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h") g.help_or_version = true;
        if (a.rfind("--", 0) != 0 || a.size() == 2) continue;
        const size_t eq = a.find('=');
        const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        g.names.insert(name);
        if (name == "help" || name == "version") {
            g.help_or_version = true;
            continue;
        }
        const OptionSpec* spec = find_option(name, kCommandLine);
        if (!spec) {
            std::string near = nearest_option(name, kCommandLine, kOwn);
            throw BadValue{"unknown option '--" + shown(name) + "'" +
                           (near.empty() ? "" : "; did you mean --" + near + "?") +
                           std::string(kHelpHint)};
        }
        std::string value;
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            if (value.empty()) bad("--" + name, "needs a value", value);
        } else if (spec->kind != OptionSpec::Kind::Flag) {
            // The next argument is the value, unless it is the next option.
            if (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0)
                throw BadValue{"--" + name + ": needs a value (" + std::string(spec->value) + ")"};
            value = argv[++i];
        }
        if (name == "no-config") g.no_config = true;
        if (name == "config") g.config = value;
    }
    return g;
}

// CLI11's table of the command line's options, made once: each parse starts from it cleared.
struct CommandLineTable {
    CLI::App app{"seisenda: the PC-9801 block-breaking game, played in a window or headless",
                 "seisenda"};
    std::vector<std::pair<const OptionSpec*, CLI::Option*>> options;
    CommandLineTable() {
        app.set_version_flag("--version", std::string("seisenda ") + version());
        for (const OptionSpec& spec : option_table()) {
            if (!(spec.readers & kCommandLine)) continue;
            const std::string name = "--" + std::string(spec.name);
            CLI::Option* opt = spec.kind == OptionSpec::Kind::Flag
                                   ? app.add_flag(name)
                                   : app.add_option(name)->type_name(std::string(spec.value));
            if (spec.kind == OptionSpec::Kind::Values) opt->expected(1, 1 << 20);
            // Every value is kept, so that a second --speed is refused rather than one of them
            // lost.
            opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            opt->description(std::string(spec.help));
            options.emplace_back(&spec, opt);
        }
        app.footer(kHelpFooter + gamepad_help() + kHelpFooterEnd);
    }
};

// The settings file the run reads, if any, into `out` (the command line, read after it, wins).
void read_settings_file(const Given& given, std::map<std::string, std::string>& origin,
                        Options& out) {
    // A headless run reads only a file it is given, so that the same script does the same
    // whatever the player has set.
    const bool usual = !given.names.count("headless") && !given.names.count("verify");
    if (given.no_config || given.help_or_version || (!usual && given.config.empty())) return;
    SettingsFile file;
    const std::string path = given.config.empty() ? settings_path() : given.config;
    if (path.empty()) return;
    if (auto error = read_settings(path, !given.config.empty(), file)) throw BadValue{*error};
    apply_settings(file, given.names, origin, out);
    out.settings_file = path;
}

// The values CLI11 read, each checked by its option's table entry.
void take_values(const CommandLineTable& table, Options& out) {
    for (auto [spec, opt] : table.options) {
        const std::vector<std::string>& values = opt->results();
        if (values.empty()) continue;
        const std::string name = "--" + std::string(spec->name);
        if (spec->kind == OptionSpec::Kind::Value && values.size() > 1)
            throw BadValue{name + " is given more than once"};
        // A flag given again says it once more: the last one holds.
        const size_t first = spec->kind == OptionSpec::Kind::Flag ? values.size() - 1 : 0;
        for (size_t i = first; i < values.size(); ++i)
            if (auto error = set_option(*spec, out, values[i]))
                throw BadValue{name + ": " + *error};
    }
}

// What the options say together: the one standard output, what --verify allows, and the
// options that need another.
void check_together(const Given& given, const std::map<std::string, std::string>& origin,
                    Options& out) {
    // Standard output can take one of the outputs, not two at once.
    const char* to_stdout = nullptr;
    for (auto [name, path] :
         {std::pair{"--console-log", &out.console_log}, std::pair{"--trace", &out.trace},
          std::pair{"--record", &out.record}}) {
        if (*path != "-") continue;
        if (to_stdout)
            throw BadValue{std::string(name) + ": standard output is taken by " + to_stdout};
        to_stdout = name;
    }
    if (!out.verify.empty()) {
        // A recording is replayed as it was made: its header names the machine, and nothing
        // is fed, written or kept but the scores it shows. Only the machine's parts that a
        // recording does not name (its memory, its drives) may be given.
        static const std::set<std::string> kWithVerify = {
            "verify", "headless", "far-heap", "drive", "config", "no-config", "max-seconds"};
        for (const std::string& name : given.names)
            if (!kWithVerify.count(name))
                throw BadValue{"--" + name +
                               " does not go with --verify, which replays the "
                               "recording as it was made"};
        out.headless = true;
    }
    if (!out.console_log.empty() && !out.headless) throw BadValue{"--console-log needs --headless"};
    if (!out.trace.empty() && !out.headless) throw BadValue{"--trace needs --headless"};
    auto was_given = [&](const char* name) {
        return given.names.count(name) > 0 || origin.count("--" + std::string(name)) > 0;
    };
    if (out.max_ns && !out.headless) throw BadValue{"--max-seconds needs --headless"};
    if (was_given("trace-events") && out.trace.empty())
        throw BadValue{"--trace-events needs --trace"};
    if (was_given("capture-fps") && out.capture.empty())
        throw BadValue{"--capture-fps needs --capture"};
    if (was_given("capture-scale") && out.capture.empty())
        throw BadValue{"--capture-scale needs --capture"};
}

}  // namespace

std::optional<int> parse_command_line(int argc, const char* const* argv, Options& out) {
    static CommandLineTable table;
    table.app.clear();
    CLI::App& app = table.app;

    std::map<std::string, std::string> origin;  // option -> "FILE:LINE: " of its setting
    try {
        const Given given = scan(argc, argv);
        read_settings_file(given, origin, out);
        app.parse(argc, argv);
        take_values(table, out);
        check_together(given, origin, out);
        out.screenshot_dir = expand_folder(out.screenshot_dir);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return status_code(ExitStatus::Ok);
    } catch (const CLI::CallForVersion&) {
        std::printf("seisenda %s\n", version());
        return status_code(ExitStatus::Ok);
    } catch (const CLI::ExtrasError&) {
        // What is left over is no option's value: a word on its own.
        const std::vector<std::string> extra = app.remaining();
        std::fprintf(stderr, "seisenda: unexpected argument '%s'%s\n",
                     extra.empty() ? "" : shown(extra.front()).c_str(),
                     std::string(kHelpHint).c_str());
        return status_code(ExitStatus::BadInput);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "seisenda: %s%s\n", e.what(), std::string(kHelpHint).c_str());
        return status_code(ExitStatus::BadInput);
    } catch (const BadValue& e) {
        // A value that came from the settings file is that file's fault: name its line.
        const std::string option = e.message.substr(0, e.message.find_first_of(": "));
        auto from = origin.find(option);
        std::fprintf(stderr, "seisenda: %s%s\n", from == origin.end() ? "" : from->second.c_str(),
                     e.message.c_str());
        return status_code(ExitStatus::BadInput);
    }
    return std::nullopt;
}

}  // namespace host
