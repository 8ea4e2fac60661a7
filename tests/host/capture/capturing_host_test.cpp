// Capture under the frame loop, as the window plays: the same sound as a headless run of the
// same script, each frame the picture on screen at its time, and frames kept while the
// window cannot be seen.
#include "host/capture/capturing_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "host/base/numbers.h"
#include "host/headless/headless.h"
#include "host/run/machine_options.h"
#include "host/run/run_end.h"
#include "host/script/script.h"
#include "media.h"
#include "pc98/machine.h"
#include "support/clock_host.h"
#include "support/folder_test.h"
#include "support/png_pixels.h"
#include "support/program_image.h"

namespace {

namespace fs = std::filesystem;
using host::FrameLoop;

// A player whose clock moves only while the loop waits; it can be hidden until a wall time.
class Player : public testing_support::ClockHost {
public:
    Player() : ClockHost(1'000'000'000) {}
    void present(const pc98::Frame&, const pc98::FrameRows& rows) override {
        EXPECT_TRUE(visible());
        if (presents == 0 || !was_visible) first_rows_after_hiding = rows.count();
        was_visible = true;
        ++presents;
    }
    void sound(const std::vector<pc98::SoundEvent>& e, int64_t) override { events += e.size(); }
    bool visible() override { return now >= hidden_until; }

    int64_t hidden_until = 0;
    bool was_visible = false;
    size_t first_rows_after_hiding = 0;
    int presents = 0;
    size_t events = 0;
};

int64_t frame_ns(int64_t n) { return host::frame_time_ns(n, 2821, 50); }

class CapturingHostTest : public testing_support::FolderTest {
protected:
    // The game under the frame loop at `hz` with the player, kept in tag.wav and tag.mkv.
    void play(const std::string& tag, Player& player, double hz = 60,
              const std::string& extra = "") {
        testing_support::load_program_afresh();
        const host::Script script = host::parse_script(merged(extra), "play.txt");
        host::Options lo;
        pc98::Machine m(host::effective_machine_options(lo, &script));
        host::CaptureOptions co{path(tag + ".wav"), path(tag + ".mkv")};
        co.own_thread = true;  // as the window has it
        std::string error;
        auto capture = host::Capture::open(co, error);
        ASSERT_TRUE(capture) << error;
        host::CapturingHost h(m, player, *capture);
        FrameLoop::Options fo;
        fo.hz = hz;
        host::RunSetup setup;
        setup.script = &script;
        {
            host::Run run(m, setup, [] { prog::main(); });
            FrameLoop loop(run, h, fo);
            EXPECT_EQ(loop.play(), host::status_code(host::ExitStatus::Timeout));
        }
        EXPECT_TRUE(h.finish());
    }

    // The script with more lines merged in by their times.
    static std::string merged(const std::string& extra) {
        std::multimap<double, std::string> lines;
        std::istringstream in(std::string(kEvents) + extra);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.emplace(std::stod(line), line);
        std::string out = "epoch 1000000\n";
        for (const auto& [t, line] : lines) out += line + "\n";
        return out;
    }

    static constexpr const char* kEvents =
        "0.5 tap RETURN\n1.0 down RIGHT\n1.69 up RIGHT\n2.2 down LEFT\n3.0 up LEFT\n12 quit\n";
};

TEST_F(CapturingHostTest, KeepsWhatIsPlayedInStepWithAHeadlessRun) {
    testing_support::load_program_afresh();
    std::ofstream(path("headless.txt")) << merged("");
    host::Options o;
    o.headless = true;
    o.script = path("headless.txt");
    o.wav = path("headless.wav");
    o.capture = path("headless.mkv");
    ASSERT_EQ(host::run_headless(o, [] { prog::main(); }),
              host::status_code(host::ExitStatus::Timeout));

    // The loop at 60 Hz. A video frame shows the picture on screen at its time: the one
    // presented at the last frame end before it. Frames well inside a frame period (a
    // millisecond from either end) are compared with snapshots taken at that frame end.
    Player player;
    const int64_t period = int64_t(1e9 / 60.0), ms = 1'000'000;
    std::vector<int64_t> chosen;
    for (int64_t n : {10, 150, 300, 480, 640}) {
        while ((frame_ns(n) % period) < ms || (frame_ns(n) % period) > period - ms) ++n;
        chosen.push_back(n);
    }
    std::string snaps;
    for (int64_t n : chosen)
        snaps += host::format_seconds(frame_ns(n) / period * period) + " snap " +
                 path("f" + std::to_string(n) + ".png") + "\n";
    play("loop", player, 60, snaps);
    EXPECT_GT(player.presents, 10) << "the player is handed the picture as before";
    EXPECT_GT(player.events, 0u) << "and the sound";

    // The sound is on virtual time: the same, sample for sample.
    const std::string wav = read(path("headless.wav"));
    EXPECT_GT(wav.size(), 12u * 96'000);
    EXPECT_TRUE(read(path("loop.wav")) == wav);
    auto headless = capture_test::read_video(path("headless.mkv"));
    auto loop = capture_test::read_video(path("loop.mkv"), {chosen.begin(), chosen.end()});
    ASSERT_GT(headless.frames, 600);
    EXPECT_EQ(loop.frames, headless.frames);
    for (int64_t n : chosen) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        auto snap = testing_support::read_png_xrgb(path("f" + std::to_string(n) + ".png"));
        ASSERT_EQ(snap.size(), size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
        EXPECT_TRUE(loop.kept[n] == snap);
    }
    EXPECT_FALSE(loop.kept[chosen.front()] == loop.kept[chosen.back()]);
}

TEST_F(CapturingHostTest, KeepsFramesWhileTheWindowCannotBeSeen) {
    Player seen, hidden;
    hidden.hidden_until = hidden.now + 6'000'000'000;
    play("seen", seen);
    play("hidden", hidden);
    EXPECT_TRUE(read(path("hidden.mkv")) == read(path("seen.mkv")));
    // Once it can be seen again, the player is handed the whole picture.
    EXPECT_EQ(hidden.first_rows_after_hiding, size_t(pc98::kFrameHeight));
    EXPECT_LT(hidden.presents, seen.presents);
}

}  // namespace
