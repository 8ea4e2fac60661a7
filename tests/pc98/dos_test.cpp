/*
 * Boots an emulated PC-98 whose drive A is a temporary host folder and checks its DOS services
 * from both sides. Requests go in through interrupt 21h with registers and emulated memory, or
 * straight to the Dos object, and the results are read back from registers, from the transfer area
 * and from the host files themselves. The fixture's helpers share fixed buffers in the data
 * segment, so a second string or block of bytes overwrites the first. Much of the checking
 * concerns what the host folder looks like before and after a handle is closed, and that refused
 * names leave the host untouched.
 */
#include "pc98/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#endif

#include <filesystem>
#include <iostream>
#include <memory>

#include "support/temp_folder.h"
#include "machine/services.h"
#include "pc98/machine.h"
#include "support/machine_fixture.h"

namespace {

using testing_support::TempFolder;
namespace doserr = pc98::doserr;

constexpr int64_t kSundayNoon = 1797768000;  // 2026-12-20 12:00:00

// Each test starts on a fresh machine at Sunday noon. A test that needs another clock or other
// drives boots again, which puts a new machine in place of the one SetUp made.
class DosTest : public testing_support::MachineFixture {
protected:
    void SetUp() override { boot_at(kSundayNoon); }
    void boot_at(int64_t epoch) {
        boot({.epoch_seconds = epoch, .drives = {{'A', folder.drive().string()}}});
    }

    // The registers are taken by value and the changed copy is returned, so a caller's own set is
    // never altered. A DS of 0 is taken as "not set" and becomes the data segment; a test that
    // really wants segment 0 has to raise the interrupt itself.
    pc98::Regs int21(pc98::Regs r) {
        if (!r.ds) r.ds = m->data_segment();
        m->software_interrupt(0x21, r);
        return r;
    }
    pc98::Regs call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc98::Regs r;
        // AH is the function and AL its argument: ah 0x3D with al 2 gives AX 3D02h. DS stays 0
        // here, so int21 fills it in.
        r.ax = uint16_t(ah << 8 | al);
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        return int21(r);
    }
    // A zero-terminated string at data segment offset 8000h.
    uint16_t put_string(const std::string& s) {
        // The loop runs one step past the last character to write the terminating zero. A string
        // may take 1000h bytes, terminator included, before it runs into the buffer of write_bytes
        // at 9000h.
        for (size_t i = 0; i <= s.size(); ++i)
            m->memory().write8(m->data_segment(), uint16_t(0x8000 + i),
                               i < s.size() ? uint8_t(s[i]) : 0);
        return 0x8000;
    }
    // The name found lies 30 bytes into the transfer area and takes at most 13 bytes: eight, a
    // dot, three and the zero. The area's address is asked of DOS each time, so this still works
    // after a test has moved it.
    std::string dta_name() {
        std::string s;
        pc98::FarAddr d = m->dos().dta();
        for (int i = 0; i < 13; ++i) {
            uint8_t b = m->memory().read8(d.seg, uint16_t(d.off + 30 + i));
            if (!b) break;
            s += char(b);
        }
        return s;
    }
    // Names found by 4Eh and then 4Fh until DOS says there are no more; the final AX too.
    std::pair<std::vector<std::string>, uint16_t> find_all(const std::string& pattern,
                                                           uint16_t attr) {
        std::vector<std::string> names;
        // 4Fh gets no pattern of its own and goes on with the search begun here. If this first
        // call fails, the list is empty and AX holds its error, which is how callers tell a bad
        // path from an empty result.
        pc98::Regs r = call(0x4E, 0, 0, attr, put_string(pattern));
        while (!r.carry) {
            names.push_back(dta_name());
            r = call(0x4F);
        }
        return {names, r.ax};
    }
    // Returns the count DOS reports, or -1 on any error; a test that wants the error code has to
    // make the 40h call itself. From 9000h there is room for 7000h bytes before the offset wraps
    // to the start of the segment.
    int write_bytes(int handle, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            m->memory().write8(m->data_segment(), uint16_t(0x9000 + i), uint8_t(bytes[i]));
        pc98::Regs r = call(0x40, 0, uint16_t(handle), uint16_t(bytes.size()), 0x9000);
        return r.carry ? -1 : r.ax;
    }

    TempFolder folder;
};

// ---------------------------------------------------------------- date and time

TEST_F(DosTest, DateAndTimeAreTheMachineClockAsCivilTime) {
    // Weekdays count from 0 for Sunday, so the epoch's Thursday is 4. The leap day case adds up
    // from 23:00 on 28 February: one hour reaches midnight and 1800 seconds more make 00:30 on the
    // 29th.
    struct Case {
        int64_t epoch;
        uint16_t year;
        uint8_t month, day, weekday, hour, minute;
    } cases[] = {
        {kSundayNoon, 2026, 12, 20, 0, 12, 0},
        {946684800, 2000, 1, 1, 6, 0, 0},                   // a Saturday
        {1709161200 + 3600 + 1800, 2024, 2, 29, 4, 0, 30},  // a leap day, a Thursday
        {0, 1970, 1, 1, 4, 0, 0},
    };
    for (const auto& c : cases) {
        boot_at(c.epoch);
        pc98::Regs d = call(0x2A);
        EXPECT_EQ(d.cx, c.year) << c.epoch;
        EXPECT_EQ(d.dh(), c.month) << c.epoch;
        EXPECT_EQ(d.dl(), c.day) << c.epoch;
        EXPECT_EQ(d.al(), c.weekday) << c.epoch;
        pc98::Regs t = call(0x2C);
        EXPECT_EQ(t.ch(), c.hour) << c.epoch;
        EXPECT_EQ(t.cl(), c.minute) << c.epoch;
        EXPECT_EQ(t.dh(), 0) << c.epoch;
    }
}

TEST_F(DosTest, HundredthsFollowVirtualTime) {
    // 1.234 seconds after a whole minute reads as second 1 and hundredth 23; the remaining 4
    // milliseconds are cut off, not rounded.
    m->idle_for(1'234'000'000);
    pc98::Regs t = call(0x2C);
    EXPECT_EQ(t.dh(), 1);
    EXPECT_EQ(t.dl(), 23);
}

TEST_F(DosTest, SetDateIsJudgedAsDosJudgesIt) {
    // The accepted years run from 1980 to 2099, with the first and last day of that range and the
    // day just outside each end tried. 29 February 2100 is wrong twice over, since 2100 is past
    // the range and is no leap year either.
    struct Case {
        uint16_t year;
        uint8_t month, day;
        bool ok;
    } cases[] = {
        {1980, 1, 1, true},    {2099, 12, 31, true}, {2024, 2, 29, true},  {2026, 4, 30, true},
        {1979, 12, 31, false}, {2100, 1, 1, false},  {2023, 2, 29, false}, {2026, 4, 31, false},
        {2026, 13, 1, false},  {2026, 0, 1, false},  {2026, 1, 0, false},  {2026, 1, 32, false},
        {2100, 2, 29, false},
    };
    for (const auto& c : cases) {
        // Booting again for each case keeps a date accepted in one case from becoming the starting
        // point of the next.
        boot_at(kSundayNoon);
        // CX carries the year, DH the month and DL the day: 31 December goes in as DX 0C1Fh.
        pc98::Regs r = call(0x2B, 0, 0, c.year, uint16_t(c.month << 8 | c.day));
        EXPECT_EQ(r.al(), c.ok ? 0x00 : 0xFF) << c.year << "-" << int(c.month) << "-" << int(c.day);
        pc98::Regs d = call(0x2A);
        // A refused date has to leave the boot date, 2026-12-20, as it was, so the clock is read
        // back after a refusal too and not just after a success.
        uint16_t want_year = c.ok ? c.year : 2026;
        EXPECT_EQ(d.cx, want_year);
        EXPECT_EQ(d.dh(), c.ok ? c.month : 12);
        EXPECT_EQ(d.dl(), c.ok ? c.day : 20);
        EXPECT_EQ(call(0x2C).ch(), 12) << "the time of day stays";
    }
}

TEST_F(DosTest, SetTimeIsJudgedAsDosJudgesIt) {
    struct Case {
        uint8_t h, m, s, hs;
        bool ok;
    } cases[] = {
        {0, 0, 0, 0, true},   {23, 59, 59, 99, true}, {12, 30, 0, 0, true}, {24, 0, 0, 0, false},
        {25, 0, 0, 0, false}, {0, 60, 0, 0, false},   {0, 0, 60, 0, false}, {0, 0, 0, 100, false},
    };
    for (const auto& c : cases) {
        boot_at(kSundayNoon);
        // CH is the hour, CL the minute, DH the second and DL the hundredth, so 23:59:59.99 is CX
        // 173Bh and DX 3B63h. Hour 24 is refused even at 24:00:00.
        pc98::Regs r = call(0x2D, 0, 0, uint16_t(c.h << 8 | c.m), uint16_t(c.s << 8 | c.hs));
        EXPECT_EQ(r.al(), c.ok ? 0x00 : 0xFF) << int(c.h) << ":" << int(c.m) << ":" << int(c.s);
        pc98::Regs t = call(0x2C);
        EXPECT_EQ(t.ch(), c.ok ? c.h : 12);
        EXPECT_EQ(t.cl(), c.ok ? c.m : 0);
        EXPECT_EQ(t.dh(), c.ok ? c.s : 0);
        if (c.ok) {
            EXPECT_EQ(t.dl(), c.hs);
        }
        EXPECT_EQ(call(0x2A).dl(), 20) << "the day stays";
    }
}

TEST_F(DosTest, SettingTheClockMovesTimeButNotTheHostClock) {
    int64_t host_before = ::time(nullptr);
    call(0x2D, 0, 0, 0x0D00, 0);  // 13:00:00.00
    EXPECT_EQ(svc::time(nullptr), kSundayNoon + 3600);
    call(0x2B, 0, 0, 1999, 0x0C1F);  // 1999-12-31
    // Setting the date keeps the 13:00 set just before. 946684800 is midnight of 2000-01-01; one
    // day back and thirteen hours on gives 13:00 on 1999-12-31.
    EXPECT_EQ(svc::time(nullptr), 946684800 - 86400 + 13 * 3600);
    // The five seconds allow for the time the test itself takes; a setting that leaked to the host
    // would be off by years.
    EXPECT_LE(std::abs(::time(nullptr) - host_before), 5);
    // The clock runs on from the new setting.
    m->idle_for(int64_t(11) * 3600 * pc98::kNsPerSecond);
    // Eleven hours after 13:00 is exactly midnight, so the day, the month and the year all have to
    // roll over at once.
    pc98::Regs d = call(0x2A);
    EXPECT_EQ(d.cx, 2000);
    EXPECT_EQ(d.dh(), 1);
    EXPECT_EQ(d.dl(), 1);
}

// ---------------------------------------------------------------- free space

TEST_F(DosTest, FreeSpaceIsTheFolderFreeBytesInDosUnits) {
    uint64_t free = std::filesystem::space(folder.drive()).available;
    // In DL, 0 means the current drive and 1 means A. Both have to give the same folder's figures.
    for (uint8_t dl : {0, 1}) {
        pc98::Regs r = call(0x36, 0, 0, 0, dl);
        ASSERT_NE(r.ax, 0xFFFF);
        EXPECT_EQ(r.cx, 512);
        // AX is the sectors per cluster, a power of two up to 64. With 512-byte sectors the
        // largest cluster is therefore 32768 bytes.
        EXPECT_TRUE(r.ax >= 1 && r.ax <= 64 && (r.ax & (r.ax - 1)) == 0) << r.ax;
        EXPECT_LE(r.bx, r.dx);
        uint64_t cluster = uint64_t(r.ax) * r.cx;
        uint64_t product = uint64_t(r.bx) * cluster;
        // Cluster counts are 16-bit, so the most that can be reported is 65535 clusters of 32768
        // bytes, 2147450880 bytes. A host disk with more free space has to show exactly that
        // figure.
        if (free >= 65535ull * 32768) {
            EXPECT_EQ(product, 65535ull * 32768) << "capped as DOS caps";
        } else {
            EXPECT_LE(product, free + 64 * 1024 * 1024);  // the folder's disk may move a little
            // Free space is rounded down to whole clusters, so up to one cluster may be missing
            // from the product. The 64 MB is slack for other programs using the same disk
            // meanwhile.
            EXPECT_GE(product + cluster + 64 * 1024 * 1024, free);
        }
    }
    // 2 and 4 are B and D, which have no folder here; 27 is one past Z.
    for (uint8_t dl : {2, 4, 27, 255}) EXPECT_EQ(call(0x36, 0, 0, 0, dl).ax, 0xFFFF) << int(dl);
}

// ---------------------------------------------------------------- handles

TEST_F(DosTest, ReadsStopAtTheEndOfTheSegmentAndOfTheFile) {
    std::string bytes(100, '\0');
    // Each byte holds its position counted from 1, so a byte found in memory tells which part of
    // the file it came from.
    for (int i = 0; i < 100; ++i) bytes[i] = char(i + 1);
    TempFolder::put(folder.drive() / "data.bin", bytes);
    int h = m->dos().open("DATA.BIN", 1);
    ASSERT_GE(h, pc98::Dos::kFirstFile);
    uint16_t ds = m->data_segment();
    // From FFF0h to FFFFh there is room for 16 bytes, so a request for 100 is cut to 16 and the
    // file position moves on by 16 only.
    pc98::Regs r = call(0x3F, 0, uint16_t(h), 100, 0xFFF0);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 16);  // never past the end of the segment
    EXPECT_EQ(m->memory().read8(ds, 0xFFF0), 1);
    EXPECT_EQ(m->memory().read8(ds, 0xFFFF), 16);
    EXPECT_EQ(m->memory().read8(uint16_t(ds + 0x1000), 0), 0) << "nothing past the segment";
    r = call(0x3F, 0, uint16_t(h), 200, 0x100);
    // 84 is what is left of the 100 bytes after the first 16. The next read starts at the end of
    // the file and gives 0 with carry clear, which is how DOS reports the end.
    EXPECT_EQ(r.ax, 84);
    r = call(0x3F, 0, uint16_t(h), 200, 0x100);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(write_bytes(h, "x"), -1);
    // The same refused write again, this time made directly because write_bytes turns every error
    // into -1.
    EXPECT_EQ(call(0x40, 0, uint16_t(h), 1, 0).ax, doserr::kAccessDenied);
    EXPECT_EQ(m->dos().close(h), 0);
    r = call(0x3F, 0, uint16_t(h), 1, 0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kInvalidHandle);
    EXPECT_EQ(m->dos().close(h), -1);
    EXPECT_EQ(m->dos().last_error(), doserr::kInvalidHandle);
}

TEST_F(DosTest, OpenRefusesWhatIsNotThereOrNotItsOwn) {
    TempFolder::put(folder.drive() / "sub" / "in.txt", "in");
    if (!TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "secret.txt"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    if (!TempFolder::link_folder(folder.outside(), folder.drive() / "out"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    // The error tells what failed: a missing or unusable last name is file not found, while a
    // missing folder, a climb above the root, an unknown drive or a linked folder is path not
    // found. A link to a file looks as if it were not there. The flags are those of open(), where
    // 1 reads and 0 and 3 are refused; they differ from AL of function 3Dh, where 0 reads.
    struct Case {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"NOSUCH.TXT", 1, doserr::kFileNotFound},
        {"NODIR\\X.TXT", 1, doserr::kPathNotFound},
        {"..\\outside\\secret.txt", 1, doserr::kPathNotFound},
        {"\\..\\OUTSIDE\\SECRET.TXT", 2, doserr::kPathNotFound},
        {"OUT\\SECRET.TXT", 1, doserr::kPathNotFound},
        {"SECRET.TXT", 1, doserr::kFileNotFound},
        {"SECRET.TXT", 2, doserr::kFileNotFound},
        {"/etc/passwd", 1, doserr::kPathNotFound},
        {"C:IN.TXT", 1, doserr::kPathNotFound},
        {"SUB", 1, doserr::kAccessDenied},
        {"*.TXT", 1, doserr::kFileNotFound},
        {"SUB\\IN.TXT", 0, doserr::kInvalidAccess},
        {"SUB\\IN.TXT", 3, doserr::kInvalidAccess},
    };
    // Taken of the base folder, not just the drive, so that a refused open which created or
    // changed something beside the drive would show as well.
    auto before = TempFolder::snapshot(folder.base());
    for (const auto& c : cases) {
        EXPECT_EQ(m->dos().open(c.path, c.flags), -1) << c.path;
        EXPECT_EQ(m->dos().last_error(), c.error) << c.path;
    }
    EXPECT_EQ(TempFolder::snapshot(folder.base()), before);
    // The folder and the file are found whatever the case of the letters asked for.
    int h = m->dos().open("sub\\IN.txt", 1);
    EXPECT_GE(h, 5);
}

TEST_F(DosTest, AWriteReachesTheFileOnlyAtTheClose) {
    TempFolder::put(folder.drive() / "old.dat", "0123456789ABCDEF");
    ::chmod((folder.drive() / "old.dat").string().c_str(), 0640);
    int h = m->dos().open("OLD.DAT", 2);
    ASSERT_GE(h, 5);
    EXPECT_EQ(write_bytes(h, "xyz"), 3);
    // Until the close the bytes are held in a temporary beside the file, and the old file stays
    // complete on the host.
    EXPECT_EQ(TempFolder::get(folder.drive() / "old.dat"), "0123456789ABCDEF");
    // Attribute 37h asks for read-only, hidden, system, directory and archive entries alike, so
    // the temporary has no attribute to hide behind: the search has to leave it out by itself.
    EXPECT_EQ(find_all("*.*", 0x37).first, std::vector<std::string>{"OLD.DAT"})
        << "the temporary is not DOS's";
    EXPECT_EQ(m->dos().close(h), 0);
    // The handle started at offset 0 and wrote three bytes, so 012 becomes xyz and the other
    // thirteen bytes are carried over.
    EXPECT_EQ(TempFolder::get(folder.drive() / "old.dat"), "xyz3456789ABCDEF");
#ifndef _WIN32  // the permission bits, which Windows has not
    struct stat st;
    ASSERT_EQ(::stat((folder.drive() / "old.dat").string().c_str(), &st), 0);
    // The close must not leave the file with some default mode: the 0640 set above has to survive
    // the save.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.drive()), {}), 1);
}

TEST_F(DosTest, AMachineSwitchedOffWithAFileOpenForWritingLeavesTheOldFile) {
    TempFolder::put(folder.drive() / "old.dat", "old");
    int h = m->dos().open("OLD.DAT", 2);
    ASSERT_GE(h, 5);
    EXPECT_EQ(write_bytes(h, "new"), 3);
    // This replaces the machine without closing the handle. Its unfinished write has to be
    // dropped, not saved, when the old machine goes.
    boot({});
    EXPECT_EQ(TempFolder::get(folder.drive() / "old.dat"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.drive()), {}), 1)
        << "no temporary is left";
}

TEST_F(DosTest, AReadIntoTheVectorTableIsSeenByTheTrace) {
    // The length is given because the third byte is zero and would otherwise end the string. The
    // bytes are a far pointer as memory holds it, offset first and low byte first: 9000:1234.
    TempFolder::put(folder.drive() / "vec.bin", std::string("\x34\x12\x00\x90", 4));
    int h = m->dos().open("VEC.BIN", 1);
    ASSERT_GE(h, 5);
    // Emptied so that a vector change from the boot cannot be taken for the one the read makes.
    events.clear();
    // Filled in by hand because the helpers would replace a DS of 0 with the data segment. Vector
    // 60h lies at 0000:0180, four bytes per vector.
    pc98::Regs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(h);
    r.cx = 4;
    r.ds = 0;
    r.dx = 0x60 * 4;
    m->software_interrupt(0x21, r);
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(m->vector(0x60), (pc98::FarAddr{0x9000, 0x1234}));
    bool traced = false;
    for (const auto& e : events)
        traced |=
            e.kind == pc98::TraceKind::Vector && e.n == 0x60 && e.seg == 0x9000 && e.off == 0x1234;
    EXPECT_TRUE(traced);
}

TEST_F(DosTest, AWriteOfNoBytesEndsTheFileThere) {
    TempFolder::put(folder.drive() / "old.dat", "0123456789");
    int h = m->dos().open("OLD.DAT", 4);
    ASSERT_GE(h, 5);
    EXPECT_EQ(write_bytes(h, "ab"), 2);
    // Writing zero bytes cuts the file at the current position, here 2 after "ab", so eight of the
    // ten old bytes go at the close.
    EXPECT_EQ(call(0x40, 0, uint16_t(h), 0, 0).ax, 0);
    EXPECT_EQ(m->dos().close(h), 0);
    EXPECT_EQ(TempFolder::get(folder.drive() / "old.dat"), "ab");
}

TEST_F(DosTest, ReadOnlyFilesAreNotWrittenEvenByRoot) {
    TempFolder::put(folder.drive() / "ro.dat", "keep");
    TempFolder::make_read_only(folder.drive() / "ro.dat");
    // Root may write a file whatever its mode, so the host would not refuse this. DOS has to look
    // at the read-only mark itself, for creat as well as for open.
    EXPECT_EQ(m->dos().open("RO.DAT", 2), -1);
    EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied);
    EXPECT_EQ(m->dos().creat("RO.DAT", 0x80), -1);
    EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied);
    EXPECT_GE(m->dos().open("RO.DAT", 1), 5);
    EXPECT_EQ(TempFolder::get(folder.drive() / "ro.dat"), "keep");
}

TEST_F(DosTest, CreatMakesTheDosNameAndReplacesOnlyAtTheClose) {
    TempFolder::put(folder.drive() / "Old.Dat", "old contents");
    // The second argument asks for write permission with 0x80 and for a read-only file with 0. A
    // new file gets its name in capitals on the host, while a file already there is matched
    // whatever its case and keeps its own spelling.
    int h = m->dos().creat("new.pln", 0x80);
    ASSERT_GE(h, 5);
    int h2 = m->dos().creat("OLD.DAT", 0x80);
    ASSERT_GE(h2, 5);
    EXPECT_FALSE(std::filesystem::exists(folder.drive() / "NEW.PLN"));
    EXPECT_EQ(write_bytes(h, "new"), 3);
    EXPECT_EQ(TempFolder::get(folder.drive() / "Old.Dat"), "old contents");
    EXPECT_EQ(m->dos().close(h), 0);
    EXPECT_EQ(m->dos().close(h2), 0);
    EXPECT_EQ(TempFolder::get(folder.drive() / "NEW.PLN"), "new");
    // Nothing was written through h2, so closing it puts an empty file in place of the old one.
    EXPECT_EQ(TempFolder::get(folder.drive() / "Old.Dat"), "")
        << "creat truncates, keeping the host name";
    struct stat st;
    ASSERT_EQ(::stat((folder.drive() / "NEW.PLN").string().c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    int ro = m->dos().creat("RO.DAT", 0);  // no write permission asked: a read-only file
    ASSERT_GE(ro, 5);
    EXPECT_EQ(m->dos().close(ro), 0);
    ASSERT_EQ(::stat((folder.drive() / "RO.DAT").string().c_str(), &st), 0);
    // None of the three write bits may be set, for the owner, the group or others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(DosTest, CreatNeverReplacesALinkOrWritesOutside) {
    if (!TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "secret.txt"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    if (!TempFolder::link_folder(folder.outside(), folder.drive() / "out"))
        GTEST_SKIP() << TempFolder::kNoLinks;
    auto before = TempFolder::snapshot(folder.base());
    // The list covers a linked file, a new file inside a linked folder, a climb out of the drive,
    // the linked folder itself, a wildcard and an unknown drive. The snapshots around the loop
    // show that not one of them left anything behind.
    for (const char* path :
         {"SECRET.TXT", "OUT\\NEW.TXT", "..\\outside\\new.txt", "OUT", "*.TXT", "", "Q:X"})
        EXPECT_EQ(m->dos().creat(path, 0x80), -1) << path;
    EXPECT_EQ(TempFolder::snapshot(folder.base()), before);
}

// The way out of a drive once open to a program: a folder whose name ends in a lead byte
// and a link "." + that name leading outside. Creating, replacing or writing through a name
// with '/' after the lead byte stays inside the drive.
TEST_F(DosTest, NoNameWithALeadByteBeforeASlashReachesOutside) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs host file names of raw bytes: emscripten's file system keeps names as "
                    "UTF-8 text, so a name of the lone byte 81h cannot be made there";
#elif defined(_WIN32)
    GTEST_SKIP() << "needs host file names of raw bytes: Windows' names are UTF-16, and a lone "
                    "lead byte of code page 932 is no name there (the drive refuses it)";
#endif
    if (!folder.lead_byte_trap()) GTEST_SKIP() << TempFolder::kNoLinks;
    // In Shift JIS 81h starts a two-byte character, but '/' cannot be its second byte. The slash
    // therefore has to count as a separator, and the name before it as a folder of the lone byte
    // 81h.
    TempFolder::put(folder.drive() / "\x81" / "OLD.TXT", "old");
    // Just the outside folder is compared, because this test does change the drive.
    const auto outside = TempFolder::snapshot(folder.outside());
    for (const char* path : {"\x81/NEW.TXT", "\x81/OLD.TXT", "\x81/SECRET.TXT"}) {
        int h = m->dos().creat(path, 0x80);
        ASSERT_GE(h, 5) << path;
        EXPECT_EQ(write_bytes(h, "new"), 3) << path;
        EXPECT_EQ(m->dos().close(h), 0) << path;
    }
    int h = m->dos().open("\x81/OLD.TXT", 2);
    ASSERT_GE(h, 5);
    EXPECT_EQ(write_bytes(h, "N"), 1);
    EXPECT_EQ(m->dos().close(h), 0);
    EXPECT_EQ(TempFolder::snapshot(folder.outside()), outside);
    EXPECT_EQ(TempFolder::get(folder.drive() / "\x81" / "NEW.TXT"), "new");
    // creat first replaced "old" with "new"; the later open wrote one byte at the start, which
    // makes "New".
    EXPECT_EQ(TempFolder::get(folder.drive() / "\x81" / "OLD.TXT"), "New");
    // This is a new file in the inner folder that shares its name with the one outside; the
    // comparison above shows that the outer one was not touched.
    EXPECT_EQ(TempFolder::get(folder.drive() / "\x81" / "SECRET.TXT"), "new");
}

TEST_F(DosTest, NulDiscardsWritesAndReadsAtItsEndTheOtherDevicesAreRefused) {
    TempFolder::put(folder.drive() / "nul.txt", "a host file named like the device");
    TempFolder::put(folder.drive() / "sub" / "x.txt", "x");
    const auto before = TempFolder::snapshot(folder.base());
    // The device is recognised by the name before the dot, in any case and in any folder, so a
    // host file called nul.txt can be neither opened nor replaced.
    for (const char* path : {"NUL", "nul.txt", "SUB\\NUL.PLN"}) {
        int h = m->dos().creat(path, 0x80);
        ASSERT_GE(h, 5) << path;
        // The full count is reported although nothing is kept, so a program saving to the device
        // sees no error.
        EXPECT_EQ(write_bytes(h, "gone"), 4) << path;
        EXPECT_EQ(call(0x3F, 0, uint16_t(h), 16, 0x9000).ax, 0) << path;
        EXPECT_EQ(m->dos().close(h), 0) << path;
        h = m->dos().open(path, 1);
        ASSERT_GE(h, 5) << path;
        pc98::Regs r = call(0x3F, 0, uint16_t(h), 16, 0x9000);
        EXPECT_FALSE(r.carry) << path;
        EXPECT_EQ(r.ax, 0) << path;
        EXPECT_EQ(m->dos().close(h), 0) << path;
    }
    for (const char* path : {"CON", "aux.txt", "PRN", "SUB\\CON.DAT"}) {
        EXPECT_EQ(m->dos().open(path, 1), -1) << path;
        EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied) << path;
        EXPECT_EQ(m->dos().creat(path, 0x80), -1) << path;
        EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied) << path;
    }
    EXPECT_EQ(TempFolder::snapshot(folder.base()), before);
    // nul.txt is left out of the search as well, since a program could not open it under that
    // name.
    EXPECT_EQ(find_all("*.*", 0x37).first, (std::vector<std::string>{"SUB"}));
}

TEST_F(DosTest, APathOver128BytesIsPathNotFoundEvenWhereItsFirst128WouldNameAFile) {
    TempFolder::put(folder.drive() / "f.txt", "f");
    // 122 backslashes and the five characters of F.TXT make 127, and one more backslash makes the
    // 128 that are still accepted. A run of backslashes counts as one, so the path still names the
    // file in the root.
    std::string path(128 - 6, '\\');
    path += "F.TXT";  // 127 bytes
    path = "\\" + path;
    ASSERT_EQ(path.size(), 128u);
    pc98::Regs r = call(0x3D, 0, 0, 0, put_string(path));
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(m->dos().close(r.ax), 0);
    r = call(0x3D, 0, 0, 0, put_string(path + "X"));  // F.TXTX: cut to 128 it is F.TXT
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kPathNotFound);
    EXPECT_EQ(m->dos().open(path + "X", 1), -1);
    EXPECT_EQ(m->dos().last_error(), doserr::kPathNotFound);
}

// Root passes every permission check, so that a folder of mode 0555 would still take a
// temporary; while one of these is alive the process has no such power (its effective
// capabilities to override permissions are dropped and given back at the end).
class NoPermissionOverride {
public:
    // When the process is not root or its capabilities cannot be read, nothing is changed,
    // dropped_ stays false and the destructor has nothing to undo.
    NoPermissionOverride() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        if (::geteuid() != 0 || ::syscall(SYS_capget, &head_, saved_) != 0) return;
        __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
        // Capabilities are kept as bits in 32-bit words: CAP_FOWNER is 3, so word 0, bit 3. Just
        // the effective bits are cleared; the permitted ones stay, and without them the destructor
        // could not raise the effective ones again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            less[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = ::syscall(SYS_capset, &head_, less) == 0;
#endif
    }
    ~NoPermissionOverride() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        if (dropped_) ::syscall(SYS_capset, &head_, saved_);
#endif
    }
    // A copy would put the saved capabilities back at its own end, while the original still counts
    // on their being dropped.
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // Process id 0 means the calling thread, so these calls change the thread that runs the test.
    __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
#endif
};

// Whether a new entry can be made in a folder (tried, and taken away again).
bool folder_takes_a_new_entry(const std::filesystem::path& dir) {
    const auto probe = dir / ".probe";
    // O_EXCL makes the call fail if the name is already there, so the probe never opens, and so
    // never removes, an entry that it did not make.
    int fd = ::open(probe.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.string().c_str());
    return true;
}

// A writable file in a folder that cannot be written is written in place; a create cuts it
// to its new length only at the close, so that the old bytes are there until the save is
// done, though never seen through the handle.
TEST_F(DosTest, InAFolderThatCannotBeWrittenAWritableFileIsWrittenInPlace) {
    const auto dir = folder.drive() / "ro";
    TempFolder::put(dir / "save.pln", "old contents");
    ::chmod(dir.string().c_str(), 0555);
    {
        NoPermissionOverride no_override;
        // Tried in practice, because the mode alone does not tell: some hosts do not enforce it.
        // The mode is put back before the skip, which leaves the test at once; a folder without
        // write permission would keep its entries from being deleted.
        if (folder_takes_a_new_entry(dir)) {
            ::chmod(dir.string().c_str(), 0755);
            GTEST_SKIP() << "the folder takes new entries whatever its mode here";
        }
        int h = m->dos().open("RO\\SAVE.PLN", 2);
        ASSERT_GE(h, 5);
        EXPECT_EQ(write_bytes(h, "new"), 3);
        EXPECT_EQ(m->dos().close(h), 0);
        // Three bytes were written over the first three of "old contents", and the rest of the
        // file stays.
        EXPECT_EQ(TempFolder::get(dir / "save.pln"), "new contents");

        h = m->dos().creat("RO\\SAVE.PLN", 0x80);
        ASSERT_GE(h, 5);
        EXPECT_EQ(TempFolder::get(dir / "save.pln"), "new contents")
            << "a create keeps the old file whole until the save is done";
        EXPECT_EQ(call(0x3F, 0, uint16_t(h), 16, 0x9000).ax, 0) << "though the handle sees none";
        EXPECT_EQ(write_bytes(h, "again"), 5);
        // The file held 12 bytes before the create and 5 have been written. What is left of the
        // old bytes beyond offset 5 must not be readable through this handle.
        EXPECT_EQ(call(0x3F, 0, uint16_t(h), 16, 0x9000).ax, 0) << "nothing past what it wrote";
        EXPECT_EQ(m->dos().close(h), 0);
        // The cut from 12 bytes to 5 happens at the close; without it the tail of "new contents"
        // would follow "again".
        EXPECT_EQ(TempFolder::get(dir / "save.pln"), "again");

        h = m->dos().creat("RO\\SAVE.PLN", 0x80);  // a write of no bytes sets the end
        ASSERT_GE(h, 5);
        EXPECT_EQ(write_bytes(h, "ab"), 2);
        EXPECT_EQ(call(0x40, 0, uint16_t(h), 0, 0).ax, 0);
        EXPECT_EQ(m->dos().close(h), 0);
        EXPECT_EQ(TempFolder::get(dir / "save.pln"), "ab");

        // There is no old file to write into here, and making a new entry needs write permission
        // on the folder.
        EXPECT_EQ(m->dos().creat("RO\\NEW.PLN", 0x80), -1) << "a new file needs the folder";
        EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied);
    }
    ::chmod(dir.string().c_str(), 0755);
}

// A small file system of its own, mounted where the test says while the object lives (root
// only; `mounted()` says whether it could be).
class SmallTmpfs {
public:
    SmallTmpfs(const std::filesystem::path& at, [[maybe_unused]] const char* options) : at_(at) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        // A mount needs a folder that already exists to be mounted on.
        std::filesystem::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
#endif
    }
    ~SmallTmpfs() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        // MNT_DETACH takes the mount away even while a file in it is open. The test below needs
        // that, since it leaves a read handle open when the object goes.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
#endif
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// Fills a folder's file system: one file grown until the disk takes no more.
void fill_up(const std::filesystem::path& file) {
    int fd = ::open(file.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Whole blocks go in until one fails or takes nothing; the single bytes after that use up
    // whatever room was too small for a block.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// Where a temporary cannot be made in a folder that can be written (a full disk, its inodes
// all taken, every temporary's name in use), a save fails at its open or create and the old
// file stays whole: nothing is written in place.
TEST_F(DosTest, ASaveWithoutATemporaryInAWritableFolderFailsAndKeepsTheOldFile) {
    const std::string old_bytes = "OLD PLANE, 22 BYTES OK";
    ASSERT_EQ(old_bytes.size(), 22u);
    struct Case {
        const char* what;
        const char* folder;
    } cases[] = {{"every temporary's name taken", "taken"}, {"a full disk", "full"}};
    for (const Case& c : cases) {
        const auto dir = folder.drive() / c.folder;
        std::filesystem::create_directories(dir);
        // Declared inside the loop so that the small disk is unmounted at the end of its own case.
        std::unique_ptr<SmallTmpfs> disk;
        if (std::string(c.folder) == "taken") {
            TempFolder::put(dir / "OLD.PLN", old_bytes);
            // These names have to match the ones DOS tries for its temporaries, process id and
            // counter included. If that pattern or the number of tries changes, this loop has to
            // follow, or a free name is left and the open succeeds.
            for (int n = 0; n < 1000; ++n)
                TempFolder::put(dir / (".OLD.PLN.seisenda-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(n)),
                                "");
        } else {
            // Three inodes are just enough for the root folder, OLD.PLN and FILL, so a temporary
            // finds neither a free inode nor free space.
            disk = std::make_unique<SmallTmpfs>(dir, "size=200k,nr_inodes=3");
            if (!disk->mounted()) {
                std::cout << "[ skipped  ] " << c.what << ": no tmpfs can be mounted here\n";
                // Goes on instead of skipping, because GTEST_SKIP would end the whole test and
                // mark it skipped although the other case has been checked.
                continue;
            }
            TempFolder::put(dir / "OLD.PLN", old_bytes);
            fill_up(dir / "FILL");
        }
        const std::string path = std::string(c.folder) + "\\OLD.PLN";
        EXPECT_EQ(m->dos().open(path, 2), -1) << c.what;
        EXPECT_EQ(m->dos().last_error(), doserr::kAccessDenied) << c.what;
        int h = m->dos().creat(path, 0x80);
        EXPECT_EQ(h, -1) << c.what;
        if (h >= 0) {  // as a save would go on: the new plane, then the close
            EXPECT_EQ(write_bytes(h, std::string(4096, 'N')), 4096) << c.what;
            m->dos().close(h);
        }
        EXPECT_EQ(TempFolder::get(dir / "OLD.PLN"), old_bytes) << c.what;
        EXPECT_GE(m->dos().open(path, 1), 5) << c.what << ": still there to read";
    }
}

TEST_F(DosTest, HandlesRunOutAtTwenty) {
    TempFolder::put(folder.drive() / "f.txt", "f");
    std::vector<int> handles;
    // Handles 0 to 4 are the standard ones, which leaves 5 to 19 for files: fifteen opens of the
    // same file succeed and the sixteenth is refused.
    for (int i = pc98::Dos::kFirstFile; i < pc98::Dos::kHandles; ++i)
        handles.push_back(m->dos().open("F.TXT", 1));
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    EXPECT_EQ(m->dos().open("F.TXT", 1), -1);
    EXPECT_EQ(m->dos().last_error(), doserr::kTooManyOpen);
    EXPECT_EQ(m->dos().close(7), 0);
    // A closed handle is used again: with 7 the one free slot, the next open has to return it.
    EXPECT_EQ(m->dos().open("F.TXT", 1), 7);
}

TEST_F(DosTest, OpenCreateAndCloseAreAlsoDosFunctions) {
    pc98::Regs r = call(0x3C, 0, 0, 0, put_string("FN.TXT"));
    ASSERT_FALSE(r.carry);
    uint16_t h = r.ax;
    EXPECT_EQ(write_bytes(h, "via int"), 7);
    EXPECT_FALSE(call(0x3E, 0, h).carry);
    // AL 0 opens for reading in the interrupt's own numbering, where the open() method takes 1.
    r = call(0x3D, 0, 0, 0, put_string("fn.txt"));
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(call(0x3F, 0, r.ax, 100, 0x100).ax, 7);
    r = call(0x3D, 0, 0, 0, put_string("none.txt"));
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, doserr::kFileNotFound);
    // Handle 3 is below the first file handle, and closing it as if it were a file is an error.
    EXPECT_TRUE(call(0x3E, 0, 3).carry);
}

// ---------------------------------------------------------------- find first

class FindTest : public DosTest {
protected:
    // The files are put in after the boot, so a search has to read the folder as it is at that
    // moment. The long name has no place in the eight-and-three form and the link leads outside;
    // neither may ever be found. A skip here keeps the test body from running.
    void SetUp() override {
        DosTest::SetUp();
        TempFolder::put(folder.drive() / "A.TXT", "aaaa");
        TempFolder::put(folder.drive() / "b.txt", "b");
        TempFolder::put(folder.drive() / "C.DAT", "c");
        TempFolder::put(folder.drive() / "ro.txt", "r");
        TempFolder::make_read_only(folder.drive() / "ro.txt");
        TempFolder::put(folder.drive() / "Sub" / "in.txt", "in");
        TempFolder::put(folder.drive() / "long file name.txt", "invisible");
        if (!TempFolder::link_file(folder.outside() / "secret.txt", folder.drive() / "link.txt"))
            GTEST_SKIP() << TempFolder::kNoLinks;
    }
};

TEST_F(FindTest, PatternsAndAttributesPickTheFiles) {
    using Names = std::vector<std::string>;
    // Attributes add to the plain files and do not select: 10h brings in SUB beside the files, and
    // RO.TXT is found even with 0. "*" without a dot matches names with no extension, hence SUB
    // alone. A pattern that matches nothing ends in no more files, while a bad folder is path not
    // found and a path with no last name is file not found.
    struct Case {
        const char* pattern;
        uint16_t attr;
        Names names;
        uint16_t end;  // AX when nothing (more) is found
    } cases[] = {
        {"*.*", 0x00, {"A.TXT", "B.TXT", "C.DAT", "RO.TXT"}, doserr::kNoMoreFiles},
        {"*.*", 0x10, {"A.TXT", "B.TXT", "C.DAT", "RO.TXT", "SUB"}, doserr::kNoMoreFiles},
        {"A:\\*.TXT", 0x00, {"A.TXT", "B.TXT", "RO.TXT"}, doserr::kNoMoreFiles},
        {"?.DAT", 0x00, {"C.DAT"}, doserr::kNoMoreFiles},
        {"b.TXT", 0x00, {"B.TXT"}, doserr::kNoMoreFiles},
        {"*", 0x10, {"SUB"}, doserr::kNoMoreFiles},
        {"sub\\*.*", 0x00, {"IN.TXT"}, doserr::kNoMoreFiles},
        {"*.XYZ", 0x00, {}, doserr::kNoMoreFiles},
        {"LINK.TXT", 0x37, {}, doserr::kNoMoreFiles},
        {"*.*", 0x08, {}, doserr::kNoMoreFiles},  // the volume label: there is none
        {"NOPE\\*.*", 0x00, {}, doserr::kPathNotFound},
        {"..\\outside\\*.*", 0x00, {}, doserr::kPathNotFound},
        {"Q:*.*", 0x00, {}, doserr::kPathNotFound},
        {"SUB\\", 0x00, {}, doserr::kFileNotFound},
    };
    for (const auto& c : cases) {
        auto [names, end] = find_all(c.pattern, c.attr);
        // The vectors are compared in order, so the names have to come out sorted, and in capitals
        // even for b.txt and Sub.
        EXPECT_EQ(names, c.names) << c.pattern << " attr " << c.attr;
        EXPECT_EQ(end, c.end) << c.pattern;
    }
}

TEST_F(FindTest, TheTransferAreaHoldsWhatWasFound) {
    // Half a second into 14:34:56, through the file clock's distance from the system clock's
    // now (not every C++ library converts between the two).
    const auto at = std::chrono::system_clock::from_time_t(kSundayNoon + 2 * 3600 + 34 * 60 + 56) +
                    std::chrono::milliseconds(500);
    std::filesystem::last_write_time(
        folder.drive() / "A.TXT",
        std::filesystem::file_time_type::clock::now() +
            std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
                at - std::chrono::system_clock::now()));
    pc98::Regs r = call(0x4E, 0, 0, 0, put_string("A.*"));
    ASSERT_FALSE(r.carry);
    // 80h in the data segment is the default transfer area, in use as long as function 1Ah has not
    // moved it.
    auto byte = [&](int i) { return m->memory().read8(m->data_segment(), uint16_t(0x80 + i)); };
    auto word = [&](int i) { return m->memory().read16(m->data_segment(), uint16_t(0x80 + i)); };
    EXPECT_EQ(byte(21), 0x20);                                   // archive
    // Seconds are kept in units of two, so 56.5 seconds is stored as 28 and the half second is
    // lost. The whole word is 745Ch.
    EXPECT_EQ(word(22), (14 << 11) | (34 << 5) | (56 / 2));      // 14:34:56
    // Years count from 1980: 46 in the top seven bits, then month 12 and day 20, which makes
    // 5D94h.
    EXPECT_EQ(word(24), ((2026 - 1980) << 9) | (12 << 5) | 20);  // 2026-12-20
    // The size is a 32-bit number in two words, low word first; A.TXT holds four bytes.
    EXPECT_EQ(word(26) | word(28) << 16, 4);
    EXPECT_EQ(dta_name(), "A.TXT");
    r = call(0x4E, 0, 0, 0, put_string("RO.TXT"));
    EXPECT_EQ(byte(21), 0x21);  // read-only and archive
}

TEST_F(FindTest, SetDtaMovesWhereTheFindDataGoes) {
    // 1Ah takes the new address from DS:DX, and 2Fh below gives it back in ES:BX.
    call(0x1A, 0, 0, 0, 0x4000);
    pc98::Regs r = call(0x2F);
    EXPECT_EQ(r.es, m->data_segment());
    EXPECT_EQ(r.bx, 0x4000);
    ASSERT_FALSE(call(0x4E, 0, 0, 0, put_string("C.DAT")).carry);
    EXPECT_EQ(dta_name(), "C.DAT");
    // No search has run on this machine before the move, so the first byte of the old area's name
    // field is still zero.
    EXPECT_EQ(m->memory().read8(m->data_segment(), 0x80 + 30), 0)
        << "the default area is left alone";
}

// ---------------------------------------------------------------- disk BIOS

class DiskBiosTest : public DosTest {};

TEST_F(DiskBiosTest, SenseSaysWhichUnitsHaveAFolder) {
    TempFolder other;
    boot({.drives = {{'A', folder.drive().string()}, {'C', other.drive().string()}}});
    // Units 0 to 4 stand for A to E, and A and C have folders. A unit with a folder answers 60h in
    // AH with carry clear; the others answer 0 with carry set.
    const uint8_t want[] = {0x60, 0x00, 0x60, 0x00, 0x00};
    for (uint8_t unit = 0; unit < 5; ++unit) {
        pc98::Regs r;
        // AH 04h is the sense command and the low byte is the unit asked about.
        r.ax = uint16_t(0x0400 | unit);
        m->software_interrupt(0x1B, r);
        EXPECT_EQ(r.ah(), want[unit]) << int(unit);
        EXPECT_EQ(r.carry, want[unit] == 0) << int(unit);
    }
}

}  // namespace
