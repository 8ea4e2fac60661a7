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
constexpr int kFormat = 1;
// The libretro core's state: its own fields, the sound's and the run's in-process snapshot,
// then this file's text in a room padded with zeros (empty when the recording was past it).
constexpr std::string_view kCoreMagic = "sssetra1";

// The next line of `text` from `at` on, without its end.
bool next_line(const std::string& text, size_t& at, std::string& line) {
    if (at >= text.size()) return false;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every header line ends
    line = text.substr(at, end - at);
    at = end + 1;
    return true;
}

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
        if (ec != std::errc() || p != w.data() + w.size() || w.size() != 2 || v >= 0x80)
            return false;
        out.push_back(uint8_t(v));
    }
    return !out.empty();
}

}  // namespace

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
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", k);
        out += hex;
    }
    out += "\n";
    out += "snapshot " + (s.token.empty() ? std::string("-") : s.token) + "\n";
    out += "recording " + std::to_string(s.recording.size()) + "\n";
    out += s.recording;
    return out;
}

namespace {

std::optional<StateFile> parse_state_text(const std::string& text, std::string& why) {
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
        why = "state format " + std::to_string(format) + ", this build reads format " +
              std::to_string(kFormat);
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
    if (!next_line(text, at, line) || line.rfind("version ", 0) != 0 ||
        !next_line(text, at, line) || !number_after(line, "time", s.t_ns) || s.t_ns < 0 ||
        !next_line(text, at, line) || !number_after(line, "pilot", pilot) || pilot < 0 ||
        pilot > 1 || !next_line(text, at, line) || !parse_kept(line, s.kept) ||
        !next_line(text, at, line) || line.rfind("snapshot ", 0) != 0) {
        why = "a damaged header";
        return std::nullopt;
    }
    s.pilot = pilot == 1;
    s.token = line.substr(9);
    if (s.token == "-") s.token.clear();
    if (!next_line(text, at, line) || !number_after(line, "recording", bytes)) {
        why = "a damaged header";
        return std::nullopt;
    }
    if (bytes != text.size() - at) {
        why = "cut short or run on: its recording should be " + std::to_string(bytes) +
              " bytes, it has " + std::to_string(text.size() - at);
        return std::nullopt;
    }
    s.recording = text.substr(at);
    // The recording must replay: a script of input alone, none of it after the moment.
    try {
        const Script r = parse_script(s.recording, "its recording");
        for (size_t i = 0; i < r.events.size(); ++i)
            if (r.events[i].kind != ScriptEvent::Kind::Input || r.events.time(i) > s.t_ns) {
                why = "its recording holds more than the input up to its moment";
                return std::nullopt;
            }
    } catch (const ScriptError& e) {
        why = e.what();
        return std::nullopt;
    }
    return s;
}

// A state's text, or the libretro core's state that holds one.
std::optional<StateFile> parse_state_or_core_state(std::string_view bytes, std::string& why) {
    if (bytes.substr(0, kCoreMagic.size()) != kCoreMagic)
        return parse_state_text(std::string(bytes), why);
    const size_t at = bytes.find(std::string(kMagic) + "\nformat ", kCoreMagic.size());
    if (at == std::string_view::npos) {
        why =
            "a libretro core's state whose recording was past its room: it loads only in the "
            "run that saved it";
        return std::nullopt;
    }
    const size_t end = bytes.find('\0', at);
    return parse_state_text(std::string(bytes.substr(at, end == bytes.npos ? end : end - at)), why);
}

}  // namespace

bool looks_like_state(std::string_view bytes) {
    return bytes.substr(0, std::strlen(kMagic) + 1) == std::string(kMagic) + "\n" ||
           bytes.substr(0, kCoreMagic.size()) == kCoreMagic || is_retroarch_state(bytes);
}

std::optional<StateFile> parse_state(const std::string& bytes, std::string& why) {
    if (!is_retroarch_state(bytes)) return parse_state_or_core_state(bytes, why);
    const std::optional<std::string> block = retroarch_core_block(bytes, kMaxStateFileBytes, why);
    if (!block) return std::nullopt;
    return parse_state_or_core_state(*block, why);
}

bool write_state_file(const std::string& path, const StateFile& s, std::string& why,
                      PlacedOutputs* outputs) {
    return write_whole_file(path, format_state(s), why, outputs);
}

std::optional<StateFile> read_state_file(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = open_failure(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (size_t(st.st_size) > kMaxStateFileBytes) {
        why = "larger than any state (" + std::to_string(kMaxStateFileBytes >> 20) + " MiB)";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = open_failure(errno);
        return std::nullopt;
    }
    std::string text(size_t(st.st_size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (size_t(in.gcount()) != text.size() || in.peek() != EOF) {
        why = "it changed while it was read";
        return std::nullopt;
    }
    return parse_state(text, why);
}

}  // namespace host
