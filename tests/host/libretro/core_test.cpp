// The core in a frontend of the tests' own: its frames and its sound against the headless
// program's snaps and --wav of the same run, its input against a script's, its options.
#include "host/libretro/frontend.h"
#include "support/digest.h"

namespace libretro_test {
namespace {

// The core's stereo samples of the pilot's first 3001 frames (testing_support::Digest).
constexpr const char* kPilotSound = "0c2ed3cc054642c1 10212548";

TEST(LibretroCore, FramesAndSoundOfAPilotGameEqualTheHeadlessRun) {
    constexpr int kFrames = 3001;
    const std::vector<int64_t> snaps = {1, 2, 600, 1777, kFrames};
    Folder dir;
    ASSERT_EQ(headless(dir, snaps, "", "--pilot --wav " + (dir / "run.wav").string()), 124)
        << read_all(dir / "headless.err");

    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    EXPECT_EQ(f.pixel_format, unsigned(RETRO_PIXEL_FORMAT_XRGB8888));
    retro_system_av_info av{};
    core.retro_get_system_av_info(&av);
    EXPECT_DOUBLE_EQ(av.timing.fps, 2821.0 / 50.0);
    EXPECT_EQ(av.timing.sample_rate, 48000.0);
    EXPECT_EQ(av.geometry.base_width, unsigned(kWidth));
    EXPECT_EQ(av.geometry.base_height, unsigned(kHeight));

    int done = 0;
    for (int64_t k : snaps) {
        core.run(int(k) - done);
        done = int(k);
        const auto [n, first] =
            compare(f.frame, read_png(dir / ("f" + std::to_string(k) + ".png")));
        EXPECT_EQ(n, 0u) << "frame " << k << ", first at " << first;
    }
    ASSERT_EQ(f.audio_frames.size(), size_t(kFrames));
    for (size_t i = 0; i < f.audio_frames.size(); ++i) {
        const int64_t want =
            sample_at(frame_end_ns(int64_t(i) + 1)) - sample_at(frame_end_ns(int64_t(i)));
        ASSERT_EQ(int64_t(f.audio_frames[i]), want) << "frame " << i + 1;
        ASSERT_TRUE(want == 850 || want == 851);
    }
    const size_t frames = f.audio.size() / 2;
    EXPECT_EQ(int64_t(frames), sample_at(frame_end_ns(kFrames)));
    // The headless file ends where its run did; every sample both have is the same, on both
    // channels.
    const std::vector<int16_t> wav = read_wav_mono16(dir / "run.wav");
    ASSERT_GE(wav.size() + 1, frames);
    size_t differ = 0, loud = 0;
    for (size_t i = 0; i < std::min(frames, wav.size()); ++i) {
        differ += f.audio[2 * i] != wav[i] || f.audio[2 * i + 1] != wav[i];
        loud += wav[i] != 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(loud, 1000u) << "the pilot's game makes sound";
    // And the same sound in every build (the Windows DLL's too): its digest as the Linux
    // build's core gave it, which changes only with the exactness hashes.
    testing_support::Digest heard;
    for (int16_t sample : f.audio) {
        const uint8_t le[2] = {uint8_t(sample), uint8_t(uint16_t(sample) >> 8)};
        heard.add(le, 2);
    }
    EXPECT_EQ(heard.text(), kPilotSound);
}

// A RetroPad button or a key held through frames [from, to) reaches the machine as the same
// key held in a script from the start of `from` to the start of `to`.
TEST(LibretroCore, PadAndKeyboardPressTheWindowsKeys) {
    struct Press {
        const char* key;  // the PC-9801 key the script holds
        unsigned pad;     // a RETRO_DEVICE_ID_JOYPAD_*, or none
        int stick_x;      // or the stick
        unsigned retrok;  // or a key of the frontend's keyboard
        int from, to;
    };
    constexpr unsigned kNone = ~0u;
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    const Case cases[] = {
        {"pad B (bottom), then d-pad left",
         {{"RETURN", RETRO_DEVICE_ID_JOYPAD_B, 0, 0, 100, 106},
          {"LEFT", RETRO_DEVICE_ID_JOYPAD_LEFT, 0, 0, 200, 260}}},
        {"keyboard return, then stick right",
         {{"RETURN", kNone, 0, RETROK_RETURN, 100, 103}, {"RIGHT", kNone, 32767, 0, 200, 260}}},
        {"pad B (bottom), then d-pad right with R held",
         {{"RETURN", RETRO_DEVICE_ID_JOYPAD_B, 0, 0, 100, 106},
          {"RIGHT", RETRO_DEVICE_ID_JOYPAD_RIGHT, 0, 0, 200, 260},
          {"SPACE", RETRO_DEVICE_ID_JOYPAD_R, 0, 0, 210, 250}}},
        {"keyboard space and left arrow",
         {{"RETURN", RETRO_DEVICE_ID_JOYPAD_B, 0, 0, 100, 106},
          {"SPACE", kNone, 0, RETROK_SPACE, 200, 260},
          {"LEFT", kNone, 0, RETROK_LEFT, 205, 255}}},
    };
    constexpr int kSnap = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder dir;
        std::map<int64_t, std::string> events;
        for (const Press& p : c.presses) {
            events[frame_end_ns(p.from - 1) * 2] +=
                seconds(frame_end_ns(p.from - 1)) + " down " + p.key + "\n";
            events[frame_end_ns(p.to - 1) * 2 + 1] +=
                seconds(frame_end_ns(p.to - 1)) + " up " + p.key + "\n";
        }
        std::string script;
        for (const auto& [t, line] : events) script += line;
        ASSERT_EQ(headless(dir, {kSnap}, script), 124) << read_all(dir / "headless.err");

        Frontend f;
        Core core;
        ASSERT_TRUE(core.start(f));
        ASSERT_NE(f.keyboard, nullptr);
        int frame = 0;  // the frame about to run, from 1
        f.pad = [&](unsigned id) {
            for (const Press& p : c.presses)
                if (p.pad == id && frame >= p.from && frame < p.to) return true;
            return false;
        };
        for (frame = 1; frame <= kSnap; ++frame) {
            f.stick_x = 0;
            for (const Press& p : c.presses) {
                if (p.stick_x && frame >= p.from && frame < p.to) f.stick_x = p.stick_x;
                if (p.retrok && frame == p.from) f.keyboard(true, p.retrok, 0, 0);
                if (p.retrok && frame == p.to) f.keyboard(false, p.retrok, 0, 0);
            }
            core.run(1);
        }
        const auto [n, first] = compare(f.frame, read_png(dir / "f300.png"));
        EXPECT_EQ(n, 0u) << "first at " << first;
    }
}

// Start pauses the machine: its picture stands and its sound is silence of the frames'
// length; once Start is pressed again the run goes on from where it stood.
TEST(LibretroCore, StartPausesAndResumesTheMachine) {
    Folder dir;
    ASSERT_EQ(headless(dir, {100, 600}, "", "--pilot"), 124) << read_all(dir / "headless.err");
    Frontend f;
    f.options["seisenda_pilot"] = "on";
    Core core;
    ASSERT_TRUE(core.start(f));
    bool start = false;
    f.pad = [&](unsigned id) { return id == RETRO_DEVICE_ID_JOYPAD_START && start; };
    core.run(100);
    start = true;
    core.run(1);  // paused at once: this frame stands still
    start = false;
    const size_t before = f.audio.size();
    core.run(49);
    EXPECT_EQ(compare(f.frame, read_png(dir / "f100.png")).first, 0u);
    for (size_t i = before; i < f.audio.size(); ++i) ASSERT_EQ(f.audio[i], 0) << i;
    start = true;
    core.run(1);  // resumed: frame 101 of the machine
    start = false;
    core.run(499);
    EXPECT_EQ(compare(f.frame, read_png(dir / "f600.png")).first, 0u);
    for (size_t n : f.audio_frames) ASSERT_TRUE(n == 850 || n == 851) << n;
}

// Each core option does what the headless program's own option does.
TEST(LibretroCore, OptionsActAsTheHeadlessOptions) {
    struct Case {
        const char* key;
        const char* value;
        const char* headless_options;
    };
    const Case cases[] = {
        {"seisenda_clock", "2.0 MHz", "--pilot --clock 2.0"},
        {"seisenda_clock", "2.5 MHz", "--pilot --clock 2.5"},
        {"seisenda_afterglow", "off", "--pilot --persistence off"},
        {"seisenda_afterglow", "on", "--pilot --persistence on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Folder dir;
        ASSERT_EQ(headless(dir, {1200}, "", c.headless_options), 124)
            << read_all(dir / "headless.err");
        Frontend f;
        f.options["seisenda_pilot"] = "on";
        f.options[c.key] = c.value;
        Core core;
        ASSERT_TRUE(core.start(f));
        core.run(1200);
        const auto [n, first] = compare(f.frame, read_png(dir / "f1200.png"));
        EXPECT_EQ(n, 0u) << "first at " << first;
    }
}

// ESC at the title ends the program: its last screen stays two seconds, then the core asks
// the frontend to close, and frames go on (silent, the last picture) until it does.
TEST(LibretroCore, TheProgramsEndAsksTheFrontendToClose) {
    Frontend f;
    Core core;
    ASSERT_TRUE(core.start(f));
    int frame = 0;
    f.pad = [&](unsigned id) {
        return id == RETRO_DEVICE_ID_JOYPAD_A && frame >= 100 && frame < 106;
    };
    for (frame = 1; frame <= 300 && !f.shutdown; ++frame) core.run(1);
    EXPECT_TRUE(f.shutdown);
    EXPECT_GT(frame, 100 + 2 * 56);
    const std::vector<uint32_t> last = f.frame;
    const size_t before = f.audio.size();
    core.run(3);
    EXPECT_EQ(f.frame, last);
    for (size_t i = before; i < f.audio.size(); ++i) ASSERT_EQ(f.audio[i], 0);
}

}  // namespace
}  // namespace libretro_test
