// The host's file system as the drives and DOS's files use it: folders opened once and every
// name inside them opened relative to its folder, never through a link. One side for POSIX
// systems (openat and the rest) and one for Windows (the native API's opens relative to a
// folder's handle); both give C runtime file descriptors, which read, write, lseek and close
// take on either.
//
// Every call that fails sets errno as POSIX would (EEXIST, EACCES, EROFS, ENOSPC, ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc98::host_files {

enum class Kind { File, Dir, Other };  // Other: a link, device, junction or the like

struct Info {
    Kind kind = Kind::Other;
    uint64_t size = 0;
    bool writable = false;  // the owner's write permission; not read-only on Windows
    // Which entry it is on which volume, and when it and its folder entry last changed.
    uint64_t volume = 0, id = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    unsigned mode = 0;  // POSIX permission bits (Windows: 0666, or 0444 read-only)
    uint32_t uid = 0, gid = 0;
    uint32_t links = 0;  // the names the file has (hard links)
};

// Paths the user named, for the host's own files (outputs, settings, states): links followed
// unless `follow` is false. On Windows a narrow path is in the system's code page, as the C
// runtime and std::filesystem take it.
bool info_of_path(const std::string& path, Info& out, bool follow = true);
// Created or emptied for writing, without waiting for a reader where the path is a FIFO
// (ENXIO then), then writing as usual.
int create_file(const std::string& path);
// Opened for reading, without waiting for a writer where the path is a FIFO.
int open_file(const std::string& path);
// A new file of its own for `name`, whose last six characters are XXXXXX and become the
// name's own; with the mode an ordinary create gives.
int make_temporary(std::string& name);
// A new file with no name in the folder `folder`, with the mode an ordinary create gives,
// which goes when its last descriptor is closed unless name_unnamed names it first: its
// descriptor (read and write), or -1 with errno set. EOPNOTSUPP where the host or that
// folder's file system has no such files (Windows; Linux before 3.11 and some file systems,
// which may say EISDIR or EINVAL instead).
int make_unnamed(const std::string& folder);
// A name by which this process opens the file of its descriptor `fd` anew, which an unnamed
// file has too (Linux: /proc/self/fd/N); empty where there is none.
std::string name_of_descriptor(int fd);
// Gives the unnamed file of `fd` the name `name`, which must not be taken (EEXIST).
bool name_unnamed(int fd, const std::string& name);
// A file to hold a lock in, created when missing, opened for reading and writing.
int open_lock_file(const std::string& path);
// The file's lock taken for this process alone if no one holds it; false with errno
// EWOULDBLOCK when someone does. It goes with the descriptor's close.
bool try_lock(int fd);
// `from` renamed to `to`, replacing what `to` names.
bool replace(const std::string& from, const std::string& to);

// A folder the user named, reached through links too. -1 when it is no folder.
int open_folder(const std::string& path);
// A folder inside `dir`, never through a link; -1 when `name` is none.
int open_folder_at(int dir, const std::string& name);
// The same folder anew (its listing read from its start).
int reopen_folder(int dir);

enum class Access { Read, ReadWrite, CreateNew };
// A file inside `dir`, never through a link, opened without waiting on anything that is no
// plain file. CreateNew makes it (read and write), failing with EEXIST when the name is
// taken; `mode` is its permission (Windows: read-only when it has no owner's write bit).
int open_file_at(int dir, const std::string& name, Access access, unsigned mode = 0666);

bool info(int fd, Info& out);
// Of the entry itself, a link not followed.
bool info_at(int dir, const std::string& name, Info& out);
// The names in a folder, "." and ".." left out.
std::vector<std::string> names(int dir);

bool remove_at(int dir, const std::string& name);
// Renames within one folder, replacing what `to` names.
bool rename_at(int dir, const std::string& from, const std::string& to);
// The file's bytes on the disk; the folder's entries (true where the host cannot sync a
// folder: the rename is as durable as it gets).
bool sync(int fd);
bool sync_folder(int dir);
bool resize(int fd, uint64_t bytes);
// The file's permission and owner as `like`'s (owner only where the caller may: root).
bool copy_permission(int fd, const Info& like);
void copy_owner(int fd, const Info& like);

struct Space {
    uint64_t total = 0, free = 0;
    bool read_only = false;
};
bool space(int dir, Space& out);

// Whether the host would take this name for something other than one entry of exactly that
// name in the folder: on Windows a separator, drive or stream colon among its characters (in
// code page 932, where a double-byte character's second byte may be 5Ch), a device's name
// (CON, NUL, COM1, LPT1 ... with any extension, in any case), a trailing dot or space (which
// Windows drops), or no name of that code page. Nothing on POSIX systems.
bool refuses_name(std::string_view name);

}  // namespace pc98::host_files
