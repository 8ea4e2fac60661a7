/*
 * Runs the program's DOS, BIOS and vector helpers on an emulated machine and compares what they
 * return with what they asked of the system. The fixture boots with a temporary host folder as
 * drive A: and the clock at a fixed noon, so date, time and file answers are known beforehand.
 * InterruptWatch takes over a vector to record the registers of the calls, or to answer them with
 * prepared values. Out-of-range drive numbers are checked through the interrupt trace instead,
 * before a watch is installed.
 */
#include "dos/dos_calls.h"

#include <gtest/gtest.h>

#include "dos_watch.h"
#include "support/temp_folder.h"
#include "machine/services.h"
#include "support/machine_fixture.h"

namespace {

using testing_support::InterruptWatch;
using testing_support::TempFolder;

constexpr int64_t kSundayNoon = 1797768000;  // 2026-12-20 12:00:00

class DosCallsTest : public testing_support::MachineFixture {
protected:
    void SetUp() override {
        boot({.epoch_seconds = kSundayNoon, .drives = {{'A', folder.drive().string()}}});
    }
    // A zero-terminated string in the program's data segment; its offset.
    uint16_t near_string(const std::string& s) {
        // The extra byte holds the terminator, which the loop writes on its last round at i ==
        // s.size(); "*.PLN" takes 6 bytes.
        uint16_t off = svc::near_alloc(uint16_t(s.size() + 1));
        for (size_t i = 0; i <= s.size(); ++i)
            svc::pokeb(svc::data_segment(), uint16_t(off + i), i < s.size() ? uint8_t(s[i]) : 0);
        return off;
    }
    int count_ints(uint8_t n) const {
        int k = 0;
        for (auto [i, ax] : interrupts()) k += i == n;
        return k;
    }
    // Built together with the fixture, so the folder exists before SetUp passes its path to boot.
    TempFolder folder;
};

TEST(SmallOps, SignAndSwap) {
    const std::pair<int16_t, int16_t> signs[] = {
        {-32768, -1}, {-1, -1}, {0, 0}, {1, 1}, {32767, 1}};
    for (auto [v, s] : signs) EXPECT_EQ(prog::sign(v), s) << v;
    int16_t a = 5, b = -7;
    prog::swap_int(&a, &b);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 5);
    // Both pointers name one variable here; a swap done by exclusive-or would leave 0.
    prog::swap_int(&a, &a);
    EXPECT_EQ(a, -7);
}

TEST_F(DosCallsTest, FreeSpaceAsksDosAboutTheDriveAndMultipliesItsAnswer) {
    for (int16_t bad : {4, -1, 100, -32768})
        EXPECT_EQ(prog::dos_free_space(bad), 0xFFFFFFFFu) << bad;
    // The bad drive numbers are turned away before int 21h is raised, so all ones is the helper's
    // own answer.
    EXPECT_EQ(count_ints(0x21), 0);

    InterruptWatch dos(*m, 0x21);
    uint32_t current = prog::dos_free_space(0);
    uint32_t a = prog::dos_free_space(1);
    ASSERT_EQ(dos.calls.size(), 2u);
    EXPECT_EQ(dos.calls[0].ah(), 0x36);
    EXPECT_EQ(dos.calls[0].dl(), 0);
    EXPECT_EQ(dos.calls[1].dl(), 1);
    EXPECT_GT(a, 0u);
    EXPECT_NEAR(double(current), double(a), 64.0 * 1024 * 1024);  // the same folder, A:
    pc98::Regs r;
    r.ax = 0x3600;
    r.dx = 1;
    m->dos().int21(r);
    EXPECT_NEAR(double(a), double(uint32_t(r.ax) * r.bx * r.cx), 64.0 * 1024 * 1024);

    // The product is taken in 32 bits of whatever DOS answers.
    InterruptWatch fake(*m, 0x21, [](pc98::Regs& q) {
        q.ax = 64;
        q.bx = 0xFFFF;
        q.cx = 4096;
    });
    // 64 * 65535 * 4096 is 2^34 - 2^18; the low 32 bits that remain are FFFC0000h.
    EXPECT_EQ(prog::dos_free_space(2), uint32_t(64ull * 0xFFFF * 4096));
}

TEST_F(DosCallsTest, DriveSenseMapsTheHighFourBitsOfTheStatus) {
    for (int16_t bad : {4, -1, 255, -32768}) EXPECT_EQ(prog::drive_sense(bad), -1) << bad;
    EXPECT_EQ(count_ints(0x1B), 0);
    EXPECT_EQ(prog::drive_sense(0), 1);  // A: is a folder
    EXPECT_EQ(prog::drive_sense(3), 0);  // D: is not

    // The high four bits alone decide: 1 gives 2, 6 gives 1 and the other values tried give 0, so
    // 13h, 10h and 1Fh agree.
    const std::pair<uint8_t, int16_t> answers[] = {{0x13, 2}, {0x10, 2}, {0x1F, 2}, {0x6A, 1},
                                                   {0x60, 1}, {0x00, 0}, {0x20, 0}, {0x70, 0},
                                                   {0xFF, 0}, {0x50, 0}};
    for (auto [ah, want] : answers) {
        // Each round's new watch takes the vector over from the last one, so its list holds just
        // this round's call.
        InterruptWatch bios(*m, 0x1B, [status = ah](pc98::Regs& r) { r.set_ah(status); });
        EXPECT_EQ(prog::drive_sense(2), want) << std::hex << int(ah);
        ASSERT_EQ(bios.calls.size(), 1u);
        EXPECT_EQ(bios.calls[0].ah(), 0x04);
        EXPECT_EQ(bios.calls[0].al(), 2);
    }
}

TEST_F(DosCallsTest, BreakAndVector5PointAtReturnAtOnceBytesOfTheirOwn) {
    prog::dos_break_off();
    prog::dos_vector5_off();
    pc98::FarAddr v23 = m->vector(0x23), v05 = m->vector(0x05);
    EXPECT_EQ(v23.seg, m->data_segment());
    EXPECT_EQ(v05.seg, m->data_segment());
    EXPECT_NE(v23.off, v05.off);
    // CFh is IRET, the one instruction an interrupt routine needs to return at once.
    EXPECT_EQ(m->memory().read8(v23.seg, v23.off), 0xCF);
    EXPECT_EQ(m->memory().read8(v05.seg, v05.off), 0xCF);
    size_t events_before = events.size();
    prog::dos_break_off();  // again: the same byte, and the table does not change
    EXPECT_EQ(m->vector(0x23), v23);
    for (size_t i = events_before; i < events.size(); ++i)
        EXPECT_NE(events[i].kind, pc98::TraceKind::Vector);
    pc98::Regs r;
    m->software_interrupt(0x23, r);  // returns at once
    m->software_interrupt(0x05, r);
}

TEST_F(DosCallsTest, SetTimeReturnsWhatDosJudges) {
    struct Case {
        int16_t h, m, s, result, want_h, want_m;
    } cases[] = {
        {25, 0, 0, -1, 12, 0},      {12, 30, 0, 1, 12, 30},
        {256 + 9, 15, 0, 1, 9, 15},  // only the low byte goes to DOS
        {23, 60, 0, -1, 12, 0},     {-1, 0, 0, -1, 12, 0},
    };
    for (const auto& c : cases) {
        // A fresh boot puts the clock back to 12:00, the time a rejected case must still show.
        boot({.epoch_seconds = kSundayNoon});
        m->idle_for(500'000'000);  // half a second into the minute: the set drops the hundredths
        EXPECT_EQ(prog::dos_set_time(c.h, c.m, c.s), c.result) << c.h;
        pc98::Regs r;
        r.ax = 0x2C00;
        // Read straight from DOS because dos_get_time does not hand back the hundredths, which
        // arrive in DL.
        m->dos().int21(r);
        int16_t h, mi, s;
        prog::dos_get_time(&h, &mi, &s);
        EXPECT_EQ(h, c.want_h);
        EXPECT_EQ(mi, c.want_m);
        if (c.result == 1) {
            EXPECT_EQ(r.dh(), 0);
            EXPECT_EQ(r.dl(), 0) << "the hundredths are set to 0";
        }
    }
}

TEST_F(DosCallsTest, GetTimeAtNoonLosesTheHundredths) {
    // Stops two DOS calls short of 0.99 s, so the reading still falls in second 0 and shows that
    // the fraction is cut off, not rounded up.
    m->idle_for(990'000'000 - 2 * m->costs().dos_call_ns);
    int16_t h = -1, mi = -1, s = -1;
    prog::dos_get_time(&h, &mi, &s);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(mi, 0);
    EXPECT_EQ(s, 0);
}

TEST_F(DosCallsTest, SetDateReturnsWhatDosJudgesAndGetDateReadsItBack) {
    // April has 30 days, so the clock must still read Sunday, 20 December 2026 afterwards.
    EXPECT_EQ(prog::dos_set_date(2026, 4, 31), -1);
    int16_t y, mo, d, wd;
    prog::dos_get_date(&y, &mo, &d, &wd);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 20);
    EXPECT_EQ(wd, 0);
    // 258 is 0102h, whose low byte is 2; 29 February is accepted because 2024 is a leap year.
    EXPECT_EQ(prog::dos_set_date(2024, 256 + 2, 29), 1);  // the month's low byte: 2
    prog::dos_get_date(&y, &mo, &d, &wd);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(mo, 2);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(wd, 4);
    EXPECT_EQ(prog::dos_set_date(1979, 12, 31), -1);
    EXPECT_EQ(prog::dos_set_date(2099, 12, 31), 1);
    EXPECT_EQ(prog::dos_set_date(2030, 1, 1), 1);
    // Whole days are compared, 21915 on both sides, because setting the date leaves the time of
    // day running.
    EXPECT_EQ(svc::time(nullptr) / 86400, 1893456000 / 86400);  // time() moved with the date
}

TEST_F(DosCallsTest, FindFirstTellsWhetherAFileMatches) {
    TempFolder::put(folder.drive() / "pic1.pln", "p");
    TempFolder::put(folder.drive() / "sub" / "x.dat", "x");
    uint16_t hit = near_string("*.PLN");
    uint16_t miss = near_string("*.XYZ");
    uint16_t dir = near_string("SUB");
    InterruptWatch dos(*m, 0x21);
    EXPECT_EQ(prog::dos_find_first(hit, 0), 1);
    EXPECT_EQ(prog::dos_find_first(miss, 0), 0);
    // With attribute 0 a folder does not count as a match; bit 10h in CX lets DOS return folders
    // too.
    EXPECT_EQ(prog::dos_find_first(dir, 0), 0);
    EXPECT_EQ(prog::dos_find_first(dir, 0x10), 1);
    ASSERT_EQ(dos.calls.size(), 4u);
    EXPECT_EQ(dos.calls[0].ah(), 0x4E);
    EXPECT_EQ(dos.calls[0].ds, m->data_segment());
    EXPECT_EQ(dos.calls[0].dx, hit);
    EXPECT_EQ(dos.calls[3].cx, 0x10);
}

}  // namespace
