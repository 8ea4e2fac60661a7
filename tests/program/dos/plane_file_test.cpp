/*
 * Exercises saving a 32000-byte block of emulated memory to a DOS file and loading it back, on a
 * booted machine whose drive A is a temporary host folder. Each test sets up files or memory,
 * calls `prog::plane_save` or `prog::plane_load`, then compares the return value (1 or -1), the
 * host files and the emulated bytes. Some tests put an `InterruptWatch` on interrupt 21h first, so
 * that the DOS calls themselves can be counted and their registers checked. The watch must be in
 * place before the call under test, as it records only what passes through it.
 */
#include "dos/plane_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>

#include "dos_watch.h"
#include "support/temp_folder.h"
#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using testing_support::InterruptWatch;
using testing_support::TempFolder;

constexpr uint32_t kPlane = 32000;

class PlaneFileTest : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        boot({.drives = {{'A', folder.drive().string()}}});
        // 40000 bytes are 8000 more than a plane, which leaves room behind it to notice a load
        // that runs too far.
        block = svc::farmalloc(40000).seg;
        other = svc::farmalloc(40000).seg;
        for (uint32_t i = 0; i < kPlane; ++i)
            m->memory().write8(uint16_t(block + i / 16), uint16_t(i % 16), pattern(i));
    }
    // 6400 is a multiple of 256, so `i * 7` alone would give the same bytes in every 6400-byte
    // piece and hide swapped pieces. The `i / 251` term sets them apart: pattern(0) is 3,
    // pattern(6400) is 28.
    static uint8_t pattern(uint32_t i) { return uint8_t(i * 7 + i / 251 + 3); }
    std::string bytes_of(uint16_t seg, uint32_t n) const {
        std::string s(n, '\0');
        // The segment moves on by one for every 16 bytes and the offset stays below 16: byte 6401
        // is read at seg + 400, offset 1.
        for (uint32_t i = 0; i < n; ++i)
            s[i] = char(m->memory().read8(uint16_t(seg + i / 16), uint16_t(i % 16)));
        return s;
    }
    void fill(uint16_t seg, uint8_t v, uint32_t n = 40000) {
        for (uint32_t i = 0; i < n; ++i)
            m->memory().write8(uint16_t(seg + i / 16), uint16_t(i % 16), v);
    }
    static std::string tail_bytes(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
        return s;
    }
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(folder.drive()))
            out.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are compared
        // with a list.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder folder;
    uint16_t block = 0, other = 0;
};

TEST_F(PlaneFileTest, SaveThenLoadGivesTheBlockBackInFivePieces) {
    InterruptWatch dos(*m, 0x21);
    EXPECT_EQ(prog::plane_save(block, "pic.pln"), 1);
    std::string file = TempFolder::get(folder.drive() / "PIC.PLN");
    ASSERT_EQ(file.size(), kPlane);
    EXPECT_EQ(file, bytes_of(block, kPlane));

    fill(other, 0xEE);
    EXPECT_EQ(prog::plane_load(other, "PIC.PLN"), 1);
    EXPECT_EQ(bytes_of(other, kPlane), bytes_of(block, kPlane));
    EXPECT_EQ(m->memory().read8(uint16_t(other + kPlane / 16), 0), 0xEE)
        << "nothing past the block";

    // AH 40h writes to a handle and 3Fh reads from one. The segment stays put while DX climbs 0,
    // 6400, up to 25600, and BX must be the same handle throughout.
    for (uint8_t fn : {0x40, 0x3F}) {
        auto pieces = dos.of(fn);
        ASSERT_EQ(pieces.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(pieces[i].cx, 6400);
            EXPECT_EQ(pieces[i].dx, 6400 * i);
            EXPECT_EQ(pieces[i].ds, fn == 0x40 ? block : other);
            EXPECT_EQ(pieces[i].bx, pieces[0].bx);
        }
    }
}

TEST_F(PlaneFileTest, SavingOverALongerFileKeepsItsTail) {
    std::string old = tail_bytes(40000);
    TempFolder::put(folder.drive() / "BIG.PLN", old);
    EXPECT_EQ(prog::plane_save(block, "big.pln"), 1);
    std::string file = TempFolder::get(folder.drive() / "BIG.PLN");
    ASSERT_EQ(file.size(), 40000u);
    EXPECT_EQ(file.substr(0, kPlane), bytes_of(block, kPlane));
    EXPECT_EQ(file.substr(kPlane), old.substr(kPlane));
    fill(other, 0x11);
    EXPECT_EQ(prog::plane_load(other, "BIG.PLN"), 1);
    // The file holds 40000 bytes, yet the last 8000 of the block keep their 11h: the load stops at
    // a plane, whatever the file's length.
    EXPECT_EQ(bytes_of(other, 40000), bytes_of(block, kPlane) + std::string(8000, '\x11'));
}

TEST_F(PlaneFileTest, AShortFileLoadsWhatItHas) {
    TempFolder::put(folder.drive() / "SMALL.PLN", std::string(100, '\x5A'));
    fill(other, 0x33);
    // Running out of file early still counts as success; the rest of the block keeps what it held.
    EXPECT_EQ(prog::plane_load(other, "SMALL.PLN"), 1);
    EXPECT_EQ(bytes_of(other, 101), std::string(100, '\x5A') + "\x33");
    EXPECT_EQ(bytes_of(other, kPlane).substr(100), std::string(kPlane - 100, '\x33'));
}

TEST_F(PlaneFileTest, AMissingFileLoadsNothing) {
    fill(other, 0x44);
    InterruptWatch dos(*m, 0x21);
    EXPECT_EQ(prog::plane_load(other, "NONE.PLN"), -1);
    // No read was even issued, so the block could not have been touched.
    EXPECT_TRUE(dos.of(0x3F).empty());
    EXPECT_EQ(bytes_of(other, kPlane), std::string(kPlane, '\x44'));
}

TEST_F(PlaneFileTest, AReadOnlyFileIsLeftAlone) {
    TempFolder::put(folder.drive() / "RO.PLN", "keep me");
    TempFolder::make_read_only(folder.drive() / "RO.PLN");
    InterruptWatch dos(*m, 0x21);
    EXPECT_EQ(prog::plane_save(block, "RO.PLN"), -1);
    EXPECT_TRUE(dos.of(0x40).empty());
    EXPECT_EQ(TempFolder::get(folder.drive() / "RO.PLN"), "keep me");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"RO.PLN"});
}

TEST_F(PlaneFileTest, AMissingFolderIsNotCreated) {
    EXPECT_EQ(prog::plane_save(block, "NODIR\\PIC.PLN"), -1);
    EXPECT_TRUE(folder_entries().empty());
}

// A save that fails midway: the file-size limit stops the fourth piece (POSIX systems: Windows
// has no such limit).
#ifndef _WIN32
class FailingSaveTest : public PlaneFileTest {
protected:
    void SetUp() override {
#ifdef __EMSCRIPTEN__
        GTEST_SKIP() << "needs setrlimit: the file-size limit is what stops the save midway";
#endif
        // The base set-up comes after the skip, so a skipped test has no machine booted and no
        // limit saved.
        PlaneFileTest::SetUp();
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with
        // an error instead.
        saved_handler = ::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        // `saved_limit` is still all zeros after a skip, and restoring it would set a file-size
        // limit of 0.
        if (IsSkipped()) return;  // nothing was limited
        ::setrlimit(RLIMIT_FSIZE, &saved_limit);
        ::signal(SIGXFSZ, saved_handler);
        PlaneFileTest::TearDown();
    }
    void limit_file_size(rlim_t bytes) {
        rlimit lim = saved_limit;
        // Only the soft limit drops. The hard one stays, so the process may raise the soft limit
        // again afterwards.
        lim.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    rlimit saved_limit{};
    sighandler_t saved_handler = SIG_DFL;
};

TEST_F(FailingSaveTest, TheOldFileStaysWholeAndTheSaveSaysSo) {
    std::string old = tail_bytes(10000);
    TempFolder::put(folder.drive() / "OLD.PLN", old);
    // Three pieces make 19200 bytes, and the fourth would end at 25600, so only 800 of its bytes
    // fit below 20000.
    limit_file_size(20000);
    InterruptWatch dos(*m, 0x21);
    EXPECT_EQ(prog::plane_save(block, "OLD.PLN"), -1);
    auto writes = dos.of(0x40);
    EXPECT_EQ(writes.size(), 4u) << "the save stops at the short piece";
    // The limit holds for the whole process, so it is lifted before the checks go on.
    limit_file_size(saved_limit.rlim_cur);
    EXPECT_EQ(TempFolder::get(folder.drive() / "OLD.PLN"), old);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"OLD.PLN"}) << "no temporary is left";
}

TEST_F(FailingSaveTest, ANewFileThatCannotBeWrittenWholeDoesNotAppear) {
    // The first piece of 6400 fits and the second is cut after 600 bytes.
    limit_file_size(7000);
    EXPECT_EQ(prog::plane_save(block, "NEW.PLN"), -1);
    limit_file_size(saved_limit.rlim_cur);
    EXPECT_TRUE(folder_entries().empty());
}
#endif

TEST_F(PlaneFileTest, NamesOutsideTheFolderAreNeitherReadNorWritten) {
    if (!TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "link.pln"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    if (!TempFolder::link_folder(folder.outside(), folder.drive() / "out"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    std::string abs = (folder.outside() / "secret.txt").string();
    // Taken once the links exist, and over the base folder, so that a change outside the drive
    // would show as well as one inside.
    auto before = TempFolder::snapshot(folder.base());
    for (const char* name : {"..\\outside\\secret.txt", "../outside/secret.txt",
                             "\\..\\outside\\secret.txt", "LINK.PLN", "OUT\\SECRET.TXT",
                             "OUT\\NEW.PLN", "..\\outside\\new.pln", "C:NEW.PLN", abs.c_str()}) {
        // Refilled for each name, so bytes brought in by one name cannot affect the check of the
        // next.
        fill(other, 0x55);
        EXPECT_EQ(prog::plane_load(other, name), -1) << name;
        EXPECT_EQ(bytes_of(other, 64), std::string(64, '\x55')) << name;
        EXPECT_EQ(prog::plane_save(block, name), -1) << name;
    }
    EXPECT_EQ(TempFolder::snapshot(folder.base()), before);
}

}  // namespace
