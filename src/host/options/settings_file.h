// The player's settings file: INI-style lines read into options and key bindings.
//
//   # a comment (also ';'); blank lines are skipped
//   scale = fit            options by their long names, '_' or '-' alike
//   mute = true
//   [keys]
//   Left Shift = SPACE     a host key (SDL's name) onto a PC-9801 key, or "none"
//
// Reading only splits the file into lines; what a key and a value mean is the option table's
// (host/options/options.h), so that a setting and its option are checked in one place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct SettingsLine {
    std::string key;    // as written, trimmed
    std::string value;  // trimmed; surrounding double quotes removed; never empty
    int line = 0;       // 1-based
};

struct SettingsFile {
    std::string path;
    std::vector<SettingsLine> options;  // before any section
    std::vector<SettingsLine> keys;     // in [keys]
};

constexpr size_t kMaxSettingsBytes = size_t(256) << 10;

// Reads `text` (the contents of `path`) into `out`. On a line that is not a comment, a
// section header or "key = value", or on an unknown section, returns "PATH:LINE: what".
std::optional<std::string> parse_settings(const std::string& path, const std::string& text,
                                          SettingsFile& out);

// Reads the file at `path`. A missing file is an error only when `must_exist`; then, and
// for an unreadable file, a folder or anything else that is not a regular file, or a file
// longer than kMaxSettingsBytes, the message names the path.
std::optional<std::string> read_settings(const std::string& path, bool must_exist,
                                         SettingsFile& out);

}  // namespace host
