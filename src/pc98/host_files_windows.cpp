// The host's file system on Windows: every name inside a folder opened relative to the
// folder's handle through the native API (NtCreateFile with a root directory), one name at a
// time, with reparse points (symbolic links, junctions, mount points) opened as themselves
// and refused, and a name that the system followed elsewhere all the same (Wine's POSIX
// links) refused too, so no name leads outside the folder. Names are taken in the PC-9801's code
// page (932, Shift-JIS), and only names that convert both ways unchanged are used.
#ifdef _WIN32

#include <windows.h>
#include <winternl.h>
// windows.h first
#include <fcntl.h>
#include <io.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc98/host_files.h"

namespace pc98::host_files {

namespace {

constexpr UINT kNameCodePage = 932;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int fd_of(HANDLE h, int flags) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

void set_errno_from(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: errno = ENOENT; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_WRITE_PROTECT: errno = EROFS; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_DIRECTORY: errno = ENOTDIR; break;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: errno = ENOTSUP; break;
        default: errno = EIO; break;
    }
}

// One entry's name in UTF-16: not empty, not "." or "..", no separator, drive or stream
// colon, or NUL, and the same bytes again when converted back.
bool device_base(std::wstring_view name);

bool entry_wide(const std::string& name, std::wstring& out) {
    errno = ENOENT;
    if (name.empty() || name == "." || name == "..") return false;
    int n = MultiByteToWideChar(kNameCodePage, MB_ERR_INVALID_CHARS, name.data(), int(name.size()),
                                nullptr, 0);
    if (n <= 0) return false;
    out.assign(size_t(n), L'\0');
    MultiByteToWideChar(kNameCodePage, MB_ERR_INVALID_CHARS, name.data(), int(name.size()),
                        out.data(), n);
    return out.find_first_of(std::wstring_view(L"\\/:\0", 4)) == std::wstring::npos &&
           out.back() != L'.' && out.back() != L' ' && !device_base(out);
}

// Whether Windows takes the name for a device in any folder: the part before the first dot,
// less trailing spaces and dots, whatever follows it.
bool device_base(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.remove_suffix(1);
    std::wstring upper(base);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
        if (upper == device) return true;
    // COM0-COM9 and LPT0-LPT9, and with the superscript one, two and three as Windows takes.
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
           ((upper[3] >= L'0' && upper[3] <= L'9') || upper[3] == L'\u00B9' ||
            upper[3] == L'\u00B2' || upper[3] == L'\u00B3');
}

bool entry_narrow(const wchar_t* name, size_t length, std::string& out) {
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(kNameCodePage, WC_NO_BEST_FIT_CHARS, name, int(length), nullptr, 0,
                                nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out.assign(size_t(n), '\0');
    WideCharToMultiByte(kNameCodePage, WC_NO_BEST_FIT_CHARS, name, int(length), out.data(), n,
                        nullptr, &lossy);
    std::wstring back;
    return !lossy && entry_wide(out, back) && back == std::wstring_view(name, length);
}

// The path of what a handle is open on, within its volume; empty when the system tells none.
std::wstring path_of(HANDLE h) {
    alignas(8) static thread_local uint8_t buffer[sizeof(FILE_NAME_INFO) + 65536];
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buffer)) return {};
    return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// Whether `h`, opened as `name` inside the folder `root`, is open on that entry itself: its
// path is the folder's and the name (in any case). Wine follows a POSIX symbolic link in the
// folder by itself, with no reparse point to show for it (a link to a file looks like the
// file it leads to); the handle's path is then where the link led.
bool is_entry_of(HANDLE root, HANDLE h, std::wstring_view name) {
    std::wstring folder = path_of(root);
    const std::wstring entry = path_of(h);
    if (folder.empty() || entry.empty()) return false;
    if (folder.back() != L'\\') folder += L'\\';  // a volume's own folder ends in one already
    auto same = [](std::wstring_view a, std::wstring_view b) {
        return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) ==
               CSTR_EQUAL;
    };
    return entry.size() == folder.size() + name.size() &&
           same(std::wstring_view(entry).substr(0, folder.size()), folder) &&
           same(std::wstring_view(entry).substr(folder.size()), name);
}

// Opens `name` inside `dir` as itself (a reparse point is not followed); INVALID_HANDLE_VALUE
// with errno set. An empty name opens the folder itself anew. A name the system followed
// elsewhere all the same (is_entry_of) is refused with ELOOP, or, given `elsewhere`, opened
// and said so there.
HANDLE open_relative(int dir, const std::string& name, ACCESS_MASK access, ULONG attributes,
                     ULONG disposition, ULONG options, bool* elsewhere = nullptr) {
    std::wstring wide;
    if (!name.empty() && !entry_wide(name, wide)) return INVALID_HANDLE_VALUE;
    HANDLE root = handle_of(dir);
    if (root == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING object{USHORT(wide.size() * sizeof(wchar_t)),
                          USHORT(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES where;
    InitializeObjectAttributes(&where, &object, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS status =
        NtCreateFile(&h, access | SYNCHRONIZE, &where, &io, nullptr, attributes,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) {
        set_errno_from(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    if (name.empty() || is_entry_of(root, h, wide)) {
        if (elsewhere) *elsewhere = false;
        return h;
    }
    if (elsewhere) {
        *elsewhere = true;
        return h;
    }
    CloseHandle(h);
    errno = ELOOP;
    return INVALID_HANDLE_VALUE;
}

int64_t unix_ns_of(int64_t filetime) {
    constexpr int64_t kFrom1601 = 116444736000000000;  // 100 ns ticks to 1970
    return (filetime - kFrom1601) * 100;
}

bool info_of(HANDLE h, Info& out) {
    BY_HANDLE_FILE_INFORMATION file;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(h, &file) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
        set_errno_from(GetLastError());
        return false;
    }
    const DWORD a = file.dwFileAttributes;
    out.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Other
               : (a & FILE_ATTRIBUTE_DIRECTORY)   ? Kind::Dir
               : GetFileType(h) == FILE_TYPE_DISK ? Kind::File
                                                  : Kind::Other;
    out.size = (uint64_t(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
    out.writable = !(a & FILE_ATTRIBUTE_READONLY);
    out.volume = file.dwVolumeSerialNumber;
    out.id = (uint64_t(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
    out.modified_ns = unix_ns_of(basic.LastWriteTime.QuadPart);
    out.changed_ns = unix_ns_of(basic.ChangeTime.QuadPart);
    out.mode = out.writable ? 0666 : 0444;
    out.uid = out.gid = 0;
    out.links = file.nNumberOfLinks;
    return true;
}

// A handle that is a reparse point, closed and refused: the entry is not followed.
HANDLE unless_reparse_point(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return h;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        errno = ELOOP;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;

}  // namespace

namespace {

// A path the user named, in the system's code page, in UTF-16; empty when it is none.
std::wstring path_wide(const std::string& path) {
    int n = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(), n);
    if (wide.find(L'\0') != std::wstring::npos) wide.clear();
    if (wide.empty()) errno = ENOENT;
    return wide;
}

}  // namespace

int open_folder(const std::string& path) {
    const std::wstring wide = path_wide(path);
    if (wide.empty()) return -1;
    // The folder the user named may be reached through a link.
    HANDLE h = CreateFileW(wide.c_str(), kFolderAccess | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return -1;
    }
    Info i;
    if (!info_of(h, i) || i.kind != Kind::Dir) {
        CloseHandle(h);
        errno = ENOTDIR;
        return -1;
    }
    return fd_of(h, _O_RDONLY);
}

int open_folder_at(int dir, const std::string& name) {
    if (name.empty()) {
        errno = ENOENT;
        return -1;
    }
    HANDLE h = unless_reparse_point(
        open_relative(dir, name, kFolderAccess, 0, FILE_OPEN, FILE_DIRECTORY_FILE));
    return h == INVALID_HANDLE_VALUE ? -1 : fd_of(h, _O_RDONLY);
}

int reopen_folder(int dir) {
    HANDLE h = open_relative(dir, "", kFolderAccess, 0, FILE_OPEN, FILE_DIRECTORY_FILE);
    return h == INVALID_HANDLE_VALUE ? -1 : fd_of(h, _O_RDONLY);
}

int open_file_at(int dir, const std::string& name, Access access, unsigned mode) {
    if (name.empty()) {
        errno = ENOENT;
        return -1;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    switch (access) {
        case Access::Read:
            h = open_relative(dir, name, FILE_GENERIC_READ, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
            break;
        case Access::ReadWrite:
            h = open_relative(dir, name, FILE_GENERIC_READ | FILE_GENERIC_WRITE, 0, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE);
            break;
        case Access::CreateNew:
            h = open_relative(dir, name, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                              (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY,
                              FILE_CREATE, FILE_NON_DIRECTORY_FILE);
            break;
    }
    h = unless_reparse_point(h);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return fd_of(h, access == Access::Read ? _O_RDONLY : _O_RDWR);
}

bool info(int fd, Info& out) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return info_of(h, out);
}

bool info_at(int dir, const std::string& name, Info& out) {
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    bool elsewhere = false;
    HANDLE h = open_relative(dir, name, FILE_READ_ATTRIBUTES, 0, FILE_OPEN, 0, &elsewhere);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = info_of(h, out);
    CloseHandle(h);
    if (elsewhere) out.kind = Kind::Other;  // a link, as it is to the other systems
    return ok;
}

std::vector<std::string> names(int dir) {
    std::vector<std::string> out;
    HANDLE h = open_relative(dir, "", kFolderAccess, 0, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (h == INVALID_HANDLE_VALUE) return out;
    alignas(8) static thread_local uint8_t buffer[64 * 1024];
    while (GetFileInformationByHandleEx(h, FileFullDirectoryInfo, buffer, sizeof buffer)) {
        for (size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
            std::string name;
            if (entry_narrow(e->FileName, e->FileNameLength / sizeof(wchar_t), name))
                out.push_back(std::move(name));
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
    CloseHandle(h);
    return out;
}

bool remove_at(int dir, const std::string& name) {
    HANDLE h = open_relative(dir, name, DELETE, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_DISPOSITION_INFO gone{TRUE};
    bool ok = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    if (!ok) set_errno_from(GetLastError());
    CloseHandle(h);
    return ok;
}

bool rename_at(int dir, const std::string& from, const std::string& to) {
    std::wstring wide_to;
    if (!entry_wide(to, wide_to)) return false;
    HANDLE h = unless_reparse_point(
        open_relative(dir, from, DELETE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN, 0));
    if (h == INVALID_HANDLE_VALUE) return false;
    // The native call: Windows' own FileRenameInfo wrapper takes no root folder under Wine.
    std::vector<uint8_t> bytes(sizeof(FILE_RENAME_INFORMATION) + wide_to.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(bytes.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = handle_of(dir);
    rename->FileNameLength = ULONG(wide_to.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, wide_to.data(), rename->FileNameLength);
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        NtSetInformationFile(h, &io, rename, ULONG(bytes.size()), FileRenameInformation);
    CloseHandle(h);
    if (status < 0) {
        set_errno_from(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

bool sync(int fd) {
    if (FlushFileBuffers(handle_of(fd))) return true;
    set_errno_from(GetLastError());
    return false;
}

// Windows keeps a folder's entries with the file system's own journal: nothing to sync.
bool sync_folder(int) { return true; }

bool resize(int fd, uint64_t bytes) { return _chsize_s(fd, int64_t(bytes)) == 0; }

bool copy_permission(int fd, const Info& like) {
    FILE_BASIC_INFO basic;
    HANDLE h = handle_of(fd);
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
        set_errno_from(GetLastError());
        return false;
    }
    DWORD a = basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    if (!(like.mode & 0200)) a |= FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = a ? a : FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;  // left as they are
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    if (SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return true;
    set_errno_from(GetLastError());
    return false;
}

void copy_owner(int, const Info&) {}  // a new file is its maker's, as Windows gives it

bool space(int dir, Space& out) {
    HANDLE h = handle_of(dir);
    FILE_FS_FULL_SIZE_INFORMATION size{};
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        NtQueryVolumeInformationFile(h, &io, &size, sizeof size, FileFsFullSizeInformation);
    if (status < 0) {
        set_errno_from(RtlNtStatusToDosError(status));
        return false;
    }
    const uint64_t unit = uint64_t(size.SectorsPerAllocationUnit) * size.BytesPerSector;
    out.total = uint64_t(size.TotalAllocationUnits.QuadPart) * unit;
    out.free = uint64_t(size.CallerAvailableAllocationUnits.QuadPart) * unit;
    DWORD flags = 0;
    out.read_only =
        GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME);
    return true;
}

bool refuses_name(std::string_view name) {
    std::wstring wide;
    return !entry_wide(std::string(name), wide);
}

bool info_of_path(const std::string& path, Info& out, bool follow) {
    const std::wstring wide = path_wide(path);
    if (wide.empty()) return false;
    HANDLE h = CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return false;
    }
    bool ok = info_of(h, out);
    CloseHandle(h);
    return ok;
}

int create_file(const std::string& path) {
    const std::wstring wide = path_wide(path);
    if (wide.empty()) return -1;
    return _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int open_file(const std::string& path) {
    const std::wstring wide = path_wide(path);
    if (wide.empty()) return -1;
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int make_temporary(std::string& name) {
    return mkstemp(name.data());  // binary, not inherited, the user's own
}

// Windows has no unnamed file that could be named later: one made to go on its close
// (FILE_FLAG_DELETE_ON_CLOSE) cannot be kept. Its temporaries are named ones.
int make_unnamed(const std::string&) {
    errno = EOPNOTSUPP;
    return -1;
}

std::string name_of_descriptor(int) { return {}; }

bool name_unnamed(int, const std::string&) {
    errno = EOPNOTSUPP;
    return false;
}

int open_lock_file(const std::string& path) {
    const std::wstring wide = path_wide(path);
    if (wide.empty()) return -1;
    return _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool try_lock(int fd) {
    OVERLAPPED at{};
    if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) errno = EWOULDBLOCK;
    else set_errno_from(error);
    return false;
}

bool replace(const std::string& from, const std::string& to) {
    const std::wstring wide_from = path_wide(from), wide_to = path_wide(to);
    if (wide_from.empty() || wide_to.empty()) return false;
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    set_errno_from(GetLastError());
    return false;
}

}  // namespace pc98::host_files

#endif
