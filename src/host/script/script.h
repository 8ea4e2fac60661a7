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
//   5 save s.state · 6 load s.state   the run as a state file, and back to one
//   4 snap "out #1.png"      a file name in double quotes may hold blanks and '#'
//                            (\" and \\ inside); no line holds a NUL or a lone CR
//
// Times are decimal virtual seconds from power-on and never go backwards. KEY is a PC-9801
// key name or a code 0xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/script/input_event.h"
#include "pc98/machine.h"

namespace host {

struct ScriptEvent {
    // Input is every input verb (down, up, tap, type, mouse, button); each other kind is a
    // row of kScriptVerbs.
    enum class Kind : uint8_t { Input, Snap, Dump, Quit, Save, Load };
    int64_t t_ns = 0;
    Kind kind = Kind::Input;
    InputEvent input;  // Input
    std::string file;  // a verb's that takes a file
    int line = 0;      // where the script says it
};

// The events that are not input, one row each: the script's word and what the rest of the
// host makes of the event. Parsing, script lines, the check of a run's files, verify's
// refusal and a host's keeping of the recording all read them from here; what the event does
// is Run::apply's.
struct ScriptVerb {
    // What the run does with the event's file, for the check that keeps every file it writes
    // apart from every file it reads (run_files_apart).
    enum class File : uint8_t { None, Written, Read };
    ScriptEvent::Kind kind;
    const char* word;
    File file;
    const char* file_is;   // the file, as a message naming a clash calls it
    bool recorded;         // a recording (--record, --verify) may hold it
    bool needs_recording;  // the run keeps its recording for it (a load replays from power-on)
};
inline constexpr ScriptVerb kScriptVerbs[] = {
    {ScriptEvent::Kind::Snap, "snap", ScriptVerb::File::Written, "a snap's file", false, false},
    {ScriptEvent::Kind::Dump, "dump", ScriptVerb::File::Written, "a dump's file", false, false},
    {ScriptEvent::Kind::Quit, "quit", ScriptVerb::File::None, "", true, false},
    {ScriptEvent::Kind::Save, "save", ScriptVerb::File::Written, "a saved state's file", false,
     true},
    {ScriptEvent::Kind::Load, "load", ScriptVerb::File::Read, "a state it loads", false, true},
};
// The row of a kind other than Input.
const ScriptVerb& script_verb(ScriptEvent::Kind kind);

// A script's events in time order, each kept in a few bytes (and the texts of `type`, `snap`
// and `dump` apart), so that a script takes a small multiple of its file's size; each is
// handed out whole as a ScriptEvent. Adding keeps every event where it is (no copies as the
// events grow).
class ScriptEvents {
public:
    size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    ScriptEvent operator[](size_t i) const;
    int64_t time(size_t i) const { return packed_[i].t_ns; }
    void push_back(const ScriptEvent& e);

    class iterator {
    public:
        using value_type = ScriptEvent;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const ScriptEvents* events, size_t i) : events_(events), i_(i) {}
        ScriptEvent operator*() const { return (*events_)[i_]; }
        iterator& operator++() { return ++i_, *this; }
        iterator operator++(int) { return iterator(events_, i_++); }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const ScriptEvents* events_ = nullptr;
        size_t i_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    struct Packed {
        int64_t t_ns;
        int32_t line;
        uint32_t text;  // 1 + the index of the event's text or file in texts_; 0: none
        ScriptEvent::Kind kind;
        uint8_t input_kind;  // InputEvent::Kind
        uint8_t key;
        uint8_t buttons;  // 1: right, 2: down
        int16_t x, y;
    };
    static_assert(sizeof(Packed) == 24);
    std::deque<Packed> packed_;
    std::deque<std::string> texts_;
};

struct Script {
    std::string name;  // the file, or "-" for standard input
    std::optional<int64_t> epoch;
    std::optional<pc98::ClockFamily> clock;
    std::optional<double> speed;
    ScriptEvents events;  // in time order; a tap is its down and its up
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
// The text load_script reads, with the same bound and messages (ScriptError).
std::string read_script_text(const std::string& path);

// How a script writes the bytes of a `type` event so that they read back the same.
std::string escape_typed(const std::string& bytes);
// How a script writes a snap's or dump's file: as it is, or in double quotes (with \" and
// \\) when it holds a blank, '#', a quote or a backslash.
std::string quote_file(const std::string& file);
// The script line of any event (without the line end); it reads back as the same event.
std::string script_line(const ScriptEvent& e);
// The script line of an event at t_ns (without the line end).
std::string script_line(int64_t t_ns, const InputEvent& e);

constexpr size_t kMaxScriptBytes = size_t(64) << 20;
// The latest time an event may have: a week of virtual time, past any session played, and a
// replay of it to its end (a still screen's is the slowest, the run never idle while an event
// is to come) within about a minute. A time past it is refused, naming the line.
constexpr int64_t kMaxScriptSeconds = 7 * 24 * 3600;
constexpr int64_t kTapNs = 100'000'000;  // a tap holds the key this long

}  // namespace host
