#include "pc98/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc98/machine.h"

namespace pc98 {

namespace {

// The C runtime's open flags and creat permissions (the values of services.h).
constexpr int kOpenRead = 0x0001;
constexpr int kOpenWrite = 0x0002;
constexpr int kOpenReadWrite = 0x0004;
constexpr int kPermWrite = 0x0080;

// DOS file attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDir = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

constexpr int64_t kNsPerDay = 86'400 * kNsPerSecond;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    unsigned month, day;
};

Civil civil_from_days(int64_t z) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// A host modification time in DOS's packed form, as civil time with no time zone like the
// machine's clock; clamped to the years DOS can hold (1980-2107).
void dos_stamp(int64_t seconds, uint16_t& time, uint16_t& date) {
    int64_t days = floor_div(seconds, 86'400);
    int64_t tod = seconds - days * 86'400;
    Civil c = civil_from_days(days);
    if (c.year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (c.year > 2107) {
        time = uint16_t(23 << 11 | 59 << 5 | 29);
        date = uint16_t(127 << 9 | 12 << 5 | 31);
        return;
    }
    time = uint16_t((tod / 3600) << 11 | ((tod / 60) % 60) << 5 | (tod % 60) / 2);
    date = uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day);
}

bool regular_and_ours(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens an existing entry for reading without following a link and without blocking on
// anything that is not a plain file.
UniqueFd open_plain(int dir, const std::string& name) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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

Dos::Dos() = default;

Dos::~Dos() {
    for (auto& f : files_)
        if (f) discard(*f);
}

void Dos::attach(Machine& m, Keyboard& keyboard, Console& console) {
    m_ = &m;
    keyboard_ = &keyboard;
    console_ = &console;
    drives_ = std::make_unique<Drives>(m.options().drives);
    dta_ = {m.data_segment(), kDefaultDtaOff};
    m.set_vector(0x21, m.add_system_native("DOS", CostClass::Dos, [this](Regs& r) { int21(r); }));
}

void Dos::int21(Regs& r) {
    Machine& m = *m_;
    switch (r.ah()) {
        case 0x06:  // direct console I/O; DL = FFh reads a waiting character, else 0
            if (r.dl() == 0xFF) {
                int c = keyboard_->take_char();
                r.set_al(c < 0 ? 0 : uint8_t(c));
            }
            break;
        case 0x0C:  // flush the type-ahead buffer, then run input function AL (01h/06h/07h/08h/0Ah)
            keyboard_->flush();
            if (r.al() == 0x07 || r.al() == 0x08) {
                m.wait_until([this] { return keyboard_->has_char(); });
                r.set_al(uint8_t(keyboard_->take_char()));
            }
            break;
        case 0x19: r.set_al(uint8_t(drives_->current())); break;
        case 0x1A: dta_ = {r.ds, r.dx}; break;
        case 0x25:  // set vector AL to DS:DX
            m.set_vector(r.al(), {r.ds, r.dx});
            break;
        case 0x2A: get_date(r); break;
        case 0x2B: set_date(r); break;
        case 0x2C: get_time(r); break;
        case 0x2D: set_time(r); break;
        case 0x2F:
            r.es = dta_.seg;
            r.bx = dta_.off;
            break;
        case 0x35:  // get vector AL into ES:BX
        {
            FarAddr v = m.vector(r.al());
            r.es = v.seg;
            r.bx = v.off;
            break;
        }
        case 0x36: free_space(r); break;
        case 0x3C:
        case 0x3D: {
            std::string path = asciiz(r.ds, r.dx);
            static constexpr int kAccess[] = {kOpenRead, kOpenWrite, kOpenReadWrite};
            int h = r.ah() == 0x3C ? creat(path, (r.cx & kAttrReadOnly) ? 0 : kPermWrite)
                    : (r.al() & 7) < 3 ? open(path, kAccess[r.al() & 7])
                                       : fail(doserr::kInvalidAccess);
            r.carry = h < 0;
            r.ax = uint16_t(h < 0 ? last_error_ : h);
            break;
        }
        case 0x3E: {
            int rc = close(r.bx);
            r.carry = rc < 0;
            if (rc < 0) r.ax = uint16_t(last_error_);
            break;
        }
        case 0x3F: read(r); break;
        case 0x40: write(r); break;
        case 0x4E: find_first(r); break;
        case 0x4F: find_next(r); break;
        default: break;
    }
}

// ---------------------------------------------------------------- date and time

void Dos::get_date(Regs& r) {
    int64_t days = floor_div(m_->wall_ns(), kNsPerDay);
    Civil c = civil_from_days(days);
    r.cx = uint16_t(c.year);
    r.set_dh(uint8_t(c.month));
    r.set_dl(uint8_t(c.day));
    int64_t from_sunday = days + 4;  // 1970-01-01 was a Thursday
    r.set_al(uint8_t(from_sunday - floor_div(from_sunday, 7) * 7));
}

void Dos::set_date(Regs& r) {
    unsigned y = r.cx, mo = r.dh(), d = r.dl();
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) {
        r.set_al(0xFF);
        return;
    }
    // The time of day stays; only the day moves.
    int64_t days = floor_div(m_->wall_ns(), kNsPerDay);
    m_->move_clock((days_from_civil(y, mo, d) - days) * kNsPerDay);
    r.set_al(0x00);
}

void Dos::get_time(Regs& r) {
    int64_t w = m_->wall_ns();
    int64_t tod = w - floor_div(w, kNsPerDay) * kNsPerDay;
    int64_t s = tod / kNsPerSecond;
    r.set_ch(uint8_t(s / 3600));
    r.set_cl(uint8_t(s / 60 % 60));
    r.set_dh(uint8_t(s % 60));
    r.set_dl(uint8_t(tod % kNsPerSecond / 10'000'000));
}

void Dos::set_time(Regs& r) {
    unsigned h = r.ch(), mi = r.cl(), s = r.dh(), hs = r.dl();
    if (h > 23 || mi > 59 || s > 59 || hs > 99) {
        r.set_al(0xFF);
        return;
    }
    int64_t w = m_->wall_ns();
    int64_t tod = w - floor_div(w, kNsPerDay) * kNsPerDay;
    int64_t want = (int64_t(h * 3600 + mi * 60 + s)) * kNsPerSecond + int64_t(hs) * 10'000'000;
    m_->move_clock(want - tod);
    r.set_al(0x00);
}

// ---------------------------------------------------------------- free space

void Dos::free_space(Regs& r) {
    int drive = r.dl() == 0 ? drives_->current() : r.dl() - 1;
    struct statvfs vfs;
    if (!drives_->mounted(drive) || ::fstatvfs(drives_->root_fd(drive), &vfs) != 0) {
        r.ax = 0xFFFF;
        return;
    }
    // DOS counts in clusters of 512-byte sectors, at most 64 sectors a cluster and 65535
    // clusters: a larger disk shows as about 2 GiB, as DOS showed one.
    uint64_t total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    uint64_t free = uint64_t(vfs.f_bavail) * vfs.f_frsize;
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

// ---------------------------------------------------------------- files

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
    if (!f.temp.empty() && f.dir.valid()) ::unlinkat(f.dir.get(), f.temp.c_str(), 0);
    f.temp.clear();
}

UniqueFd Dos::make_temp(int dir, const std::string& name, unsigned mode, std::string& temp_name) {
    // A leading dot: no DOS name, so DOS never lists it or opens it.
    for (int n = 0; n < 1000; ++n) {
        std::string t = "." + name + ".seisenda-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        UniqueFd fd(::openat(dir, t.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            temp_name = t;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    return UniqueFd();
}

int Dos::open(const std::string& path, int flags) {
    int access = flags & (kOpenRead | kOpenWrite | kOpenReadWrite);
    if (access != kOpenRead && access != kOpenWrite && access != kOpenReadWrite)
        return fail(doserr::kInvalidAccess);
    DosPlace p = drives_->locate(path);
    if (p.error) return fail(p.error);
    // A link, a device or the like is not there for DOS, just as a missing file.
    if (p.kind == EntryKind::None || p.kind == EntryKind::Other)
        return fail(p.last.empty() ? doserr::kPathNotFound : doserr::kFileNotFound);
    if (p.kind == EntryKind::Dir) return fail(doserr::kAccessDenied);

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
    struct stat st;
    if (::fstat(src.get(), &st) != 0 || !(st.st_mode & S_IWUSR)) return fail(doserr::kAccessDenied);
    UniqueFd temp = make_temp(p.dir.get(), p.host_name, 0600, f.temp);
    if (!temp.valid()) return fail(doserr::kAccessDenied);
    f.dir = std::move(p.dir);
    f.name = p.host_name;
    if (!copy_all(src.get(), temp.get()) || ::lseek(temp.get(), 0, SEEK_SET) != 0 ||
        ::fchmod(temp.get(), st.st_mode & 07777) != 0) {
        discard(f);
        return fail(doserr::kAccessDenied);
    }
    if (::fchown(temp.get(), st.st_uid, st.st_gid) != 0) {
        // Only root can hand the file back to its owner; anyone else keeps it as their own.
    }
    f.fd = std::move(temp);
    return take_handle(std::move(f));
}

int Dos::creat(const std::string& path, int mode) {
    DosPlace p = drives_->locate(path);
    if (p.error) return fail(p.error);
    if (p.dos_name.empty()) return fail(doserr::kPathNotFound);
    // Never replace what DOS cannot see (a link among them) nor a folder.
    if (p.kind == EntryKind::Dir || p.kind == EntryKind::Other) return fail(doserr::kAccessDenied);
    if (p.kind == EntryKind::File) {
        struct stat st;
        if (::fstatat(p.dir.get(), p.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(st.st_mode & S_IWUSR))
            return fail(doserr::kAccessDenied);
    }
    OpenFile f;
    f.can_read = f.can_write = true;
    // A new file takes its DOS name, in upper case, as DOS writes it into the directory.
    f.name = p.kind == EntryKind::File ? p.host_name : p.dos_name;
    f.fd = make_temp(p.dir.get(), f.name, (mode & kPermWrite) ? 0666 : 0444, f.temp);
    if (!f.fd.valid()) return fail(doserr::kAccessDenied);
    f.dir = std::move(p.dir);
    return take_handle(std::move(f));
}

int Dos::close(int handle) {
    if (handle < 0 || handle >= kHandles || !files_[handle]) return fail(doserr::kInvalidHandle);
    std::unique_ptr<OpenFile> f = std::move(files_[handle]);
    if (f->temp.empty()) return 0;
    // The old file is replaced only by a temporary that took every write whole.
    if (f->failed || ::fsync(f->fd.get()) != 0) {
        discard(*f);
        return fail(doserr::kWriteFault);
    }
    if (::renameat(f->dir.get(), f->temp.c_str(), f->dir.get(), f->name.c_str()) != 0) {
        discard(*f);
        return fail(doserr::kAccessDenied);
    }
    f->temp.clear();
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
    size_t got = 0;
    while (got < span.size()) {
        ssize_t n = ::read(f->fd.get(), span.data() + got, span.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.carry = true;
            r.ax = doserr::kReadFault;
            return;
        }
        if (n == 0) break;
        got += size_t(n);
    }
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
    int fd = f->fd.get();
    if (r.cx == 0) {  // a write of no bytes sets the file's end at the current position
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd, at) != 0) {
            f->failed = true;
            r.carry = true;
            r.ax = doserr::kWriteFault;
            return;
        }
        r.ax = 0;
        return;
    }
    size_t moved = 0;
    if (!write_all(fd, span.data(), span.size(), moved)) {
        f->failed = true;
        // A full disk (or a size limit) is a short count, as DOS reports it; anything else
        // is an error.
        if (moved == 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
            r.carry = true;
            r.ax = doserr::kWriteFault;
            return;
        }
    }
    r.ax = uint16_t(moved);
}

std::string Dos::asciiz(uint16_t seg, uint16_t off) const {
    std::string s;
    for (uint32_t i = 0; i < 128 && off + i < 0x10000; ++i) {
        uint8_t b = m_->memory().read8(seg, uint16_t(off + i));
        if (b == 0) break;
        s += char(b);
    }
    return s;
}

// ---------------------------------------------------------------- find first / next

void Dos::find_first(Regs& r) {
    std::string path = asciiz(r.ds, r.dx);
    uint8_t attr = r.cl();
    DosPlace p = drives_->locate(path);
    r.carry = true;
    if (p.error) {
        r.ax = uint16_t(p.error);
        return;
    }
    auto pattern = dos_pattern_of(p.last);
    if (!pattern) {
        r.ax = doserr::kFileNotFound;
        return;
    }
    // An attribute of exactly 08h asks for the volume label, and these drives have none.
    if (attr == kAttrVolume) {
        r.ax = doserr::kNoMoreFiles;
        return;
    }

    Search s;
    s.head[0] = uint8_t(p.drive + 1);
    std::copy(pattern->begin(), pattern->end(), s.head.begin() + 1);
    s.head[12] = attr;
    for (const DosEntry& e : Drives::list(p.dir.get())) {
        // Read-only and archived files are always found, folders only when asked for;
        // host files are never hidden or system files.
        if (e.kind == EntryKind::Other || (e.kind == EntryKind::Dir && !(attr & kAttrDir))) continue;
        if (!dos_pattern_matches(*pattern, dos_fcb_of(e.dos_name))) continue;
        struct stat st;
        if (::fstatat(p.dir.get(), e.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::array<uint8_t, 22> found{};
        found[0] = e.kind == EntryKind::Dir ? kAttrDir
                                            : uint8_t(kAttrArchive | (st.st_mode & S_IWUSR ? 0 : kAttrReadOnly));
        uint16_t time, date;
        dos_stamp(st.st_mtim.tv_sec, time, date);
        uint32_t size = e.kind == EntryKind::Dir ? 0 : uint32_t(std::min<uint64_t>(st.st_size, 0xFFFFFFFFu));
        found[1] = uint8_t(time);
        found[2] = uint8_t(time >> 8);
        found[3] = uint8_t(date);
        found[4] = uint8_t(date >> 8);
        for (int i = 0; i < 4; ++i) found[5 + i] = uint8_t(size >> (8 * i));
        std::copy(e.dos_name.begin(), e.dos_name.end(), found.begin() + 9);  // at most 12 bytes
        s.found.push_back(found);
    }
    if (s.found.empty()) {
        r.ax = doserr::kNoMoreFiles;
        return;
    }
    s.id = next_search_id_++;
    if (next_search_id_ == 0) next_search_id_ = 1;
    // DOS keeps a search's state in the transfer area only; a few are kept here for 4Fh.
    constexpr size_t kKeptSearches = 8;
    if (searches_.size() == kKeptSearches) searches_.erase(searches_.begin());
    searches_.push_back(std::move(s));
    put_found(searches_.back(), r);
}

void Dos::find_next(Regs& r) {
    Memory& mem = m_->memory();
    uint16_t id = mem.read16(dta_.seg, uint16_t(dta_.off + 15));
    auto it = std::find_if(searches_.begin(), searches_.end(), [id](const Search& s) { return s.id == id; });
    if (it == searches_.end() || it->next >= it->found.size()) {
        r.carry = true;
        r.ax = doserr::kNoMoreFiles;
        return;
    }
    put_found(*it, r);
}

void Dos::put_found(Search& s, Regs& r) {
    // The transfer area: 21 bytes of search state (drive, pattern, attribute, entry number,
    // search number), then attribute, time, date, size and the zero-terminated name.
    Memory& mem = m_->memory();
    const auto& found = s.found[s.next++];
    s.head[13] = uint8_t(s.next);
    s.head[14] = uint8_t(s.next >> 8);
    s.head[15] = uint8_t(s.id);
    s.head[16] = uint8_t(s.id >> 8);
    for (int i = 0; i < 21; ++i) mem.write8(dta_.seg, uint16_t(dta_.off + i), s.head[i]);
    for (int i = 0; i < 22; ++i) mem.write8(dta_.seg, uint16_t(dta_.off + 21 + i), found[i]);
    r.carry = false;
    r.ax = 0;
}

}  // namespace pc98
