// RetroArch's state files of the libretro core read as states: the container's core block
// found among RetroArch's own blocks, compressed or not, and the core's state inside it read
// for the run's text; a damaged or foreign container refused with the reason.
#include "host/states/retroarch_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/states/state_file.h"
#include "support/retroarch_state_files.h"

namespace {

using host::parse_state;

using testing_support::core_state_holding;
using testing_support::little_endian;
using testing_support::retroarch_compressed;
using testing_support::retroarch_container;

host::StateFile sample() {
    host::StateFile s;
    s.t_ns = 2'500'000'000;
    s.pilot = true;
    s.recording = "# seisenda recording\nepoch 1700000000\n1.000000000 down RETURN\n";
    return s;
}

TEST(RetroArchState, TheCoresStateInsideRetroArchsContainerReadsAsTheState) {
    const std::string text = host::format_state(sample());
    const std::string achievements(13, '\x07');
    const std::string plain =
        retroarch_container({{"ACHV", achievements}, {"MEM ", core_state_holding(text)}});
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"a container", plain},
        {"compressed in one chunk", retroarch_compressed(plain, 131072)},
        {"compressed in many chunks", retroarch_compressed(plain, 100)},
        {"holding the state's text itself", retroarch_container({{"MEM ", text}})},
        {"the core's state alone (an older RetroArch's file)", core_state_holding(text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto s = parse_state(c.file, why);
        ASSERT_TRUE(s) << why;
        EXPECT_EQ(s->t_ns, sample().t_ns);
        EXPECT_TRUE(s->pilot);
        EXPECT_EQ(s->recording, sample().recording);
        EXPECT_TRUE(host::looks_like_state(c.file));
    }
}

// A libretro core's state of sections, as the core writes it: its own fields ahead of the
// run's sections, then zeros to the room of its build (another build's room is another size).
// Its record is read, bare or in RetroArch's container, whatever the room; one without a
// record (the recording past the room, or a state kept for the core's own run-ahead) says
// whose it is.
TEST(RetroArchState, ACoresStateOfSectionsIsReadForItsRecordOrSaysWhoseItIs) {
    const auto core_state = [](bool record, bool run_ahead, size_t room) {
        host::StateBuilder b;
        b.clear();
        b.add("core", 2, std::vector<uint8_t>(40, 3));
        b.add("tone", 1, std::vector<uint8_t>(64, 0));
        if (run_ahead) b.add("here", 1, std::vector<uint8_t>(16, 7));
        b.add("machine", 1, std::vector<uint8_t>(100, 9));
        if (record) host::add_record(b, sample());
        const auto whole = b.finish();
        std::string out(whole.begin(), whole.end());
        out.resize(room, '\0');
        return out;
    };
    struct Case {
        const char* name;
        std::string file;
        const char* why;  // empty: it reads as the sample
    };
    const Case cases[] = {
        {"in its build's room", core_state(true, false, 4096), ""},
        {"in another build's larger room", core_state(true, false, 4096 + 1536), ""},
        {"in RetroArch's container",
         retroarch_compressed(retroarch_container({{"MEM ", core_state(true, false, 4096)}}), 700),
         ""},
        {"its recording past its room", core_state(false, false, 4096),
         "a libretro core's state whose recording was past its room: it loads only in the run "
         "that saved it"},
        {"in RetroArch's container, its recording past its room",
         retroarch_container({{"MEM ", core_state(false, false, 4096)}}), "past its room"},
        {"kept for the core's run-ahead", core_state(false, true, 4096),
         "a libretro core's state for its own run-ahead, which holds no recording: it loads "
         "only in the core that saved it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto s = parse_state(c.file, why);
        if (!*c.why) {
            ASSERT_TRUE(s) << why;
            EXPECT_EQ(s->t_ns, sample().t_ns);
            EXPECT_EQ(s->recording, sample().recording);
            continue;
        }
        EXPECT_FALSE(s);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(RetroArchState, ADamagedOrForeignContainerIsRefusedWithTheReason) {
    const std::string text = host::format_state(sample());
    const std::string plain = retroarch_container({{"MEM ", core_state_holding(text)}});
    const std::string packed = retroarch_compressed(plain, 1000);
    std::string bad_chunk = packed;
    bad_chunk[40] = char(bad_chunk[40] ^ 0x55);
    std::string huge = packed;
    huge.replace(12, 8, little_endian(uint64_t(1) << 40, 8));
    std::string longer = packed;  // says more than its chunks hold
    longer.replace(12, 8, little_endian(plain.size() + 1, 8));
    std::string overflowing = packed;  // a chunk that inflates past the chunk size
    overflowing.replace(8, 4, little_endian(500, 4));
    std::string damaged_text = text;
    damaged_text.replace(damaged_text.find("time "), 5, "time x");
    struct Case {
        const char* name;
        std::string file;
        const char* why;
    };
    const Case cases[] = {
        {"no core's block", retroarch_container({{"ACHV", "xx"}}), "no core's state"},
        {"a block cut short", plain.substr(0, 40), "cut short"},
        {"compressed, cut short", packed.substr(0, packed.size() - 5), "cut short"},
        {"compressed, header cut short", packed.substr(0, 15), "cut short"},
        {"a damaged chunk", bad_chunk, "damaged chunk"},
        {"a size past any state", huge, "none this core makes"},
        {"a size its chunks do not reach", longer, "cut short"},
        {"a chunk larger than its chunk size", overflowing, "damaged chunk"},
        {"the core's state with no text (past its room)",
         retroarch_container({{"MEM ", core_state_holding("")}}), "past its room"},
        {"the state's own fault, said as the state's",
         retroarch_container({{"MEM ", damaged_text}}), "damaged header"},
        {"another core's state", retroarch_container({{"MEM ", std::string(64, '\x11')}}),
         "not a seisenda state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(parse_state(c.file, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
