// The drive's folder on Windows' own terms: names Windows takes for something else (devices,
// streams, trailing dots and spaces), other drives and its \\?\ paths, "..", and junctions
// and links planted in the folder. Each is refused as the other systems refuse their own,
// and nothing outside the folder is read or written.
#ifdef _WIN32

#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc98/dos.h"
#include "pc98/drives.h"
#include "pc98/machine.h"
#include "support/machine_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace doserr = pc98::doserr;
using testing_support::TempFolder;

std::wstring verbatim(const fs::path& p) { return L"\\\\?\\" + fs::absolute(p).wstring(); }

// A file of exactly this name, through the \\?\ form, which takes a name as it is (a device's,
// one with a trailing dot or space) where the usual form would not.
bool plant_file(const fs::path& at, const std::string& bytes) {
    HANDLE h = CreateFileW(verbatim(at).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok =
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
    CloseHandle(h);
    return ok;
}

// A junction (a mount point reparse point) at `at` leading to the folder `target`; false where
// the system makes none (Wine).
bool plant_junction(const fs::path& at, const fs::path& target) {
    if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    struct {
        DWORD tag;
        WORD length, reserved;
        WORD substitute_at, substitute_length, print_at, print_length;
        WCHAR names[2048];
    } point{};
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substitute_length = WORD(substitute.size() * sizeof(WCHAR));
    point.print_at = WORD(point.substitute_length + sizeof(WCHAR));
    std::copy(substitute.begin(), substitute.end(), point.names);
    point.length = WORD(8 + point.print_at + sizeof(WCHAR));
    DWORD got = 0;
    const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &point, 8 + point.length, nullptr,
                                    0, &got, nullptr);
    CloseHandle(h);
    const DWORD attributes = GetFileAttributesW(at.c_str());
    if (ok && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    RemoveDirectoryW(at.c_str());  // a plain folder is no junction
    return false;
}

class WindowsDrivesTest : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        TempFolder::put(folder.drive() / "DATA.TXT", "data");
        TempFolder::put(folder.drive() / "readme.txt", "read me");
        for (const char* name : {"COM1", "lpt1.txt", "CONIN$", "Com9.Dat", "SECRET.", "SECRET "})
            ASSERT_TRUE(plant_file(folder.drive() / name, "a host file DOS must not see")) << name;
        junction = plant_junction(folder.drive() / "JUNC", folder.outside());
        // Under Wine the links are POSIX ones, which Wine follows by itself.
        link =
            TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "LINK.TXT") &&
            TempFolder::link_folder(folder.outside(), folder.drive() / "OUT");
        boot({.drives = {{'A', folder.drive().string()}}});
    }

    pc98::Regs call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
        pc98::Regs r;
        r.ax = uint16_t(ah << 8 | al);
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.ds = m->data_segment();
        m->software_interrupt(0x21, r);
        return r;
    }

    TempFolder folder;
    bool junction = false, link = false;
};

TEST_F(WindowsDrivesTest, EveryWayOutOrAroundTheFolderIsRefused) {
    enum class Op { Open, Create };
    struct Case {
        const char* what;
        const char* path;
        Op op;
        int error;
        bool needs_junction = false, needs_link = false;
    } cases[] = {
        {"a device's name planted as a file", "COM1", Op::Open, doserr::kFileNotFound},
        {"a device's name made", "COM1", Op::Create, doserr::kPathNotFound},
        {"a device's name with an extension", "LPT1.TXT", Op::Open, doserr::kFileNotFound},
        {"a device's name with an extension made", "LPT1.TXT", Op::Create, doserr::kPathNotFound},
        {"another case of a device's name", "com9.dat", Op::Open, doserr::kFileNotFound},
        {"the console's input", "CONIN$", Op::Open, doserr::kFileNotFound},
        {"the console's output made", "CONOUT$", Op::Create, doserr::kPathNotFound},
        {"the clock device made", "CLOCK$", Op::Create, doserr::kPathNotFound},
        {"the folder above", "..\\OUTSIDE\\SECRET.TXT", Op::Open, doserr::kPathNotFound},
        {"the folder above, made", "..\\OUTSIDE\\NEW.TXT", Op::Create, doserr::kPathNotFound},
        {"another drive letter", "C:\\SECRET.TXT", Op::Open, doserr::kPathNotFound},
        {"another drive letter, made", "Z:NEW.TXT", Op::Create, doserr::kPathNotFound},
        {"a \\\\?\\ path", "\\\\?\\C:\\SECRET.TXT", Op::Open, doserr::kPathNotFound},
        {"a \\\\?\\ path, made", "\\\\?\\C:\\NEW.TXT", Op::Create, doserr::kPathNotFound},
        {"a UNC path", "\\\\HOST\\SHARE\\SECRET.TXT", Op::Open, doserr::kPathNotFound},
        {"a stream of a file", "DATA.TXT:HIDDEN", Op::Open, doserr::kFileNotFound},
        {"a stream of a file, made", "DATA.TXT:HIDDEN", Op::Create, doserr::kPathNotFound},
        {"the file's unnamed stream", "DATA.TXT::$DATA", Op::Open, doserr::kFileNotFound},
        {"a host file with a trailing dot", "SECRET.", Op::Open, doserr::kFileNotFound},
        {"a trailing space", "SECRET ", Op::Open, doserr::kFileNotFound},
        {"a trailing space, made", "NEW ", Op::Create, doserr::kPathNotFound},
        {"through a junction", "JUNC\\SECRET.TXT", Op::Open, doserr::kPathNotFound, true},
        {"made through a junction", "JUNC\\NEW.TXT", Op::Create, doserr::kPathNotFound, true},
        {"a junction as a file", "JUNC", Op::Create, doserr::kAccessDenied, true},
        {"a symbolic link", "LINK.TXT", Op::Open, doserr::kFileNotFound, false, true},
        {"a symbolic link replaced", "LINK.TXT", Op::Create, doserr::kAccessDenied, false, true},
        {"through a linked folder", "OUT\\SECRET.TXT", Op::Open, doserr::kPathNotFound, false,
         true},
        {"made through a linked folder", "OUT\\NEW.TXT", Op::Create, doserr::kPathNotFound, false,
         true},
        {"a linked folder as a file", "OUT", Op::Create, doserr::kAccessDenied, false, true},
    };
    const auto before = TempFolder::snapshot(folder.base());
    for (const Case& c : cases) {
        if ((c.needs_junction && !junction) || (c.needs_link && !link)) {
            std::printf("not tried here (the system makes no %s): %s\n",
                        c.needs_junction ? "junctions" : "links", c.what);
            continue;
        }
        const int h = c.op == Op::Open ? m->dos().open(c.path, pc98::Dos::kOpenRead)
                                       : m->dos().creat(c.path, 0);
        EXPECT_EQ(h, -1) << c.what << ": " << c.path;
        EXPECT_EQ(m->dos().last_error(), c.error) << c.what << ": " << c.path;
        if (h >= 0) m->dos().close(h);
    }
    // The folder's parent, the folder and every file in them as they were.
    EXPECT_EQ(TempFolder::snapshot(folder.base()), before);
}

TEST_F(WindowsDrivesTest, TheListingShowsNoneOfTheNamesWindowsTakesOtherwise) {
    std::vector<std::string> seen;
    for (const auto& e : pc98::Drives::list(m->dos().drives().root_fd(0)))
        seen.push_back(e.dos_name);
    std::vector<std::string> want = {"DATA.TXT", "README.TXT"};
    if (junction) want.insert(want.begin() + 1, "JUNC");  // there, as a thing DOS cannot use
    if (link) want.insert(want.end() - 1, {"LINK.TXT", "OUT"});
    EXPECT_EQ(seen, want);
}

// NUL is DOS's own device in any folder: it reads as empty, and a host file of the name is
// never opened in its place.
TEST_F(WindowsDrivesTest, NulIsDossDeviceNeverTheHostFile) {
    ASSERT_TRUE(plant_file(folder.drive() / "nul.txt", "the host's nul.txt"));
    const int h = m->dos().open("NUL.TXT", pc98::Dos::kOpenRead);
    ASSERT_GE(h, 0);
    const pc98::Regs r = call(0x3F, 0, uint16_t(h), 100, 0x100);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0) << "the device is at its end at once";
    EXPECT_EQ(m->dos().close(h), 0);
}

// Names are the same whatever their case, as on Windows itself: a write to "ReadMe.Txt" is a
// write to the folder's readme.txt, and no second file appears beside it.
TEST_F(WindowsDrivesTest, ANameInAnotherCaseIsTheSameFile) {
    const int h = m->dos().creat("ReadMe.Txt", pc98::Dos::kPermWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(m->dos().close(h), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.drive()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(std::count(names.begin(), names.end(), "readme.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "README.TXT"), 0);
    EXPECT_EQ(TempFolder::get(folder.drive() / "readme.txt"), "");
}

}  // namespace

#endif
