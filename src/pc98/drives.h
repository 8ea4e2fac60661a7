// DOS drives as host folders. Every DOS path is resolved inside its drive's folder, one name
// at a time, case-insensitively as DOS compares names, through folder descriptors opened
// without following links (host_files.h): a "..", an absolute host path, an unmounted drive
// or a link never leads anywhere outside the folder. What DOS cannot see (links, devices,
// the host's device names, names that are no 8.3 name) is simply not there for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

struct DriveMount;

// DOS error codes the drives and files give.
namespace doserr {
constexpr int kFileNotFound = 0x02;
constexpr int kPathNotFound = 0x03;
constexpr int kTooManyOpen = 0x04;
constexpr int kAccessDenied = 0x05;
constexpr int kInvalidHandle = 0x06;
constexpr int kInvalidAccess = 0x0C;
constexpr int kNoMoreFiles = 0x12;
constexpr int kWriteFault = 0x1D;
constexpr int kReadFault = 0x1E;
}  // namespace doserr

// A host file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_ = -1;
};

// The upper-cased DOS name of one path part ("readme.txt" -> "README.TXT"), with the base cut
// to 8 and the extension to 3 characters as DOS cuts them; nothing when the part cannot be a
// DOS name. Shift-JIS double-byte characters are kept whole and never case-folded.
std::optional<std::string> dos_name_of_part(std::string_view part);
// The DOS name of a host file: its name upper-cased when it already is a valid 8.3 name, else
// nothing (long names are invisible to DOS rather than cut, so two never look alike).
std::optional<std::string> dos_name_of_host(std::string_view host_name);
// A search pattern's last part in the 11-character form DOS matches against: base padded to
// 8, extension to 3, '*' filling the rest of its field with '?'. Nothing when invalid.
std::optional<std::string> dos_pattern_of(std::string_view part);
// The 11-character form of a DOS name (no wildcards).
std::string dos_fcb_of(std::string_view dos_name);
// Whether an 11-character name matches an 11-character pattern ('?' matches anything).
bool dos_pattern_matches(std::string_view pattern11, std::string_view name11);
// Whether a DOS name is one of DOS's device names, NUL, CON, AUX or PRN, with or without an
// extension: DOS opens the device in any folder, never a file of that name.
bool is_dos_device(std::string_view dos_name);
// Whether a name may go to the host as one entry of a folder: not empty, not "." or "..",
// without '/' or NUL, which the host would take as a separator or an end, and none the host
// refuses (host_files::refuses_name: on Windows separators, streams, devices among them).
bool is_host_entry_name(std::string_view name);

// The longest DOS path: 128 bytes (the terminating zero not counted). A longer one is refused,
// never cut to another name.
constexpr size_t kMaxDosPath = 128;

enum class EntryKind { None, File, Dir, Other };

// Where a DOS path leads: the host folder that holds its last name, and that name.
struct DosPlace {
    int error = 0;                     // 0, or kPathNotFound when the folder part cannot be reached
    int drive = -1;                    // 0 = A:
    UniqueFd dir;                      // the folder (O_PATH-free, readable directory descriptor)
    bool at_root = true;               // the folder is the drive's own folder
    std::string last;                  // the last part as written (a pattern keeps its wildcards)
    std::string dos_name;              // the last part as a DOS name; empty when it is none
    std::string host_name;             // the host entry it names, when there is one
    EntryKind kind = EntryKind::None;  // Other: a link, device or the like; DOS may not use it
    bool device = false;               // the last name is a DOS device (NUL, CON, AUX, PRN)
};

// One entry of a folder as DOS sees it.
struct DosEntry {
    std::string host_name;
    std::string dos_name;
    EntryKind kind = EntryKind::None;
};

class Drives {
public:
    static constexpr int kLetters = 26;

    // No mounts: A: is the current folder. A folder that cannot be opened leaves its drive
    // unmounted (mounted() tells the host).
    explicit Drives(const std::vector<DriveMount>& mounts);

    bool mounted(int drive) const {
        return drive >= 0 && drive < kLetters && roots_[drive].valid();
    }
    int current() const { return current_; }
    int root_fd(int drive) const { return mounted(drive) ? roots_[drive].get() : -1; }

    // Resolves a DOS path ("A:\\DIR\\NAME.EXT", "NAME", "..\\X", "C:FOO") to its folder and
    // last name. Each drive's current directory is its root. A path longer than kMaxDosPath
    // is not found. Host entries with a device's name are not there for DOS.
    DosPlace locate(std::string_view path) const;

    // The entries of a folder that DOS can see, sorted by DOS name, read from the host.
    static std::vector<DosEntry> list(int dir_fd);
    // The same, kept from an earlier reading while the folder has not changed since: its
    // modification and change times are as they were. A reading made while the folder's
    // modification time was still within kRecentChangeNs of the host's clock is used once and
    // not kept, since a change in the same tick of a coarse file system clock would leave
    // the times as they were.
    std::shared_ptr<const std::vector<DosEntry>> listing(int dir_fd) const;
    // The entry of a listing with that DOS name, or nullptr.
    static const DosEntry* find(const std::vector<DosEntry>& entries, std::string_view dos_name);

    // How many folders the listings are kept for, the most recently used ones: a choice,
    // enough for a program's few folders.
    static constexpr size_t kKeptListings = 16;
    // A folder changed this recently may yet change without its times showing it: a choice,
    // above the coarsest modification time a host file system keeps (FAT's two seconds).
    static constexpr int64_t kRecentChangeNs = 3'000'000'000;

private:
    struct KeptListing {
        uint64_t volume = 0, id = 0;
        int64_t modified_ns = 0, changed_ns = 0;
        std::shared_ptr<const std::vector<DosEntry>> entries;
    };

    std::array<UniqueFd, kLetters> roots_;
    int current_ = 0;
    mutable std::vector<KeptListing> kept_;  // the most recently used last
};

}  // namespace pc98
