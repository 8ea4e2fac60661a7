// The host's file system on POSIX systems: openat and its kin.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc98/host_files.h"

namespace pc98::host_files {

namespace {

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

void fill(const struct stat& st, Info& out) {
    out.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Dir : Kind::Other;
    out.size = uint64_t(st.st_size);
    out.writable = (st.st_mode & S_IWUSR) != 0;
    out.volume = uint64_t(st.st_dev);
    out.id = uint64_t(st.st_ino);
    out.modified_ns = ns_of(st.st_mtim);
    out.changed_ns = ns_of(st.st_ctim);
    out.mode = unsigned(st.st_mode & 07777);
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.links = uint32_t(st.st_nlink);
}

}  // namespace

int open_folder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_at(int dir, const std::string& name) {
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int reopen_folder(int dir) { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int open_file_at(int dir, const std::string& name, Access access, unsigned mode) {
    switch (access) {
        case Access::Read:
            return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        case Access::ReadWrite:
            return ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        case Access::CreateNew:
            return ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode_t(mode));
    }
    errno = EINVAL;
    return -1;
}

bool info(int fd, Info& out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    fill(st, out);
    return true;
}

bool info_at(int dir, const std::string& name, Info& out) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    fill(st, out);
    return true;
}

std::vector<std::string> names(int dir) {
    std::vector<std::string> out;
    int fd = reopen_folder(dir);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(d);
    return out;
}

bool remove_at(int dir, const std::string& name) { return ::unlinkat(dir, name.c_str(), 0) == 0; }

bool rename_at(int dir, const std::string& from, const std::string& to) {
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

bool sync(int fd) { return ::fsync(fd) == 0; }

bool sync_folder(int dir) {
    return ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

bool resize(int fd, uint64_t bytes) { return ::ftruncate(fd, off_t(bytes)) == 0; }

bool copy_permission(int fd, const Info& like) { return ::fchmod(fd, mode_t(like.mode)) == 0; }

void copy_owner(int fd, const Info& like) {
    if (::fchown(fd, like.uid, like.gid) != 0) {
        // Only root can hand a file to another owner; anyone else keeps it as their own.
    }
}

bool space(int dir, Space& out) {
    struct statvfs vfs;
    if (::fstatvfs(dir, &vfs) != 0) return false;
    out.total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    out.free = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    out.read_only = (vfs.f_flag & ST_RDONLY) != 0;
    return true;
}

bool refuses_name(std::string_view) { return false; }

bool info_of_path(const std::string& path, Info& out, bool follow) {
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    fill(st, out);
    return true;
}

int create_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // Opened; from here on writes wait as usual (a FIFO now has its reader).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int open_file(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int make_temporary(std::string& name) {
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
#ifndef __EMSCRIPTEN__
    // The new file's mode as an ordinary create's (mkstemp makes it 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);  // a temporary left at 0600 is no reason to fail
#endif
    // Emscripten's umask is no user's: it starts at 0777, which its creates do not apply but
    // which would leave this file mode 0, unreadable by the page's own next open; the
    // temporary keeps mkstemp's 0600 there.
    return fd;
}

// Linux's unnamed files (O_TMPFILE), not emscripten's file systems, which have none.
#if defined(__linux__) && defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
int make_unnamed(const std::string& folder) {
    // The mode is taken as a create's, through the umask; without O_EXCL the file can be
    // named later.
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

std::string name_of_descriptor(int fd) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    // Only where /proc is there and leads to that very file.
    struct stat by_name, by_fd;
    if (::stat(name.c_str(), &by_name) != 0 || ::fstat(fd, &by_fd) != 0 ||
        by_name.st_dev != by_fd.st_dev || by_name.st_ino != by_fd.st_ino)
        return {};
    return name;
}

bool name_unnamed(int fd, const std::string& name) {
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, by_fd.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#else
int make_unnamed(const std::string&) {
    errno = EOPNOTSUPP;
    return -1;
}

std::string name_of_descriptor(int) { return {}; }

bool name_unnamed(int, const std::string&) {
    errno = EOPNOTSUPP;
    return false;
}
#endif

int open_lock_file(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool replace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace pc98::host_files

#endif
