/*
 * Turns an INI-style text into two lists of trimmed name and value pairs, each with its line
 * number, and stops at the first bad line with a message. The reader opens the file, refuses what
 * is not a regular file or is too long, gathers the whole text in memory and only then hands it to
 * the parser. Names and values are not checked for meaning here.
 */
#include "host/options/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>

#include "host/base/message_text.h"
#include "pc98/host_files.h"

namespace host {

namespace {

// Carriage return counts as blank, so lines ending in CR LF read like those ending in LF. A line
// of blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::optional<std::string> parse_settings(const std::string& path, const std::string& text,
                                          SettingsFile& out) {
    out.path = path;
    // Points at the list that takes the next entry. A [keys] header moves it to the other list,
    // and no header moves it back. After an error, the entries before the bad line stay in the
    // output.
    std::vector<SettingsLine>* section = &out.options;
    std::istringstream in(text);
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string where = path + ":" + std::to_string(line) + ": ";
        std::string_view s = trim(raw);
        if (line == 1 && s.substr(0, 3) == "\xEF\xBB\xBF") s = trim(s.substr(3));  // a BOM
        if (s.empty() || s[0] == '#' || s[0] == ';') continue;
        if (s[0] == '[') {
            // A lone "[" fails here too, so the size is at least 2 below and the subtraction
            // cannot wrap.
            if (s.back() != ']') return where + "expected a section name in [ ], not '" + raw + "'";
            std::string_view name = trim(s.substr(1, s.size() - 2));
            if (name != "keys")
                return where + "unknown section [" + std::string(name) + "] (only [keys])";
            section = &out.keys;
            continue;
        }
        // The first '=' splits the line: "a = b = c" gives the name "a" and the value "b = c".
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos)
            return where + "expected 'name = value', not '" + std::string(s) + "'";
        SettingsLine entry{std::string(trim(s.substr(0, eq))), std::string(trim(s.substr(eq + 1))),
                           line};
        if (entry.key.empty()) return where + "expected a name before '='";
        // Quotes keep blanks at the ends of a value. The size test leaves a single quote mark as
        // it is.
        if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        // Quoted or not, an empty value is a mistake, never a way to leave the option out.
        if (entry.value.empty()) return where + "'" + entry.key + "' has no value";
        section->push_back(std::move(entry));
    }
    return std::nullopt;
}

std::optional<std::string> read_settings(const std::string& path, bool must_exist,
                                         SettingsFile& out) {
    const std::string named = "the settings file " + shown(path, SIZE_MAX);
    // Not blocking: a FIFO given as the file is refused below instead of waiting for a writer.
    const int fd = pc98::host_files::open_file(path);
    if (fd < 0) {
        // Only absence is forgiven: a file that exists but cannot be opened is an error even when
        // it is optional.
        if (errno == ENOENT && !must_exist) {
            out = SettingsFile{path, {}, {}};
            return std::nullopt;
        }
        return "cannot read " + named + " (" + std::strerror(errno) + ")";
    }
    // Closes the descriptor on every return below, errors included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "cannot read " + named + " (" + std::strerror(errno) + ")";
    if (S_ISDIR(st.st_mode)) return "cannot read " + named + ": it is a folder";
    if (!S_ISREG(st.st_mode)) return "cannot read " + named + ": it is not a regular file";
    // Read at most one byte past the bound: a file that grows while it is read is cut there.
    std::string text;
    char buf[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "cannot read " + named + " (" + std::strerror(errno) + ")";
        if (n == 0) break;
        text.append(buf, size_t(n));
        // Exactly 262144 bytes still pass; one more is refused.
        if (text.size() > kMaxSettingsBytes)
            return "cannot read " + named + ": longer than " +
                   std::to_string(kMaxSettingsBytes >> 10) + " KiB, more than any settings need";
    }
    return parse_settings(path, text, out);
}

}  // namespace host
