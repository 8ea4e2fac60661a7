// DOS's files on the host folders: create, open, close, read and write by handle (int 21h
// 3Ch-40h and the C runtime's open, creat and close), and a drive's free space (36h).
// A file open for writing is written through a temporary beside it (see dos.h).
#include "pc98/dos.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc98/host_files.h"
#include "pc98/machine.h"

namespace pc98 {

namespace {

namespace files = host_files;

bool regular_and_ours(int fd) {
    files::Info st;
    return files::info(fd, st) && st.kind == files::Kind::File;
}

// Opens an existing entry for reading without following a link and without blocking on
// anything that is not a plain file.
UniqueFd open_plain(int dir, const std::string& name) {
    UniqueFd fd(files::open_file_at(dir, name, files::Access::Read));
    if (fd.valid() && !regular_and_ours(fd.get())) return UniqueFd();
    return fd;
}

// Opens an existing plain file itself for reading and writing, without following a link
// and without blocking on anything that is not a plain file.
UniqueFd open_in_place(int dir, const std::string& name) {
    UniqueFd fd(files::open_file_at(dir, name, files::Access::ReadWrite));
    if (fd.valid() && !regular_and_ours(fd.get())) return UniqueFd();
    return fd;
}

bool write_all(int fd, const uint8_t* p, size_t n, size_t& moved) {
    moved = 0;
    while (moved < n) {
        ssize_t w = ::write(fd, p + moved, n - moved);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        moved += size_t(w);
    }
    return true;
}

bool over_quota(int error) {
#ifdef EDQUOT
    return error == EDQUOT;
#else
    (void)error;
    return false;
#endif
}

bool copy_all(int from, int to) {
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
        ssize_t r = ::read(from, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        size_t moved;
        if (!write_all(to, buf.data(), size_t(r), moved)) return false;
    }
}

}  // namespace

void Dos::free_space(Regs& r) {
    int drive = r.dl() == 0 ? drives_->current() : r.dl() - 1;
    files::Space vfs;
    if (!drives_->mounted(drive) || !files::space(drives_->root_fd(drive), vfs)) {
        r.ax = 0xFFFF;
        return;
    }
    // DOS counts in clusters of 512-byte sectors, at most 64 sectors a cluster and 65535
    // clusters: a larger disk shows as about 2 GiB, as DOS showed one.
    uint64_t total = vfs.total;
    uint64_t free = vfs.free;
    constexpr uint64_t kSector = 512, kMaxClusters = 0xFFFF;
    uint64_t per_cluster = 1;
    while (per_cluster < 64 && total / (kSector * per_cluster) > kMaxClusters) per_cluster *= 2;
    uint64_t cluster = kSector * per_cluster;
    uint64_t total_clusters = std::min(total / cluster, kMaxClusters);
    uint64_t free_clusters = std::min(free / cluster, total_clusters);
    r.ax = uint16_t(per_cluster);
    r.bx = uint16_t(free_clusters);
    r.cx = uint16_t(kSector);
    r.dx = uint16_t(total_clusters);
}

int Dos::take_handle(OpenFile f) {
    for (int h = kFirstFile; h < kHandles; ++h)
        if (!files_[h]) {
            files_[h] = std::make_unique<OpenFile>(std::move(f));
            return h;
        }
    discard(f);
    return fail(doserr::kTooManyOpen);
}

Dos::OpenFile* Dos::file(uint16_t handle) {
    return handle < kHandles ? files_[handle].get() : nullptr;
}

void Dos::discard(OpenFile& f) {
    if (!f.temp.empty() && f.dir.valid()) files::remove_at(f.dir.get(), f.temp);
    f.temp.clear();
}

UniqueFd Dos::make_temp(int dir, const std::string& name, unsigned mode, std::string& temp_name,
                        bool& unwritable_folder) {
    unwritable_folder = false;
    if (!is_host_entry_name(name)) return UniqueFd();
    // A leading dot: no DOS name, so DOS never lists it or opens it.
    for (int n = 0; n < 1000; ++n) {
        std::string t =
            "." + name + ".seisenda-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        UniqueFd fd(files::open_file_at(dir, t, files::Access::CreateNew, mode));
        if (fd.valid()) {
            temp_name = t;
            return fd;
        }
        if (errno != EEXIST) {
            // Permission (or an immutable or read-only folder) says the folder cannot be
            // written; a full disk, no inode left or anything else is a failed save.
            unwritable_folder = errno == EACCES || errno == EPERM || errno == EROFS;
            break;
        }
    }
    return UniqueFd();
}

int Dos::open_device(const std::string& dos_name, bool can_read, bool can_write) {
    // NUL is the one device DOS has here: the others lead nowhere a program may go.
    if (dos_name.substr(0, dos_name.find('.')) != "NUL") return fail(doserr::kAccessDenied);
    OpenFile f;
    f.null_device = true;
    f.can_read = can_read;
    f.can_write = can_write;
    return take_handle(std::move(f));
}

int Dos::open(const std::string& path, int flags) {
    int access = flags & (kOpenRead | kOpenWrite | kOpenReadWrite);
    if (access != kOpenRead && access != kOpenWrite && access != kOpenReadWrite)
        return fail(doserr::kInvalidAccess);
    DosPlace p = drives_->locate(path);
    if (p.error) return fail(p.error);
    if (p.device) return open_device(p.dos_name, access != kOpenWrite, access != kOpenRead);
    // A link, a device or the like is not there for DOS, just as a missing file.
    if (p.kind == EntryKind::None || p.kind == EntryKind::Other)
        return fail(p.last.empty() ? doserr::kPathNotFound : doserr::kFileNotFound);
    if (p.kind == EntryKind::Dir) return fail(doserr::kAccessDenied);

    if (!is_host_entry_name(p.host_name)) return fail(doserr::kFileNotFound);
    UniqueFd src = open_plain(p.dir.get(), p.host_name);
    if (!src.valid()) return fail(doserr::kFileNotFound);
    OpenFile f;
    f.can_read = access != kOpenWrite;
    f.can_write = access != kOpenRead;
    if (!f.can_write) {
        f.fd = std::move(src);
        return take_handle(std::move(f));
    }

    // DOS's read-only attribute is the owner's write permission; it holds even for root.
    files::Info st;
    if (!files::info(src.get(), st) || !st.writable) return fail(doserr::kAccessDenied);
    bool unwritable_folder = false;
    UniqueFd temp = make_temp(p.dir.get(), p.host_name, 0600, f.temp, unwritable_folder);
    if (!temp.valid()) {
        if (!unwritable_folder) return fail(doserr::kAccessDenied);
        // The folder cannot be written, the file can: write it in place.
        UniqueFd in_place = open_in_place(p.dir.get(), p.host_name);
        if (!in_place.valid()) return fail(doserr::kAccessDenied);
        f.fd = std::move(in_place);
        return take_handle(std::move(f));
    }
    f.dir = std::move(p.dir);
    f.name = p.host_name;
    if (!copy_all(src.get(), temp.get()) || ::lseek(temp.get(), 0, SEEK_SET) != 0 ||
        !files::copy_permission(temp.get(), st)) {
        discard(f);
        return fail(doserr::kAccessDenied);
    }
    files::copy_owner(temp.get(), st);
    f.fd = std::move(temp);
    return take_handle(std::move(f));
}

int Dos::creat(const std::string& path, int mode) {
    DosPlace p = drives_->locate(path);
    if (p.error) return fail(p.error);
    if (p.dos_name.empty()) return fail(doserr::kPathNotFound);
    if (p.device) return open_device(p.dos_name, true, true);
    // Never replace what DOS cannot see (a link among them) nor a folder.
    if (p.kind == EntryKind::Dir || p.kind == EntryKind::Other) return fail(doserr::kAccessDenied);
    if (p.kind == EntryKind::File) {
        files::Info st;
        if (!files::info_at(p.dir.get(), p.host_name, st) || !st.writable)
            return fail(doserr::kAccessDenied);
    }
    OpenFile f;
    f.can_read = f.can_write = true;
    // A new file takes its DOS name, in upper case, as DOS writes it into the directory.
    f.name = p.kind == EntryKind::File ? p.host_name : p.dos_name;
    if (!is_host_entry_name(f.name)) return fail(doserr::kPathNotFound);
    bool unwritable_folder = false;
    f.fd = make_temp(p.dir.get(), f.name, (mode & kPermWrite) ? 0666 : 0444, f.temp,
                     unwritable_folder);
    if (!f.fd.valid() && unwritable_folder && p.kind == EntryKind::File) {
        // A writable file in a folder that cannot be written: written in place, and cut to
        // its new length only at a close after whole writes, so that a save that fails
        // midway has not emptied the old file first.
        f.fd = open_in_place(p.dir.get(), f.name);
        if (!f.fd.valid()) return fail(doserr::kAccessDenied);
        f.cut_at_close = true;
        return take_handle(std::move(f));
    }
    if (!f.fd.valid()) return fail(doserr::kAccessDenied);
    f.dir = std::move(p.dir);
    return take_handle(std::move(f));
}

int Dos::close(int handle) {
    if (handle < 0 || handle >= kHandles || !files_[handle]) return fail(doserr::kInvalidHandle);
    std::unique_ptr<OpenFile> f = std::move(files_[handle]);
    // Written in place: what failed is in the file already; the close can only tell.
    if (f->temp.empty()) {
        if (f->failed) return fail(doserr::kWriteFault);
        if (f->cut_at_close && !files::resize(f->fd.get(), f->end))
            return fail(doserr::kWriteFault);
        return 0;
    }
    // The old file is replaced only by a temporary that took every write whole.
    if (f->failed || !files::sync(f->fd.get())) {
        discard(*f);
        return fail(doserr::kWriteFault);
    }
    if (!is_host_entry_name(f->name) || !files::rename_at(f->dir.get(), f->temp, f->name)) {
        discard(*f);
        return fail(doserr::kAccessDenied);
    }
    f->temp.clear();
    // The rename is durable only once the folder is: a folder that cannot be synced at all
    // (the file system has no such thing) is as good as it gets.
    if (!files::sync_folder(f->dir.get())) return fail(doserr::kWriteFault);
    return 0;
}

void Dos::read(Regs& r) {
    auto span = m_->memory().segment_span(r.ds, r.dx, r.cx);
    r.carry = false;
    if (r.bx < kFirstFile) {  // the console and devices: nothing waits to be read by handle
        r.ax = r.bx < kHandles ? 0 : doserr::kInvalidHandle;
        r.carry = r.bx >= kHandles;
        return;
    }
    OpenFile* f = file(r.bx);
    if (!f || !f->can_read) {
        r.carry = true;
        r.ax = f ? doserr::kAccessDenied : doserr::kInvalidHandle;
        return;
    }
    if (f->null_device) {  // at its end at once
        r.ax = 0;
        return;
    }
    size_t want = span.size();
    if (f->cut_at_close) {  // the old bytes past the program's end are not there for it
        off_t at = ::lseek(f->fd.get(), 0, SEEK_CUR);
        if (at < 0) {
            r.carry = true;
            r.ax = doserr::kReadFault;
            return;
        }
        want = uint64_t(at) >= f->end ? 0 : size_t(std::min<uint64_t>(want, f->end - uint64_t(at)));
    }
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::read(f->fd.get(), span.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.carry = true;
            r.ax = doserr::kReadFault;
            return;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    m_->memory().display_changes().mark_range(linear(r.ds, r.dx), uint32_t(got));
    // Bytes read into the vector table are rewritten through the memory so that the trace
    // sees the vectors they changed.
    for (size_t i = 0; i < got && linear(r.ds, uint16_t(r.dx + i)) < Memory::kVectorTableBytes; ++i)
        m_->memory().write8(r.ds, uint16_t(r.dx + i), span[i]);
    r.ax = uint16_t(got);
}

void Dos::write(Regs& r) {
    auto span = m_->memory().segment_span(r.ds, r.dx, r.cx);
    r.carry = false;
    if (r.bx <= 2) {  // standard input, output and error are the console
        for (uint8_t b : span) {
            console_->write(b);
            m_->add_cost(m_->costs().console_byte_ns);
        }
        r.ax = uint16_t(span.size());
        return;
    }
    if (r.bx < kFirstFile) {  // AUX and PRN: nothing is attached; the bytes go nowhere
        r.ax = uint16_t(span.size());
        return;
    }
    OpenFile* f = file(r.bx);
    if (!f || !f->can_write) {
        r.carry = true;
        r.ax = f ? doserr::kAccessDenied : doserr::kInvalidHandle;
        return;
    }
    if (f->null_device) {  // every byte taken, none kept
        r.ax = uint16_t(span.size());
        return;
    }
    int fd = f->fd.get();
    if (r.cx == 0) {  // a write of no bytes sets the file's end at the current position
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && f->cut_at_close) {
            f->end = uint64_t(at);
            r.ax = 0;
            return;
        }
        if (at < 0 || !files::resize(fd, uint64_t(at))) {
            f->failed = true;
            r.carry = true;
            r.ax = doserr::kWriteFault;
            return;
        }
        r.ax = 0;
        return;
    }
    size_t moved = 0;
    const bool whole = write_all(fd, span.data(), span.size(), moved);
    const int write_error = errno;
    if (f->cut_at_close) {
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) f->end = std::max(f->end, uint64_t(at));
    }
    if (!whole) {
        f->failed = true;
        // A full disk (or a size limit) is a short count, as DOS reports it; anything else
        // is an error.
        if (moved == 0 && write_error != ENOSPC && write_error != EFBIG &&
            !over_quota(write_error)) {
            r.carry = true;
            r.ax = doserr::kWriteFault;
            return;
        }
    }
    r.ax = uint16_t(moved);
}

}  // namespace pc98
