/*
 * Reads scripts into time-ordered events and writes events back as script lines. Loading runs from
 * load_script() through read_script_text(), which bounds the size, to parse_script(), where a
 * ScriptReader takes the text line by line and throws a ScriptError at the first line it cannot
 * use. In the other direction script_line() formats an event, with escape_typed() and quote_file()
 * undoing what unescape_typed() and unquoted() do on reading, so a change to one side needs the
 * matching change on the other. ScriptEvents stores events packed, with their texts in a separate
 * table, and rebuilds a full event on each access.
 */
#include "host/script/script.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/base/message_text.h"
#include "host/base/numbers.h"
#include "host/options/options.h"
#include "pc98/key_names.h"

namespace host {

namespace {

// The words are views into `s`, not copies, so they hold only as long as its characters do. Runs
// of blanks give no empty words.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Where a comment starts: the first '#' outside double quotes (npos for none).
size_t comment_start(std::string_view s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash counts only inside quotes, where it hides the next character, so \" does not
        // end the quoted part. In `4 snap "out #1.png" # x` the first '#' is passed over and the
        // second is found.
        if (quoted && s[i] == '\\' && i + 1 < s.size()) ++i;
        else if (s[i] == '"') quoted = !quoted;
        else if (s[i] == '#' && !quoted) return i;
    }
    return std::string_view::npos;
}

// Words split at blanks, where a word that begins with a double quote runs to the closing
// quote, blanks and all. Nothing when a quote is not closed.
std::optional<std::vector<std::string_view>> split_quoted(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) break;
        size_t start = i;
        if (s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i)
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
            // Reaching the end here means the closing quote never came. Otherwise the word keeps
            // both of its quotes, which tell unquoted() that it has escapes to resolve.
            if (i == s.size()) return std::nullopt;
            ++i;
            if (i < s.size() && s[i] != ' ' && s[i] != '\t') return std::nullopt;  // "a"b
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        }
        words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A file name as a script gives it: plain, or in double quotes with \" and \\ inside.
std::string unquoted(std::string_view word) {
    if (word.empty() || word[0] != '"') return std::string(word);
    std::string out;
    // Starts after the opening quote and stops before the closing one, so `"a\"b"` gives a"b.
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        // The last test keeps the closing quote from being taken as an escaped character. A
        // backslash before anything but a quote or a backslash stays in the name as it is.
        if (word[i] == '\\' && (word[i + 1] == '"' || word[i + 1] == '\\') && i + 2 < word.size())
            ++i;
        out += word[i];
    }
    return out;
}

// The value 0 to 15 of a hex digit in either case, or -1 for any other character, which callers
// must test before computing with it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts just two escapes, a doubled backslash and \x with exactly two hex digits; any other
// backslash gives nothing, and the caller reports it.
std::optional<std::string> unescape_typed(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < s.size() && s[i + 1] == 'x' && hex_digit(s[i + 2]) >= 0 &&
                   hex_digit(s[i + 3]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. The loop's own step passes the
            // backslash, and the 3 added below passes the x and both digits.
            out += char(hex_digit(s[i + 2]) * 16 + hex_digit(s[i + 3]));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::string escape_typed(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        // char may be signed; as an unsigned byte, values from 0x80 up compare correctly and give
        // digit indexes from 0 to 15. A carriage return comes out as \x0D.
        uint8_t b = uint8_t(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b > 0x20 && b < 0x7F) {
            // A '#' goes out unescaped, which works because a `type` line has no comments.
            out += ch;
        } else {  // blanks too, so that none is lost at either end of the line
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string quote_file(const std::string& file) {
    // An empty name is not plain: it is written as "" so that the line still has a word in that
    // place.
    bool plain =
        !file.empty() && file[0] != '"' && file.find_first_of(" \t#\"\\") == std::string::npos;
    if (plain) return file;
    std::string out = "\"";
    for (char c : file) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string script_line(int64_t t_ns, const InputEvent& e) {
    std::string s = format_seconds(t_ns) + " ";
    auto key = [](uint8_t code) -> std::string {
        // A code without a name is written as 0x and two hex digits, so each key code has a
        // written form.
        if (const char* name = pc98::key_name(code)) return name;
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", code);
        return buf;
    };
    switch (e.kind) {
        case InputEvent::Kind::KeyDown: return s + "down " + key(e.key);
        case InputEvent::Kind::KeyUp: return s + "up " + key(e.key);
        case InputEvent::Kind::Type: return s + "type " + escape_typed(e.text);
        case InputEvent::Kind::MouseMove:
            return s + "mouse " + std::to_string(e.x) + " " + std::to_string(e.y);
        case InputEvent::Kind::MouseButton:
            return s + "button " + (e.right ? "right " : "left ") + (e.down ? "down" : "up");
    }
    return s;
}

// Input events have no row in the table, because their word depends on the input's own kind;
// callers must deal with them first, as script_line() does.
const ScriptVerb& script_verb(ScriptEvent::Kind kind) {
    for (const ScriptVerb& v : kScriptVerbs)
        if (v.kind == kind) return v;
    throw std::invalid_argument("no script verb for an input event");
}

std::string script_line(const ScriptEvent& e) {
    if (e.kind == ScriptEvent::Kind::Input) return script_line(e.t_ns, e.input);
    const ScriptVerb& v = script_verb(e.kind);
    std::string line = format_seconds(e.t_ns) + " " + v.word;
    if (v.file != ScriptVerb::File::None) line += " " + quote_file(e.file);
    return line;
}

// Builds a new event on each call, so changing the result does not change what is stored.
ScriptEvent ScriptEvents::operator[](size_t i) const {
    const Packed& p = packed_[i];
    ScriptEvent e;
    e.t_ns = p.t_ns;
    e.kind = p.kind;
    e.line = p.line;
    e.input.kind = InputEvent::Kind(p.input_kind);
    e.input.key = p.key;
    e.input.x = p.x;
    e.input.y = p.y;
    // Bit 0 is the right button and bit 1 is pressed: 3 means right down, 2 left down, 1 right up
    // and 0 left up.
    e.input.right = p.buttons & 1;
    e.input.down = p.buttons & 2;
    // p.text is the place in texts_ plus one, so 0 can mean no text. The event's kind decides
    // whether the string is typed text or a file name.
    if (p.text) (p.kind == ScriptEvent::Kind::Input ? e.input.text : e.file) = texts_[p.text - 1];
    return e;
}

void ScriptEvents::push_back(const ScriptEvent& e) {
    // A script's mouse stays in 640 x 400 and its lines are counted in an int.
    Packed p{e.t_ns,
             int32_t(e.line),
             0,
             e.kind,
             uint8_t(e.input.kind),
             e.input.key,
             uint8_t((e.input.right ? 1 : 0) | (e.input.down ? 2 : 0)),
             int16_t(e.input.x),
             int16_t(e.input.y)};
    const std::string& text = e.kind == ScriptEvent::Kind::Input ? e.input.text : e.file;
    if (!text.empty()) {
        texts_.push_back(text);
        // Taken after the push, the size is already the index plus one: the first text gets 1 and
        // is read back from texts_[0].
        p.text = uint32_t(texts_.size());
    }
    packed_.push_back(p);
}

namespace {

// A script read a line at a time: its header, its events in time order and the releases of
// its taps, which join the events after those of their own time.
class ScriptReader {
public:
    // Keeps a reference to `text`, and line_ and the words are views into it, so the string must
    // outlive the reader.
    ScriptReader(const std::string& text, const std::string& name) : text_(text) {
        script_.name = name;
        // A byte-order mark before the first line, as some editors write UTF-8, is no part
        // of it.
        pos_ = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    }

    Script read() {
        // With <=, a text that ends in a newline gives one more, empty line, which read_line()
        // ignores; pos_ then passes the size and the loop ends.
        while (pos_ <= text_.size()) {
            size_t end = text_.find('\n', pos_);
            if (end == std::string::npos) end = text_.size();
            line_ = std::string_view(text_.data() + pos_, end - pos_);
            pos_ = end + 1;
            ++line_no_;
            // Drops the CR of a CR LF ending. Just one is removed, so a second one is still there
            // for read_line() to refuse.
            if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
            read_line();
        }
        // Taps near the end of the script have no later line to bring out their releases, so the
        // remaining ones are added here. The script is then moved out, which makes read() good for
        // one call.
        release_before(INT64_MAX);
        return std::move(script_);
    }

private:
    struct Release {  // the up of a tap not yet added
        int64_t t_ns;
        int line;
        uint8_t key;
    };

    // Returns the error instead of throwing it, so callers write `throw fail(...)`. The line
    // number is that of the line being read.
    ScriptError fail(const std::string& what) const {
        return ScriptError(shown(script_.name, SIZE_MAX) + ":" + std::to_string(line_no_) + ": " +
                           what);
    }
    static std::string quote(std::string_view word) { return "'" + shown(word) + "'"; }

    void read_line() {
        // Bytes no line may hold: a NUL would cut a file name, and a lone CR hides a line end.
        if (line_.find('\0') != std::string_view::npos)
            throw fail("a NUL byte in the line (a typed NUL is \\x00)");
        if (line_.find('\r') != std::string_view::npos)
            throw fail("a carriage return inside the line (lines end in LF or CR LF)");
        w_ = words();
        if (w_.empty()) return;
        // Tried before the time, since a header line begins with an option's name and would fail
        // as a number.
        if (header()) return;
        auto t = parse_seconds(w_[0]);
        if (!t)
            throw fail(std::string("expected a time in seconds (") + kSecondsRange + "), not " +
                       quote(w_[0]));
        if (*t > kMaxScriptSeconds * 1'000'000'000)  // in nanoseconds
            throw fail("time " + shown(w_[0]) + " is past the latest a script may have, " +
                       std::to_string(kMaxScriptSeconds) + " s (7 days)");
        // Equal times are allowed, and such events keep the order of their lines.
        if (*t < last_t_) throw fail("time " + shown(w_[0]) + " goes backwards");
        last_t_ = *t;
        // Must come before this line's event is added, or the events would be out of time order. A
        // tap at 1.0 releases at 1.1: an event at 1.2 brings the release in ahead of itself, while
        // one at 1.1 goes in before it.
        release_before(*t);
        if (w_.size() < 2) throw fail("an event is missing after the time");
        ScriptEvent e;
        e.t_ns = *t;
        e.line = line_no_;
        // input() returns false only for a verb it does not know, and verb() throws if it does not
        // know it either, so nothing half-filled reaches the list.
        if (!input(e)) verb(e);
        script_.events.push_back(e);
        if (w_[1] == "tap") releases_.push_back({e.t_ns + kTapNs, e.line, e.input.key});
    }

    // `type` takes the rest of its line as it stands; every other line may end in a comment.
    std::vector<std::string_view> words() const {
        std::vector<std::string_view> first =
            split_words(line_.substr(0, std::min(line_.find('#'), line_.size())));
        // Looks for `type` in the words before any '#', so a comment such as `# type hello` is not
        // taken for a typed line. A real one is split again whole and without quote rules, since
        // its text may hold '#' or a lone quote.
        if (first.size() >= 2 && first[1] == "type") return split_words(line_);
        auto words = split_quoted(line_.substr(0, std::min(comment_start(line_), line_.size())));
        if (!words) throw fail("a quoted name is not closed (or runs into the next word)");
        return std::move(*words);
    }

    // Header lines: the machine options of the option table that a script may set.
    bool header() {
        const OptionSpec* spec = find_option(w_[0], kScriptHeader);
        if (!spec) return false;
        // Only events count here, so comments and other header lines may stand before this one.
        if (!script_.events.empty()) throw fail(quote(w_[0]) + " must come before the first event");
        if (w_.size() != 2) throw fail(quote(w_[0]) + " takes one value");
        Options header;
        if (auto error = set_option(*spec, header, w_[1]))
            throw fail(std::string(w_[0]) + ": " + *error);
        // Each header line fills its own Options, and only what it set is copied over; a repeated
        // line replaces the earlier value.
        if (header.epoch) script_.epoch = header.epoch;
        if (header.clock) script_.clock = header.clock;
        if (header.speed) script_.speed = header.speed;
        return true;
    }

    // n counts the words after the time and the verb, so `mouse 320 200` has n = 2 and four words
    // in all. It must run before w_[2] or w_[3] is read, as those words may not exist.
    void arity(size_t n) const {
        if (w_.size() != n + 2)
            throw fail(quote(w_[1]) + " takes " + std::to_string(n) +
                       (n == 1 ? " argument" : " arguments"));
    }

    uint8_t key(std::string_view word) const {
        auto code = pc98::key_code(word);
        if (!code) throw fail("unknown key " + quote(word));
        return *code;
    }

    // An input verb's event; false for any other verb.
    bool input(ScriptEvent& e) const {
        const std::string_view verb = w_[1];
        InputEvent& in = e.input;
        if (verb == "down" || verb == "up" || verb == "tap") {
            arity(1);
            // A tap is entered as a key down; read_line() queues its key up separately.
            in.kind = verb == "up" ? InputEvent::Kind::KeyUp : InputEvent::Kind::KeyDown;
            in.key = key(w_[2]);
        } else if (verb == "type") {
            // The text is what follows "type" and one blank.
            const size_t at = size_t(verb.data() + verb.size() - line_.data());
            // `at` is the offset just past the verb, and only one blank after it is skipped: `2
            // type  hi` with two blanks types " hi". A line that ends at the verb gives an empty
            // text, refused below.
            auto bytes = unescape_typed(at < line_.size() ? line_.substr(at + 1) : "");
            if (!bytes) throw fail("bad escape in the text (use \\\\ or \\xNN)");
            if (bytes->empty()) throw fail("'type' needs a text");
            in.kind = InputEvent::Kind::Type;
            in.text = *bytes;
        } else if (verb == "mouse") {
            arity(2);
            auto x = parse_integer(w_[2]), y = parse_integer(w_[3]);
            if (!x || !y || *x < 0 || *x > 639 || *y < 0 || *y > 399)
                throw fail("mouse position must be 0-639 and 0-399");
            in.kind = InputEvent::Kind::MouseMove;
            in.x = int(*x);
            in.y = int(*y);
        } else if (verb == "button") {
            arity(2);
            if ((w_[2] != "left" && w_[2] != "right") || (w_[3] != "down" && w_[3] != "up"))
                throw fail("expected 'button left|right down|up'");
            in.kind = InputEvent::Kind::MouseButton;
            // Comparing with one word is enough, because the check above let through only the two
            // allowed.
            in.right = w_[2] == "right";
            in.down = w_[3] == "down";
        } else {
            return false;
        }
        return true;
    }

    // Any other event: a row of kScriptVerbs.
    void verb(ScriptEvent& e) const {
        const std::string_view word = w_[1];
        for (const ScriptVerb& v : kScriptVerbs) {
            if (word != v.word) continue;
            e.kind = v.kind;
            // Checked before w_[2] is read: a verb without a file takes no argument, any other
            // exactly one.
            arity(v.file == ScriptVerb::File::None ? 0 : 1);
            if (v.file == ScriptVerb::File::None) return;
            e.file = unquoted(w_[2]);
            // The name `""` passes the word count but is empty once unquoted, so it is caught
            // here.
            if (e.file.empty()) throw fail(quote(word) + " needs a file name");
            return;
        }
        throw fail("unknown event " + quote(word));
    }

    // Moves the waiting releases that are strictly earlier than t_ns into the events. Looking at
    // the front is enough: line times never decrease and each tap adds the same kTapNs, so the
    // queue is already in time order.
    void release_before(int64_t t_ns) {
        for (; !releases_.empty() && releases_.front().t_ns < t_ns; releases_.pop_front()) {
            ScriptEvent up;
            up.t_ns = releases_.front().t_ns;
            up.line = releases_.front().line;
            up.input.kind = InputEvent::Kind::KeyUp;
            up.input.key = releases_.front().key;
            script_.events.push_back(up);
        }
    }

    const std::string& text_;
    Script script_;
    size_t pos_ = 0;
    int line_no_ = 0;
    std::string_view line_;
    std::vector<std::string_view> w_;
    int64_t last_t_ = 0;
    std::deque<Release> releases_;
};

}  // namespace

Script parse_script(const std::string& text, const std::string& name) {
    return ScriptReader(text, name).read();
}

std::string read_script_text(const std::string& path) {
    const std::string shown_path = shown(path, SIZE_MAX);
    std::FILE* f = stdin;
    if (path != "-") {
        std::error_code ec;
        // On some systems a folder can be opened like a file and fails only when read, so it is
        // refused by name first. With `ec` the test does not throw; if it fails, fopen() below
        // reports the trouble.
        if (std::filesystem::is_directory(path, ec))
            throw ScriptError(shown_path + ": cannot read: it is a folder");
        f = std::fopen(path.c_str(), "rb");
        if (!f) throw ScriptError(shown_path + ": cannot read: " + std::strerror(errno));
    }
    // Read at most one byte past the bound, so that an endless source (/dev/zero, a pipe that
    // never ends) is refused after kMaxScriptBytes instead of filling memory.
    std::string text;
    char buf[1 << 16];
    size_t n = 0;
    while (text.size() <= kMaxScriptBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool failed = std::ferror(f);
    // Saved before fclose(), which may change errno. Both failure checks wait until the file is
    // closed, so their exceptions do not leave it open.
    const int error = errno;
    if (f != stdin) std::fclose(f);
    if (failed) throw ScriptError(shown_path + ": cannot read: " + std::strerror(error));
    // The loop still reads when the size equals the bound, so a script of exactly kMaxScriptBytes
    // is accepted and one byte more is noticed here.
    if (text.size() > kMaxScriptBytes)
        throw ScriptError(shown_path + ": longer than " + std::to_string(kMaxScriptBytes >> 20) +
                          " MiB, more than any script needs");
    return text;
}

// The path doubles as the script's name, so parse errors name the file, or "-" for standard input.
Script load_script(const std::string& path) { return parse_script(read_script_text(path), path); }

}  // namespace host
