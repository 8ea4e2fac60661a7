#include "host/base/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "host/base/message_text.h"
#include "pc98/host_files.h"

namespace host {

namespace files = pc98::host_files;

std::FILE* open_output_file(const std::string& path, bool dash_is_stdout) {
    if (dash_is_stdout && path == "-") return stdout;
    int fd = files::create_file(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

std::string placed_path(const std::string& path) {
    // A link the user made stays a link: the file it leads to is the one written. A chain
    // of links is followed as far as the kernel follows one (40 links), a dangling link to
    // where its target would be.
    std::filesystem::path at(path);
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) break;
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

bool written_as_is(const std::string& path, bool dash_is_stdout) {
    files::Info st;
    return (dash_is_stdout && path == "-") ||
           (files::info_of_path(path, st) && st.kind != files::Kind::File);
}

namespace {

// The unnamed temporaries that are held now, each by a descriptor.
std::atomic<int> unnamed_held{0};

// A name beside `target` that is likely free: its name after a dot, then eight hex digits.
std::string hidden_name_beside(const std::filesystem::path& target) {
    static std::atomic<uint64_t> count{0};
    uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (++count * 0x9E3779B97F4A7C15u);
    x ^= x >> 29;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", unsigned(x & 0xFFFFFFFFu));
    return (target.parent_path() / ("." + target.filename().string() + "." + digits)).string();
}

// The unnamed file of `fd` named `target`: at once where that name is free, else under a
// hidden name beside it that is then renamed over what is there.
bool name_unnamed_as(int fd, const std::string& target) {
    if (files::name_unnamed(fd, target)) return true;
    if (errno != EEXIST) return false;
    for (int tries = 0; tries < 64; ++tries) {
        const std::string name = hidden_name_beside(target);
        if (!files::name_unnamed(fd, name)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (files::replace(name, target)) return true;
        const int error = errno;
        ::unlink(name.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

Temporary& Temporary::operator=(Temporary&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::exchange(other.name_, std::string());
    }
    return *this;
}

int Temporary::make(const std::string& path) {
    discard();
    const std::filesystem::path p(placed_path(path));
    if (unnamed_held < kMaxUnnamedTemporaries) {
        const std::filesystem::path folder = p.parent_path().empty() ? "." : p.parent_path();
        const int fd = files::make_unnamed(folder.string());
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
        if (fd >= 0) {
            // Written through a descriptor of the writer's own, opened by the name that this
            // one keeps for as long as it is held.
            std::string name = files::name_of_descriptor(fd);
            const int own = name.empty() ? -1 : files::create_file(name);
            if (own >= 0) {
                ++unnamed_held;
                fd_ = fd;
                name_ = std::move(name);
                return own;
            }
            ::close(fd);  // no name to write it by: a named one instead
        }
    }
    std::string name = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
    const int fd = files::make_temporary(name);
    if (fd < 0) return -1;
    name_ = std::move(name);
    return fd;
}

bool Temporary::put_in_place(const std::string& path) {
    if (empty()) return true;
    const std::string target = placed_path(path);
    bool ok;
    if (fd_ >= 0) {
        ok = name_unnamed_as(fd_, target);
    } else {
        ok = files::replace(name_, target);
        if (ok) name_.clear();  // nothing left to remove
    }
    const int error = errno;
    discard();
    errno = error;
    return ok;
}

void Temporary::discard() {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
        --unnamed_held;
    } else if (!name_.empty()) {
        ::unlink(name_.c_str());
    }
    name_.clear();
}

int make_temporary_beside(const std::string& path, Temporary& temporary) {
    return temporary.make(path);
}

namespace {

// A new temporary beside `path`, opened as a stream.
std::FILE* open_temporary_beside(const std::string& path, Temporary& temporary) {
    Temporary made;
    const int fd = made.make(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int error = errno;
        ::close(fd);
        made.discard();
        errno = error;
        return nullptr;
    }
    temporary = std::move(made);
    return f;
}

}  // namespace

std::FILE* open_output_beside(const std::string& path, Temporary& temporary) {
    temporary.discard();
    if (written_as_is(path)) return open_output_file(path, true);
    return open_temporary_beside(path, temporary);
}

bool put_in_place(Temporary& temporary, const std::string& path, bool keep) {
    if (!keep) {
        temporary.discard();
        return true;
    }
    return temporary.put_in_place(path);
}

bool write_whole_file(const std::string& path, std::string_view text, std::string& why,
                      PlacedOutputs* outputs) {
    // A FIFO or a device is written as it is, as every other output is: renaming over it
    // would put a file in its place. The open does not wait for a FIFO's reader.
    const bool as_is = written_as_is(path, false);
    Temporary temp;
    const int fd = as_is ? files::create_file(path) : temp.make(path);
    if (fd < 0) {
        why = open_failure(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const int write_errno = errno;
    // A temporary is synced before it takes the old file's place; a stream or device is not
    // a file to sync (a FIFO or a terminal refuses it).
    const bool whole = done == text.size() && (as_is || files::sync(fd));
    const int sync_errno = errno;
    ::close(fd);
    if (!whole) {
        why = open_failure(done == text.size() ? sync_errno : write_errno);
        return false;  // the temporary goes
    }
    if (as_is) return true;
    if (outputs) {
        outputs->add(std::move(temp), path);
        return true;
    }
    if (!temp.put_in_place(path)) {
        why = open_failure(errno);
        return false;
    }
    return true;
}

std::string open_failure(int error) {
    if (error == ENXIO) return "nobody reads from that FIFO";
    return std::strerror(error);
}

bool close_output_file(std::FILE* f) {
    if (!f) return true;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (f == stdout) return ok;
    return std::fclose(f) == 0 && ok;
}

void PlacedOutputs::add(Temporary temporary, const std::string& path) {
    if (temporary.empty()) return;
    for (Placed& p : placed_)
        if (p.path == path) {
            p.temporary = std::move(temporary);  // the earlier one goes
            return;
        }
    placed_.push_back({std::move(temporary), path});
}

std::string PlacedOutputs::pending(const std::string& path) const {
    for (const Placed& p : placed_)
        if (p.path == path) return p.temporary.name();
    return {};
}

bool PlacedOutputs::put_all(bool keep, std::string* failed) {
    bool ok = true;
    int error = 0;
    for (Placed& p : placed_) {
        if (put_in_place(p.temporary, p.path, keep && ok)) continue;
        ok = false;
        error = errno;
        if (failed) *failed = p.path;
    }
    placed_.clear();
    if (!ok) errno = error;
    return ok;
}

bool write_output(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                  PlacedOutputs* outputs) {
    Temporary temporary;
    std::FILE* f = written_as_is(path, false) ? open_output_file(path, false)
                                              : open_temporary_beside(path, temporary);
    if (!f) return false;
    errno = 0;
    bool ok = fill(f);
    int error = ok ? 0 : errno;
    if (!close_output_file(f)) {
        ok = false;
        if (!error) error = errno;
    } else if (!ok && !error) {
        error = EIO;
    }
    if (!ok) {
        put_in_place(temporary, path, false);
        errno = error ? error : EIO;
        return false;
    }
    if (outputs) {
        outputs->add(std::move(temporary), path);
        return true;
    }
    return put_in_place(temporary, path, true);
}

namespace {

// A file's identity: the device and inode of the file, or of the folder it would be made in
// with its name there.
struct FileKey {
    uint64_t volume = 0, id = 0;
    std::string name;  // empty for a file that is there
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> file_key(const std::string& path) {
    if (path.empty() || path == "-") return std::nullopt;
    files::Info st;
    if (files::info_of_path(path, st)) return FileKey{st.volume, st.id, {}};
    // Not there yet: where it would be made, at the end of a dangling link too.
    const std::filesystem::path p(placed_path(path));
    std::filesystem::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    if (!files::info_of_path(folder.string(), st)) return std::nullopt;  // said later
    return FileKey{st.volume, st.id, p.filename().string()};
}

// Whether `path` is, or would be made, in the folder `folder` (its device and inode) or in
// any folder below it: the folder the file is in, links followed, and each folder above that.
bool lies_in(const std::string& path, const files::Info& folder) {
    std::error_code ec;
    std::filesystem::path start;
    files::Info st;
    if (files::info_of_path(path, st)) {
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (ec) return false;
        start = st.kind == files::Kind::Dir ? real : real.parent_path();
    } else {
        std::filesystem::path parent = std::filesystem::path(placed_path(path)).parent_path();
        if (parent.empty()) parent = ".";
        start = std::filesystem::canonical(parent, ec);
        if (ec) return false;  // cannot be made: said later
    }
    for (std::filesystem::path at = start;; at = at.parent_path()) {
        if (files::info_of_path(at.string(), st) && st.volume == folder.volume &&
            st.id == folder.id)
            return true;
        if (at == at.root_path() || at.empty()) return false;
    }
}

// Whether the file `path` is there and is a hard link to a file in `folder` or below it.
bool linked_into(const std::string& path, const std::string& folder) {
    files::Info st;
    if (!files::info_of_path(path, st) || st.kind != files::Kind::File || st.links < 2)
        return false;
    std::error_code ec;
    using It = std::filesystem::recursive_directory_iterator;
    for (It it(folder, std::filesystem::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        files::Info other;
        if (files::info_of_path(it->path().string(), other, false) &&
            other.kind == files::Kind::File && other.volume == st.volume && other.id == st.id)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> find_clash(const std::vector<RunFile>& inputs,
                                      const std::vector<RunFile>& outputs,
                                      const std::vector<RunFile>& folders) {
    for (const RunFile& out : outputs) {
        if (out.path.empty() || out.path == "-") continue;
        for (const RunFile& folder : folders) {
            files::Info st;
            if (!files::info_of_path(folder.path, st)) continue;
            if (lies_in(out.path, st))
                return out.who + ": " + shown(out.path, SIZE_MAX) + " is in " + folder.what;
            if (linked_into(out.path, folder.path))
                return out.who + ": " + shown(out.path, SIZE_MAX) + " is a file in " + folder.what;
        }
    }
    std::vector<std::pair<const RunFile*, FileKey>> seen;
    for (const RunFile& in : inputs)
        if (auto key = file_key(in.path)) seen.emplace_back(&in, *key);
    for (const RunFile& out : outputs) {
        const auto key = file_key(out.path);
        if (!key) continue;
        for (const auto& [other, other_key] : seen) {
            if (other_key != *key) continue;
            // One kind of output named again (a script's snaps to one file) overwrites itself.
            if (other->what == out.what && other->path == out.path) continue;
            return out.who + ": " + shown(out.path, SIZE_MAX) + " is " + other->what;
        }
        seen.emplace_back(&out, *key);
    }
    return std::nullopt;
}

}  // namespace host
