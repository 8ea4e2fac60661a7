#include "pc98/drives.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <tuple>

#include "pc98/host_files.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"

namespace pc98 {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Whether the bytes at i are one double-byte character: a DOS lead byte and a valid second
// byte. The second byte then belongs to the character even when it looks like a '\\' or a
// lower-case letter; a lead byte before anything else ('/', NUL, the end) stands alone.
bool double_byte_at(std::string_view s, size_t i) {
    return i + 1 < s.size() && is_dos_lead(uint8_t(s[i])) && is_sjis_trail(uint8_t(s[i + 1]));
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Characters DOS does not allow in a name (besides the dot that parts base and extension).
bool invalid_char(uint8_t c, bool wildcards) {
    if (c < 0x21 || c == 0x7F) return true;
    if (wildcards && (c == '*' || c == '?')) return false;
    return std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// Splits one path part into base and extension, upper-casing ASCII letters outside
// double-byte characters. False when the part holds an invalid character or a second dot.
bool split_name(std::string_view part, bool wildcards, std::string& base, std::string& ext) {
    base.clear();
    ext.clear();
    bool in_ext = false;
    for (size_t i = 0; i < part.size(); ++i) {
        uint8_t c = uint8_t(part[i]);
        std::string& field = in_ext ? ext : base;
        if (double_byte_at(part, i)) {
            field += char(c);
            field += part[++i];
            continue;
        }
        if (c == '.') {
            if (in_ext) return false;
            in_ext = true;
            continue;
        }
        if (invalid_char(c, wildcards)) return false;
        field += (c >= 'a' && c <= 'z') ? char(c - 32) : char(c);
    }
    return true;
}

// The first `limit` bytes of a field, never cutting a double-byte character in two.
std::string cut_field(const std::string& field, size_t limit) {
    size_t i = 0;
    while (i < field.size()) {
        size_t len = double_byte_at(field, i) ? 2 : 1;
        if (i + len > limit) break;
        i += len;
    }
    return field.substr(0, i);
}

// A pattern field: '*' fills the rest with '?', the field is padded with spaces.
std::string pattern_field(const std::string& field, size_t width) {
    std::string out;
    for (size_t i = 0; i < field.size() && out.size() < width; ++i) {
        if (field[i] == '*') {
            out.append(width - out.size(), '?');
            break;
        }
        out += field[i];
    }
    out = cut_field(out, width);
    out.append(width - out.size(), ' ');
    return out;
}

// The parts of a DOS path. Leading and doubled separators give no part; a path that ends in
// a separator ends in an empty part.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    bool any = false;
    for (size_t i = 0; i < path.size(); ++i) {
        uint8_t c = uint8_t(path[i]);
        if (double_byte_at(path, i)) {
            cur += char(c);
            cur += path[++i];
            any = true;
        } else if (is_separator(char(c))) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += char(c);
            any = true;
        }
    }
    if (any || !path.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

std::optional<std::string> dos_name_of_part(std::string_view part) {
    std::string base, ext;
    if (!split_name(part, false, base, ext) || base.empty()) return std::nullopt;
    std::string name = cut_field(base, 8);
    ext = cut_field(ext, 3);
    if (!ext.empty()) name += "." + ext;
    return name;
}

std::optional<std::string> dos_name_of_host(std::string_view host_name) {
    auto name = dos_name_of_part(host_name);
    if (!name || name->size() != host_name.size()) return std::nullopt;
    return name;
}

std::optional<std::string> dos_pattern_of(std::string_view part) {
    std::string base, ext;
    if (part.empty() || !split_name(part, true, base, ext)) return std::nullopt;
    return pattern_field(base, 8) + pattern_field(ext, 3);
}

std::string dos_fcb_of(std::string_view dos_name) {
    size_t dot = dos_name.find('.');
    // A double-byte character's second byte is never 2Eh, so the first dot is the real one.
    std::string base(dos_name.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view{} : dos_name.substr(dot + 1));
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

bool dos_pattern_matches(std::string_view pattern11, std::string_view name11) {
    if (pattern11.size() != 11 || name11.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i)
        if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
    return true;
}

bool is_dos_device(std::string_view dos_name) {
    std::string_view base = dos_name.substr(0, dos_name.find('.'));
    return base == "NUL" || base == "CON" || base == "AUX" || base == "PRN";
}

bool is_host_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           !host_files::refuses_name(name);
}

Drives::Drives(const std::vector<DriveMount>& mounts) {
    if (mounts.empty()) {
        roots_[0] = UniqueFd(host_files::open_folder("."));
    } else {
        for (const DriveMount& mount : mounts) {
            int letter = (mount.letter >= 'a' && mount.letter <= 'z') ? mount.letter - 'a'
                                                                      : mount.letter - 'A';
            if (letter < 0 || letter >= kLetters) continue;
            // The folder itself may be reached through a link: the user named it.
            roots_[letter] = UniqueFd(host_files::open_folder(mount.folder));
        }
    }
    for (int d = 0; d < kLetters; ++d)
        if (mounted(d)) {
            current_ = d;
            break;
        }
}

std::vector<DosEntry> Drives::list(int dir_fd) {
    std::vector<DosEntry> out;
    for (const std::string& host_name : host_files::names(dir_fd)) {
        auto name = dos_name_of_host(host_name);
        if (!name) continue;                 // hidden host files and long names among them
        if (is_dos_device(*name)) continue;  // DOS opens the device, never this file
        if (!is_host_entry_name(host_name)) continue;  // the host's own devices
        host_files::Info st;
        if (!host_files::info_at(dir_fd, host_name, st)) continue;
        EntryKind kind = st.kind == host_files::Kind::File  ? EntryKind::File
                         : st.kind == host_files::Kind::Dir ? EntryKind::Dir
                                                            : EntryKind::Other;
        out.push_back({host_name, *name, kind});
    }
    // Two host names that fold to one DOS name ("a.txt" and "A.TXT"): DOS sees one of them,
    // the one already spelt in upper case, else the first by byte order.
    std::sort(out.begin(), out.end(), [](const DosEntry& a, const DosEntry& b) {
        return std::make_tuple(a.dos_name, a.host_name != a.dos_name, a.host_name) <
               std::make_tuple(b.dos_name, b.host_name != b.dos_name, b.host_name);
    });
    out.erase(
        std::unique(out.begin(), out.end(),
                    [](const DosEntry& a, const DosEntry& b) { return a.dos_name == b.dos_name; }),
        out.end());
    return out;
}

std::shared_ptr<const std::vector<DosEntry>> Drives::listing(int dir_fd) const {
    host_files::Info before;
    if (!host_files::info(dir_fd, before))
        return std::make_shared<const std::vector<DosEntry>>(list(dir_fd));
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->volume != before.volume || it->id != before.id) continue;
        if (it->modified_ns == before.modified_ns && it->changed_ns == before.changed_ns) {
            std::rotate(it, it + 1, kept_.end());
            return kept_.back().entries;
        }
        kept_.erase(it);
        break;
    }
    auto entries = std::make_shared<const std::vector<DosEntry>>(list(dir_fd));
    // Kept only when the folder stood still while it was read and was last changed long
    // enough ago that a later change must show in its times.
    host_files::Info after;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    if (!host_files::info(dir_fd, after) || after.modified_ns != before.modified_ns ||
        after.changed_ns != before.changed_ns || now - before.modified_ns < kRecentChangeNs)
        return entries;
    if (kept_.size() == kKeptListings) kept_.erase(kept_.begin());
    kept_.push_back({before.volume, before.id, before.modified_ns, before.changed_ns, entries});
    return entries;
}

const DosEntry* Drives::find(const std::vector<DosEntry>& entries, std::string_view dos_name) {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), dos_name,
                         [](const DosEntry& e, std::string_view n) { return e.dos_name < n; });
    return it != entries.end() && it->dos_name == dos_name ? &*it : nullptr;
}

DosPlace Drives::locate(std::string_view path) const {
    DosPlace place;
    if (path.size() > kMaxDosPath) {
        place.error = doserr::kPathNotFound;
        return place;
    }
    int drive = current_;
    if (path.size() >= 2 && path[1] == ':') {
        char c = path[0];
        drive = (c >= 'a' && c <= 'z') ? c - 'a' : (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
        path.remove_prefix(2);
    }
    if (!mounted(drive)) {
        place.error = doserr::kPathNotFound;
        return place;
    }
    place.drive = drive;

    std::vector<std::string> parts = split_path(path);
    std::string last;
    if (!parts.empty()) {
        last = parts.back();
        parts.pop_back();
    }
    if (last == "." || last == "..") {  // names a folder: no last name
        parts.push_back(last);
        last.clear();
    }

    // One descriptor a level: ".." goes back to the one below, never above the drive's folder.
    std::vector<UniqueFd> levels;
    levels.push_back(UniqueFd(host_files::reopen_folder(roots_[drive].get())));
    if (!levels.back().valid()) {
        place.error = doserr::kPathNotFound;
        return place;
    }
    for (const std::string& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (levels.size() == 1) {
                place.error = doserr::kPathNotFound;
                return place;
            }
            levels.pop_back();
            continue;
        }
        auto name = dos_name_of_part(part);
        if (!name) {
            place.error = doserr::kPathNotFound;
            return place;
        }
        auto entries = listing(levels.back().get());
        const DosEntry* it = find(*entries, *name);
        if (!it || it->kind != EntryKind::Dir) {
            place.error = doserr::kPathNotFound;
            return place;
        }
        UniqueFd next(host_files::open_folder_at(levels.back().get(), it->host_name));
        if (!next.valid()) {
            place.error = doserr::kPathNotFound;
            return place;
        }
        levels.push_back(std::move(next));
    }

    place.at_root = levels.size() == 1;
    place.dir = std::move(levels.back());
    place.last = last;
    if (auto name = dos_name_of_part(last)) {
        place.dos_name = *name;
        place.device = is_dos_device(*name);
        const auto entries = listing(place.dir.get());
        if (const DosEntry* e = find(*entries, *name)) {
            place.host_name = e->host_name;
            place.kind = e->kind;
        }
    }
    return place;
}

}  // namespace pc98
