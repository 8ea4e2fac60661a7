// Capture from the built binary: the WAV's tones against the trace's beeper events, the
// video decoded back against snapshots and the WAV of the same run, bad files and a full disk.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/base/numbers.h"
#include "host/capture/capture.h"
#include "media.h"
#include "support/folder_test.h"
#include "support/png_pixels.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace capture_test;

constexpr int kRate = 48000;
constexpr int64_t kFpsNum = 2821, kFpsDen = 50;  // the display's 56.42 Hz

class CaptureRun : public testing_support::FolderTest {
protected:
    std::string script(const std::string& text) {
        std::string s = path("script.txt");
        std::ofstream(s) << text;
        return s;
    }
    // Runs the binary with these arguments; standard error goes to err.
    int run(const std::string& args) {
        const int status = testing_support::run_command(std::string(SEISENDA_BINARY) + " " + args +
                                                        " 2>" + path("err.txt"));
        err = read(path("err.txt"));
        return status;
    }
    // The same in a child whose files may grow to `limit` bytes, as on a disk that fills.
    int run_limited(const std::vector<std::string>& args, rlim_t limit) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::FILE* e = std::freopen(path("err.txt").c_str(), "w", stderr);
            (void)e;
            rlimit lim{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ::signal(SIGXFSZ, SIG_IGN);
            std::vector<char*> argv{const_cast<char*>(SEISENDA_BINARY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(SEISENDA_BINARY, argv.data());
            ::_exit(127);
        }
        int rc = 0;
        ::waitpid(pid, &rc, 0);
        err = read(path("err.txt"));
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Starts the binary with these arguments in a child of its own (standard error to
    // err.txt) and gives its process id.
    pid_t start(const std::vector<std::string>& args) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::FILE* e = std::freopen(path("err.txt").c_str(), "w", stderr);
            (void)e;
            std::vector<char*> argv{const_cast<char*>(SEISENDA_BINARY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(SEISENDA_BINARY, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // How much of the file `name` a run has written so far: its temporary beside it while the
    // run goes on, the file itself once in place.
    uintmax_t written_so_far(const std::string& name) const {
        uintmax_t most = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string f = e.path().filename().string();
            if (f == name || f.rfind("." + name + ".", 0) == 0)
                most = std::max(most, e.file_size(ec));
        }
        return most;
    }
    // The names in the folder, but the ones given: what a run left behind.
    std::set<std::string> files_but(const std::set<std::string>& known) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string f = e.path().filename().string();
            if (!known.count(f)) out.insert(f);
        }
        return out;
    }

    std::string err;
};

// ---------------------------------------------------------------- the sound, measured

struct Clock {
    const char* option;
    double hz;
};
const Clock kClocks[] = {{"2.5", 2457600.0}, {"2.0", 1996800.0}};

// A beeper tone as the trace tells it: switched on (int 18h function 17h) at on_ns with the
// divisor last loaded through port 3FDBh, off (function 18h) at off_ns.
struct TracedTone {
    int64_t on_ns, off_ns;
    int divisor;
};

std::vector<TracedTone> traced_tones(const std::string& trace) {
    std::vector<TracedTone> out;
    std::ifstream in(trace);
    std::string line;
    int low = -1, divisor = 0;
    bool on = false;
    while (std::getline(in, line)) {
        auto field = [&](const char* name) -> long long {
            auto at = line.find(std::string("\"") + name + "\":");
            return at == std::string::npos ? -1
                                           : std::atoll(line.c_str() + at + std::strlen(name) + 3);
        };
        auto t_at = line.find("\"t\":");
        std::string t = line.substr(t_at + 4, line.find(',', t_at) - t_at - 4);
        const int64_t t_ns = *host::parse_seconds(t);
        if (line.find("\"ev\":\"out\"") != std::string::npos && field("port") == 0x3FDB) {
            if (low < 0) {
                low = int(field("value"));
            } else {
                divisor = low | int(field("value")) << 8;
                low = -1;
            }
        } else if (line.find("\"ev\":\"int\"") != std::string::npos && field("n") == 0x18) {
            const int ah = int(field("ax")) >> 8;
            if (ah == 0x17 && !on) {
                out.push_back({t_ns, -1, divisor});
                on = true;
            } else if (ah == 0x18 && on) {
                out.back().off_ns = t_ns;
                on = false;
            }
        }
    }
    return out;
}

size_t sample_of(int64_t ns) { return size_t(std::llround(double(ns) * kRate / 1e9)); }

// The pitch of samples [from, to) by rising zero crossings, interpolated between samples.
double pitch_hz(const std::vector<int16_t>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, s.size()); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++n;
        }
    }
    return n < 3 ? 0.0 : (n - 1) * double(kRate) / (last - first);
}

// The stretches of sound: runs of samples with no more than `gap` silent ones inside.
struct Stretch {
    size_t begin, end;
};
std::vector<Stretch> stretches(const std::vector<int16_t>& s, size_t gap) {
    std::vector<Stretch> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i == s.size()) break;
        size_t begin = i, last = i;
        while (i < s.size() && i - last <= gap) {
            if (s[i] != 0) last = i;
            ++i;
        }
        out.push_back({begin, last + 1});
        i = last + 1;
    }
    return out;
}

TEST_F(CaptureRun, TheWavPlaysTheGamesNotesAtTheTracesTimes) {
    for (const Clock& clock : kClocks) {
        SCOPED_TRACE(clock.option);
        ASSERT_EQ(run("--headless --epoch 1 --pilot --max-seconds 25 --clock " +
                      std::string(clock.option) + " --trace " + path("t.jsonl") + " --wav " +
                      path("s.wav")),
                  124)
            << err;
        Wav wav = read_wav(path("s.wav"));
        ASSERT_EQ(wav.rate, kRate);
        ASSERT_EQ(wav.channels, 1);
        EXPECT_NEAR(double(wav.samples.size()) / kRate, 25.0, 0.01);
        auto tones = traced_tones(path("t.jsonl"));
        std::set<int> notes;
        for (size_t k = 0; k < tones.size(); ++k) {
            const TracedTone& t = tones[k];
            if (t.off_ns < 0) continue;
            SCOPED_TRACE(testing::Message()
                         << "tone at " << t.on_ns << " ns, divisor " << t.divisor);
            notes.insert(t.divisor);
            // Silent before, sounding from the event on (within a millisecond) ...
            const size_t on = sample_of(t.on_ns), off = sample_of(t.off_ns), ms = kRate / 1000;
            const size_t before = k > 0 ? sample_of(tones[k - 1].off_ns) + ms : 0;
            size_t first = std::max(before, on - ms);
            while (first < wav.samples.size() && wav.samples[first] == 0) ++first;
            EXPECT_LE(first, on + ms);
            EXPECT_GE(first, on - ms);
            // ... silent from a millisecond after the off event until the next tone.
            const size_t next =
                k + 1 < tones.size() ? sample_of(tones[k + 1].on_ns) : wav.samples.size();
            size_t last = std::min(next, wav.samples.size());
            while (last > first && wav.samples[last - 1] == 0) --last;
            EXPECT_LE(last, off + ms);
            EXPECT_GE(last, off - ms);
            // At the note's pitch.
            const double hz = clock.hz / t.divisor;
            EXPECT_NEAR(pitch_hz(wav.samples, on, off), hz, hz * 0.005);
        }
        // The three notes of the game: 18, 20 and 30.
        EXPECT_EQ(notes, (std::set<int>{2093, 1864, 1395}));
    }
}

TEST_F(CaptureRun, TheBellIsATenthOfASecondAtTwoKilohertz) {
    for (const Clock& clock : kClocks) {
        SCOPED_TRACE(clock.option);
        // RETURN, and the ball is lost: game over rings the bells.
        ASSERT_EQ(run("--headless --epoch 1 --max-seconds 60 --clock " + std::string(clock.option) +
                      " --script " + script("1 tap RETURN\n") + " --console-log " + path("c.log") +
                      " --wav " + path("s.wav")),
                  124)
            << err;
        ASSERT_NE(read(path("c.log")).find('\a'), std::string::npos) << "no bell in this game";
        Wav wav = read_wav(path("s.wav"));
        int bells = 0;
        for (const Stretch& s : stretches(wav.samples, kRate / 100)) {
            const double hz = pitch_hz(wav.samples, s.begin, s.end);
            if (std::fabs(hz - 2000.0) > 40.0) continue;
            ++bells;
            // 0.1 s, and the fade-out of half a millisecond.
            EXPECT_NEAR(double(s.end - s.begin) / kRate, 0.1005, 0.001);
        }
        EXPECT_EQ(bells, 1);  // the three bells of game over sound as one beep
    }
}

// ---------------------------------------------------------------- the video, decoded back

int64_t frame_ns(int64_t n) { return host::frame_time_ns(n, kFpsNum, kFpsDen); }

TEST_F(CaptureRun, TheVideoShowsTheSnapsAndCarriesTheWavsSound) {
    // The pilot plays; snapshots at the virtual times of chosen frames.
    const std::vector<int64_t> chosen = {1, 113, 300, 366, 420};
    std::string text;
    for (int64_t n : chosen)
        text += host::format_seconds(frame_ns(n)) + " snap " +
                path("f" + std::to_string(n) + ".png") + "\n";
    ASSERT_EQ(run("--headless --epoch 1 --pilot --max-seconds 8 --script " + script(text) +
                  " --capture " + path("v.mkv") + " --wav " + path("s.wav")),
              124)
        << err;
    Video v = read_video(path("v.mkv"), {chosen.begin(), chosen.end()});
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.video_codec, "ffv1");
    EXPECT_EQ(v.audio_codec, "flac");
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 400);
    EXPECT_NEAR(v.fps, 56.42, 1e-6);
    // Frames for the run's whole length: 8 s at 56.42 a second.
    Wav wav = read_wav(path("s.wav"));
    const double seconds = double(wav.samples.size()) / kRate;
    EXPECT_EQ(v.frames, int64_t(std::ceil(seconds * 56.42)));
    for (int64_t n : chosen) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        auto snap = testing_support::read_png_xrgb(path("f" + std::to_string(n) + ".png"));
        ASSERT_EQ(snap.size(), size_t(640 * 400));
        ASSERT_TRUE(v.kept.count(n));
        EXPECT_TRUE(v.kept[n] == snap);
    }
    // The snaps differ from one another: the frames compared are not all one picture.
    EXPECT_FALSE(v.kept[1] == v.kept[420]);
    // The same sound, sample for sample, with notes in it.
    EXPECT_EQ(v.sample_rate, kRate);
    EXPECT_TRUE(v.samples == wav.samples);
    EXPECT_NE(std::count(wav.samples.begin(), wav.samples.end(), int16_t(0)),
              int64_t(wav.samples.size()));
}

TEST_F(CaptureRun, EveryKindDecodesBackAtItsRate) {
    struct Case {
        const char* name;
        const char* fps_option;
        double fps;
        const char* video_codec;
        const char* audio_codec;
        int colour_error;  // the most a pixel's channel may be off, on average
    };
    const Case cases[] = {
        {"v.mkv", "", 56.42, "ffv1", "flac", 0},
        {"v.mp4", "29.97", 29.97, "h264", "aac", 6},
        {"v.webm", "24.5", 24.5, "vp9", "opus", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t snap_frame = 20;  // before the RETURN at 1 s
        const int64_t num = int64_t(std::llround(c.fps * 1000)), den = 1000;
        std::string text = host::format_seconds(host::frame_time_ns(snap_frame, num, den)) +
                           " snap " + path("snap.png") + "\n1 tap RETURN\n";
        std::string fps = *c.fps_option ? std::string(" --capture-fps ") + c.fps_option : "";
        ASSERT_EQ(run("--headless --epoch 1 --max-seconds 3 --script " + script(text) +
                      " --capture " + path(c.name) + fps),
                  124)
            << err;
        Video v = read_video(path(c.name), {snap_frame});
        ASSERT_TRUE(v.opened);
        EXPECT_EQ(v.video_codec, c.video_codec);
        EXPECT_EQ(v.audio_codec, c.audio_codec);
        EXPECT_NEAR(v.fps, c.fps, 1e-3);
        EXPECT_EQ(v.frames, int64_t(std::ceil(3.0 * c.fps)));
        // The sound lasts the run, give or take an encoder's frame of padding.
        EXPECT_NEAR(double(v.samples.size()) / v.sample_rate, 3.0, 0.05);
        auto snap = testing_support::read_png_xrgb(path("snap.png"));
        ASSERT_TRUE(v.kept.count(snap_frame));
        const auto& got = v.kept[snap_frame];
        ASSERT_EQ(got.size(), snap.size());
        int64_t total = 0;
        for (size_t i = 0; i < snap.size(); ++i)
            for (int shift : {0, 8, 16})
                total += std::abs(int(got[i] >> shift & 0xFF) - int(snap[i] >> shift & 0xFF));
        EXPECT_LE(double(total) / double(snap.size() * 3), c.colour_error);
    }
}

TEST_F(CaptureRun, TheLosslessAndTheSharedVideoStartTheirPictureAndSoundAtZero) {
    struct Case {
        const char* name;
        const char* fps_option;
    };
    // The frame rates that differ the most: the display's, and one a second, where a
    // picture held back by a frame starts a whole second late.
    const Case cases[] = {
        {"v.mkv", ""},
        {"v.mkv", " --capture-fps 1"},
        {"v.mp4", ""},
        {"v.mp4", " --capture-fps 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.fps_option);
        ASSERT_EQ(
            run("--headless --epoch 1 --max-seconds 3 --capture " + path(c.name) + c.fps_option),
            124)
            << err;
        const Video v = read_video(path(c.name));
        ASSERT_TRUE(v.opened);
        EXPECT_NEAR(v.video_start, 0.0, 1e-6);
        EXPECT_NEAR(v.audio_start, 0.0, 1e-6);
    }
}

// The colour pixels of a picture (the title's red text, the ball, the scenery), not black,
// white or grey: where 4:2:0 video shares a pixel's colour with its neighbours.
bool coloured(uint32_t p) {
    return (p >> 16 & 0xFF) != (p >> 8 & 0xFF) || (p & 0xFF) != (p >> 8 & 0xFF);
}

// How far a video frame at `scale` is from the snap it shows, each of its pixels against the
// snap's pixel it copies: the mean over every channel of the coloured pixels, and the most.
struct Distance {
    double mean_coloured = 0;
    int most = 0;
};
Distance distance(const std::vector<uint32_t>& got, const std::vector<uint32_t>& snap, int scale) {
    Distance d;
    int64_t total = 0, n = 0;
    const int w = pc98::kFrameWidth * scale;
    for (size_t i = 0; i < got.size(); ++i) {
        const int x = int(i % size_t(w)) / scale, y = int(i / size_t(w)) / scale;
        const uint32_t want = snap[size_t(y) * pc98::kFrameWidth + size_t(x)];
        for (int shift : {0, 8, 16}) {
            const int e = std::abs(int(got[i] >> shift & 0xFF) - int(want >> shift & 0xFF));
            d.most = std::max(d.most, e);
            if (coloured(want)) total += e, ++n;
        }
    }
    d.mean_coloured = n ? double(total) / double(n) : 0;
    return d;
}

TEST_F(CaptureRun, AScaledVideoCopiesEachPixelAndKeepsItsColour) {
    struct Case {
        const char* name;
        int scale;
        double mean_coloured;  // the most the coloured pixels may be off, on average
        int most;              // and the most any pixel's channel may be off
    };
    // Lossless, each pixel copied exactly; 4:2:0 at even scales, where a pixel's copies fill
    // whole chroma blocks and keep its colour (at 1 the title's red is off by about 55 on
    // average and up to 140 here, shared with its black neighbours).
    const Case cases[] = {
        {"v.mkv", 3, 0, 0}, {"v.mp4", 2, 2, 16}, {"v.mp4", 4, 2, 16}, {"v.webm", 2, 2, 24}};
    const int64_t snap_frame = 20;
    const std::string text =
        host::format_seconds(host::frame_time_ns(snap_frame, kFpsNum, kFpsDen)) + " snap " +
        path("snap.png") + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
        ASSERT_EQ(run("--headless --epoch 1 --max-seconds 1 --script " + script(text) +
                      " --capture " + path(c.name) + " --capture-scale " + std::to_string(c.scale)),
                  124)
            << err;
        Video v = read_video(path(c.name), {snap_frame});
        ASSERT_TRUE(v.opened);
        EXPECT_EQ(v.width, pc98::kFrameWidth * c.scale);
        EXPECT_EQ(v.height, pc98::kFrameHeight * c.scale);
        const auto snap = testing_support::read_png_xrgb(path("snap.png"));
        ASSERT_TRUE(v.kept.count(snap_frame));
        ASSERT_EQ(v.kept[snap_frame].size(), snap.size() * size_t(c.scale * c.scale));
        const Distance d = distance(v.kept[snap_frame], snap, c.scale);
        EXPECT_LE(d.mean_coloured, c.mean_coloured);
        EXPECT_LE(d.most, c.most);
    }
}

TEST_F(CaptureRun, AReplayOfARecordingGivesTheSameFiles) {
    // The pilot plays and its input is recorded; the recording, replayed, is turned into the
    // same files byte for byte.
    for (const char* video : {"v.mkv", "v.mp4"}) {
        SCOPED_TRACE(video);
        const std::string files =
            std::string(" --wav ") + path("s.wav") + " --capture " + path(video);
        ASSERT_EQ(
            run("--headless --epoch 1 --pilot --max-seconds 6 --record " + path("rec.txt") + files),
            124)
            << err;
        const std::string wav = read(path("s.wav")), vid = read(path(video));
        ASSERT_EQ(run("--headless --script " + path("rec.txt") + files), 124) << err;
        EXPECT_TRUE(read(path("s.wav")) == wav);
        EXPECT_TRUE(read(path(video)) == vid);
        EXPECT_GT(vid.size(), 10'000u);
    }
}

TEST_F(CaptureRun, ALongCaptureShowsItsProgressOnATerminal) {
    // Standard error is a terminal here; the line redraws over itself and is cleared at the end.
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string file = path("v.webm");
        ::execl(SEISENDA_BINARY, SEISENDA_BINARY, "--headless", "--epoch", "1", "--pilot",
                "--max-seconds", "40", "--capture", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    int rc = 0;
    ::waitpid(pid, &rc, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(rc), 124) << out;
    EXPECT_NE(out.find("\rseisenda: capturing "), std::string::npos) << out;
    EXPECT_NE(out.find(" s of 40.0 s, "), std::string::npos) << out;
    EXPECT_NE(out.find("x real time"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K") << "the line is cleared at the end";
}

TEST_F(CaptureRun, TheWindowKeepsWhatItPlays) {
    // The window on SDL's offscreen driver, the pilot playing, closed after a while as a
    // desktop closes it (SIGTERM); its recording replayed headless gives the same sound.
    const std::string wav = path("w.wav"), video = path("w.mkv"), rec = path("w.txt");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL's video drivers leave some memory behind at exit in any window run (capture or
        // not); a sanitizer build would end with status 1 for that alone.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::FILE* e = std::freopen(path("err.txt").c_str(), "w", stderr);
        (void)e;
        ::execl(SEISENDA_BINARY, SEISENDA_BINARY, "--pilot", "--epoch", "1", "--wav", wav.c_str(),
                "--capture", video.c_str(), "--record", rec.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Closed once a second and a half of sound has reached the WAV (however long that takes
    // on a busy machine); the files exist only once SDL is up, which turns SIGTERM into closing.
    for (int i = 0; i < 1200; ++i) {
        if (written_so_far("w.wav") > 44 + 2 * kRate * 3 / 2) break;
        ::usleep(50'000);
    }
    ::kill(pid, SIGTERM);
    int rc = 0;
    ::waitpid(pid, &rc, 0);
    ASSERT_TRUE(WIFEXITED(rc)) << read(path("err.txt"));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << read(path("err.txt"));

    Wav played = read_wav(wav);
    ASSERT_EQ(played.rate, kRate);
    const double seconds = double(played.samples.size()) / kRate;
    EXPECT_GT(seconds, 1.0);
    Video v = read_video(video);
    ASSERT_TRUE(v.opened);
    EXPECT_NEAR(double(v.frames), seconds * 56.42, 1.0);
    EXPECT_TRUE(v.samples == played.samples);

    ASSERT_EQ(run("--headless --script " + rec + " --wav " + path("h.wav")), 124) << err;
    EXPECT_TRUE(read(path("h.wav")) == read(wav));
}

// ---------------------------------------------------------------- errors

TEST_F(CaptureRun, BadCaptureFilesEndWithStatusTwoBeforeTheRun) {
    struct Case {
        std::string args;
        std::string name;  // the file the message names
        std::string left;  // a file that must not stay behind ("" for none)
    };
    const Case cases[] = {
        {"--capture /nonexistent/v.mkv", "/nonexistent/v.mkv", ""},
        {"--wav /nonexistent/s.wav", "/nonexistent/s.wav", ""},
        {"--capture " + path("v.avi"), path("v.avi"), path("v.avi")},
        {"--capture " + path("video"), path("video"), path("video")},
        {"--capture " + path("v.mkv") + " --wav /nonexistent/s.wav", "/nonexistent/s.wav",
         path("v.mkv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(path("t.jsonl"));
        EXPECT_EQ(run("--headless --max-seconds 5 --trace " + path("t.jsonl") + " " + c.args), 2);
        EXPECT_EQ(err.rfind("seisenda: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.name), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(read(path("t.jsonl")).empty()) << "the run started";
        if (!c.left.empty()) {
            EXPECT_FALSE(fs::exists(c.left));
        }
    }
}

// The writers are in a module loaded only for a run that names a file: without one nothing is
// loaded and nothing is wrong; with one and no module, a message names the file and the module.
TEST_F(CaptureRun, WithoutItsModuleCaptureIsAMessageAndARunWithoutCaptureNeedsNone) {
    const char* missing = "seisenda-no-such-module.so";
    std::string error = "stale";
    EXPECT_EQ(host::open_capture_with(missing, {}, error), nullptr);
    EXPECT_EQ(error, "");
    for (const host::CaptureOptions& o :
         {host::CaptureOptions{path("s.wav"), ""}, host::CaptureOptions{"", path("v.mkv")}}) {
        EXPECT_EQ(host::open_capture_with(missing, o, error), nullptr);
        const std::string& name = o.video.empty() ? o.wav : o.video;
        EXPECT_EQ(error.rfind("cannot write " + name + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(missing), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(name));
    }
    auto capture = host::open_capture_with(host::kCaptureModule, {path("s.wav"), ""}, error);
    ASSERT_NE(capture, nullptr) << error;
    EXPECT_TRUE(capture->finish(0, pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight)));
    EXPECT_TRUE(capture->keep()) << capture->error();
    EXPECT_EQ(read_wav(path("s.wav")).rate, kRate);
}

// A disk that fills up ends the run with status 2 and the file named, as any write that fails;
// the run has failed, so the file of that name stays as it was and nothing is left beside it.
TEST_F(CaptureRun, ADiskFillingUpEndsTheRunAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        rlim_t limit;
    };
    const Case cases[] = {{"s.wav", 200'000}, {"v.mkv", 2'000'000}, {"v.mp4", 150'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        std::ofstream(file) << "old";
        const bool wav = fs::path(file).extension() == ".wav";
        EXPECT_EQ(run_limited({"--headless", "--epoch", "1", "--pilot", "--max-seconds", "30",
                               wav ? "--wav" : "--capture", file},
                              c.limit),
                  2);
        EXPECT_NE(err.find("cannot write " + file), std::string::npos) << err;
        EXPECT_EQ(read(file), "old");
        EXPECT_EQ(files_but({"err.txt", "s.wav", "v.mkv", "v.mp4"}), std::set<std::string>{});
    }
}

// The WAV and the video are written beside their names and take them when the run has done:
// a run refused before it starts, or failed on the way, leaves the files of those names as
// they were, and nothing beside them.
TEST_F(CaptureRun, ARefusedOrFailedRunLeavesTheOldCaptureFiles) {
    struct Case {
        const char* what;
        std::string args;
        std::string says;  // in the message
    };
    const std::string failing = script("0.5 snap /nonexistent/dir/a.png\n1 quit\n");
    const Case cases[] = {
        {"refused: a video, then a WAV that cannot be written",
         "--capture " + path("keep.mkv") + " --wav /nonexistent/s.wav", "/nonexistent/s.wav"},
        {"refused: a WAV, then a video of no kind there is",
         "--wav " + path("keep.wav") + " --capture " + path("v.xyz"), "v.xyz"},
        {"failed: a snap that cannot be written",
         "--wav " + path("keep.wav") + " --capture " + path("keep.mp4") + " --script " + failing,
         "/nonexistent/dir/a.png"},
        {"refused: a recording that cannot be written",
         "--wav " + path("keep.wav") + " --capture " + path("keep.mkv") + " --record " +
             path("folder") + " --max-seconds 1",
         "folder"},
    };
    fs::create_directories(path("folder"));
    const std::set<std::string> known{"err.txt",  "script.txt", "folder",
                                      "keep.wav", "keep.mkv",   "keep.mp4"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"keep.wav", "keep.mkv", "keep.mp4"}) std::ofstream(path(f)) << "old";
        EXPECT_EQ(run("--headless --epoch 1 --pilot " + c.args), 2);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        for (const char* f : {"keep.wav", "keep.mkv", "keep.mp4"})
            EXPECT_EQ(read(path(f)), "old") << f;
        EXPECT_EQ(files_but(known), std::set<std::string>{});
    }
    // Done: the new files, and still nothing beside them.
    ASSERT_EQ(run("--headless --epoch 1 --pilot --max-seconds 2 --wav " + path("keep.wav") +
                  " --capture " + path("keep.mkv")),
              124)
        << err;
    EXPECT_NEAR(double(read_wav(path("keep.wav")).samples.size()) / kRate, 2.0, 0.05);
    EXPECT_TRUE(read_video(path("keep.mkv")).opened);
    EXPECT_EQ(files_but(known), std::set<std::string>{});
}

// Two runs writing one WAV at once, the second one begun and ended while the first goes on:
// each writes its own temporary, so the file is always one run's WAV whole, never a mix: the
// second's once it has done, and whichever run finished last at the end.
TEST_F(CaptureRun, TwoRunsWritingOneWavLeaveOneWholeWav) {
    const std::string first = "--headless --epoch 1 --pilot --max-seconds 20";
    const std::string second = "--headless --epoch 1 --clock 2.0 --max-seconds 1";
    ASSERT_EQ(run(first + " --wav " + path("first.wav")), 124) << err;
    ASSERT_EQ(run(second + " --wav " + path("second.wav")), 124) << err;
    ASSERT_NE(read(path("first.wav")), read(path("second.wav")));
    // The first with a lossless video besides, to its own file: slower, so the second fits
    // inside it.
    const pid_t pid = start({"--headless", "--epoch", "1", "--pilot", "--max-seconds", "20",
                             "--wav", path("s.wav"), "--capture", path("slow.mkv")});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 400 && written_so_far("s.wav") <= 100'000; ++i) ::usleep(10'000);
    EXPECT_EQ(run(second + " --wav " + path("s.wav")), 124) << err;
    EXPECT_TRUE(read(path("s.wav")) == read(path("second.wav"))) << "the second run's, whole";
    int rc = 0;
    ::waitpid(pid, &rc, 0);
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 124);
    const std::string both = read(path("s.wav"));
    EXPECT_TRUE(both == read(path("first.wav")) || both == read(path("second.wav")))
        << "a mix of " << both.size() << " bytes";
}

TEST_F(CaptureRun, TheWindowRefusesABadCaptureFileBeforeItOpens) {
    for (const std::string& args :
         {"--capture " + path("v.avi"), std::string("--wav /nonexistent/s.wav")}) {
        SCOPED_TRACE(args);
        std::string cmd =
            "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
            std::string(SEISENDA_BINARY) + " --pilot " + args + " 2>" + path("err.txt");
        const int status = testing_support::run_command(cmd);
        err = read(path("err.txt"));
        EXPECT_EQ(status, 2) << err;
        EXPECT_EQ(err.rfind("seisenda: cannot ", 0), 0u) << err;
        EXPECT_NE(err.find(args.substr(args.find(' ') + 1)), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------- frame times

TEST(CaptureFrames, FrameTimesAreExactFractionsOfASecond) {
    struct Case {
        int64_t n, num, den, ns;
    };
    const Case cases[] = {
        {0, 2821, 50, 0},
        {1, 2821, 50, 17'724'211},         // 1 / 56.42 s, rounded down
        {2821, 2821, 50, 50'000'000'000},  // whole seconds land exactly
        {5642, 2821, 50, 100'000'000'000},
        {30, 30, 1, 1'000'000'000},
        {1, 2997, 100, 33'366'700},
        {2997LL * 3600 * 24, 2997, 100, 86400LL * 100 * 1'000'000'000},  // days of frames
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::frame_time_ns(c.n, c.num, c.den), c.ns)
            << c.n << " at " << c.num << "/" << c.den;
    }
}

TEST(CaptureFrames, TheChosenRateIsReducedToAFraction) {
    struct Case {
        int64_t milli, num, den;
    };
    const Case cases[] = {
        {0, 2821, 50}, {56420, 2821, 50}, {30000, 30, 1}, {29970, 2997, 100}, {24500, 49, 2}};
    for (const auto& c : cases) {
        host::Options o;
        o.capture_fps_milli = c.milli;
        auto co = host::capture_options(o);
        EXPECT_EQ(co.fps_num, c.num) << c.milli;
        EXPECT_EQ(co.fps_den, c.den) << c.milli;
    }
}

// SIGTERM or SIGINT in the middle of a capture: the run ends as a script's quit would, and the
// WAV, the video and the recording are whole up to that moment.
TEST_F(CaptureRun, ASignalFinishesTheFilesAtTheRunsEnd) {
    const std::pair<int, int> signals[] = {{SIGTERM, 143}, {SIGINT, 130}};
    for (const auto& [sig, status] : signals) {
        for (const char* f : {"s.wav", "v.mp4", "r.txt"}) fs::remove(path(f));
        const pid_t pid =
            start({"--headless", "--pilot", "--max-seconds", "86400", "--wav", path("s.wav"),
                   "--capture", path("v.mp4"), "--record", path("r.txt")});
        // Until the run has written some of the sound, then the signal.
        for (int i = 0; i < 200 && written_so_far("s.wav") <= 200000; ++i) ::usleep(50'000);
        ::kill(pid, sig);
        int rc = 0;
        ::waitpid(pid, &rc, 0);
        ASSERT_TRUE(WIFEXITED(rc)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(rc), status) << read(path("err.txt"));
        const std::string rec = read(path("r.txt"));
        ASSERT_FALSE(rec.empty());
        ASSERT_EQ(rec.back(), '\n');
        const std::string last = rec.substr(rec.rfind('\n', rec.size() - 2) + 1);
        ASSERT_NE(last.find(" quit\n"), std::string::npos) << last;
        const double quit_s = double(*host::parse_seconds(last.substr(0, last.find(' ')))) / 1e9;
        Wav wav = read_wav(path("s.wav"));
        ASSERT_EQ(wav.rate, kRate);
        EXPECT_NEAR(double(wav.samples.size()) / kRate, quit_s, 0.05);
        Video v = read_video(path("v.mp4"));
        ASSERT_TRUE(v.opened);
        EXPECT_NEAR(double(v.frames) / (double(kFpsNum) / kFpsDen), quit_s, 0.1);
        EXPECT_NEAR(double(v.samples.size()) / v.sample_rate, quit_s, 0.1);
    }
}

}  // namespace
