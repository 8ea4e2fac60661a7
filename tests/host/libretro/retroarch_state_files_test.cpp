// RetroArch's own state files of the core, compressed and not, taken by the headless program
// as the state they hold: --load-state shows the same pictures as the core's state written as
// a file of the program's own, and --verify replays the same recording.
#include <zlib.h>

#include <regex>

#include "host/libretro/retroarch.h"

namespace libretro_test {
namespace {

// RetroArch saves a state through its command interface, in its own state folder
// (states/seisenda.state); the frame the core logged it at, or 0. (The title screen: no
// input reaches the core through the null drivers.)
long retroarch_saves_a_state(const Folder& dir, bool compressed) {
    RetroArch ra(dir, std::string("stdin_cmd_enable = \"true\"\nquit_press_twice = \"false\"\n"
                                  "savestate_file_compression = \"") +
                          (compressed ? "true" : "false") + "\"\n");
    const std::string wait_saved =
        "i=0; while ! grep -q 'Saving state' retroarch.log && [ $i -lt 600 ]; do sleep 0.1; "
        "i=$((i+1)); done";
    if (ra.run(2000000, "echo SAVE_STATE; " + wait_saved + "; echo QUIT") != 0) return 0;
    std::smatch m;
    const std::string log = ra.log();
    if (!std::regex_search(log, m, std::regex("saved a state at frame (\\d+)"))) return 0;
    return std::stol(m[1]);
}

// RetroArch's compressed stream inflated as its format says: a header of 20 bytes (the
// magic, the chunk size, the whole size), then chunks of a 32-bit size and a zlib stream.
std::string inflated(const std::string& z) {
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, z.data() + at, 4);
        return v;
    };
    std::string out(u32(12), '\0');  // the whole size is far below 4 GiB
    size_t made = 0;
    for (size_t at = 20; at + 4 <= z.size(); at += 4 + u32(at)) {
        uLongf room = uLongf(out.size() - made);
        if (uncompress(reinterpret_cast<Bytef*>(out.data() + made), &room,
                       reinterpret_cast<const Bytef*>(z.data() + at + 4), u32(at)) != Z_OK)
            return "";
        made += room;
    }
    return out;
}

TEST(RetroArchStateFiles, HeadlessLoadsAndVerifiesRetroArchsStateOfTheCore) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed (#RZIPv)" : "a plain RASTATE");
        Folder dir;
        const long saved = retroarch_saves_a_state(dir, compressed);
        ASSERT_GT(saved, 0) << read_all(dir / "retroarch.log");
        const fs::path state = dir / "states" / "seisenda.state";
        ASSERT_EQ(read_all(state).substr(0, 7), compressed ? "#RZIPv\x01" : "RASTATE");

        // The same moment as a state file of the program's own: the core's state in the
        // block, up to the length its head gives.
        const std::string bytes = compressed ? inflated(read_all(state)) : read_all(state);
        const size_t at = bytes.find("seisenda state\n");
        ASSERT_NE(at, std::string::npos);
        uint64_t length = 0;
        std::memcpy(&length, bytes.data() + at + 32, sizeof length);
        dir.put("own.state", bytes.substr(at, size_t(length)));
        const fs::path own = dir / "own.state";
        const long later = saved + 150;
        Folder loaded, as_own;
        ASSERT_EQ(headless(loaded, {saved, later}, "", "--load-state " + state.string()), 124)
            << read_all(loaded / "headless.err");
        ASSERT_EQ(headless(as_own, {saved, later}, "", "--load-state " + own.string()), 124)
            << read_all(as_own / "headless.err");
        for (const long k : {saved, later}) {
            const std::string name = "f" + std::to_string(k) + ".png";
            const auto shot = read_png(loaded / name);
            ASSERT_EQ(shot.size(), size_t(kWidth) * kHeight) << name;
            const auto [n, first] = compare(shot, read_png(as_own / name));
            EXPECT_EQ(n, 0u) << name << ": first at " << first;
        }

        for (const fs::path& file : {state, own}) {
            const fs::path out = dir / (file.filename().string() + ".verify");
            EXPECT_EQ(run_command(std::string(SEISENDA_BINARY) + " --verify " + file.string() +
                                  " >" + out.string() + " 2>&1"),
                      0)
                << read_all(out);
        }
        EXPECT_EQ(read_all(dir / "seisenda.state.verify"), read_all(dir / "own.state.verify"));
    }
}

// A state file of the program's own (the window's slot; here a headless run's, the same file)
// put in RetroArch's state folder as the core's first slot: LOAD_STATE replays it, and the
// frames go on as the unbroken run's.
TEST(RetroArchStateFiles, AStateFileOfTheProgramLoadsInRetroArch) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    Folder dir;
    const std::string play =
        "5.000000000 down RETURN\n5.100000000 up RETURN\n8.000000000 down RIGHT\n"
        "12.000000000 up RIGHT\n";
    ASSERT_EQ(headless(dir, {}, play + "20.000000000 save " + (dir / "slot1.state").string() + "\n",
                       "", 1200),
              124)
        << read_all(dir / "headless.err");
    RetroArch ra(dir, "stdin_cmd_enable = \"true\"\n");
    fs::copy_file(dir / "slot1.state", dir / "states" / "seisenda.state");
    // RetroArch reads the file in a task of its own and loads it a few frames after the
    // command; a load that came only after the last frame (a loaded machine) is tried again.
    constexpr int kFrames = 3000;
    std::smatch m;
    std::string log;
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove(dir / "retroarch.log");
        ASSERT_EQ(ra.run(kFrames, "echo LOAD_STATE"), 0) << ra.log();
        log = ra.log();
        ASSERT_TRUE(std::regex_search(
            log, m,
            std::regex(
                "loaded a state of frame (\\d+) at frame (\\d+) \\((replayed )?from a state file\\)")))
            << log;
        if (std::stol(m[2]) < kFrames) break;
    }
    const long loaded = std::stol(m[1]), at = std::stol(m[2]);
    EXPECT_TRUE(frame_end_ns(loaded) <= 20'000'000'000 && frame_end_ns(loaded + 1) > 20'000'000'000)
        << "the last frame at or before the state's moment, not " << loaded;
    const long shown = loaded + (kFrames - at);
    Folder unbroken;
    ASSERT_EQ(headless(unbroken, {shown}, play), 124) << read_all(unbroken / "headless.err");
    const auto [n, first] = compare(read_png(dir / "shot.png"),
                                    read_png(unbroken / ("f" + std::to_string(shown) + ".png")));
    EXPECT_EQ(n, 0u) << "frame " << shown << ", first at " << first;
}

}  // namespace
}  // namespace libretro_test
