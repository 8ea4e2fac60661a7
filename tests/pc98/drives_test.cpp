#include "pc98/drives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/inotify.h>
#endif

#include <ctime>
#include <filesystem>
#include <functional>

#include "support/temp_folder.h"
#include "pc98/machine.h"

namespace {

using pc98::Drives;
using pc98::EntryKind;
using testing_support::TempFolder;
namespace doserr = pc98::doserr;

struct NameCase {
    const char* part;
    const char* dos;  // nullptr: no DOS name
};

TEST(DosNames, PartsBecomeUpperCase83NamesCutAsDosCutsThem) {
    const NameCase cases[] = {
        {"readme.txt", "README.TXT"},
        {"LONGFILENAME.TXT", "LONGFILE.TXT"},
        {"page.html", "PAGE.HTM"},
        {"NAME.", "NAME"},
        {"x", "X"},
        {"a.b.c", nullptr},
        {"", nullptr},
        {".profile", nullptr},
        {"a*b", nullptr},
        {"a?", nullptr},
        {"a b", nullptr},
        {"a|b", nullptr},
        {"a\x01", nullptr},
        // Shift-JIS: a second byte that looks like '\\' or a lower-case letter stays as it is.
        {"\x95\x5C.txt", "\x95\x5C.TXT"},  // 表.txt
        {"\x83\x61z", "\x83\x61Z"},        // ャz
        // Eight bytes would cut 表 in two: the cut falls before it.
        {"abcdefg\x95\x5C", "ABCDEFG"},
        // A lead byte pairs only with a valid second byte: before '/' or the end it stands
        // alone, and a '/' is then what it always is, no part of a name.
        {"\x81", "\x81"},
        {"a\x81/b", nullptr},
        {"\xfc\xfc.x", "\xFC\xFC.X"},  // F0h-FCh are lead bytes to DOS
    };
    for (const auto& c : cases) {
        auto got = pc98::dos_name_of_part(c.part);
        if (c.dos) {
            ASSERT_TRUE(got) << c.part;
            EXPECT_EQ(*got, c.dos) << c.part;
        } else {
            EXPECT_FALSE(got) << c.part;
        }
    }
}

TEST(DosNames, HostNamesAreSeenOnlyWhenAlready83) {
    EXPECT_EQ(pc98::dos_name_of_host("readme.txt").value_or(""), "README.TXT");
    EXPECT_FALSE(pc98::dos_name_of_host("longfilename.txt"));  // never cut into a look-alike
    EXPECT_FALSE(pc98::dos_name_of_host("page.html"));
    EXPECT_FALSE(pc98::dos_name_of_host(".hidden"));
    EXPECT_FALSE(pc98::dos_name_of_host("NAME."));
}

TEST(DosNames, PatternsTakeTheElevenCharacterForm) {
    const NameCase cases[] = {
        {"*.*", "???????????"},
        {"*", "????????   "},
        {"A?.T*", "A?      T??"},
        {"ab*cd.x", "AB??????X  "},
        {"PIC.PLN", "PIC     PLN"},
        {"a.b.c", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = pc98::dos_pattern_of(c.part);
        if (c.dos) {
            ASSERT_TRUE(got) << c.part;
            EXPECT_EQ(*got, c.dos) << c.part;
        } else {
            EXPECT_FALSE(got) << c.part;
        }
    }
}

TEST(DosNames, WildcardsMatchAsDosMatchesThem) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "A.TXT", true},
        {"*.*", "NOEXT", true},
        {"*", "NOEXT", true},
        {"*", "A.TXT", false},  // "*" has an empty extension
        {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"A??.TXT", "A.TXT", true},  // '?' also matches the padding
        {"*.T?T", "B.TXT", true},
        {"*.T?T", "B.DAT", false},
        {"PIC*.PLN", "PICTURE.PLN", true},
        {"PIC*.PLN", "PLAN.PLN", false},
    };
    for (const auto& c : cases) {
        auto p = pc98::dos_pattern_of(c.pattern);
        ASSERT_TRUE(p);
        EXPECT_EQ(pc98::dos_pattern_matches(*p, pc98::dos_fcb_of(c.name)), c.match)
            << c.pattern << " vs " << c.name;
    }
}

class DrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TempFolder::put(folder.drive() / "Top.Txt", "top");
        TempFolder::put(folder.drive() / "Data" / "pic.pln", "picture");
        links =
            TempFolder::link_folder(folder.outside(), folder.drive() / "out") &&
            TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "secret.txt");
        drives =
            std::make_unique<Drives>(std::vector<pc98::DriveMount>{{'B', folder.drive().string()}});
    }
    TempFolder folder;
    std::unique_ptr<Drives> drives;
    bool links = false;  // the two links were made (not under Wine)
};

TEST_F(DrivesTest, TheFirstMountedDriveIsCurrent) {
    EXPECT_FALSE(drives->mounted(0));
    EXPECT_TRUE(drives->mounted(1));
    EXPECT_EQ(drives->current(), 1);
}

TEST_F(DrivesTest, NamesAreFoundWhateverTheirCase) {
    for (const char* path : {"B:\\DATA\\PIC.PLN", "data/pic.pln", "\\Data\\Pic.Pln",
                             "b:data\\PIC.pln", "DATA\\..\\DATA\\.\\PIC.PLN"}) {
        pc98::DosPlace p = drives->locate(path);
        EXPECT_EQ(p.error, 0) << path;
        EXPECT_EQ(p.kind, EntryKind::File) << path;
        EXPECT_EQ(p.host_name, "pic.pln") << path;
        EXPECT_EQ(p.dos_name, "PIC.PLN") << path;
        EXPECT_FALSE(p.at_root) << path;
    }
    pc98::DosPlace top = drives->locate("DATA\\..\\TOP.TXT");
    EXPECT_EQ(top.host_name, "Top.Txt");
    EXPECT_TRUE(top.at_root);
}

TEST_F(DrivesTest, PathsThatWouldLeaveTheFolderLeadNowhere) {
    if (!links) GTEST_SKIP() << TempFolder::kNoLinks;
    struct Case {
        const char* path;
        int error;       // the error of the folder part
        EntryKind kind;  // what the last name is when the folder part is reached
    } cases[] = {
        {"..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"\\..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"DATA\\..\\..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"..", doserr::kPathNotFound, EntryKind::None},
        {"OUT\\SECRET.TXT", doserr::kPathNotFound, EntryKind::None},  // a linked folder
        {"A:SECRET.TXT", doserr::kPathNotFound, EntryKind::None},     // A: is not mounted
        {"Q:\\X", doserr::kPathNotFound, EntryKind::None},
        {"1:X", doserr::kPathNotFound, EntryKind::None},
        {"/etc/passwd", doserr::kPathNotFound, EntryKind::None},  // \ETC is not on B:
        {"SECRET.TXT", 0, EntryKind::Other},                      // a linked file
        {"OUT", 0, EntryKind::Other},
    };
    for (const auto& c : cases) {
        pc98::DosPlace p = drives->locate(c.path);
        EXPECT_EQ(p.error, c.error) << c.path;
        EXPECT_EQ(p.kind, c.kind) << c.path;
    }
}

// A folder whose host name ends in a lead byte, beside a link named "." and that name: a
// path that puts '/' after the lead byte must find the folder inside the drive, never reach
// the host as "\x81/..." and so through the link.
TEST_F(DrivesTest, ALeadByteBeforeASlashNeverJoinsItIntoOneHostName) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs host file names of raw bytes: emscripten's file system keeps names as "
                    "UTF-8 text, so a name of the lone byte 81h cannot be made there";
#elif defined(_WIN32)
    GTEST_SKIP() << "needs host file names of raw bytes: Windows' names are UTF-16, and a lone "
                    "lead byte of code page 932 is no name there (the drive refuses it)";
#endif
    if (!folder.lead_byte_trap()) GTEST_SKIP() << TempFolder::kNoLinks;
    for (const char* path :
         {"\x81/SECRET.TXT", "B:\\\x81/./SECRET.TXT", "DATA/../\x81/SECRET.TXT"}) {
        pc98::DosPlace p = drives->locate(path);
        EXPECT_EQ(p.error, 0) << path;
        EXPECT_FALSE(p.at_root) << path;  // in the folder \x81 of the drive
        EXPECT_EQ(p.kind, EntryKind::None) << path;
        EXPECT_EQ(p.dos_name, "SECRET.TXT") << path;
    }
    // 5Ch is a second byte: "\x81\\X" is one name, as DOS reads it.
    pc98::DosPlace p = drives->locate("\x81\\X");
    EXPECT_TRUE(p.at_root);
    EXPECT_EQ(p.dos_name, "\x81\\X");
}

TEST_F(DrivesTest, DeviceNamesAreDevicesInEveryFolderAndHostFilesOfThatNameAreNotSeen) {
    TempFolder::put(folder.drive() / "nul.txt", "a host file");
    TempFolder::put(folder.drive() / "CON", "another");
    TempFolder::put(folder.drive() / "Data" / "prn.dat", "and another");
    struct Case {
        const char* path;
        bool device;
    } cases[] = {{"NUL", true},       {"nul.txt", true},  {"DATA\\PRN.DAT", true},
                 {"CON", true},       {"aux", true},      {"NULL", false},
                 {"NUL1.TXT", false}, {"TOP.TXT", false}, {"DATA\\PIC.PLN", false}};
    for (const auto& c : cases) {
        pc98::DosPlace p = drives->locate(c.path);
        EXPECT_EQ(p.error, 0) << c.path;
        EXPECT_EQ(p.device, c.device) << c.path;
        if (c.device) {
            EXPECT_TRUE(p.host_name.empty()) << c.path << ": " << p.host_name;
        }
    }
    EXPECT_EQ(drives->locate("NUL\\X").error, doserr::kPathNotFound);
    for (const auto& e : Drives::list(drives->root_fd(1)))
        EXPECT_FALSE(pc98::is_dos_device(e.dos_name)) << e.host_name;
}

TEST_F(DrivesTest, APathLongerThan128BytesIsNotFoundNeverCut) {
    // "B:" and ".\\" parts up to 128 bytes with the name: found; one byte more: refused,
    // though cutting it to 128 bytes would name the same file.
    std::string dots;
    while (dots.size() + 2 + std::string("\\TOP.TXT").size() < pc98::kMaxDosPath) dots += "\\.";
    std::string path = "B:" + dots + "\\TOP.TXT";
    if (path.size() < pc98::kMaxDosPath) path.insert(2, "\\");
    ASSERT_EQ(path.size(), pc98::kMaxDosPath);
    EXPECT_EQ(drives->locate(path).kind, EntryKind::File);
    EXPECT_EQ(drives->locate(path + "X").error, doserr::kPathNotFound);
    EXPECT_EQ(drives->locate(path.substr(0, 2) + "\\" + path.substr(2)).error,
              doserr::kPathNotFound);
}

TEST(DosNames, HostEntryNamesHoldNoSeparatorNorEnd) {
    EXPECT_TRUE(pc98::is_host_entry_name("A.TXT"));
    EXPECT_TRUE(pc98::is_host_entry_name("\x95\x5C"));
    for (std::string bad : {std::string(""), std::string("."), std::string(".."),
                            std::string("\x81/X"), std::string("a\0b", 3)})
        EXPECT_FALSE(pc98::is_host_entry_name(bad)) << bad;
}

TEST_F(DrivesTest, ListingShowsWhatDosCanSeeSortedAndFolded) {
    if (!links) GTEST_SKIP() << TempFolder::kNoLinks;
    TempFolder::put(folder.drive() / "a.txt", "lower");
    TempFolder::put(folder.drive() / "A.TXT", "upper");
    TempFolder::put(folder.drive() / "averylongname.txt", "long");
    TempFolder::put(folder.drive() / ".hidden", "dot");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& e : Drives::list(drives->root_fd(1)))
        seen.emplace_back(e.dos_name, e.host_name);
#ifdef _WIN32
    // Windows' names are one file whatever their case: "A.TXT" was written into a.txt.
    const std::pair<std::string, std::string> a_txt = {"A.TXT", "a.txt"};
#else
    const std::pair<std::string, std::string> a_txt = {"A.TXT", "A.TXT"};
#endif
    std::vector<std::pair<std::string, std::string>> want = {a_txt,
                                                             {"DATA", "Data"},
                                                             {"OUT", "out"},
                                                             {"SECRET.TXT", "secret.txt"},
                                                             {"TOP.TXT", "Top.Txt"}};
    EXPECT_EQ(seen, want);
}

// Sets a folder's modification time `seconds` back from now, as a folder left alone that
// long; every call gives a time of its own.
void set_modified_ago(const std::filesystem::path& dir, int seconds) {
#ifdef _WIN32  // a folder's times are set through a handle to it (the C++ library opens none)
    HANDLE h = CreateFileW(dir.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= uint64_t(seconds) * 10'000'000;
    const FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
    CloseHandle(h);
#else
    std::filesystem::last_write_time(
        dir, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
#endif
}

// What the host changes in a folder DOS has looked into is seen at the next lookup: at once
// after the change, and in a folder whose last change lies long back.
TEST_F(DrivesTest, WhatTheHostChangesInAFolderIsSeenAtTheNextLookup) {
    const auto dir = folder.drive();
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* path;
        EntryKind kind;
        const char* host_name;
    } cases[] = {
        {"a file added", [&] { TempFolder::put(dir / "new.txt", "n"); }, "NEW.TXT", EntryKind::File,
         "new.txt"},
        {"a file taken away", [&] { std::filesystem::remove(dir / "new.txt"); }, "NEW.TXT",
         EntryKind::None, ""},
#ifndef _WIN32  // Wine's rename keeps a name that differs only in case as it was
        {"a file renamed to another case",
         [&] { std::filesystem::rename(dir / "Top.Txt", dir / "TOP.TXT"); }, "TOP.TXT",
         EntryKind::File, "TOP.TXT"},
#endif
        {"a file replaced by a folder",
         [&] {
             std::filesystem::remove(dir / "TOP.TXT");
             std::filesystem::create_directory(dir / "top.txt");
         },
         "TOP.TXT", EntryKind::Dir, "top.txt"},
        {"a folder on the way taken away", [&] { std::filesystem::remove_all(dir / "Data"); },
         "DATA\\PIC.PLN", EntryKind::None, ""},
    };
    for (bool long_back : {false, true}) {
        for (const Case& c : cases) {
            if (long_back) set_modified_ago(dir, 3600);
            (void)drives->locate(c.path);  // looked into before the change
            (void)drives->locate("TOP.TXT");
            c.change();
            if (long_back) set_modified_ago(dir, 1800);
            pc98::DosPlace p = drives->locate(c.path);
            EXPECT_EQ(p.kind, c.kind) << c.what << (long_back ? ", long back" : ", just now");
            EXPECT_EQ(p.host_name, c.host_name) << c.what;
            if (c.kind == EntryKind::None && std::string(c.path).find('\\') != std::string::npos) {
                EXPECT_EQ(p.error, doserr::kPathNotFound) << c.what;
            }
        }
        // The next round starts from the same folder.
        std::filesystem::remove_all(dir / "top.txt");
        TempFolder::put(dir / "Top.Txt", "top");
        TempFolder::put(dir / "Data" / "pic.pln", "picture");
    }
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// How many times the host's folder is read: each reading of a directory raises an access
// event on it.
class FolderReads {
public:
    explicit FolderReads(const std::filesystem::path& dir)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_ACCESS | IN_ONLYDIR);
    }
    ~FolderReads() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderReads(const FolderReads&) = delete;
    FolderReads& operator=(const FolderReads&) = delete;
    bool watching() const { return fd_ >= 0; }
    // Whether the folder itself was read since the last call.
    bool read_since() {
        alignas(inotify_event) char buf[4096];
        bool read = false;
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                read |= e->len == 0;  // the folder itself, not a file in it
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return read;
    }

private:
    int fd_;
};

// A folder DOS looks into again and again is read from the host once, and again only after
// it changed: a lookup costs the same in a folder of a hundred thousand files as of one.
TEST_F(DrivesTest, AFolderIsReadFromTheHostOnceUntilItChanges) {
    const auto dir = folder.drive();
    set_modified_ago(dir, 3600);
    set_modified_ago(dir / "Data", 3600);
    FolderReads reads(dir);
    ASSERT_TRUE(reads.watching());
    int readings = 0;
    auto lookups = [&](int times, const char* path) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(drives->locate(path).error, 0) << path;
            readings += reads.read_since();
        }
    };
    lookups(10, "TOP.TXT");
    lookups(10, "DATA\\PIC.PLN");
    EXPECT_EQ(readings, 1) << "twenty lookups, one reading";

    TempFolder::put(dir / "new.txt", "n");
    set_modified_ago(dir, 1800);
    readings = 0;
    lookups(1, "NEW.TXT");
    EXPECT_EQ(drives->locate("NEW.TXT").kind, EntryKind::File);
    lookups(10, "TOP.TXT");
    EXPECT_EQ(readings, 1) << "read again once, after the change";

    TempFolder::put(dir / "newer.txt", "n");  // just now: read at every lookup for a while
    readings = 0;
    lookups(3, "NEWER.TXT");
    EXPECT_EQ(readings, 3) << "a folder changed a moment ago is not kept";
}
#endif

TEST(DrivesDefault, WithoutMountsACIsTheCurrentFolder) {
    TempFolder folder;
    TempFolder::put(folder.drive() / "here.txt", "x");
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(folder.drive());
    Drives drives({});
    std::filesystem::current_path(old);  // the drive holds the folder itself, not its name
    EXPECT_TRUE(drives.mounted(0));
    EXPECT_EQ(drives.current(), 0);
    EXPECT_EQ(drives.locate("A:\\HERE.TXT").kind, EntryKind::File);
}

TEST(DrivesDefault, AFolderThatCannotBeOpenedLeavesItsDriveUnmounted) {
    Drives drives({{'C', "/nonexistent/seisenda"}});
    EXPECT_FALSE(drives.mounted(2));
    EXPECT_EQ(drives.locate("C:\\X").error, doserr::kPathNotFound);
}

}  // namespace
