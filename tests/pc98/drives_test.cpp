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
        {"\x95\x5C.txt", "\x95\x5C.TXT"},          // 表.txt
        {"\x83\x61z", "\x83\x61Z"},                // ャz
        // Eight bytes would cut 表 in two: the cut falls before it.
        {"abcdefg\x95\x5C", "ABCDEFG"},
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
        {"*.*", "A.TXT", true},          {"*.*", "NOEXT", true},
        {"*", "NOEXT", true},            {"*", "A.TXT", false},  // "*" has an empty extension
        {"?.TXT", "A.TXT", true},        {"?.TXT", "AB.TXT", false},
        {"A??.TXT", "A.TXT", true},      // '?' also matches the padding
        {"*.T?T", "B.TXT", true},        {"*.T?T", "B.DAT", false},
        {"PIC*.PLN", "PICTURE.PLN", true}, {"PIC*.PLN", "PLAN.PLN", false},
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
        std::filesystem::create_symlink(folder.outside() / "secret.txt", folder.drive() / "secret.txt");
        drives = std::make_unique<Drives>(std::vector<pc98::DriveMount>{{'B', folder.drive().string()}});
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
    for (const char* path : {"B:\\DATA\\PIC.PLN", "data/pic.pln", "\\Data\\Pic.Pln", "b:data\\PIC.pln",
                             "DATA\\..\\DATA\\.\\PIC.PLN"}) {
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
        int error;          // the error of the folder part
        EntryKind kind;     // what the last name is when the folder part is reached
    } cases[] = {
        {"..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"\\..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"DATA\\..\\..\\outside\\secret.txt", doserr::kPathNotFound, EntryKind::None},
        {"..", doserr::kPathNotFound, EntryKind::None},
        {"OUT\\SECRET.TXT", doserr::kPathNotFound, EntryKind::None},  // a linked folder
        {"A:SECRET.TXT", doserr::kPathNotFound, EntryKind::None},     // A: is not mounted
        {"Q:\\X", doserr::kPathNotFound, EntryKind::None},
        {"1:X", doserr::kPathNotFound, EntryKind::None},
        {"/etc/passwd", doserr::kPathNotFound, EntryKind::None},      // \ETC is not on B:
        {"SECRET.TXT", 0, EntryKind::Other},                          // a linked file
        {"OUT", 0, EntryKind::Other},
    };
    for (const auto& c : cases) {
        pc98::DosPlace p = drives->locate(c.path);
        EXPECT_EQ(p.error, c.error) << c.path;
        EXPECT_EQ(p.kind, c.kind) << c.path;
    }
}

TEST_F(DrivesTest, ListingShowsWhatDosCanSeeSortedAndFolded) {
    TempFolder::put(folder.drive() / "a.txt", "lower");
    TempFolder::put(folder.drive() / "A.TXT", "upper");
    TempFolder::put(folder.drive() / "averylongname.txt", "long");
    TempFolder::put(folder.drive() / ".hidden", "dot");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& e : Drives::list(drives->root_fd(1))) seen.emplace_back(e.dos_name, e.host_name);
    std::vector<std::pair<std::string, std::string>> want = {
        {"A.TXT", "A.TXT"}, {"DATA", "Data"}, {"OUT", "out"}, {"SECRET.TXT", "secret.txt"}, {"TOP.TXT", "Top.Txt"}};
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
