// Colour set-up, palette entries and the preset palettes: the bytes and ROM calls, and the
// colours the display then shows.
#include <gtest/gtest.h>

#include "gfx/colors.h"
#include "gfx_fixture.h"

namespace {

using namespace prog;
using gfx_testing::GfxFixture;

// Each test marks or clears what it needs, makes one colour call, then looks at the result from
// one of three sides: the bytes left in the parameter block, the interrupts issued, or the RGB
// value the emulated display gives for a colour code.
class ColorsTest : public GfxFixture {
protected:
    // The A4h blocks as the ROM saw them: (entry, value) for every call.
    void watch_palette_calls() {
        // The probe takes the place of the ROM routine, so a test that calls this sees the
        // parameters but no palette change from A4h.
        m->set_vector(LIO_COLOR2,
                      m->add_system_native("probe", pc98::CostClass::Lio, [this](pc98::Regs& r) {
                          // Byte 1 is the low half and byte 2 the high half, so the pair is again
                          // the 16-bit value passed in: bytes 4, 0, 0Fh become (4, 0F00h).
                          entries.emplace_back(block(0), block(2) << 8 | block(1));
                          r.ax = 0;
                      }));
    }
    std::vector<std::pair<int, int>> entries;
};

TEST_F(ColorsTest, Color1WritesBytes1To4AndLeavesByte0) {
    mark_block();
    clear_calls();
    gr_color1(7, 0, 1);
    EXPECT_EQ(lio_calls(), std::vector<uint8_t>{0xA3});
    EXPECT_EQ(block_bytes(6), (std::vector<uint8_t>{kUntouched, 0, 0, 7, 1, kUntouched}));
    // The arguments are not stored in order: the second goes to byte 1, the first to byte 3 and
    // the third to byte 4, with 0 in byte 2. Only low bytes survive, so 0x102, 0x203, 0x304 leave
    // 2, 3 and 4.
    gr_color1(0x102, 0x203, 0x304);
    EXPECT_EQ(block_bytes(5), (std::vector<uint8_t>{kUntouched, 3, 0, 2, 4}));
}

TEST_F(ColorsTest, Color2WritesIndexThenRedBlueThenGreen) {
    struct Case {
        int16_t index, value;
        std::vector<uint8_t> bytes;
    };
    // 3840 is 0F00h, so its low byte is 0 and its high byte 0Fh. The last case shows an index
    // losing its high byte: 10Fh becomes 0Fh.
    for (const Case& c : {Case{9, 10, {9, 0x0A, 0}}, Case{4, 3840, {4, 0, 0x0F}},
                          Case{0x10F, 0x0FFF, {0x0F, 0xFF, 0x0F}}}) {
        mark_block();
        clear_calls();
        gr_color2(c.index, c.value);
        EXPECT_EQ(lio_calls(), std::vector<uint8_t>{0xA4});
        std::vector<uint8_t> want = c.bytes;
        // The extra byte proves that the store ends after byte 2.
        want.push_back(kUntouched);
        EXPECT_EQ(block_bytes(4), want) << c.index;
    }
}

TEST_F(ColorsTest, PresetsSendTheirEntriesInOrder) {
    watch_palette_calls();
    struct Case {
        int16_t n;
        const uint16_t* table;
        int count;
    };
    for (Case c : {Case{0, gr_preset0, 8}, Case{1, gr_preset1, 8}, Case{2, gr_preset2, 16}}) {
        entries.clear();
        EXPECT_EQ(gr_palette_preset(c.n), 1);
        // An assertion, because the loop below indexes entries up to count.
        ASSERT_EQ(entries.size(), size_t(c.count)) << "preset " << c.n;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(entries[size_t(i)].first, i);
            EXPECT_EQ(entries[size_t(i)].second, c.table[i]) << "preset " << c.n << " entry " << i;
        }
    }
    EXPECT_EQ(gr_preset2[8], 1911);
    EXPECT_EQ(gr_preset2[12], 2560);
    EXPECT_EQ(gr_preset2[15], 2730);
    EXPECT_EQ(gr_preset1[3], 0x0FF);
    EXPECT_EQ(gr_preset0[5], 5);
}

TEST_F(ColorsTest, PresetOutOfRangeSendsNothing) {
    // 3 is the first number past the last preset; the others are the negative side and both ends
    // of the 16-bit range.
    for (int16_t n : {3, -1, 32767, -32768}) {
        clear_calls();
        auto before = m->lio().palette();
        EXPECT_EQ(gr_palette_preset(n), -1) << n;
        EXPECT_TRUE(lio_calls().empty()) << n;
        EXPECT_EQ(m->lio().palette(), before);
    }
}

TEST_F(ColorsTest, EveryPresetShowsTheEightColoursAsCodes0To7) {
    // In these codes bit 0 is blue, bit 1 red and bit 2 green, so code 5 is green plus blue,
    // 0x00FFFF.
    const uint32_t eight[8] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                               0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
    for (int16_t n : {2, 0, 1}) {
        gr_palette_preset(n);
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(m->lio().colour_rgb(uint8_t(c)), eight[c]) << "preset " << n << " code " << c;
    }
    gr_palette_preset(2);
    // Entry 8 is 1911, or 777h; each 4-bit level is widened by repeating its digit, so 7 shows as
    // 77h.
    EXPECT_EQ(m->lio().colour_rgb(8), 0x777777u);
    EXPECT_EQ(m->lio().colour_rgb(13), 0x00AAAAu) << "A0Ah: green A, red 0, blue A";
}

TEST_F(ColorsTest, SixteenColourModeReadsPresetZeroAsDimBlues) {
    gr_palette_preset(0);
    // The first argument selects how entries are read. With 1, entry 7's value 7 is a blue level
    // of 7; with 0 the same value is a three-bit code, which is white.
    gr_color1(1, 0, 0);
    EXPECT_EQ(m->lio().colour_rgb(7), 0x000077u);
    gr_color1(0, 0, 0);
    EXPECT_EQ(m->lio().colour_rgb(7), 0xFFFFFFu);
}

}  // namespace
