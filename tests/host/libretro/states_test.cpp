// The core's states: back to a moment in the same core (slots, rewind, run-ahead) and in a
// new one that replays the state's recording (another process), each going on exactly as the
// unbroken run; in the tests' own frontend and in RetroArch.
#include <algorithm>
#include <functional>
#include <random>
#include <regex>

#include "host/libretro/retroarch.h"
#include "host/states/state_file.h"
#include "host/states/state_sections.h"

namespace libretro_test {
namespace {

struct Took {
    std::vector<uint32_t> frame;
    std::vector<int16_t> audio;
};

Took run_on(Core& core, Frontend& f, int frames) {
    f.audio.clear();
    core.run(frames);
    return {f.frame, f.audio};
}

TEST(LibretroCore, AStateGoesOnAsTheUnbrokenRunInTheSameCoreAndInANewOne) {
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    const size_t size = core.retro_serialize_size();
    core.run(1500);  // in play, the pilot's paddle moving
    ASSERT_EQ(core.retro_serialize_size(), size) << "the size is the run's, never growing";
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
    const Took unbroken = run_on(core, f, 400);
    ASSERT_EQ(core.retro_serialize_size(), size);

    struct Case {
        const char* name;
        bool reset_first;  // a new core of its own (another token), as in another process
    };
    for (const Case c : {Case{"the same core", false}, Case{"a new core", true}}) {
        SCOPED_TRACE(c.name);
        if (c.reset_first) core.retro_reset();
        core.run(3);
        ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
        const Took again = run_on(core, f, 400);
        EXPECT_EQ(compare(again.frame, unbroken.frame).first, 0u);
        EXPECT_EQ(again.audio, unbroken.audio);
    }
}

TEST(LibretroCore, BytesThatAreNoStateAreRefusedAndTheRunGoesOn) {
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    core.run(900);
    const size_t size = core.retro_serialize_size();
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), size));
    const Took unbroken = run_on(core, f, 200);
    ASSERT_TRUE(core.retro_unserialize(state.data(), size));

    std::vector<uint8_t> zeros(size, 0);
    std::vector<uint8_t> torn = state;
    std::memset(torn.data() + 8, 0xFF, 4);  // the head's magic
    // The buffer is the state and zeros after it: a byte short of the state's own length.
    uint64_t length;
    std::memcpy(&length, state.data() + 32, sizeof length);
    std::vector<uint8_t> short_state(state.begin(), state.begin() + ptrdiff_t(length) - 1);
    EXPECT_FALSE(core.retro_unserialize(zeros.data(), size));
    EXPECT_FALSE(core.retro_unserialize(torn.data(), size));
    EXPECT_FALSE(core.retro_unserialize(short_state.data(), short_state.size()));
    const Took after = run_on(core, f, 200);
    EXPECT_EQ(compare(after.frame, unbroken.frame).first, 0u);
    EXPECT_EQ(after.audio, unbroken.audio);
}

// Run-ahead as RetroArch does it in one instance: the real frame run unseen, a state of the
// run-ahead kind saved, the next frame run and shown, the state loaded back. The picture
// shown after K calls is the plain run's K + 1 (with the glow, and from rows composed only as
// they change); the sound is the real frames' alone.
TEST(LibretroCore, RunAheadInTheSameInstanceShowsThePlainRunsNextFrame) {
    const std::vector<int64_t> at = {2, 240, 900, 1500};
    Folder dir;
    std::vector<int64_t> snaps;
    for (int64_t k : at) snaps.push_back(k + 1);
    ASSERT_EQ(headless(dir, snaps, "", "--pilot"), 124) << read_all(dir / "headless.err");
    Frontend plain_f;
    plain_f.options["seisenda_pilot"] = "on";
    std::vector<int16_t> plain_audio;
    {
        Core plain;
        ASSERT_TRUE(plain.start(plain_f));
        plain.run(int(at.back()));
        plain_audio = plain_f.audio;
    }
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    // The buffer as the frontend sizes it for its run-ahead, asked in that context: the run
    // stays in the core, so it holds little.
    f.savestate_context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
    std::vector<uint8_t> state(core.retro_serialize_size());
    EXPECT_LT(state.size(), 1'500'000u);
    f.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    EXPECT_GT(core.retro_serialize_size(), state.size()) << "a state that leaves holds the run";
    std::vector<int16_t> heard;
    for (int64_t k = 1; k <= at.back(); ++k) {
        f.audio_video = 2;  // sound, no picture
        f.audio.clear();
        core.run(1);
        heard.insert(heard.end(), f.audio.begin(), f.audio.end());
        f.savestate_context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
        ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
        f.audio_video = 1;  // the picture, no sound
        core.run(1);
        if (std::find(at.begin(), at.end(), k) != at.end()) {
            const auto [n, first] =
                compare(f.frame, read_png(dir / ("f" + std::to_string(k + 1) + ".png")));
            EXPECT_EQ(n, 0u) << "after " << k << " calls, first at " << first;
        }
        ASSERT_TRUE(core.retro_unserialize(state.data(), state.size())) << "frame " << k;
    }
    EXPECT_EQ(heard, plain_audio);
}

// Two instances of the core in one process (the second a copy of the library under another
// name, at other addresses, as a frontend's second instance is) make the same bytes at the same
// frame of the same run, for every kind of state that leaves the instance; and each loads the
// other's.
TEST(LibretroCore, TwoInstancesMakeTheSameStateAtTheSameFrame) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitized build's frames point into the sanitizer's own stacks";
#endif
    Folder dir;
    const fs::path copy = dir / "seisenda_libretro_second.so";
    fs::copy_file(SEISENDA_LIBRETRO_CORE, copy);
    // This user's state key, which both copies read, in a folder of the test's own.
#ifdef _WIN32
    _putenv_s("XDG_DATA_HOME", dir.base().string().c_str());
#else
    ::setenv("XDG_DATA_HOME", dir.base().c_str(), 1);
#endif
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    f.logs = true;
    Core first, second(copy.string());
    ASSERT_TRUE(first.start(f));
    ASSERT_TRUE(second.start(f));
    const size_t size = first.retro_serialize_size();
    ASSERT_EQ(second.retro_serialize_size(), size);
    std::vector<uint8_t> a(size), b(size);
    int done = 0;
    for (const int frame : {1, 240, 1500, 4000}) {
        first.run(frame - done);
        second.run(frame - done);
        done = frame;
        for (const int context :
             {RETRO_SAVESTATE_CONTEXT_NORMAL, RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_BINARY,
              RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY}) {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", context " + std::to_string(context));
            f.savestate_context = context;
            ASSERT_TRUE(first.retro_serialize(a.data(), size));
            ASSERT_TRUE(second.retro_serialize(b.data(), size));
            size_t differ = 0, at = SIZE_MAX;
            for (size_t i = 0; i < size; ++i)
                if (a[i] != b[i]) {
                    at = std::min(at, i);
                    ++differ;
                }
            EXPECT_EQ(differ, 0u) << "first at byte " << at;
        }
    }
    f.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    ASSERT_TRUE(first.retro_serialize(a.data(), size));
    first.run(200);
    const std::vector<uint32_t> picture = f.frame;
    f.log.clear();
    ASSERT_TRUE(second.retro_unserialize(a.data(), size));
    EXPECT_NE(f.log.find("loaded a state"), std::string::npos) << f.log;
#ifndef _WIN32  // the Windows build carries no program: its states replay
    EXPECT_EQ(f.log.find("replayed"), std::string::npos) << "taken at once\n" << f.log;
#endif
    second.run(200);
    EXPECT_EQ(compare(f.frame, picture).first, 0u) << "the second goes on as the first";
}

// A state of this very instance, damaged in one field and sealed again with a good checksum
// (as a frontend's buffer written over would be): refused with the game going on as it was,
// or taken as the same moment (a program or machine that is not the one written is replayed
// from the record); either way the next frames are the unbroken run's.
TEST(LibretroCore, ADamagedStateIsRefusedOrLoadsAsTheSameMoment) {
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    core.run(900);
    const size_t size = core.retro_serialize_size();
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), size));
    const Took unbroken = run_on(core, f, 120);
    std::string why;
    const auto view = host::StateView::read(state, why);
    ASSERT_TRUE(view) << why;
    // Where a section's bytes begin (0: the state has none; a sanitized build's carries no
    // program, and its cases of those sections are left out).
    auto section = [&](const char* name) {
        const host::StateSection* s = view->find(name);
        return s ? size_t(s->bytes.data() - state.data()) : 0;
    };
    const size_t core_at = section("core"), program_at = section("program"),
                 machine_at = section("machine"), run_at = section("run");
    ASSERT_NE(core_at, 0u);
    const size_t build_id = program_at ? state[program_at] : 0;
    std::mt19937 random(7);
    auto put64 = [](uint8_t* at, uint64_t v) { std::memcpy(at, &v, sizeof v); };
    struct Case {
        const char* name;
        std::function<void(uint8_t*)> damage;
        bool loads;
        size_t in = 1;  // the section it damages, where the state has it
    };
    const Case cases[] = {
        {"frame count 2^40", [&](uint8_t* s) { put64(s + core_at, uint64_t(1) << 40); }, false},
        {"frame count ahead of the run", [&](uint8_t* s) { put64(s + core_at, 900 + 5000); },
         false},
        {"frame count's top byte", [&](uint8_t* s) { s[core_at + 7] ^= 0x20; }, false},
        {"pacing count 2^40", [&](uint8_t* s) { put64(s + core_at + 24, uint64_t(1) << 40); },
         false},
        {"pause flag 2", [&](uint8_t* s) { s[core_at + 40] = 2; }, false},
        {"pad button flag 0xff", [&](uint8_t* s) { s[core_at + 43] = 0xff; }, false},
        {"a flip in the stack's size",
         [&](uint8_t* s) { s[program_at + 1 + build_id + 1 + 1] ^= 0x20; }, true, program_at},
        {"random bytes in the globals",
         [&](uint8_t* s) {
             for (int i = 0; i < 50; ++i) s[program_at + 80 + random() % 100] = uint8_t(random());
         },
         true, program_at},
        {"random bytes in the stack",
         [&](uint8_t* s) {
             const size_t end = program_at + view->find("program")->bytes.size();
             for (int i = 0; i < 50; ++i) s[end - 1 - random() % 600] = uint8_t(random());
         },
         true, program_at},
        {"random bytes in the machine",
         [&](uint8_t* s) {
             for (int i = 0; i < 50; ++i) s[machine_at + random() % 4096] = uint8_t(random());
         },
         true, machine_at},
        {"random bytes in the schedule",
         [&](uint8_t* s) {
             for (int i = 0; i < 20; ++i) s[run_at + random() % 64] = uint8_t(random());
         },
         true, run_at},
    };
    for (const Case& c : cases) {
        if (c.in == 0) continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(core.retro_unserialize(state.data(), size));
        std::vector<uint8_t> bad = state;
        c.damage(bad.data());
        // The checksum made good again over the damaged bytes.
        const size_t crc_at = view->length() - 8;
        const uint32_t crc = host::crc32_of(std::span<const uint8_t>(bad.data(), crc_at));
        std::memcpy(bad.data() + crc_at, &crc, sizeof crc);
        const bool loaded = core.retro_unserialize(bad.data(), size);
        if (c.loads) EXPECT_TRUE(loaded) << "a state whose record replays to its moment";
        else EXPECT_FALSE(loaded);
        const Took after = run_on(core, f, 120);
        EXPECT_EQ(compare(after.frame, unbroken.frame).first, 0u);
        EXPECT_EQ(after.audio, unbroken.audio);
    }
}

// A state whose moment is further from power-on than the core replays (its record cannot be
// taken at once) fails as its replay begins, with the game going on as it was.
TEST(LibretroCore, AStateTooFarToReplayIsRefusedAndTheGameGoesOn) {
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    f.logs = true;
    Core core;
    ASSERT_TRUE(core.start(f));
    core.run(300);
    const size_t size = core.retro_serialize_size();
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), size));
    const Took unbroken = run_on(core, f, 100);
    ASSERT_TRUE(core.retro_unserialize(state.data(), size));
    host::StateFile distant;
    distant.t_ns = int64_t(9 * 3600) * 1'000'000'000;  // nine hours of the title screen
    distant.recording = "epoch " + std::to_string(kEpoch) + "\n";
    const std::string text = host::format_state(distant);
    EXPECT_FALSE(core.retro_unserialize(text.data(), text.size()));
    EXPECT_NE(f.log.find("further from power-on than the core replays"), std::string::npos)
        << f.log;
    const Took after = run_on(core, f, 100);
    EXPECT_EQ(compare(after.frame, unbroken.frame).first, 0u);
    EXPECT_EQ(after.audio, unbroken.audio);
}

// A state kept in the core for its own run-ahead is no state for any other instance.
TEST(LibretroCore, ARunAheadStateLoadsInTheInstanceThatSavedItAlone) {
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    core.run(600);
    std::vector<uint8_t> state(core.retro_serialize_size());
    f.savestate_context = RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE;
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
    core.retro_reset();
    core.run(300);
    std::vector<uint8_t> now(state.size());
    f.savestate_context = RETRO_SAVESTATE_CONTEXT_NORMAL;
    ASSERT_TRUE(core.retro_serialize(now.data(), now.size()));
    const Took unbroken = run_on(core, f, 100);
    ASSERT_TRUE(core.retro_unserialize(now.data(), now.size()));
    EXPECT_FALSE(core.retro_unserialize(state.data(), state.size()));
    const Took after = run_on(core, f, 100);
    EXPECT_EQ(compare(after.frame, unbroken.frame).first, 0u) << "the run went on untouched";
    EXPECT_EQ(after.audio, unbroken.audio);
}

TEST(RetroArch, WithRunAheadThePictureAtFrameKIsTheHeadlessOneAtKPlusOne) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    constexpr int kFrames = 900;
    Folder dir;
    ASSERT_EQ(headless(dir, {kFrames + 1}, "", "--pilot"), 124) << read_all(dir / "headless.err");
    RetroArch ra(dir,
                 "run_ahead_enabled = \"true\"\nrun_ahead_frames = \"1\"\n"
                 "run_ahead_secondary_instance = \"false\"\n",
                 "seisenda_pilot = \"on\"\n");
    ASSERT_EQ(ra.run(kFrames), 0) << ra.log();
    const auto [n, first] = compare(read_png(dir / "shot.png"),
                                    read_png(dir / ("f" + std::to_string(kFrames + 1) + ".png")));
    EXPECT_EQ(n, 0u) << "first at " << first;
}

// The frame of the core's log line "`what` ... frame N ...": its first number after `what`.
std::vector<long> logged(const std::string& log, const std::string& what) {
    std::vector<long> out;
    const std::regex re(what + "[^\\n]*?frame (\\d+)(?:[^\\n]*?frame (\\d+))?");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator();
         ++it) {
        out.push_back(std::stol((*it)[1]));
        if ((*it)[2].matched) out.push_back(std::stol((*it)[2]));
    }
    return out;
}

TEST(RetroArch, AStateSavedThroughStdinGoesOnInANewProcessAsTheUnbrokenRun) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    Folder dir;
    const std::string options = "seisenda_pilot = \"on\"\n";
    const std::string stdin_cfg =
        "stdin_cmd_enable = \"true\"\nsavestate_file_compression = \"false\"\n"
        "quit_press_twice = \"false\"\n";
    {
        RetroArch ra(dir, stdin_cfg, options);
        // The command comes a moment after the start, so the state is one of a game in play.
        ASSERT_EQ(ra.run(3000000, "sleep 0.5; echo SAVE_STATE; sleep 0.3; echo QUIT", "first.png"),
                  0)
            << ra.log();
    }
    const std::string first_log = read_all(dir / "retroarch.log");
    const std::vector<long> saved = logged(first_log, "saved a state");
    ASSERT_EQ(saved.size(), 1u) << first_log;
    ASSERT_GT(saved[0], 60) << "a state of a game in play";

    RetroArch second(dir, stdin_cfg, options);
    // Long enough that RetroArch takes the command up before its last frame, however slowly
    // it starts: a load after the last frame would come after the picture is taken.
    constexpr int kFrames = 20000;
    ASSERT_EQ(second.run(kFrames, "echo LOAD_STATE", "second.png"), 0) << second.log();
    const std::vector<long> loaded = logged(second.log(), "loaded a state");
    ASSERT_EQ(loaded.size(), 2u) << second.log();  // the state's frame, and this run's
    EXPECT_EQ(loaded[0], saved[0]);
    ASSERT_LT(loaded[1], kFrames) << "the load came before the last frame";
    const long shown = loaded[0] + (kFrames - loaded[1]);
    ASSERT_EQ(headless(dir, {shown}, "", "--pilot"), 124) << read_all(dir / "headless.err");
    const auto [n, first] = compare(read_png(dir / "second.png"),
                                    read_png(dir / ("f" + std::to_string(shown) + ".png")));
    EXPECT_EQ(n, 0u) << "frame " << shown << ", first at " << first;
}

}  // namespace
}  // namespace libretro_test

namespace libretro_test {
namespace {

// Run-ahead as RetroArch does it without a second instance: each frame is run, saved, run
// again to be shown, and loaded back; the frame shown after K calls is the plain run's K + 1.
TEST(LibretroCore, RunAheadOfOneFrameShowsThePlainRunsNextFrame) {
    constexpr int kFrames = 700;
    Folder dir;
    ASSERT_EQ(headless(dir, {kFrames + 1}, "", "--pilot"), 124) << read_all(dir / "headless.err");
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    std::vector<uint8_t> state(core.retro_serialize_size());
    core.run(1);
    for (int k = 1; k <= kFrames; ++k) {
        ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
        core.run(1);
        ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
        core.run(1);
    }
    const auto [n, first] =
        compare(f.frame, read_png(dir / ("f" + std::to_string(kFrames + 1) + ".png")));
    EXPECT_EQ(n, 0u) << "first at " << first;
}

}  // namespace
}  // namespace libretro_test
