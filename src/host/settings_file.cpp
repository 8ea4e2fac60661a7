/*
 * Turns settings text into two lists of name and value entries with their line numbers: options
 * until a [keys] line, keys from there to the end. The file reader passes the whole text to the
 * parser; both return nullopt on success, else a message.
 */
#include "host/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace host {

namespace {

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
    std::vector<SettingsLine>* section = &out.options;
    std::istringstream in(text);
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string where = path + ":" + std::to_string(line) + ": ";
        std::string_view s = trim(raw);
        // The mark is not blank to trim, so what follows it is trimmed again before its first
        // character is looked at.
        if (line == 1 && s.substr(0, 3) == "\xEF\xBB\xBF") s = trim(s.substr(3));  // a BOM
        if (s.empty() || s[0] == '#' || s[0] == ';') continue;
        if (s[0] == '[') {
            if (s.back() != ']') return where + "expected a section name in [ ], not '" + raw + "'";
            // A lone '[' has failed the check above, so s holds both brackets and the length
            // cannot wrap.
            std::string_view name = trim(s.substr(1, s.size() - 2));
            if (name != "keys")
                return where + "unknown section [" + std::string(name) + "] (only [keys])";
            section = &out.keys;
            continue;
        }
        // Only the first '=' splits: a = b=c gives the name a and the value b=c.
        const size_t eq = s.find('=');
        if (eq == std::string_view::npos)
            return where + "expected 'name = value', not '" + std::string(s) + "'";
        SettingsLine entry{std::string(trim(s.substr(0, eq))), std::string(trim(s.substr(eq + 1))),
                           line};
        if (entry.key.empty()) return where + "expected a name before '='";
        // Quotes come off after trimming, so blanks inside them stay and "" gives an empty value;
        // a lone quote stays as it is.
        if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        else if (entry.value.empty()) return where + "'" + entry.key + "' has no value";
        section->push_back(std::move(entry));
    }
    return std::nullopt;
}

std::optional<std::string> read_settings(const std::string& path, bool must_exist,
                                         SettingsFile& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (errno == ENOENT && !must_exist) {
            out = SettingsFile{path, {}, {}};
            return std::nullopt;
        }
        return "cannot read the settings file " + path + " (" + std::strerror(errno) + ")";
    }
    std::ostringstream text;
    text << f.rdbuf();
    // An empty file sets failbit on text, not on f, so it goes on as settings with no entries.
    if (f.bad()) return "cannot read the settings file " + path;
    return parse_settings(path, text.str(), out);
}

}  // namespace host
