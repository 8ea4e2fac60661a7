// Capture through its own thread, as a window uses it: the same files as capturing in line,
// and a write that fails reaches the caller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/capture/capture.h"
#include "support/folder_test.h"

namespace {

namespace fs = std::filesystem;
using Source = pc98::SoundEvent::Source;

class ThreadedCapture : public testing_support::FolderTest {
protected:
    // Three seconds as a host would hand them over: a hook every 5 ms of virtual time, a
    // square that moves on some frames and stands on others, a note now and then.
    static bool play(host::Capture& c, int64_t until_ns = 3'000'000'000) {
        pc98::Frame frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight, 0x0000FF);
        int64_t t = 0;
        for (; t < until_ns; t += 5'000'000) {
            if (t % 200'000'000 == 0) {
                c.sound({{t, Source::Beeper, true, 2457600.0 / 1864}});
                c.sound({{t + 4'000'000, Source::Beeper, false, 2457600.0 / 1229}});
            }
            if (c.frame_due(t)) {
                const int x = int(t / 50'000'000) % 600;
                for (int y = 100; y < 140; ++y)
                    for (int i = 0; i < 40; ++i)
                        frame[size_t(y) * pc98::kFrameWidth + x + i] = 0xFFFF00;
            }
            if (!c.advance(t, frame)) return false;
        }
        return c.finish(t, frame) && c.keep();  // the files in place once whole
    }
};

TEST_F(ThreadedCapture, WritesTheSameFilesAsCapturingInLine) {
    std::string error;
    host::CaptureOptions in_line{path("a.wav"), path("a.mkv")};
    host::CaptureOptions threaded{path("b.wav"), path("b.mkv")};
    threaded.own_thread = true;
    auto a = host::Capture::open(in_line, error);
    ASSERT_TRUE(a) << error;
    auto b = host::Capture::open(threaded, error);
    ASSERT_TRUE(b) << error;
    ASSERT_TRUE(play(*a)) << a->error();
    ASSERT_TRUE(play(*b)) << b->error();
    EXPECT_GT(read(path("a.mkv")).size(), 10'000u);
    EXPECT_TRUE(read(path("a.mkv")) == read(path("b.mkv")));
    EXPECT_GT(read(path("a.wav")).size(), 3u * 96'000);
    EXPECT_TRUE(read(path("a.wav")) == read(path("b.wav")));
}

TEST_F(ThreadedCapture, AFailedWriteReachesTheCaller) {
    // /dev/full takes the file's header, then every write fails: a disk that is full.
    fs::create_symlink("/dev/full", path("full.mkv"));
    host::CaptureOptions o{"", path("full.mkv")};
    o.own_thread = true;
    std::string error;
    auto c = host::Capture::open(o, error);
    if (!c) GTEST_SKIP() << "the header did not fit: " << error;
    EXPECT_FALSE(play(*c, 60'000'000'000));
    EXPECT_NE(c->error().find("cannot write " + path("full.mkv")), std::string::npos) << c->error();
}

}  // namespace
