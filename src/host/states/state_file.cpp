/*
 * Turns a saved state's bytes into a StateFile (the moment, the pilot flag, the kept keys, the
 * recording) and writes the same fields back, as header text or as a "record" section. Reading
 * goes from read_state_file to parse_state, which takes the core's block out of a RetroArch
 * container, and on to parse_one, which chooses a layout by the leading bytes. parse_text then
 * reads the text layout and record_of the sections. A refusal gives an empty result, with its
 * reason in `why`.
 */
#include "host/states/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/base/output_file.h"
#include "host/base/version.h"
#include "host/script/script.h"
#include "host/states/retroarch_state.h"

namespace host {

namespace {

constexpr const char* kMagic = "seisenda state";
constexpr int kFormat = 1;  // the older text layout's
// record_of takes this exact number alone, so a change to the fields add_record writes, or to
// their order, needs a new one.
constexpr uint32_t kRecordVersion = 1;
// An older libretro core's state: its own fields, the sound's and the run's in-process
// snapshot, then a text state in a room padded with zeros (empty when the recording was past
// it).
constexpr std::string_view kCoreMagic = "sssetra1";

}  // namespace

// Parses the recording and asks that every event be input at or before `t_ns`; an event at exactly
// `t_ns` still counts. `t_ns` and `recording` must be filled in before the call, as parse_text
// does.
bool replays(const StateFile& s, std::string& why) {
    try {
        const Script r = parse_script(s.recording, "its recording");
        for (size_t i = 0; i < r.events.size(); ++i)
            if (r.events[i].kind != ScriptEvent::Kind::Input || r.events.time(i) > s.t_ns) {
                why = "its recording holds more than the input up to its moment";
                return false;
            }
    } catch (const ScriptError& e) {
        why = e.what();
        return false;
    }
    return true;
}

namespace {

// The next line of `text` from `at` on, without its end.
bool next_line(const std::string& text, size_t& at, std::string& line) {
    if (at >= text.size()) return false;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every header line ends
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

// The key, one space, then a number that fills the rest of the line: for "time", "time 12" gives
// 12, while "time 12x", "time  12" and "time" are refused. A number too large for T is refused as
// well, and so is a minus sign where T is unsigned.
template <typename T>
bool number_after(const std::string& line, const std::string& key, T& out) {
    if (line.compare(0, key.size() + 1, key + " ") != 0) return false;
    const char* b = line.data() + key.size() + 1;
    const char* e = line.data() + line.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

// "kept -" or "kept" and the key codes in hexadecimal.
bool parse_kept(const std::string& line, std::vector<uint8_t>& out) {
    if (line == "kept -") return true;
    if (line.rfind("kept ", 0) != 0) return false;
    std::istringstream in(line.substr(5));
    for (std::string w; in >> w;) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v, 16);
        // Exactly two hexadecimal digits below 80: "kept 1e 7f" gives 0x1e and 0x7f, while "5",
        // "080" and "80" are refused.
        if (ec != std::errc() || p != w.data() + w.size() || w.size() != 2 || v >= 0x80)
            return false;
        out.push_back(uint8_t(v));
    }
    // "kept " with no codes after it is refused, since no keys are written as "-".
    return !out.empty();
}

}  // namespace

// The lines stand in the order parse_text asks for them. The recording goes last and is measured
// in bytes, so it may hold line ends of its own.
std::string format_state(const StateFile& s) {
    std::string out = std::string(kMagic) + "\n";
    out += "format " + std::to_string(kFormat) + "\n";
    out += "behaviour " + std::to_string(kBehaviour) + "\n";
    out += std::string("version ") + version() + "\n";
    out += "time " + std::to_string(s.t_ns) + "\n";
    out += std::string("pilot ") + (s.pilot ? "1" : "0") + "\n";
    out += "kept";
    if (s.kept.empty()) out += " -";
    for (uint8_t k : s.kept) {
        // Room for the space, two digits and the closing zero, which is enough for a byte's
        // largest value, " ff".
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", k);
        out += hex;
    }
    // The snapshot line carries nothing but must be there: parse_text refuses a header without it.
    out += "\nsnapshot -\nrecording " + std::to_string(s.recording.size()) + "\n";
    out += s.recording;
    return out;
}

namespace {

// The older layout: its header's lines and the recording.
std::optional<StateFile> parse_text(const std::string& text, std::string& why) {
    size_t at = 0;
    std::string line;
    StateFile s;
    int format = 0, behaviour = 0, pilot = 0;
    size_t bytes = 0;
    if (!next_line(text, at, line) || line != kMagic) {
        why = "not a seisenda state";
        return std::nullopt;
    }
    if (!next_line(text, at, line) || !number_after(line, "format", format)) {
        why = "no format line";
        return std::nullopt;
    }
    if (format != kFormat) {
        why = "state format " + std::to_string(format) + ", this build reads formats " +
              std::to_string(kFormat) + " and 2";
        return std::nullopt;
    }
    if (!next_line(text, at, line) || !number_after(line, "behaviour", behaviour)) {
        why = "no behaviour line";
        return std::nullopt;
    }
    if (behaviour != kBehaviour) {
        why = "written by a build that behaves otherwise (behaviour " + std::to_string(behaviour) +
              ", this build " + std::to_string(kBehaviour) + ")";
        return std::nullopt;
    }
    // Each next_line moves `at` on and replaces `line`, so the order of these tests is the order
    // of the lines in the file. The version's text is not compared; the behaviour number above
    // decides whether the state is taken.
    if (!next_line(text, at, line) || line.rfind("version ", 0) != 0 ||
        !next_line(text, at, line) || !number_after(line, "time", s.t_ns) || s.t_ns < 0 ||
        !next_line(text, at, line) || !number_after(line, "pilot", pilot) || pilot < 0 ||
        pilot > 1 || !next_line(text, at, line) || !parse_kept(line, s.kept) ||
        // The snapshot line's token named an in-process copy of a process long gone.
        !next_line(text, at, line) || line.rfind("snapshot ", 0) != 0) {
        why = "a damaged header";
        return std::nullopt;
    }
    s.pilot = pilot == 1;
    if (!next_line(text, at, line) || !number_after(line, "recording", bytes)) {
        why = "a damaged header";
        return std::nullopt;
    }
    // `at` now stands on the recording's first byte. After a header of 120 bytes, "recording 30"
    // fits a text of exactly 150.
    if (bytes != text.size() - at) {
        why = "cut short or run on: its recording should be " + std::to_string(bytes) +
              " bytes, it has " + std::to_string(text.size() - at);
        return std::nullopt;
    }
    s.recording = text.substr(at);
    if (!replays(s, why)) return std::nullopt;
    return s;
}

}  // namespace

// record_of reads these fields back in the same order; each run of bytes has its length in front.
void add_record(StateBuilder& out, const StateFile& s) {
    FieldWriter w;
    w.put(s.t_ns);
    w.flag(s.pilot);
    w.put(uint8_t(s.kept.size()));
    w.bytes(s.kept.data(), s.kept.size());
    w.put(uint64_t(s.recording.size()));
    w.bytes(s.recording.data(), s.recording.size());
    const std::string_view v = version();
    // The length has one byte, so a longer version is cut to 255 here and in the bytes that
    // follow: the two must agree.
    w.put(uint8_t(std::min<size_t>(v.size(), 255)));
    w.bytes(v.data(), std::min<size_t>(v.size(), 255));
    out.add("record", kRecordVersion, w.out());
}

// The reader's refusals arrive as StateRefused and become `why` here, so callers see no exception
// of that type. `bytes` is left empty for parse_one to fill.
std::optional<StateFile> record_of(const StateView& state, std::string& why) {
    const StateSection* r = state.find("record");
    if (!r) {
        why = "it holds no record of its run";
        return std::nullopt;
    }
    if (r->version != kRecordVersion) {
        why = "its record is of version " + std::to_string(r->version) + ", this build reads " +
              std::to_string(kRecordVersion);
        return std::nullopt;
    }
    StateFile s;
    try {
        FieldReader in(r->bytes, "record");
        s.t_ns = in.within<int64_t>(0, INT64_MAX, "time");
        s.pilot = in.flag("pilot");
        const auto kept = in.view(in.get<uint8_t>("kept count"), "kept keys");
        for (uint8_t k : kept) in.check(k < 0x80, "kept key");
        s.kept.assign(kept.begin(), kept.end());
        // The count is held to SIZE_MAX before it is narrowed: with a 32-bit size_t, 2^32 + 5
        // would otherwise turn into 5 and pass for a short recording.
        const auto text = in.view(
            size_t(std::min<uint64_t>(in.get<uint64_t>("recording bytes"), SIZE_MAX)), "recording");
        s.recording.assign(text.begin(), text.end());
        // Read only to step over it, so that the reader stands behind the last field at done().
        in.view(in.get<uint8_t>("version length"), "version");
        in.done();
    } catch (const StateRefused& e) {
        why = e.what();
        return std::nullopt;
    }
    return s;
}

namespace {

// A state of sections, a text state, or an older core's state that holds one.
std::optional<StateFile> parse_one(std::span<const uint8_t> bytes, std::string& why) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.substr(0, kCoreMagic.size()) == kCoreMagic) {
        // The magic is looked for together with the start of the line after it, so the bare words
        // among the core's own fields do not match.
        const size_t at = text.find(std::string(kMagic) + "\nformat ", kCoreMagic.size());
        if (at == std::string_view::npos) {
            why =
                "a libretro core's state whose recording was past its room: it loads only "
                "in the run that saved it";
            return std::nullopt;
        }
        // Asked before the cut at a zero below, which would end a state of sections at its first
        // zero byte. The inner bytes start with kMagic, not kCoreMagic, so this goes one level
        // deep.
        if (StateView::looks_like(bytes.subspan(at))) return parse_one(bytes.subspan(at), why);
        // The padding must go, or parse_text would count it as recording: a text of 300 bytes in a
        // room of 1000 is cut at its first zero, 300 bytes on. With no zero the text runs to the
        // end.
        const size_t end = text.find('\0', at);
        return parse_text(std::string(text.substr(at, end == text.npos ? end : end - at)), why);
    }
    if (!StateView::looks_like(bytes)) return parse_text(std::string(text), why);
    const std::optional<StateView> view = StateView::read(bytes, why);
    if (!view) return std::nullopt;
    std::optional<StateFile> s = record_of(*view, why);
    // Only the length the view reports is kept; what follows it in the input is left out.
    if (s) s->bytes.assign(bytes.begin(), bytes.begin() + ptrdiff_t(view->length()));
    // A libretro core's state (its own fields in a "core" section) holds no record where the
    // recording was past the state's room, or where it was kept for the frontend's run-ahead
    // in that core instance ("here"): only that run takes it.
    if (!s && !view->find("record") && view->find("core"))
        why = view->find("here") ? "a libretro core's state for its own run-ahead, which holds "
                                   "no recording: it loads only in the core that saved it"
                                 : "a libretro core's state whose recording was past its room: "
                                   "it loads only in the run that saved it";
    return s;
}

}  // namespace

// Looks at the leading bytes alone, so parse_state may still refuse what passes here. Input
// shorter than a magic compares unequal, as substr stops at its end.
bool looks_like_state(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return bytes.substr(0, std::strlen(kMagic) + 1) == std::string(kMagic) + "\n" ||
           StateView::looks_like({p, bytes.size()}) ||
           bytes.substr(0, kCoreMagic.size()) == kCoreMagic || is_retroarch_state(bytes);
}

std::optional<StateFile> parse_state(std::span<const uint8_t> bytes, std::string& why) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_retroarch_state(text)) return parse_one(bytes, why);
    // An inflated container is held to the same limit as a file on disk.
    const std::optional<std::string> block = retroarch_core_block(text, kMaxStateFileBytes, why);
    if (!block) return std::nullopt;
    // parse_one works on views into `block`, which lives until it returns; the StateFile holds
    // copies.
    return parse_one({reinterpret_cast<const uint8_t*>(block->data()), block->size()}, why);
}

bool write_state_file(const std::string& path, std::span<const uint8_t> bytes, std::string& why,
                      PlacedOutputs* outputs) {
    return write_whole_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why,
        outputs);
}

std::optional<StateFile> read_state_file(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = open_failure(errno);
        return std::nullopt;
    }
    // Settled before the file is opened, since opening a pipe could wait for a writer.
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    // Checked before the buffer is made, so its size is bounded by the limit.
    if (size_t(st.st_size) > kMaxStateFileBytes) {
        why = "larger than any state (" + std::to_string(kMaxStateFileBytes >> 20) + " MiB)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = open_failure(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that shrank since stat gives fewer bytes than asked for; one that grew still has a
    // byte to peek at. An empty file passes here and is refused by parse_state.
    if (size_t(in.gcount()) != bytes.size() || in.peek() != EOF) {
        why = "it changed while it was read";
        return std::nullopt;
    }
    return parse_state(bytes, why);
}

}  // namespace host
