// The program's binding to the graphics ROM: the vectors it installs, the return-at-once
// hook, the parameter block stores, the call gate's registers, and a machine too small.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "support/machine_fixture.h"

namespace {

using namespace prog;
using testing_support::MachineFixture;

// Built on the plain machine fixture, with no lio_init in the set-up, so each test chooses when to
// bind and can boot a machine on which binding fails.
class LioGateTest : public MachineFixture {};

// Copies the whole interrupt table, 256 vectors of 4 bytes from address 0, so that two moments can
// be compared later.
std::vector<uint8_t> vector_table(const pc98::Machine& m) {
    const uint8_t* p = m.memory().raw();
    return {p, p + 0x400};
}

TEST_F(LioGateTest, InitInstallsTheRomEntriesAndTheReturnAtOnceHook) {
    ASSERT_EQ(lio_init(), 1);
    for (int i = 0; i < 16; ++i) {
        pc98::FarAddr v = m->vector(uint8_t(0xA0 + i));
        EXPECT_EQ(v.seg, 0xF990) << "vector " << std::hex << 0xA0 + i;
        // The ROM keeps its entry offsets in a table of 4-byte slots starting at 0006h. For A6h, i
        // is 6 and the offset is read from 001Eh.
        EXPECT_EQ(v.off, m->memory().read16(0xF990, uint16_t(0x0006 + 4 * i)));
    }
    pc98::FarAddr ce = m->vector(0xCE);
    EXPECT_EQ(ce.seg, 0xF990);
    // 0046h is 0006h + 4 x 16, the slot directly after the one for AFh.
    EXPECT_EQ(ce.off, m->memory().read16(0xF990, 0x0046));

    pc98::FarAddr hook = m->vector(0xC5);
    EXPECT_EQ(hook.seg, lio_data_seg);
    EXPECT_EQ(hook.seg, m->data_segment());
    // CFh is the IRET opcode, so the handler is a single instruction in the program's data
    // segment.
    EXPECT_EQ(m->memory().read8(hook.seg, hook.off), 0xCF);
    svc::REGS in{}, out{};
    in.x.ax = 0x2468;
    // The value in AX comes back unchanged, which shows that control returned and that nothing
    // touched the register on the way.
    EXPECT_EQ(svc::int86(0xC5, &in, &out), 0x2468) << "int C5h must return at once";

    EXPECT_EQ(gr_last_x, 0);
    EXPECT_EQ(gr_last_y, 0);
    EXPECT_EQ(lio_work.off, 0);
    EXPECT_EQ(lio_work_seg, lio_work.seg);
}

TEST_F(LioGateTest, InitCallsTheRomInitialiseRoutineOnce) {
    ASSERT_EQ(lio_init(), 1);
    int inits = 0;
    for (auto& [n, ax] : interrupts()) inits += n == LIO_INIT;
    EXPECT_EQ(inits, 1);
}

TEST_F(LioGateTest, PlotThenReadBackThroughTheGate) {
    ASSERT_EQ(lio_init(), 1);
    // Each colour overwrites the one before at the same point. Ending on 0 shows that set bits are
    // cleared again as well.
    for (uint8_t colour : {7, 1, 3, 6, 2, 0}) {
        lio_set_word(0, 100);
        lio_set_word(2, 20);
        lio_set_byte(4, colour);
        lio_call(LIO_PSET);
        // The coordinates are stored afresh, so the read does not depend on what the plot routine
        // left in the block.
        lio_set_word(0, 100);
        lio_set_word(2, 20);
        EXPECT_EQ(lio_call(LIO_POINT) & 0xFF, colour);
        EXPECT_EQ(lio_out_regs.h.al, colour);
    }
}

TEST_F(LioGateTest, CallGateLoadsDsWithTheWorkAreaAndBxWithZero) {
    ASSERT_EQ(lio_init(), 1);
    pc98::Regs seen;
    // Installed after lio_init, which would otherwise overwrite it with the ROM's entry. The
    // handler records the registers on entry, then returns values in AX, carry and ES that must
    // travel back through the gate.
    m->set_vector(LIO_PSET, m->add_system_native("probe", pc98::CostClass::Lio, [&](pc98::Regs& r) {
        seen = r;
        r.ax = 0xBEEF;
        r.carry = true;
        r.es = 0x1357;
    }));
    // A leftover value, to prove that the gate clears BX itself and does not pass on what a caller
    // left there.
    lio_in_regs.x.bx = 99;
    // The cast is needed because the result is signed, and BEEFh would compare as a negative
    // number.
    EXPECT_EQ(uint16_t(lio_call(LIO_PSET)), 0xBEEF);
    EXPECT_EQ(seen.ds, lio_work_seg);
    EXPECT_EQ(seen.bx, 0);
    EXPECT_EQ(seen.ax, 0);
    EXPECT_EQ(lio_out_regs.x.cflag, 1);
    EXPECT_EQ(lio_seg_regs.es, 0x1357);
}

TEST_F(LioGateTest, StoresWriteExactlyTheirBytes) {
    ASSERT_EQ(lio_init(), 1);
    auto byte = [&](int i) { return m->memory().read8(lio_work_seg, uint16_t(i)); };
    // Byte 5 is filled first: if the next store wrote a whole word, 12h would replace the 77h
    // here.
    lio_set_byte(5, 0x77);
    lio_set_byte(4, 0x1234);
    EXPECT_EQ(byte(4), 0x34);
    EXPECT_EQ(byte(5), 0x77) << "a byte store touches one byte";
    // An odd offset is allowed, and the low byte comes first.
    lio_set_word(9, 0x0102);
    EXPECT_EQ(byte(9), 0x02);
    EXPECT_EQ(byte(10), 0x01);
    lio_set_word(0, -1);
    EXPECT_EQ(byte(0), 0xFF);
    EXPECT_EQ(byte(1), 0xFF);
}

// A block stores what the single stores it stands for would, whatever its start and however
// its bytes and words fall against the 8-byte words it gathers them in.
TEST_F(LioGateTest, BlockStoresTheSameBytesAsSingleStores) {
    // One store: a word takes 2 bytes and a byte takes 1, and the next piece starts right after
    // it.
    struct Piece {
        bool word;
        int16_t value;
    };
    struct Layout {
        int16_t first;
        std::vector<Piece> pieces;
    };
    // The first layout fills 8 bytes exactly and spills one more. In the fourth, seven words and a
    // byte take offsets 0 to 14, so the next word lies across offsets 15 and 16. The others start
    // away from 0 or hold a single byte.
    const std::vector<Layout> layouts = {
        {0, {{true, 0x0102}, {true, 0x0304}, {true, 0x0506}, {true, -2}, {false, 0x77}}},
        {0,
         {{false, 1},
          {false, 2},
          {false, 3},
          {false, 4},
          {false, 5},
          {false, 6},
          {false, 7},
          {true, 0x1234}}},  // a word across the first two of the block's words
        {3, {{true, 0x0A0B}, {false, 0x1C}, {true, 0x2D3E}, {true, 0x4F50}, {true, 0x6172}}},
        {0,
         {{true, 1},
          {true, 2},
          {true, 3},
          {true, 4},
          {true, 5},
          {true, 6},
          {true, 7},
          {false, 9},
          {true, 0x0807},
          {true, -1},
          {false, 0x42},
          {true, 0x3344}}},  // 22 bytes
        {1, {{false, 0x12}}},
    };
    ASSERT_EQ(lio_init(), 1);
    // 40 bytes is well past the longest layout of 22, so a store that runs too far shows up as a
    // lost EEh.
    auto area = [&] {
        const uint8_t* p = m->memory().raw() + pc98::linear(lio_work_seg, 0);
        return std::vector<uint8_t>(p, p + 40);
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
        const Layout& l = layouts[i];
        for (int16_t j = 0; j < 40; ++j) lio_set_byte(j, 0xEE);
        int16_t at = l.first;
        for (const Piece& p : l.pieces) {
            if (p.word) lio_set_word(at, p.value);
            else lio_set_byte(at, p.value);
            at = int16_t(at + (p.word ? 2 : 1));
        }
        const std::vector<uint8_t> want = area();

        // Without this second fill, bytes left by the single stores would hide any that the block
        // fails to write.
        for (int16_t j = 0; j < 40; ++j) lio_set_byte(j, 0xEE);
        // A fresh block for each layout, so nothing gathered for the previous one is carried over.
        LioBlock block;
        at = l.first;
        for (const Piece& p : l.pieces) {
            if (p.word) block.word(at, p.value);
            else block.byte(at, p.value);
            at = int16_t(at + (p.word ? 2 : 1));
        }
        block.store();
        EXPECT_EQ(area(), want) << "layout " << i;
    }
}

TEST_F(LioGateTest, NoFarMemoryForTheWorkAreaChangesNothing) {
    // One byte less than the 5120 that the work area needs; the next success case gives exactly
    // that amount.
    boot({.far_heap_bytes = 5119});
    // Taken after the boot, which sets up the new machine, so that only lio_init can cause a
    // difference.
    std::vector<uint8_t> before = vector_table(*m);
    EXPECT_EQ(lio_init(), -1);
    EXPECT_EQ(vector_table(*m), before);
    EXPECT_EQ(gr_last_x, 0);
    EXPECT_EQ(gr_last_y, 0);
    EXPECT_TRUE(interrupts().empty()) << "no ROM call without a work area";
}

TEST_F(LioGateTest, ExactlyEnoughFarMemoryIsEnough) {
    boot({.far_heap_bytes = 5120});
    EXPECT_EQ(lio_init(), 1);
}

}  // namespace
