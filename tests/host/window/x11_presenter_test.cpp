// The window's picture on a real X server (an Xvfb of the test's own): what the presenter puts
// is what the window shows, row for row, through the shared image and through SDL's surface
// where the server cannot share memory. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#ifdef SEISENDA_X11_SHM

#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/window/overlay.h"
#include <vector>

#include "host/media/letterbox.h"
#include "host/window/presenter.h"
#include "host/window/x11_presenter.h"
#include "support/x_server.h"

// After every header of ours: Xlib defines None, Bool and the like.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// SDL talks to the session bus on X11, and libdbus keeps a buffer to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using pc98::Frame;
using pc98::FrameRows;
using pc98::kFrameHeight;
using pc98::kFrameWidth;

using testing_support::kXvfb;
using testing_support::XServer;

// A frame whose every pixel says where it is, so any row or column out of place shows.
pc98::Frame pattern(uint32_t salt) {
    pc98::Frame f(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
    for (int y = 0; y < pc98::kFrameHeight; ++y)
        for (int x = 0; x < pc98::kFrameWidth; ++x)
            f[size_t(y) * pc98::kFrameWidth + size_t(x)] = ((uint32_t(x) * 7 + salt) & 0xFF) << 16 |
                                                           (uint32_t(y) & 0xFF) << 8 |
                                                           ((uint32_t(x + y) + salt * 3) & 0xFF);
    return f;
}

class X11PresenterTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no " << kXvfb << " (package xvfb)";
        server_ = std::make_unique<XServer>(GetParam());
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        presenter_.reset();
        if (window_) SDL_DestroyWindow(window_);
        if (server_) SDL_Quit();
    }

    void open(int w, int h, const host::Scaling& scaling) {
        scaling_ = scaling;
        window_ = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        settle_events();
        presenter_ = host::make_presenter(window_, scaling);
        ASSERT_NE(presenter_, nullptr);
    }

    void settle_events() {
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_Delay(5);
        }
    }

    // The window's pixels as the server holds them, after everything sent has been done.
    std::vector<uint32_t> window_pixels(int& w, int& h) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_TRUE(SDL_GetWindowWMInfo(window_, &info));
        Display* d = info.info.x11.display;
        XSync(d, False);
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        XImage* image =
            XGetImage(d, info.info.x11.window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (!image) return out;
        out.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[size_t(y) * size_t(w) + size_t(x)] =
                    uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return out;
    }

    // What the window should show: `frame` drawn at its place, bars black, the notice in its
    // strip.
    std::vector<uint32_t> expected(const pc98::Frame& frame, int w, int h,
                                   const std::string& notice = "") {
        std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
        host::PlaceScaler scaler;
        const host::Layout l = host::lay_out(w, h, scaling_);
        scaler.draw(frame, 0, pc98::kFrameHeight, l.frame, out.data(), w);
        host::draw_notice(out.data(), w, l, notice);
        return out;
    }

    // The first row where the window differs from `frame` and `notice` as they should show.
    int wrong_row(const pc98::Frame& frame, const std::string& notice = "") {
        int w = 0, h = 0;
        const std::vector<uint32_t> got = window_pixels(w, h);
        return first_wrong_row(got, expected(frame, w, h, notice), w);
    }

    // The first window row whose pixels differ, or -1.
    static int first_wrong_row(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                               int w) {
        if (got.size() != want.size()) return -2;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) return int(i / size_t(w));
        return -1;
    }

    std::unique_ptr<XServer> server_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<host::Presenter> presenter_;
    host::Scaling scaling_;
};

TEST_P(X11PresenterTest, TheSharedImageIsTakenExactlyWhereTheServerCanShareMemory) {
    window_ = SDL_CreateWindow("test", 0, 0, 640, 400, SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr);
    settle_events();
    EXPECT_EQ(host::make_x11_presenter(window_, {}) != nullptr, GetParam());
}

TEST_P(X11PresenterTest, TheWindowShowsTheChangedRowsAndKeepsTheRest) {
    struct Case {
        const char* name;
        int w, h;
        host::Scaling scaling;
    };
    const Case cases[] = {
        {"one times, bars around", 700, 460, {host::ScaleMode::Integer, 1, false}},
        {"two times", 1280, 800, {host::ScaleMode::Integer, 1, false}},
        {"fit, area-scaled", 960, 600, {host::ScaleMode::Fit, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.w, c.h, c.scaling);
        if (HasFatalFailure()) return;
        const pc98::Frame first = pattern(0);
        presenter_->redraw(first);
        int w = 0, h = 0;
        std::vector<uint32_t> got = window_pixels(w, h);
        EXPECT_EQ(first_wrong_row(got, expected(first, w, h), w), -1) << "after the redraw";

        // Rows 123 and 200-215 change. At a whole multiple the frame handed over differs in
        // other rows too, which must not reach the window; between multiples a window row
        // blends two frame rows, so there the other rows are as before, as in a real frame.
        const pc98::Frame second = pattern(91);
        pc98::FrameRows rows;
        rows.set(123);
        for (int y = 200; y < 216; ++y) rows.set(size_t(y));
        pc98::Frame want = first;
        for (int y = 0; y < pc98::kFrameHeight; ++y)
            if (rows[size_t(y)])
                std::copy_n(second.begin() + y * pc98::kFrameWidth, pc98::kFrameWidth,
                            want.begin() + y * pc98::kFrameWidth);
        const bool whole = host::whole_multiple(host::lay_out(w, h, c.scaling).frame);
        presenter_->present(whole ? second : want, rows);
        got = window_pixels(w, h);
        EXPECT_EQ(first_wrong_row(got, expected(want, w, h), w), -1) << "after the rows";

        // Frames one right after another, before the server can have said it read the last:
        // each is drawn whole over the one before, and the last is what stays.
        pc98::FrameRows all;
        all.set();
        for (uint32_t salt = 1; salt <= 8; ++salt) presenter_->present(pattern(salt), all);
        got = window_pixels(w, h);
        EXPECT_EQ(first_wrong_row(got, expected(pattern(8), w, h), w), -1) << "after a burst";

        presenter_.reset();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

TEST_P(X11PresenterTest, ANoticeStaysInItsStripBelowThePicture) {
    open(1000, 650, {});
    if (HasFatalFailure()) return;
    ASSERT_GT(presenter_->layout().strip.h, 0);
    presenter_->redraw(pattern(5));
    const std::string text = "Paused \u2014 press Pause or F9 to resume";
    presenter_->notice(text);
    EXPECT_EQ(wrong_row(pattern(5), text), -1) << "the notice put";
    // Frames go on over the picture and leave the strip as it is; a redraw draws it again.
    pc98::FrameRows all;
    all.set();
    presenter_->present(pattern(6), all);
    EXPECT_EQ(wrong_row(pattern(6), text), -1);
    presenter_->redraw(pattern(7));
    EXPECT_EQ(wrong_row(pattern(7), text), -1);
    presenter_->notice("");
    EXPECT_EQ(wrong_row(pattern(7)), -1) << "the notice taken away";
}

TEST_P(X11PresenterTest, AnotherScalingPlacesTheFrameAnewFromTheRedraw) {
    open(1000, 650, {});
    if (HasFatalFailure()) return;
    presenter_->redraw(pattern(1));
    scaling_ = {host::ScaleMode::Integer, 1, false};
    presenter_->set_scaling(scaling_);
    EXPECT_TRUE(host::whole_multiple(presenter_->layout().frame));
    presenter_->redraw(pattern(2));
    EXPECT_EQ(wrong_row(pattern(2)), -1);
    // The pointer maps through the new place: one times, centred.
    const host::FrameRect r = presenter_->layout().frame;
    EXPECT_EQ(r.w, pc98::kFrameWidth);
    const host::FramePoint p = presenter_->to_frame(r.x + 20, r.y + 10);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 10);
}

TEST_P(X11PresenterTest, AResizedWindowIsDrawnWholeAtTheNewSize) {
    open(700, 460, {});
    if (HasFatalFailure()) return;
    presenter_->redraw(pattern(3));
    SDL_SetWindowSize(window_, 1300, 850);
    settle_events();
    presenter_->redraw(pattern(4));
    int w = 0, h = 0;
    const std::vector<uint32_t> got = window_pixels(w, h);
    EXPECT_EQ(w, 1300);
    EXPECT_EQ(first_wrong_row(got, expected(pattern(4), w, h), w), -1);
}

INSTANTIATE_TEST_SUITE_P(Server, X11PresenterTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "SharedMemory" : "NoSharedMemory";
                         });

}  // namespace

#endif  // SEISENDA_X11_SHM
