// The text screen after the title screen's text calls and after the farewell's: the cells,
// attributes and cursor the program's text operations leave on the console.
#include <gtest/gtest.h>

#include "machine/services.h"
#include "pc98/sjis.h"
#include "support/machine_fixture.h"
#include "text/console_control.h"

namespace {

using namespace prog;
namespace text = pc98::text;

// "星旋打！！！　ブロックくずしゲーム"
constexpr char kTitle[] =
    "\x90\xaf\x90\xf9\x91\xc5\x81\x49\x81\x49\x81\x49\x81\x40\x83\x75\x83\x8d\x83\x62\x83\x4e"
    "\x82\xad\x82\xb8\x82\xb5\x83\x51\x81\x5b\x83\x80";
// "リターンキーを押して下さい"
constexpr char kPrompt[] =
    "\x83\x8a\x83\x5e\x81\x5b\x83\x93\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba"
    "\x82\xb3\x82\xa2";
// "\"VARNELT\" Kotone-Hazelby & team ＭiＴaＢo- PRESENTS"
constexpr char kCredit[] =
    "\"VARNELT\" Kotone-Hazelby & team \x82\x6ci\x82\x73"
    "a\x82\x61o- PRESENTS";

class TitleText : public testing_support::MachineFixture {
protected:
    const pc98::Console& con() const { return m->console(); }

    // Checks that `sjis` (double-byte characters only) stands at column, row: two cells each.
    void expect_fullwidth_text(const char* sjis, int column, int row, uint8_t attribute) {
        for (const char* p = sjis; *p; p += 2, column += 2) {
            auto jis = pc98::sjis_to_jis(uint8_t(p[0]), uint8_t(p[1]));
            ASSERT_TRUE(jis);
            uint16_t left = uint16_t(jis->j2 << 8 | (jis->j1 - 0x20));
            EXPECT_EQ(con().code_at(column, row), left) << column;
            EXPECT_EQ(con().code_at(column + 1, row), left | 0x80) << column;
            EXPECT_EQ(con().attribute_at(column, row), attribute) << column;
            EXPECT_EQ(con().attribute_at(column + 1, row), attribute) << column;
        }
    }

    // The title screen's text, as the program writes it.
    void write_title_screen() {
        cls(1);
        txt_fkey_line(0);
        txt_cursor(0);
        txt_locate(10, 0);
        txt_color(0, 7);
        svc::puts(kCredit);
        txt_locate(18, 1);
        txt_color(0, 2);
        svc::puts(kTitle);
        txt_locate(24, 15);
        txt_color(2, 7);
        svc::puts(kPrompt);
    }
};

TEST_F(TitleText, CreditTitleAndPromptStandWhereTheyBelong) {
    write_title_screen();
    // Credit line: row 0 from column 10, normal white; its full-width letters take two cells.
    EXPECT_EQ(con().code_at(9, 0), text::kBlankCode);
    EXPECT_EQ(con().code_at(10, 0), '"');
    EXPECT_EQ(con().code_at(11, 0), 'V');
    EXPECT_EQ(con().code_at(18, 0), '"');
    EXPECT_EQ(con().code_at(19, 0), ' ');
    EXPECT_EQ(con().code_at(42, 0), 0x4D03);  // Ｍ, JIS 234Dh
    EXPECT_EQ(con().code_at(43, 0), 0x4D83);
    EXPECT_EQ(con().code_at(44, 0), 'i');
    for (int c = 10; c < 10 + 51; ++c) EXPECT_EQ(con().attribute_at(c, 0), 0xE1) << c;
    EXPECT_EQ(con().code_at(60, 0), 'S');
    EXPECT_EQ(con().code_at(61, 0), text::kBlankCode);

    // Title: row 1 from column 18 in red, seventeen full-width characters.
    EXPECT_EQ(con().code_at(18, 1), 0x3120);  // 星, JIS 4031h
    EXPECT_EQ(con().code_at(19, 1), 0x31A0);
    expect_fullwidth_text(kTitle, 18, 1, 0x41);
    EXPECT_EQ(con().code_at(52, 1), text::kBlankCode);

    // Prompt: row 15 from column 24, blinking white.
    expect_fullwidth_text(kPrompt, 24, 15, 0xE3);

    // Each line output ended with a line end: the cursor is at the start of row 16.
    EXPECT_EQ(con().cursor_column(), 0);
    EXPECT_EQ(con().cursor_row(), 16);
    EXPECT_FALSE(con().cursor_visible());
    EXPECT_FALSE(con().function_key_line());
}

TEST_F(TitleText, ClearingFromRow15RemovesThePromptAndKeepsTheTitle) {
    write_title_screen();
    txt_locate(0, 15);
    svc::printf("\x1b[0J");
    for (int r = 15; r < text::kRows; ++r)
        for (int c = 0; c < text::kColumns; ++c) {
            ASSERT_EQ(con().code_at(c, r), text::kBlankCode) << c << "," << r;
            ASSERT_EQ(con().attribute_at(c, r), text::kNormalWhite) << c << "," << r;
        }
    EXPECT_EQ(con().code_at(10, 0), '"');
    expect_fullwidth_text(kTitle, 18, 1, 0x41);
    EXPECT_EQ(con().cursor_column(), 0);
    EXPECT_EQ(con().cursor_row(), 15);
}

TEST_F(TitleText, ScoreLineOverwritesItselfInPlace) {
    write_title_screen();
    for (int score : {0, 123}) {
        txt_locate(0, 3);
        txt_color(0, 7);
        svc::printf("SCORE %05d0    HISCORE %05d0", score, 100);
    }
    std::string line;
    for (int c = 0; c < 31; ++c) line += char(con().code_at(c, 3));
    EXPECT_EQ(line, "SCORE 001230    HISCORE 001000 ");
    EXPECT_EQ(con().cursor_column(), 30);
    EXPECT_EQ(con().cursor_row(), 3);
}

TEST_F(TitleText, FarewellFollowsTheClearAndLeavesTheConsoleNormal) {
    write_title_screen();
    cls(1);
    txt_color(0, 7);
    // "ばいばいき〜ん！", a newline, "presented by."
    svc::printf("\x82\xce\x82\xa2\x82\xce\x82\xa2\x82\xab\x81\x60\x82\xf1\x81\x49\npresented by.");
    txt_color(2, 5);
    svc::puts(
        "team \x82\x6ci\x82\x73"
        "a\x82\x61o-");  // "team ＭiＴaＢo-"
    txt_color(0, 7);
    txt_fkey_line(1);
    txt_cursor(1);

    EXPECT_EQ(con().code_at(10, 0), 0x4101);  // the wave dash 81 60 (JIS 2141h), sixth character
    EXPECT_EQ(con().code_at(11, 0), 0x4181);
    EXPECT_EQ(con().code_at(0, 1), 'p');
    EXPECT_EQ(con().attribute_at(0, 1), 0xE1);
    EXPECT_EQ(con().code_at(13, 1), 't');                // right after "presented by."
    EXPECT_EQ(con().attribute_at(13, 1), 0xA3);          // blinking cyan
    EXPECT_EQ(con().code_at(10, 15), text::kBlankCode);  // the prompt is gone
    EXPECT_EQ(con().attribute(), text::kNormalWhite);
    EXPECT_TRUE(con().cursor_visible());
    EXPECT_TRUE(con().function_key_line());
    EXPECT_EQ(con().cursor_row(), 2);
    EXPECT_EQ(con().cursor_column(), 0);
}

TEST_F(TitleText, ThreeBellsRingAndWriteNothing) {
    write_title_screen();
    for (int i = 0; i < 3; ++i) svc::putchar(7);
    EXPECT_TRUE(m->beeper().bell_sounding());
    EXPECT_EQ(con().cursor_column(), 0);
    EXPECT_EQ(con().cursor_row(), 16);
    EXPECT_EQ(con().code_at(0, 16), text::kBlankCode);
}

}  // namespace
