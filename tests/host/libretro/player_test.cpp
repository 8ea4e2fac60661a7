// What RetroArch's players use besides play: the RetroPad's descriptors and controller info
// and the options' categories reach RetroArch; its READ_CORE_MEMORY reads the machine's
// memory; and at a 60 Hz display's rate the machine keeps its own time, RetroArch syncing to
// the display with no timing complaint.
#include <regex>

#include "host/libretro/retroarch.h"

namespace libretro_test {
namespace {

TEST(RetroArchPlayer, TheDescriptorsControllerAndOptionCategoriesReachRetroArch) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    Folder dir;
    RetroArch ra(dir);
    ASSERT_EQ(ra.run(30), 0) << ra.log();
    const std::string log = ra.log();
    // Each as RetroArch logs what it took.
    const char* const lines[] = {
        R"re(RetroPad, Port 1, Button "D-Pad Left" => "← \(the paddle left\)")re",
        R"re(RetroPad, Port 1, Button "D-Pad Right" => "→ \(the paddle right\)")re",
        R"re(RetroPad, Port 1, Button "B \(bottom\)" => "RETURN")re",
        R"re(RetroPad, Port 1, Button "A \(right\)" => "ESC")re",
        R"re(RetroPad, Port 1, Button "Y \(left\)" => "SPACE")re",
        R"re(RetroPad, Port 1, Button "L" => "SPACE")re",
        R"re(RetroPad, Port 1, Button "R" => "SPACE")re",
        R"re(RetroPad, Port 1, Button "Start" => "Pause")re",
        R"re(Controller port: 1\s+\[INFO\]\s+RetroPad \(ID: 1\))re",
        R"re(\[Environ\]: RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2)re",
        // RetroArch's answer to options v2 says whether it shows their categories.
        R"re(\[seisenda\] core options given in categories, with sublabels)re",
    };
    for (const char* line : lines) EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line;
}

TEST(RetroArchPlayer, ReadCoreMemoryGivesTheMachinesBytes) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    Folder dir;
    RetroArch ra(dir, "stdin_cmd_enable = \"true\"\nquit_press_twice = \"false\"\n");
    // Fixed from power-on: the BIOS's IRET at FD80:0000, and vector FFh, which nothing takes,
    // pointing at it.
    // RetroArch's answers go to its standard output, written out at its exit; the commands are
    // taken in order, so once the state after them is being saved (said at once on the log's
    // unbuffered side) the reads are done.
    const std::string wait =
        "i=0; while ! grep -q 'Saving state' retroarch.log && [ $i -lt 600 ]; do sleep 0.1; "
        "i=$((i+1)); done";
    ASSERT_EQ(ra.run(2000000,
                     "echo 'READ_CORE_MEMORY fd800 1'; echo 'READ_CORE_MEMORY 3fc 4'; "
                     "echo SAVE_STATE; " +
                         wait + "; echo QUIT"),
              0);
    const std::string log = ra.log();
    EXPECT_NE(log.find("READ_CORE_MEMORY fd800 CF\n"), std::string::npos) << log;
    EXPECT_NE(log.find("READ_CORE_MEMORY 3fc 00 00 80 FD\n"), std::string::npos) << log;
}

// The last machine frame that has ended by the end of 60 Hz frame n.
long machine_frame_at_sixty(long n) {
    const int64_t t = int64_t(n) * 1'000'000'000 / 60;
    long k = long(t * 2821 / 50'000'000'000);
    while (frame_end_ns(k + 1) <= t) ++k;
    while (frame_end_ns(k) > t) --k;
    return k;
}

TEST(RetroArchPlayer, AtSixtyHertzRetroArchSyncsAndShowsTheMachinesFrameOfEachMoment) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    struct Case {
        const char* pacing;
        bool deviates;
    };
    for (const Case c : {Case{"60 Hz", false}, Case{"56.42 Hz", true}}) {
        SCOPED_TRACE(c.pacing);
        for (const long n : {597L, 3000L}) {
            SCOPED_TRACE(n);
            Folder dir;
            RetroArch ra(
                dir, "video_refresh_rate = \"60\"\n",
                std::string("seisenda_pilot = \"on\"\nseisenda_pacing = \"") + c.pacing + "\"\n");
            ASSERT_EQ(ra.run(int(n)), 0) << ra.log();
            EXPECT_EQ(ra.log().find("Timings deviate") != std::string::npos, c.deviates);
            const long k = c.deviates ? n : machine_frame_at_sixty(n);
            ASSERT_EQ(headless(dir, {k}, "", "--pilot"), 124) << read_all(dir / "headless.err");
            const auto [diff, first] = compare(read_png(dir / "shot.png"),
                                               read_png(dir / ("f" + std::to_string(k) + ".png")));
            EXPECT_EQ(diff, 0u) << "machine frame " << k << ", first at " << first;
        }
    }
}

// At 60 Hz the frames run the machine's frames in its own time: 2821 of every 3000 carry one
// and its sound, the others show the last picture again with none; the sound is the same
// stream, sample for sample, as at the monitor's rate.
TEST(LibretroCore, AtSixtyHertzTheMachineKeepsItsOwnTimeAndItsSound) {
    std::vector<int16_t> audio[2];
    std::vector<uint32_t> frame[2];
    for (const bool sixty : {false, true}) {
        Frontend f;
        f.options["seisenda_pilot"] = "on";
        if (sixty) f.options["seisenda_pacing"] = "60 Hz";
        Core core;
        ASSERT_TRUE(core.start(f));
        retro_system_av_info av;
        core.retro_get_system_av_info(&av);
        EXPECT_EQ(av.timing.fps, sixty ? 60.0 : 2821.0 / 50);
        core.run(sixty ? 3000 : 2821);
        audio[sixty] = f.audio;
        frame[sixty] = f.frame;
        // A frame with no sound hands the frontend none.
        EXPECT_EQ(f.audio_frames.size(), 2821u);
    }
    EXPECT_EQ(audio[1], audio[0]);
    EXPECT_EQ(compare(frame[1], frame[0]).first, 0u);
}

// The options in each form a frontend may take: the same keys and defaults, with their
// sublabels from v1 on and their categories in v2.
TEST(LibretroCore, TheOptionsAreTheSameInEveryFormAFrontendTakes) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"seisenda_clock", "2.5 MHz"},
        {"seisenda_pilot", "off"},
        {"seisenda_afterglow", "on"},
        {"seisenda_pacing", "56.42 Hz"},
    };
    const char* const categories[] = {"machine", "machine", "video", "video"};
    struct Case {
        unsigned version;
        const char* form;
    };
    for (const Case c : {Case{0, "variables"}, Case{1, "v1"}, Case{2, "v2"}, Case{3, "v2"}}) {
        SCOPED_TRACE(c.version);
        Frontend f;
        f.options_version = c.version;
        Core core;
        ASSERT_TRUE(core.start(f));
        ASSERT_EQ(f.offered.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].first);
            const Frontend::Offered& o = f.offered[i];
            EXPECT_EQ(o.form, c.form);
            EXPECT_EQ(o.key, expected[i].first);
            EXPECT_EQ(o.default_value, expected[i].second);
            EXPECT_EQ(o.info.empty(), c.version == 0);
            EXPECT_EQ(o.category, c.version >= 2 ? categories[i] : "");
        }
    }
}

// The machine's memory is the frontend's system RAM, mapped at the machine's addresses; a reset
// makes a new machine, whose memory the core maps again before the frontend reads any.
TEST(LibretroCore, SystemRamIsTheMachinesMemoryAndIsMappedAgainAfterAReset) {
    Frontend f;
    Core core;
    ASSERT_TRUE(core.start(f));
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "after a reset" : "from the start");
        if (reset) core.retro_reset();
        core.run(60);
        const auto* ram =
            static_cast<const uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), size_t(1) << 20);
        EXPECT_EQ(f.mapped, ram);
        EXPECT_EQ(f.mapped_bytes, size_t(1) << 20);
        EXPECT_EQ(ram[0xFD800], 0xCF);  // the BIOS's IRET
        EXPECT_EQ(core.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
        EXPECT_EQ(core.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    }
}

}  // namespace
}  // namespace libretro_test
