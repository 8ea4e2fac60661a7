// The layout every state shares: sections found by name after a round trip, every damage
// refused with its reason, every single-bit flip refused, and a section's fields read back
// only where they can be.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/states/state_sections.h"

namespace {

using host::FieldReader;
using host::FieldWriter;
using host::StateBuilder;
using host::StateView;

// Three sections of 3, 12 and 0 bytes, so that one needs padding to a multiple of eight and one
// has no bytes at all. The damage cases below rely on this order and these sizes: run's three
// bytes take up eight, which puts the head of tone at 40 + 24 + 8 = 72.
std::vector<uint8_t> small_state() {
    StateBuilder b;
    b.clear();
    const uint8_t run[] = {1, 2, 3};
    b.add("run", 1, run);
    // This form of add gives room to fill in place, which is done before anything else is added to
    // the builder.
    uint8_t* room = b.add("tone", 7, 12);
    for (int i = 0; i < 12; ++i) room[i] = uint8_t(0xa0 + i);
    b.add("empty", 2, 0);
    const auto whole = b.finish();
    return {whole.begin(), whole.end()};
}

// The checksum made right again after a change, so that what is behind it is what is read.
void reseal(std::vector<uint8_t>& s) {
    // The length stands eight bytes after the magic, behind the behaviour and the count. It is
    // taken from the state and not from the vector's size, so it must still be right when this is
    // called.
    uint64_t length;
    std::memcpy(&length, s.data() + host::kStateMagic.size() + 8, sizeof length);
    // Covers everything before the last eight bytes. The checksum fills four of those, and the
    // other four stay as they are.
    const uint32_t crc = host::crc32_of(std::span<const uint8_t>(s).first(size_t(length) - 8));
    std::memcpy(s.data() + length - 8, &crc, sizeof crc);
}

TEST(StateSections, ReadBackByNameWithTheirVersionsAndBytes) {
    std::vector<uint8_t> s = small_state();
    s.resize(s.size() + 100, 0);  // a frontend's buffer is longer than the state
    std::string why;
    const auto v = StateView::read(s, why);
    ASSERT_TRUE(v) << why;
    ASSERT_EQ(v->sections().size(), 3u);
    const auto* tone = v->find("tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->version, 7u);
    ASSERT_EQ(tone->bytes.size(), 12u);
    EXPECT_EQ(tone->bytes[11], 0xab);
    EXPECT_EQ(v->find("run")->bytes.size(), 3u);
    EXPECT_TRUE(v->find("empty")->bytes.empty());
    EXPECT_EQ(v->find("loop"), nullptr);
    // The length is the state's own, without the 100 bytes of room after it, which are no reason
    // to refuse it.
    EXPECT_EQ(v->length(), s.size() - 100);
}

// Room for 100 bytes is asked for before the real size is known, then cut to the six used. The
// trim applies to the section added last, so it has to come before another add or finish.
TEST(StateSections, TrimmedSectionKeepsOnlyItsBytes) {
    StateBuilder b;
    uint8_t* room = b.add("record", 1, 100);
    std::memcpy(room, "abcdef", 6);
    b.trim_last(6);
    const auto whole = b.finish();
    std::string why;
    const auto v = StateView::read(whole, why);
    ASSERT_TRUE(v) << why;
    const auto* r = v->find("record");
    ASSERT_EQ(r->bytes.size(), 6u);
    EXPECT_EQ(std::string(r->bytes.begin(), r->bytes.end()), "abcdef");
}

struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* why;  // a part of the reason given
};

// Offsets into small_state(): the magic (24), the head (behaviour, count, length), then the
// first section's head (name 8, version 4, zero 4, bytes 8).
constexpr size_t kHead = 24, kFirst = 40;

// Cases without reseal must be refused by the checksum or by a check ahead of it. Those with
// reseal have a valid checksum again, as otherwise "checksum" would be the reason given and the
// check meant would not be reached.
const Damage kDamages[] = {
    {"nothing", [](auto& s) { s.clear(); }, "not a seisenda state"},
    {"another magic", [](auto& s) { s[3] ^= 0x20; }, "not a seisenda state"},
    {"format 1 text", [](auto& s) { s[23 - 1] = '1'; }, "not a seisenda state"},
    {"cut in the head", [](auto& s) { s.resize(30); }, "cut short"},
    {"cut in a section", [](auto& s) { s.resize(s.size() - 16); }, "cut short"},
    {"a length not of eight", [](auto& s) { s[kHead + 8] -= 1; }, "its length"},
    {"a flipped byte", [](auto& s) { s[kFirst + 30] ^= 1; }, "checksum"},
    {"the checksum flipped", [](auto& s) { s[s.size() - 8] ^= 0x80; }, "checksum"},
    {"another behaviour",
     [](auto& s) {
         s[kHead] = 9;
         reseal(s);
     },
     "behaves otherwise"},
    {"more sections than it has",
     [](auto& s) {
         s[kHead + 4] = 4;
         reseal(s);
     },
     "section table"},
    {"fewer sections than it has",
     [](auto& s) {
         s[kHead + 4] = 2;
         reseal(s);
     },
     "section table"},
    {"a section longer than the state",
     [](auto& s) {
         // Together these make the size 2^48 + 255, far beyond the state, so it must be compared
         // with what is left before it is used.
         s[kFirst + 16] = 0xff;
         s[kFirst + 22] = 0x01;
         reseal(s);
     },
     "section table"},
    {"a section's reserved word set",
     [](auto& s) {
         s[kFirst + 12] = 1;
         reseal(s);
     },
     "section table"},
    {"a section with no name",
     [](auto& s) {
         s[kFirst] = 0;
         reseal(s);
     },
     "section table"},
    {"two sections of one name",
     [](auto& s) {
         // Writes "run" over the name of the second section, tone, whose head follows the first's
         // 24 bytes of head and 8 of padded content.
         std::memcpy(s.data() + kFirst + 24 + 8, "run\0\0\0\0\0", 8);
         reseal(s);
     },
     "two sections named run"},
};

class DamagedState : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedState, IsRefusedWithItsReason) {
    std::vector<uint8_t> s = small_state();
    GetParam().change(s);
    std::string why;
    EXPECT_FALSE(StateView::read(s, why));
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedState, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string n;
    // Turns "another magic" into another_magic, as gtest allows no spaces in a name. The cast is
    // needed because isalnum is undefined for a negative char.
    for (const char* c = info.param.what; *c; ++c) n += std::isalnum(uint8_t(*c)) ? *c : '_';
    return n;
});

// Takes in the padding and the spare half of the checksum's eight bytes as well, so a change in
// bytes that carry nothing must be refused too. Bit 19, for example, is byte 2 with mask 8.
TEST(StateSections, EverySingleBitFlipIsRefusedWithAReason) {
    const std::vector<uint8_t> good = small_state();
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        std::vector<uint8_t> s = good;
        s[bit / 8] ^= uint8_t(1u << (bit % 8));
        std::string why;
        EXPECT_FALSE(StateView::read(s, why)) << "bit " << bit;
        EXPECT_FALSE(why.empty()) << "bit " << bit;
    }
}

// Fields are read in the order and with the types they were written in. The names go to the reader
// alone, for its messages. The upper bound of within is inclusive, as 7 is taken from 0 to 7, and
// done accepts only a section read to its end.
TEST(SectionFields, ReadBackAsWritten) {
    FieldWriter w;
    w.put(int64_t(-5));
    w.flag(true);
    w.put(uint32_t(7));
    FieldReader r(w.out(), "run");
    EXPECT_EQ(r.get<int64_t>("time"), -5);
    EXPECT_TRUE(r.flag("pilot"));
    EXPECT_EQ(r.within<uint32_t>(0, 7, "count"), 7u);
    EXPECT_NO_THROW(r.done());
}

struct BadField {
    const char* what;
    std::vector<uint8_t> bytes;
    std::function<void(FieldReader&)> read;
    const char* why;
};

// A flag must be 0 or 1, so 2 is refused and not taken as true. The last case reads one byte of
// two, and the one left over is noticed only when done is called.
const BadField kBadFields[] = {
    {"a flag of 2",
     {2},
     [](FieldReader& r) { r.flag("pilot"); },
     "run section: pilot out of range"},
    {"a flag of 255", {255}, [](FieldReader& r) { r.flag("pilot"); }, "pilot out of range"},
    {"a count above its bound",
     {9, 0, 0, 0},
     [](FieldReader& r) { r.within<uint32_t>(0, 8, "count"); },
     "count out of range"},
    {"a negative time",
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     [](FieldReader& r) { r.within<int64_t>(0, INT64_MAX, "time"); },
     "time out of range"},
    {"cut short", {1, 2}, [](FieldReader& r) { r.get<uint32_t>("status"); }, "cut short at status"},
    {"bytes left over",
     {1, 2},
     [](FieldReader& r) {
         r.get<uint8_t>("a");
         r.done();
     },
     "1 bytes more than its fields"},
};

class BadFieldRead : public ::testing::TestWithParam<BadField> {};

TEST_P(BadFieldRead, IsRefusedNamingTheField) {
    FieldReader r(GetParam().bytes, "run");
    // Refusal comes as a StateRefused exception, so reaching the line after the read is itself the
    // failure. An exception of another type is not caught here and fails the test through gtest.
    try {
        GetParam().read(r);
        ADD_FAILURE() << "taken";
    } catch (const host::StateRefused& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().why), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadFieldRead, ::testing::ValuesIn(kBadFields));

}  // namespace
