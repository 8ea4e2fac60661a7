#include "pc98/sjis.h"

#include <gtest/gtest.h>

namespace {

using pc98::JisCode;
using pc98::sjis_to_jis;

struct SjisCase {
    uint8_t lead, trail;
    int row, cell;  // JIS X 0208, 1-based
};

class SjisToJis : public ::testing::TestWithParam<SjisCase> {};

TEST_P(SjisToJis, GivesRowAndCellPlus20h) {
    const SjisCase& c = GetParam();
    auto jis = sjis_to_jis(c.lead, c.trail);
    ASSERT_TRUE(jis.has_value());
    EXPECT_EQ(*jis, (JisCode{uint8_t(c.row + 0x20), uint8_t(c.cell + 0x20)}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SjisToJis,
    ::testing::Values(SjisCase{0x81, 0x40, 1, 1},      // the ideographic space
                      SjisCase{0x81, 0x7E, 1, 63},     // last cell below the 7Fh gap
                      SjisCase{0x81, 0x80, 1, 64},     // first cell above it
                      SjisCase{0x81, 0x9E, 1, 94},     // last cell of the odd row
                      SjisCase{0x81, 0x9F, 2, 1},      // first cell of the even row
                      SjisCase{0x81, 0x60, 1, 33},     // the wave dash
                      SjisCase{0x82, 0xA0, 4, 2},      // hiragana a
                      SjisCase{0x9F, 0xFC, 62, 94},    // last pair below the gap in lead bytes
                      SjisCase{0xE0, 0x40, 63, 1},     // first pair above it
                      SjisCase{0xEF, 0xFC, 94, 94},    // the last cell of the last row
                      SjisCase{0x90, 0xAF, 32, 17}));  // 星 (JIS 4031h)

TEST(SjisToJis, RejectsWhatIsNoDoubleByteCharacter) {
    const uint8_t not_leads[] = {0x00, 0x40, 0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0xF0, 0xFC, 0xFF};
    for (uint8_t lead : not_leads) EXPECT_FALSE(sjis_to_jis(lead, 0x40)) << int(lead);
    const uint8_t not_trails[] = {0x00, 0x1B, 0x3F, 0x7F, 0xFD, 0xFF};
    for (uint8_t trail : not_trails) EXPECT_FALSE(sjis_to_jis(0x88, trail)) << int(trail);
}

TEST(SjisToJis, EveryValidPairLandsInsideTheJisTable) {
    for (int lead = 0; lead < 256; ++lead)
        for (int trail = 0; trail < 256; ++trail) {
            auto jis = sjis_to_jis(uint8_t(lead), uint8_t(trail));
            EXPECT_EQ(jis.has_value(),
                      pc98::is_jis_lead(uint8_t(lead)) && pc98::is_sjis_trail(uint8_t(trail)));
            if (!jis) continue;
            ASSERT_GE(jis->j1, 0x21);
            ASSERT_LE(jis->j1, 0x7E);
            ASSERT_GE(jis->j2, 0x21);
            ASSERT_LE(jis->j2, 0x7E);
        }
}

}  // namespace
