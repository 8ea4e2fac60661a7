// The option table: each option's name, readers, help, range and message, once.
#include "host/options/options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/base/message_text.h"
#include "host/base/numbers.h"
#include "host/base/trace_lines.h"
#include "pc98/host_files.h"

namespace host {

namespace {

using Result = std::optional<std::string>;
using Kind = OptionSpec::Kind;

// Sets of readers as bits, tested with & in find_option and nearest_option, so that each place
// accepts only the options meant for it.
constexpr uint8_t kAll = kCommandLine | kSettingsFile;  // what the command line and the file read
constexpr uint8_t kMachine = kAll | kScriptHeader | kPageQuery;  // a machine option everywhere

// The setters share one contract: nothing means the value was taken, a string is the message for a
// refused one, and the option is written only once the whole value has passed.
Result set_flag(bool& flag, std::string_view value) {
    auto v = parse_truth(value);
    if (!v) return expected(kTruthValues, value);
    flag = *v;
    return std::nullopt;
}

// A whole number from `least` to `most`, or what was expected in its place.
template <typename T>
Result set_whole(T& to, std::string_view value, int64_t least, int64_t most,
                 const std::string& expecting) {
    auto n = parse_integer(value);
    // Compared as int64_t before the cast, so that a number too large for T is refused instead of
    // wrapping; the caller's bounds must fit T.
    if (!n || *n < least || *n > most) return expected(expecting, value);
    to = T(*n);
    return std::nullopt;
}

// Takes any text: whether the file exists or can be opened is not looked at here.
Result set_name(std::string& name, std::string_view value) {
    name = value;
    return std::nullopt;
}

Result set_drive(Options& out, std::string_view d) {
    // Folded to upper case, so that a=x and A=x are one drive to the check for duplicates. toupper
    // is undefined for most negative values, hence the uint8_t.
    const char letter = d.empty() ? 0 : char(std::toupper(uint8_t(d[0])));
    // At least three characters, so that A= with no folder is refused, and d[1] is read only once
    // the length is known.
    if (d.size() < 3 || d[1] != '=' || letter < 'A' || letter > 'D')
        return expected("a letter A-D, '=' and a folder", d);
    const std::string folder(d.substr(2));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return "no such folder, not '" + shown(folder) + "'";
    // The machine opens it the same way; a folder it cannot open is no drive.
    if (int fd = pc98::host_files::open_folder(folder); fd >= 0) ::close(fd);
    else
        return std::string("cannot open the folder (") + std::strerror(errno) + "), not '" +
               shown(folder) + "'";
    for (const auto& mount : out.machine.drives)
        if (mount.letter == letter) return "the drive is given twice, not '" + shown(d) + "'";
    out.machine.drives.push_back({letter, folder});
    return std::nullopt;
}

Result set_scale(Options& out, std::string_view v) {
    // Tried on every value, but used only when neither word matches; 0 and 17 fall outside the
    // range and are refused. The words integer and fit leave multiple as it was.
    auto n = parse_integer(v);
    if (v == "integer") out.scaling.mode = ScaleMode::Integer;
    else if (v == "fit") out.scaling.mode = ScaleMode::Fit;
    else if (n && *n >= 1 && *n <= kMaxMultiple)
        out.scaling.mode = ScaleMode::Multiple, out.scaling.multiple = int(*n);
    else
        return expected(
            "integer, fit or a whole multiple from 1 to " + std::to_string(kMaxMultiple), v);
    return std::nullopt;
}

Result set_capture_fps(Options& out, std::string_view v) {
    auto ns = parse_seconds(v);  // the same decimal reading, in billionths
    // Thousandths are kept exactly or not at all: 56.42 reads as 56420000000, divides by 1000000
    // without remainder and is stored as 56420, while 56.4255 leaves 500000 and is refused.
    if (!ns || *ns % 1'000'000 != 0 || *ns < 1'000'000'000 || *ns > 240'000'000'000)
        return expected("frames a second from 1 to 240, at most 3 decimals", v);
    out.capture_fps_milli = *ns / 1'000'000;
    return std::nullopt;
}

Result set_capture_scale(Options& out, std::string_view v) {
    return set_whole(out.capture_scale, v, 1, kMaxCaptureScale,
                     "a whole multiple from 1 to " + std::to_string(kMaxCaptureScale));
}

Result set_far_heap(Options& out, std::string_view v) {
    // Segment numbers count units of 16 bytes, so the difference times 16 is the area's size in
    // bytes.
    const uint32_t most = uint32_t(pc98::map::kFarHeapEnd - pc98::map::kFarHeapSeg) * 16;
    return set_whole(out.machine.far_heap_bytes, v, 0, most,
                     "bytes from 0 to " + std::to_string(most));
}

static_assert(kMaxRunAhead == 2, "--run-ahead's entry below names its values 0..2");

// Each entry holds the name, the value's placeholder, the help text, the readers, the kind and the
// setter. The order matters: of options equally near to a mistyped name, nearest_option keeps the
// first, so "trace" stands before "trace-events" and "capture" before "capture-fps".
const OptionSpec kTable[] = {
    {"headless", "", "run without a window, on virtual time, as fast as possible", kAll, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.headless, v); }},
    {"script", "FILE",
     "timed input events from FILE, or - for standard input (a window: real time)", kAll,
     Kind::Value, [](Options& o, std::string_view v) { return set_name(o.script, v); }},
    {"epoch", "SECONDS", "the machine's clock at power-on, in seconds since 1970", kMachine,
     Kind::Value,
     [](Options& o, std::string_view v) {
         return set_whole(o.epoch, v, 0, kMaxEpoch,
                          "whole seconds from 0 to " + std::to_string(kMaxEpoch));
     }},
    {"console-log", "FILE", "headless: write every byte the program prints to FILE", kAll,
     Kind::Value, [](Options& o, std::string_view v) { return set_name(o.console_log, v); }},
    {"trace", "FILE", "headless: write the machine's events to FILE as JSON lines", kAll,
     Kind::Value, [](Options& o, std::string_view v) { return set_name(o.trace, v); }},
    {"trace-events", "LIST",
     "headless: the kinds of event --trace writes, as a list of out, int, vector, irq, exit "
     "(default: all)",
     kAll, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         auto set = parse_trace_events(v);
         if (!set) return expected("a list of out, int, vector, irq, exit", v);
         o.trace_events = *set;
         return std::nullopt;
     }},
    {"max-seconds", "SECONDS",
     "headless: end with status 124 after SECONDS of virtual time (up to 1000000000)",
     kAll | kPageQuery, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         auto ns = parse_seconds(v);
         if (!ns || *ns <= 0)
             return expected("a number of seconds above 0, up to 1000000000, to the nanosecond", v);
         o.max_ns = *ns;
         return std::nullopt;
     }},
    {"record", "FILE", "write the session's input to FILE as a script that replays it", kAll,
     Kind::Value, [](Options& o, std::string_view v) { return set_name(o.record, v); }},
    {"load-state", "FILE",
     "start from the state in FILE, on its machine, headless or in the window (a script's times "
     "go on from the state's moment)",
     kCommandLine, Kind::Value,
     [](Options& o, std::string_view v) { return set_name(o.load_state, v); }},
    {"verify", "FILE",
     "replay the recording in FILE (or a state file's, RetroArch's of the core too) headless, "
     "as fast as possible, and print each game's final score, one line a game (status 2 when "
     "it does not replay)",
     kCommandLine, Kind::Value,
     [](Options& o, std::string_view v) { return set_name(o.verify, v); }},
    {"keep-best", "",
     "keep the best score and the recording of the game that made it in "
     "$XDG_DATA_HOME/seisenda/best-score.txt (default: off; the game itself forgets it)",
     kAll, Kind::Flag, [](Options& o, std::string_view v) { return set_flag(o.keep_best, v); }},
    {"pilot", "", "the game plays itself, looking at the screen", kAll | kPageQuery, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.pilot, v); }},
    {"speed", "X", "run the machine X times as fast (from 0.01 to 1000)", kMachine, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         auto x = parse_speed(v);
         if (!x) return expected(kSpeedRange, v);
         o.speed = *x;
         return std::nullopt;
     }},
    {"drive", "A=DIR", "DOS drive A-D from a host folder, as A=DIR", kAll, Kind::Values, set_drive},
    {"clock", "2.5|2.0", "the machine's clock family: 2.5 or 2.0 (MHz)", kMachine, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         auto c = parse_clock(v);
         if (!c) return expected("2.5 or 2.0", v);
         o.clock = *c;
         return std::nullopt;
     }},
    {"far-heap", "BYTES", "bytes of far memory the program may allocate", kAll, Kind::Value,
     set_far_heap},
    {"mute", "", "window: no sound", kAll | kPageQuery, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.mute, v); }},
    {"persistence", "on|off",
     "the picture's phosphor glow, as on a CRT: on (default) or off for the raw picture (window, "
     "snap, capture; dump is always the raw memory)",
     kAll, Kind::Value, [](Options& o, std::string_view v) { return set_flag(o.persistence, v); }},
    {"scale", "integer|fit|N",
     "window: fit (largest, edges sharp; default), integer (largest whole multiple) or N", kAll,
     Kind::Value, set_scale},
    {"aspect", "16:10|4:3", "window: 16:10 (square pixels, default) or 4:3 (as a period monitor)",
     kAll, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         if (v != "16:10" && v != "4:3") return expected("16:10 or 4:3", v);
         o.scaling.four_three = v == "4:3";
         return std::nullopt;
     }},
    {"volume", "0..100", "window: the sound's volume (default 50)", kAll, Kind::Value,
     [](Options& o, std::string_view v) {
         return set_whole(o.volume, v, 0, 100, "a whole number from 0 to 100");
     }},
    {"fullscreen", "", "window: start full screen", kAll, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.fullscreen, v); }},
    {"pause-on-focus-loss", "", "window: pause while another window has the keys (=false: play on)",
     kAll, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.pause_on_focus_loss, v); }},
    {"remember-window", "", "window: keep size, place, full screen for next time (=false: no)",
     kAll, Kind::Flag,
     [](Options& o, std::string_view v) { return set_flag(o.remember_window, v); }},
    {"screenshot-dir", "DIR", "window: F12 saves in DIR, not in the folder the program started in",
     kAll, Kind::Value,
     [](Options& o, std::string_view v) { return set_name(o.screenshot_dir, v); }},
    {"run-ahead", "0..2",
     "window: show the picture N frames ahead for the same input, computed and taken back at "
     "each frame, to cut the input lag by N frames (default 0)",
     kAll, Kind::Value,
     [](Options& o, std::string_view v) {
         return set_whole(o.run_ahead, v, 0, kMaxRunAhead,
                          "0 to " + std::to_string(kMaxRunAhead) + " frames");
     }},
    {"rewind", "SECONDS",
     "window and page (?rewind=0): how far back ` held goes (default 60; 0 or false: no "
     "rewind); it keeps a state every second as what changed since the one before, and the "
     "input between: about 1.7 MiB and 0.15 MiB a minute kept",
     kAll | kPageQuery, Kind::Value,
     [](Options& o, std::string_view v) -> Result {
         constexpr const char* kExpecting = "0 to 3600 seconds, or false";
         // Numbers go first because 1 and 0 are truth words too: 1 means one second here, not the
         // 60 of "true", and 0 means no rewind, as "false" does. A number out of range, such as
         // 4000, is refused without trying the words.
         if (parse_integer(v)) return set_whole(o.rewind_seconds, v, 0, 3600, kExpecting);
         auto truth = parse_truth(v);
         if (!truth) return expected(kExpecting, v);
         o.rewind_seconds = *truth ? 60 : 0;  // the flag it was
         return std::nullopt;
     }},
    // The command line finds these two itself, before it reads the settings file.
    {"config", "FILE", "read the settings from FILE, not from the usual file", kCommandLine,
     Kind::Value, [](Options&, std::string_view) -> Result { return std::nullopt; }},
    {"no-config", "", "read no settings file", kCommandLine, Kind::Flag,
     [](Options&, std::string_view v) -> Result {
         // The value is still checked, so that no-config=maybe is refused; the result has no field
         // to go to.
         bool ignored = false;
         return set_flag(ignored, v);
     }},
    {"wav", "FILE", "write the run's sound to FILE (WAV, 48 kHz, 16-bit mono)", kAll, Kind::Value,
     [](Options& o, std::string_view v) { return set_name(o.wav, v); }},
    {"capture", "FILE", "write the run as a video with sound to FILE (.mkv, .mp4 or .webm)", kAll,
     Kind::Value, [](Options& o, std::string_view v) { return set_name(o.capture, v); }},
    {"capture-fps", "N",
     "the video's frames a second, N from 1 to 240 (default 56.42, as the display)", kAll,
     Kind::Value, set_capture_fps},
    {"capture-scale", "N",
     "the video's picture N times as wide and tall, each pixel N by N, sharp (1 to 4, default "
     "1; an even N keeps each pixel's colour in .mp4 and .webm)",
     kAll, Kind::Value, set_capture_scale},
};

// The edits (a letter put in, left out, changed, or two letters swapped) from a to b.
size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the table of distances between the starts of a and b: before for i - 2 letters
    // of a, row for i - 1 and now for i. Recognising a swap needs the row two back.
    std::vector<size_t> before(b.size() + 1), row(b.size() + 1), now(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            now[j] = std::min({row[j] + 1, now[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit, not two: for "mtue" and "mute" at i = 3, j
            // = 3, before[1] is 0 (m against m), so the distance is 1. Only from i = 2 on does
            // before hold a real row.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                now[j] = std::min(now[j], before[j - 2] + 1);
        }
        // Rotates the rows without copying: row becomes the one just filled, before the one above
        // it, and now the oldest, which the next pass overwrites. After the last pass the answer
        // is therefore in row.
        before.swap(row);
        row.swap(now);
    }
    return row[b.size()];
}

}  // namespace

// An empty value for a flag is read as "true", so mute alone equals mute=true. For the other kinds
// it is refused before the setter runs, which matters for set_name, as that would take the empty
// text. The message does not name the option.
std::optional<std::string> set_option(const OptionSpec& spec, Options& out,
                                      std::string_view value) {
    if (value.empty() && spec.kind == Kind::Flag) return spec.set(out, "true");
    if (value.empty()) return std::string("needs a value, not ''");
    return spec.set(out, value);
}

std::span<const OptionSpec> option_table() { return kTable; }

// Matches the exact name, case included. An option this reader may not set is treated as unknown:
// "config" gives null for kSettingsFile. The pointer is into the static table and stays valid for
// the run.
const OptionSpec* find_option(std::string_view name, OptionReader reader) {
    for (const OptionSpec& spec : kTable)
        if (spec.name == name && (spec.readers & reader)) return &spec;
    return nullptr;
}

// Finds the likeliest name for a mistyped one among the options this reader takes and the extra
// names, or an empty string when none is near. Each candidate goes through the same test, and only
// a strictly smaller distance replaces the best so far.
std::string nearest_option(std::string_view name, OptionReader reader,
                           std::span<const std::string_view> extra) {
    std::string lower;
    // Case and underscores are evened out first, so that Run_Ahead is compared as run-ahead.
    for (char c : name) lower += c == '_' ? '-' : char(std::tolower(uint8_t(c)));
    std::string_view best;
    size_t best_distance = SIZE_MAX;
    auto consider = [&](std::string_view candidate) {
        // A slip is a letter or two, and never most of the word. Words apart in length by
        // more than that are never near, and no edits need counting for them.
        const size_t gap = lower.size() > candidate.size() ? lower.size() - candidate.size()
                                                           : candidate.size() - lower.size();
        size_t d = gap > 2 ? gap : edit_distance(lower, candidate);
        // A start of three letters or more counts as one edit however much is missing: "full" is
        // near "fullscreen" despite a gap of 6. A full match is set to 1 as well, so "Trace" is as
        // near to "trace" as to "trace-events", and the earlier entry stays.
        if (candidate.rfind(lower, 0) == 0 && lower.size() >= 3) d = 1;  // the start of a name
        // The limit grows with the candidate: 1 edit up to five letters ("mute": 4 / 3 = 1), 2
        // from six on ("volume": 6 / 3 = 2). The max keeps names under three letters from a limit
        // of 0.
        if (d <= std::min<size_t>(2, std::max<size_t>(1, candidate.size() / 3)) &&
            d < best_distance)
            best = candidate, best_distance = d;
    };
    for (const OptionSpec& spec : kTable)
        if (spec.readers & reader) consider(spec.name);
    for (std::string_view e : extra) consider(e);
    return std::string(best);
}

// Letter case does not matter, but spaces do: "ON" is true, " on" is nothing. An empty text is
// nothing too; set_option turns a bare flag into "true" before it gets here.
std::optional<bool> parse_truth(std::string_view text) {
    std::string v;
    for (char c : text) v += char(std::tolower(uint8_t(c)));
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    return std::nullopt;
}

// Builds the text of a refusal: "16:10 or 4:3" with the value 5:4 reads "expected 16:10 or 4:3,
// not '5:4'".
std::string expected(std::string_view what, std::string_view value) {
    return "expected " + std::string(what) + ", not '" + shown(value) + "'";
}

}  // namespace host
