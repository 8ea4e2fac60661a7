// The window as a desktop sees it on a real X server (an Xvfb of the test's own): its class
// is the one the desktop entry names in StartupWMClass, so the desktop matches the window to
// its launcher, though the program that opens it is seisenda-window. Skipped where Xvfb is
// not installed.
#include <gtest/gtest.h>

#ifdef SEISENDA_X11_SHM

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x_server.h"

namespace {

// A child process for the test's life, ended with SIGTERM.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_;
};

// The class of the first top-level window that has one, waiting up to `seconds` for it.
std::optional<std::string> first_window_class(Display* d, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        std::optional<std::string> found;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                XClassHint hint{};
                if (XGetClassHint(d, children[i], &hint)) {
                    found = std::string(hint.res_name) + "/" + hint.res_class;
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string desktop_entry_value(const std::string& key) {
    std::ifstream in(std::string(SEISENDA_SOURCE_DIR) + "/dist/seisenda.desktop");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(WindowClass, IsTheDesktopEntrysStartupWMClassWhateverTheProgramIsCalled) {
    using testing_support::kXvfb;
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "no " << kXvfb << " (package xvfb)";
    const testing_support::XServer x;
    const std::string& display = x.display();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);

    // The window program, started by seisenda with a script that ends the run; no class
    // chosen in the environment.
    const pid_t game = fork();
    if (game == 0) {
        unsetenv("SDL_VIDEO_X11_WMCLASS");
        unsetenv("WAYLAND_DISPLAY");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::ofstream(testing::TempDir() + "window_class.txt") << "5.0 quit\n";
        const std::string script = testing::TempDir() + "window_class.txt";
        const char* argv[] = {SEISENDA_BINARY, "--no-config",  "--mute", "--remember-window=false",
                              "--script",      script.c_str(), nullptr};
        execv(SEISENDA_BINARY, const_cast<char* const*>(argv));
        _exit(127);
    }
    Child run(game);
    const std::optional<std::string> cls = first_window_class(d, 20.0);
    XCloseDisplay(d);
    const std::string wanted = desktop_entry_value("StartupWMClass");
    ASSERT_FALSE(wanted.empty()) << "the desktop entry names no StartupWMClass";
    ASSERT_TRUE(cls) << "no window with a class appeared";
    EXPECT_EQ(*cls, wanted + "/" + wanted);
}

}  // namespace

#endif  // SEISENDA_X11_SHM
