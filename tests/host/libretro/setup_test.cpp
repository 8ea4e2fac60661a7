// The core started in a new user's RetroArch as the README says, from the build and from an
// install under the user's home: a state saved through the command interface in one RetroArch
// process loads in the next, at the frame it was saved at.
#include <optional>
#include <regex>

#include "host/libretro/retroarch.h"

namespace libretro_test {
namespace {

struct Start {
    std::string appendconfig, core;
};

// "retroarch --appendconfig CFG -L CORE" in `text`: the first such line's two paths.
std::optional<Start> start_line(const std::string& text, const std::string& cfg_prefix) {
    const std::regex re("retroarch --appendconfig (" + cfg_prefix + "\\S+) -L (\\S+)");
    std::smatch m;
    if (!std::regex_search(text, m, re)) return std::nullopt;
    return Start{m[1], m[2]};
}

// The README's line for the build, its build/ read as this build's folder.
std::optional<Start> readmes_start() {
    auto s = start_line(read_all(fs::path(SEISENDA_SOURCE_DIR) / "README.md"), "build/");
    if (!s) return s;
    for (std::string* p : {&s->appendconfig, &s->core})
        if (p->rfind("build/", 0) == 0) *p = std::string(SEISENDA_BUILD_DIR) + p->substr(5);
    return s;
}

// `cmake --install` of the core under `prefix`: the line it prints.
std::optional<Start> installs_start(const Folder& dir, const fs::path& prefix) {
    const int status =
        run_command(std::string(SEISENDA_CMAKE_COMMAND) + " --install " + SEISENDA_BUILD_DIR +
                    " --component libretro --prefix " + prefix.string() + " >" +
                    (dir / "install.log").string() + " 2>&1");
    if (status != 0) return std::nullopt;
    return start_line(read_all(dir / "install.log"), "/");
}

TEST(RetroArchSetup, TheReadmesLineAndAHomeInstallEachSaveAndLoadAState) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    for (const bool install : {false, true}) {
        SCOPED_TRACE(install ? "cmake --install --prefix ~/.local" : "the README's line");
        Folder dir;
        UsersRetroArch ra(dir);
        const std::optional<Start> start =
            install ? installs_start(dir, ra.home() / ".local") : readmes_start();
        ASSERT_TRUE(start) << (install ? read_all(dir / "install.log") : "README.md");
        if (install) {
            EXPECT_EQ(start->core.rfind((ra.home() / ".local").string(), 0), 0u) << start->core;
            EXPECT_TRUE(fs::exists(start->core));
        }

        ASSERT_EQ(
            ra.run(start->appendconfig, start->core,
                   "echo SAVE_STATE; wait_for '[State]: Saving state'; echo QUIT", "first.log"),
            0);
        const std::string first = read_all(dir / "first.log");
        EXPECT_EQ(first.find("does not support"), std::string::npos) << first;
        const std::smatch saved = [&] {
            std::smatch m;
            std::regex_search(first, m, std::regex("saved a state at frame (\\d+)"));
            return m;
        }();
        ASSERT_FALSE(saved.empty()) << first;

        ASSERT_EQ(ra.run(start->appendconfig, start->core,
                         "echo LOAD_STATE; wait_for 'loaded a state'; echo QUIT", "second.log"),
                  0);
        const std::string second = read_all(dir / "second.log");
        std::smatch loaded;
        ASSERT_TRUE(std::regex_search(second, loaded, std::regex("loaded a state of frame (\\d+)")))
            << second;
        EXPECT_EQ(loaded[1].str(), saved[1].str());
    }
}

}  // namespace
}  // namespace libretro_test
