#include "pc98/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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
        std::filesystem::create_directory_symlink(folder.outside(), folder.drive() / "out");
        std::filesystem::create_symlink(folder.outside() / "secret.txt",
                                        folder.drive() / "secret.txt");
        drives =
            std::make_unique<Drives>(std::vector<pc98::DriveMount>{{'B', folder.drive().string()}});
    }
    TempFolder folder;
    std::unique_ptr<Drives> drives;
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
#endif
    folder.lead_byte_trap();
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
    TempFolder::put(folder.drive() / "a.txt", "lower");
    TempFolder::put(folder.drive() / "A.TXT", "upper");
    TempFolder::put(folder.drive() / "averylongname.txt", "long");
    TempFolder::put(folder.drive() / ".hidden", "dot");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& e : Drives::list(drives->root_fd(1)))
        seen.emplace_back(e.dos_name, e.host_name);
    std::vector<std::pair<std::string, std::string>> want = {{"A.TXT", "A.TXT"},
                                                             {"DATA", "Data"},
                                                             {"OUT", "out"},
                                                             {"SECRET.TXT", "secret.txt"},
                                                             {"TOP.TXT", "Top.Txt"}};
    EXPECT_EQ(seen, want);
}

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
