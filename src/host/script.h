// Scripts: timed input and output events for a headless run, one a line.
//
//   # a comment (also after an event)
//   epoch 1700000000         header lines, before the first event
//   clock 2.5                (2.5 or 2.0)
//   speed 1.0
//   1.5 down RETURN          T down KEY · T up KEY · T tap KEY (up 0.1 s later)
//   2 type hello\x0d         the rest of the line as bytes; \\ and \xNN for any byte,
//                            and no comment inside it
//   3 mouse 320 200 · 3 button left down · 4 snap out.png · 4 dump out.pgm · 9 quit
//   4 snap "out #1.png"      a file name in double quotes may hold blanks and '#'
//                            (\" and \\ inside); no line holds a NUL or a lone CR
//
// Times are decimal virtual seconds from power-on and never go backwards. KEY is a PC-9801
// key name or a code 0xNN.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/input.h"
#include "pc98/machine.h"

namespace host {

struct ScriptEvent {
    enum class Kind { Input, Snap, Dump, Quit };
    int64_t t_ns = 0;
    Kind kind = Kind::Input;
    InputEvent input;  // Input
    std::string file;  // Snap, Dump
    int line = 0;      // where the script says it
};

struct Script {
    std::string name;  // the file, or "-" for standard input
    std::optional<int64_t> epoch;
    std::optional<pc98::ClockFamily> clock;
    std::optional<double> speed;
    std::vector<ScriptEvent> events;  // in time order; a tap is its down and its up
};

// A script that cannot be used; the message names the file and the line.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a script from its text; `name` goes into messages.
Script parse_script(const std::string& text, const std::string& name);
// Reads the file (or standard input for "-") and parses it. A script is at most
// kMaxScriptBytes: a longer one, or a source that never ends, is refused.
Script load_script(const std::string& path);

// How a script writes the bytes of a `type` event so that they read back the same.
std::string escape_typed(const std::string& bytes);
// How a script writes a snap's or dump's file: as it is, or in double quotes (with \" and
// \\) when it holds a blank, '#', a quote or a backslash.
std::string quote_file(const std::string& file);
// The script line of any event (without the line end); it reads back as the same event.
std::string script_line(const ScriptEvent& e);

constexpr size_t kMaxScriptBytes = size_t(64) << 20;
constexpr int64_t kTapNs = 100'000'000;  // a tap holds the key this long

}  // namespace host
