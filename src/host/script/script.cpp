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
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        if (word[i] == '\\' && (word[i + 1] == '"' || word[i + 1] == '\\') && i + 2 < word.size())
            ++i;
        out += word[i];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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
        uint8_t b = uint8_t(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b > 0x20 && b < 0x7F) {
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

std::string script_line(const ScriptEvent& e) {
    switch (e.kind) {
        case ScriptEvent::Kind::Input: return script_line(e.t_ns, e.input);
        case ScriptEvent::Kind::Snap: return format_seconds(e.t_ns) + " snap " + quote_file(e.file);
        case ScriptEvent::Kind::Dump: return format_seconds(e.t_ns) + " dump " + quote_file(e.file);
        case ScriptEvent::Kind::Quit: return format_seconds(e.t_ns) + " quit";
        case ScriptEvent::Kind::Save: return format_seconds(e.t_ns) + " save " + quote_file(e.file);
        case ScriptEvent::Kind::Load: return format_seconds(e.t_ns) + " load " + quote_file(e.file);
    }
    return {};
}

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
    e.input.right = p.buttons & 1;
    e.input.down = p.buttons & 2;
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
        p.text = uint32_t(texts_.size());
    }
    packed_.push_back(p);
}

Script parse_script(const std::string& text, const std::string& name) {
    Script script;
    script.name = name;
    ScriptEvents& events = script.events;
    // The ups of taps not yet added: a tap's release joins the other events in time order,
    // after those of its own time.
    struct Release {
        int64_t t_ns;
        int line;
        uint8_t key;
    };
    std::deque<Release> releases;
    auto release_before = [&](int64_t t_ns) {
        for (; !releases.empty() && releases.front().t_ns < t_ns; releases.pop_front()) {
            ScriptEvent up;
            up.t_ns = releases.front().t_ns;
            up.line = releases.front().line;
            up.input.kind = InputEvent::Kind::KeyUp;
            up.input.key = releases.front().key;
            events.push_back(up);
        }
    };
    int64_t last_t = 0;
    int line_no = 0;
    // A byte-order mark before the first line, as some editors write UTF-8, is no part of it.
    size_t pos = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    auto fail = [&](const std::string& what) -> ScriptError {
        return ScriptError(shown(name, SIZE_MAX) + ":" + std::to_string(line_no) + ": " + what);
    };
    auto quote = [](std::string_view word) { return "'" + shown(word) + "'"; };
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Bytes no line may hold: a NUL would cut a file name, and a lone CR hides a line end.
        if (line.find('\0') != std::string_view::npos)
            throw fail("a NUL byte in the line (a typed NUL is \\x00)");
        if (line.find('\r') != std::string_view::npos)
            throw fail("a carriage return inside the line (lines end in LF or CR LF)");

        // `type` takes the rest of its line as it stands; every other line may end in a comment.
        std::vector<std::string_view> first =
            split_words(line.substr(0, std::min(line.find('#'), line.size())));
        bool typed = first.size() >= 2 && first[1] == "type";
        std::vector<std::string_view> w;
        if (typed) {
            w = split_words(line);
        } else {
            auto words = split_quoted(line.substr(0, std::min(comment_start(line), line.size())));
            if (!words) throw fail("a quoted name is not closed (or runs into the next word)");
            w = std::move(*words);
        }
        if (w.empty()) continue;

        // Header lines: the machine options of the option table that a script may set.
        if (const OptionSpec* spec = find_option(w[0], kScriptHeader)) {
            if (!events.empty()) throw fail(quote(w[0]) + " must come before the first event");
            if (w.size() != 2) throw fail(quote(w[0]) + " takes one value");
            Options header;
            if (auto error = set_option(*spec, header, w[1]))
                throw fail(std::string(w[0]) + ": " + *error);
            if (header.epoch) script.epoch = header.epoch;
            if (header.clock) script.clock = header.clock;
            if (header.speed) script.speed = header.speed;
            continue;
        }

        auto t = parse_seconds(w[0]);
        if (!t)
            throw fail(std::string("expected a time in seconds (") + kSecondsRange + "), not " +
                       quote(w[0]));
        if (*t < last_t) throw fail("time " + shown(w[0]) + " goes backwards");
        last_t = *t;
        release_before(*t);
        if (w.size() < 2) throw fail("an event is missing after the time");
        std::string_view verb = w[1];
        ScriptEvent e;
        e.t_ns = *t;
        e.line = line_no;
        auto arity = [&](size_t n) {
            if (w.size() != n + 2)
                throw fail(quote(verb) + " takes " + std::to_string(n) +
                           (n == 1 ? " argument" : " arguments"));
        };
        auto key = [&](std::string_view word) {
            auto code = pc98::key_code(word);
            if (!code) throw fail("unknown key " + quote(word));
            return *code;
        };
        if (verb == "down" || verb == "up" || verb == "tap") {
            arity(1);
            e.input.kind = verb == "up" ? InputEvent::Kind::KeyUp : InputEvent::Kind::KeyDown;
            e.input.key = key(w[2]);
            events.push_back(e);
            if (verb == "tap") releases.push_back({e.t_ns + kTapNs, e.line, e.input.key});
        } else if (verb == "type") {
            // The text is what follows "type" and one blank.
            size_t at = size_t(verb.data() + verb.size() - line.data());
            std::string_view rest = at < line.size() ? line.substr(at + 1) : std::string_view{};
            auto bytes = unescape_typed(rest);
            if (!bytes) throw fail("bad escape in the text (use \\\\ or \\xNN)");
            if (bytes->empty()) throw fail("'type' needs a text");
            e.input.kind = InputEvent::Kind::Type;
            e.input.text = *bytes;
            events.push_back(e);
        } else if (verb == "mouse") {
            arity(2);
            auto x = parse_integer(w[2]), y = parse_integer(w[3]);
            if (!x || !y || *x < 0 || *x > 639 || *y < 0 || *y > 399)
                throw fail("mouse position must be 0-639 and 0-399");
            e.input.kind = InputEvent::Kind::MouseMove;
            e.input.x = int(*x);
            e.input.y = int(*y);
            events.push_back(e);
        } else if (verb == "button") {
            arity(2);
            if ((w[2] != "left" && w[2] != "right") || (w[3] != "down" && w[3] != "up"))
                throw fail("expected 'button left|right down|up'");
            e.input.kind = InputEvent::Kind::MouseButton;
            e.input.right = w[2] == "right";
            e.input.down = w[3] == "down";
            events.push_back(e);
        } else if (verb == "snap" || verb == "dump" || verb == "save" || verb == "load") {
            arity(1);
            e.kind = verb == "snap"   ? ScriptEvent::Kind::Snap
                     : verb == "dump" ? ScriptEvent::Kind::Dump
                     : verb == "save" ? ScriptEvent::Kind::Save
                                      : ScriptEvent::Kind::Load;
            e.file = unquoted(w[2]);
            if (e.file.empty()) throw fail(quote(verb) + " needs a file name");
            events.push_back(e);
        } else if (verb == "quit") {
            arity(0);
            e.kind = ScriptEvent::Kind::Quit;
            events.push_back(e);
        } else {
            throw fail("unknown event " + quote(verb));
        }
    }
    // A tap's release joins the other events in time order, after those of its own time.
    release_before(INT64_MAX);
    return script;
}

std::string read_script_text(const std::string& path) {
    const std::string shown_path = shown(path, SIZE_MAX);
    std::FILE* f = stdin;
    if (path != "-") {
        std::error_code ec;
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
    const int error = errno;
    if (f != stdin) std::fclose(f);
    if (failed) throw ScriptError(shown_path + ": cannot read: " + std::strerror(error));
    if (text.size() > kMaxScriptBytes)
        throw ScriptError(shown_path + ": longer than " + std::to_string(kMaxScriptBytes >> 20) +
                          " MiB, more than any script needs");
    return text;
}

Script load_script(const std::string& path) { return parse_script(read_script_text(path), path); }

}  // namespace host
