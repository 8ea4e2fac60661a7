// Reading scripts: the events they hold, and a message naming the line for each bad one.
#include "host/script/script.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "host/base/numbers.h"

namespace {

using host::InputEvent;
using host::ScriptEvent;

// The events are checked by index, since parsing keeps them in time order and, at equal times, in
// the order written: the text, mouse and button events of the first second follow the two key
// events.
TEST(Script, ReadsEveryKindOfEventAndTheHeader) {
    host::Script s = host::parse_script(
        "# a recording\n"
        "epoch 1234\nclock 2.0\nspeed 2.5\n"
        "0.5 down RETURN   # held\n"
        "0.75 up 0x1c\n"
        "1 type ab #c\\x0d\\\\\n"
        "1 mouse 639 399\n"
        "1.000000001 button right down\n"
        "2 snap a.png\n2 dump a.pgm\n3 quit\n",
        "s.txt");
    EXPECT_EQ(s.epoch, 1234);
    // The header's 2.0 picks a clock family by its rounded name; the family's rate is 1.9968 MHz.
    EXPECT_EQ(s.clock, pc98::ClockFamily::k1_9968MHz);
    EXPECT_EQ(s.speed, 2.5);
    ASSERT_EQ(s.events.size(), 8u);
    EXPECT_EQ(s.events[0].t_ns, 500'000'000);
    EXPECT_EQ(s.events[0].input.kind, InputEvent::Kind::KeyDown);
    // A key can be given by name or by its hexadecimal code: RETURN in this event and 0x1c in the
    // next both give 0x1C.
    EXPECT_EQ(s.events[0].input.key, 0x1C);
    EXPECT_EQ(s.events[1].input.kind, InputEvent::Kind::KeyUp);
    EXPECT_EQ(s.events[1].input.key, 0x1C);
    EXPECT_EQ(s.events[2].input.text, "ab #c\r\\");  // no comment inside a typed text
    EXPECT_EQ(s.events[3].input.x, 639);
    EXPECT_EQ(s.events[3].input.y, 399);
    // One nanosecond past the second has to survive the reading; single precision would round it
    // away to 1 s.
    EXPECT_EQ(s.events[4].t_ns, 1'000'000'001);
    EXPECT_TRUE(s.events[4].input.right);
    EXPECT_TRUE(s.events[4].input.down);
    EXPECT_EQ(s.events[5].kind, ScriptEvent::Kind::Snap);
    EXPECT_EQ(s.events[5].file, "a.png");
    EXPECT_EQ(s.events[6].kind, ScriptEvent::Kind::Dump);
    EXPECT_EQ(s.events[7].kind, ScriptEvent::Kind::Quit);
    EXPECT_EQ(s.events[7].line, 12);
}

// Three lines make four events. The release of SPACE falls due at 1 s + 0.1 s, after lines that
// come later in the text, so the parser has to hold it back and merge it in by time. At the tie on
// 1.1 the written line goes first.
TEST(Script, ATapIsADownAndAnUpATenthLaterInTimeOrder) {
    host::Script s = host::parse_script("1 tap SPACE\n1.05 down LEFT\n1.1 down RIGHT\n", "s");
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].input.kind, InputEvent::Kind::KeyDown);
    EXPECT_EQ(s.events[1].input.key, 0x3B);  // LEFT at 1.05 comes before the release
    EXPECT_EQ(s.events[2].input.key, 0x3C);  // RIGHT was written first at 1.1
    EXPECT_EQ(s.events[3].input.kind, InputEvent::Kind::KeyUp);
    EXPECT_EQ(s.events[3].input.key, 0x34);
    EXPECT_EQ(s.events[3].t_ns, 1'100'000'000);
}

TEST(Script, TypedTextRoundTripsThroughItsEscapes) {
    // These are the bytes a line reader could lose or alter: a blank at each end, the escape
    // character itself, a hash, a control byte and two bytes above 0x7F that are not valid UTF-8.
    std::string bytes = " a\\b#\x1b\x82\xa0 ";
    // Just one blank separates the word type from its text, so the second one here belongs to the
    // text and must come back.
    host::Script s = host::parse_script("0 type " + host::escape_typed(bytes) + "\n", "s");
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].input.text, bytes);
}

// A UTF-8 byte-order mark, as some editors write one, is read past, as in the settings file;
// anywhere else it is no word of the script.
TEST(Script, AByteOrderMarkBeforeTheFirstLineIsReadPast) {
    // The literal is split after the mark because a hex escape in C++ takes in every hex digit
    // that follows: joined up, the e of epoch would become part of \xBF. The same holds for the 1
    // after the mark further down.
    host::Script s = host::parse_script(
        "\xEF\xBB\xBF"
        "epoch 5\n1 down A\n",
        "s");
    EXPECT_EQ(s.epoch, 5);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].line, 2);
    // A mark with nothing after it is an empty script, not an error.
    EXPECT_EQ(host::parse_script("\xEF\xBB\xBF", "s").events.size(), 0u);
    EXPECT_THROW(host::parse_script("epoch 5\n\xEF\xBB\xBF"
                                    "1 down A\n",
                                    "s"),
                 host::ScriptError);
}

// A script's events take a small multiple of the file's size, however many they are: a tap
// is two events, 16 a line of 8 bytes.
TEST(Script, EventsTakeASmallMultipleOfTheFilesSize) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer replaces malloc, so glibc's mallinfo2 would not count the parser's blocks
    // and the limit below would prove nothing.
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    std::string text;
    // Half of the 131072 lines are taps of 8 bytes and half typed texts of 9, 1114112 bytes in
    // all. With two events a tap and one a text, that makes 3 x 65536 = 196608 events.
    for (int i = 0; i < 1 << 17; ++i) text += i % 2 ? "0 tap A\n" : "0 type a\n";
    auto in_use = [] {
        // Both fields are needed: uordblks counts the bytes in use in the heap, hblkhd those in
        // blocks that malloc maps separately, as it does for large arrays.
        const struct mallinfo2 m = ::mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    // The text is built before this first reading, so its own buffer is in both readings and
    // cancels out. What the parser frees before it returns is not counted, only what the script
    // still holds.
    const size_t before = in_use();
    const host::Script s = host::parse_script(text, "many.txt");
    const size_t taken = in_use() - before;
    ASSERT_EQ(s.events.size(), size_t(3) << 16);
    // Eight times the text is 8912896 bytes, about 45 for each event, so an event stored with a
    // string and all its fields side by side would soon pass it.
    EXPECT_LT(taken, 8 * text.size()) << taken << " bytes for " << text.size();
    EXPECT_EQ(s.events[0].input.text, "a");
    EXPECT_EQ(s.events[1].input.kind, InputEvent::Kind::KeyDown);
    // Every line is at time 0, so all the releases fall due at 0.1 s and sort behind everything
    // else.
    EXPECT_EQ(s.events[s.events.size() - 1].input.kind, InputEvent::Kind::KeyUp);
#endif
}

struct BadScript {
    std::string text;
    std::string message;
};

class BadScripts : public ::testing::TestWithParam<BadScript> {};

// The whole message is compared, so the file name handed to the parser, the line number and the
// wording are all fixed here. A change to a message in the parser needs the same change in the
// table.
TEST_P(BadScripts, NameTheFileAndLine) {
    try {
        host::parse_script(GetParam().text, "bad.txt");
        FAIL() << "accepted";
    } catch (const host::ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadScripts,
    ::testing::Values(
        BadScript{"1 down NOSUCHKEY\n", "bad.txt:1: unknown key 'NOSUCHKEY'"},
        BadScript{"\n2 down A\n1 up A\n", "bad.txt:3: time 1 goes backwards"},
        BadScript{
            "x down A\n",
            "bad.txt:1: expected a time in seconds (0 to 1000000000, to the nanosecond), not 'x'"},
        BadScript{
            "-1 down A\n",
            "bad.txt:1: expected a time in seconds (0 to 1000000000, to the nanosecond), not '-1'"},
        BadScript{
            "1.0000000001 down A\n",
            "bad.txt:1: expected a time in seconds (0 to 1000000000, to the nanosecond), not '1.0000000001'"},
        BadScript{"1 jump\n", "bad.txt:1: unknown event 'jump'"},
        BadScript{"1\n", "bad.txt:1: an event is missing after the time"},
        BadScript{"1 down\n", "bad.txt:1: 'down' takes 1 argument"},
        BadScript{"1 tap A B\n", "bad.txt:1: 'tap' takes 1 argument"},
        BadScript{"1 quit now\n", "bad.txt:1: 'quit' takes 0 arguments"},
        BadScript{"1 snap\n", "bad.txt:1: 'snap' takes 1 argument"},
        BadScript{"1 load\n", "bad.txt:1: 'load' takes 1 argument"},
        BadScript{"1 save \"\"\n", "bad.txt:1: 'save' needs a file name"},
        BadScript{"1 mouse 640 0\n", "bad.txt:1: mouse position must be 0-639 and 0-399"},
        BadScript{"1 mouse a b\n", "bad.txt:1: mouse position must be 0-639 and 0-399"},
        BadScript{"1 button middle down\n", "bad.txt:1: expected 'button left|right down|up'"},
        BadScript{"1 type\n", "bad.txt:1: 'type' needs a text"},
        BadScript{"1 type a\\q\n", "bad.txt:1: bad escape in the text (use \\\\ or \\xNN)"},
        BadScript{"1 type \\x4\n", "bad.txt:1: bad escape in the text (use \\\\ or \\xNN)"},
        BadScript{"1 down A\nepoch 5\n", "bad.txt:2: 'epoch' must come before the first event"},
        BadScript{"epoch -5\n",
                  "bad.txt:1: epoch: expected whole seconds from 0 to 2147483647, not '-5'"},
        BadScript{"epoch 1 2\n", "bad.txt:1: 'epoch' takes one value"},
        BadScript{"clock 8\n", "bad.txt:1: clock: expected 2.5 or 2.0, not '8'"},
        BadScript{"speed 0\n", "bad.txt:1: speed: expected a factor from 0.01 to 1000, not '0'"},
        BadScript{"speed nan\n",
                  "bad.txt:1: speed: expected a factor from 0.01 to 1000, not 'nan'"},
        BadScript{"speed 0.001\n",
                  "bad.txt:1: speed: expected a factor from 0.01 to 1000, not '0.001'"},
        // Bytes no line may hold, named with the line.
        BadScript{std::string("1 down A\n2 snap a\0b.png\n", 23),
                  "bad.txt:2: a NUL byte in the line (a typed NUL is \\x00)"},
        BadScript{std::string("1 type a\0\n", 11),
                  "bad.txt:1: a NUL byte in the line (a typed NUL is \\x00)"},
        BadScript{"1 down A\r2 up A\r",
                  "bad.txt:1: a carriage return inside the line (lines end in LF or CR LF)"},
        // Quoted file names.
        BadScript{"1 snap \"a b.png\n",
                  "bad.txt:1: a quoted name is not closed (or runs into the next word)"},
        BadScript{"1 snap \"a\"b.png\n",
                  "bad.txt:1: a quoted name is not closed (or runs into the next word)"},
        BadScript{"1 snap \"\"\n", "bad.txt:1: 'snap' needs a file name"},
        BadScript{"1 dump \"a\" b\n", "bad.txt:1: 'dump' takes 1 argument"},
        // What a message shows of a word: control bytes escaped, a long one shortened.
        BadScript{"1 down \x01\x1b[2J\n", "bad.txt:1: unknown key '\\x01\\x1B[2J'"},
        BadScript{"1 down " + std::string(100, 'K') + "\n",
                  "bad.txt:1: unknown key '" + std::string(77, 'K') + "...'"},
        BadScript{"1 " + std::string(90, 'v') + "\n",
                  "bad.txt:1: unknown event '" + std::string(77, 'v') + "...'"}));

TEST(Script, QuotedFileNamesHoldBlanksHashesQuotesAndBackslashes) {
    host::Script s = host::parse_script(
        "1 snap \"out#1.png\"\n"
        "2 dump \"a b\\\"c\\\\.pgm\"   # a comment after it\n"
        "3 snap plain.png # comment\n",
        "s");
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].file, "out#1.png");
    EXPECT_EQ(s.events[1].file, "a b\"c\\.pgm");
    EXPECT_EQ(s.events[2].file, "plain.png");
}

// Every event a script can hold writes back to a line that reads as the same event.
TEST(Script, EveryEventWritesBackToALineThatReadsTheSame) {
    // No tap is among these lines, because it reads as two events and would not come back as one.
    // The name that starts with a quote must be written quoted, or its first character would open
    // a quoted name.
    const std::string text =
        "0.5 down RETURN\n0.75 up 0x7F\n1 type  a\\\\b#\\x1B \n1 mouse 639 399\n1 button right up\n"
        "2 snap \"x #1\\\"y\\\\.png\"\n2 dump \"\\\"lead.pgm\"\n2 dump plain.pgm\n"
        "2.5 save a.state\n2.5 load \"b c.state\"\n3 quit\n";
    const host::Script s = host::parse_script(text, "s");
    ASSERT_EQ(s.events.size(), 11u);
    for (const ScriptEvent& e : s.events) {
        const std::string line = host::script_line(e);
        // Each line is parsed as a script of its own, so its time is not held against the event
        // before it.
        const host::Script back = host::parse_script(line + "\n", "back");
        ASSERT_EQ(back.events.size(), 1u) << line;
        const ScriptEvent& b = back.events[0];
        // All fields are compared whatever the kind, so those a kind does not use must also agree.
        // The line number is left out: it is 1 in each script read back.
        EXPECT_EQ(b.t_ns, e.t_ns) << line;
        EXPECT_EQ(b.kind, e.kind) << line;
        EXPECT_EQ(b.file, e.file) << line;
        EXPECT_EQ(b.input.kind, e.input.kind) << line;
        EXPECT_EQ(b.input.key, e.input.key) << line;
        EXPECT_EQ(b.input.text, e.input.text) << line;
        EXPECT_EQ(b.input.x, e.input.x) << line;
        EXPECT_EQ(b.input.y, e.input.y) << line;
        EXPECT_EQ(b.input.right, e.input.right) << line;
        EXPECT_EQ(b.input.down, e.input.down) << line;
    }
}

TEST(Script, ASourceWithoutEndIsRefusedAtTheBound) {
    try {
        host::load_script("/dev/zero");
        FAIL() << "accepted";
    } catch (const host::ScriptError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/dev/zero: longer than 64 MiB, more than any script needs");
    }
}

TEST(Script, AFileThatCannotBeReadIsNamed) {
    try {
        host::load_script("/nonexistent/x.txt");
        FAIL();
    } catch (const host::ScriptError& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // beginning of the message and leaves the rest free.
        EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/x.txt: cannot read", 0), 0u)
            << e.what();
    }
}

TEST(Numbers, SecondsAreExactToTheNanosecond) {
    // A tenth decimal is accepted when it is zero, as nothing is lost; 1.0000000001 is refused in
    // the table of bad scripts. The largest time, 10^9 s, is 10^18 ns and fits in an int64_t.
    const std::pair<const char*, int64_t> good[] = {{"0", 0},
                                                    {"12", 12'000'000'000},
                                                    {".5", 500'000'000},
                                                    {"3.", 3'000'000'000},
                                                    {"0.000000001", 1},
                                                    {"7.1234567890", 7'123'456'789},
                                                    {"1000000000", 1'000'000'000'000'000'000}};
    for (auto [text, ns] : good) EXPECT_EQ(host::parse_seconds(text), ns) << text;
    // One second past the bound is refused, as are an exponent, a plus sign and a leading blank,
    // which common number readers accept.
    for (const char* text : {"", ".", "1e3", "+1", "1.2.3", "1000000001", " 1"})
        EXPECT_FALSE(host::parse_seconds(text)) << text;
    EXPECT_EQ(host::format_seconds(7'123'456'789), "7.123456789");
    // Five nanoseconds need their leading zeros: written as 0.5 they would read back as 500000000.
    EXPECT_EQ(host::parse_seconds(host::format_seconds(5)), 5);
}

}  // namespace
