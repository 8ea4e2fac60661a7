// Debian's RetroArch running the core with its null drivers (no display, no sound device, no
// input), everything it reads and writes in the test's own folder.
#pragma once

#include "host/libretro/frontend.h"

namespace libretro_test {

// A core built with AddressSanitizer cannot be loaded into a RetroArch that is not (the
// sanitizer's runtime must come first in the process): the sanitized build tests the core
// through the tests' own frontend alone.
inline bool have_retroarch() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return std::string(RETROARCH_PROGRAM).size() > 0 && fs::exists(RETROARCH_PROGRAM);
#endif
}

class RetroArch {
public:
    // `config` and `options` are more lines for RetroArch's config and the core's options.
    explicit RetroArch(const Folder& dir, const std::string& config = "",
                       const std::string& options = "")
        : dir_(dir) {
        for (const char* sub : {"info", "states", "shots", "system", "saves", "home"})
            fs::create_directories(dir / sub);
        fs::copy_file(SEISENDA_LIBRETRO_INFO, dir / "info" / "seisenda_libretro.info",
                      fs::copy_options::overwrite_existing);
        // RetroArch reads the .info of the cores in its libretro_directory only (without it,
        // no states and no run-ahead): the core is put there.
        fs::remove(dir / "info" / "seisenda_libretro.so");
        fs::create_symlink(SEISENDA_LIBRETRO_CORE, dir / "info" / "seisenda_libretro.so");
        std::string cfg =
            "video_driver = \"null\"\naudio_driver = \"null\"\naudio_enable = \"false\"\n"
            "input_driver = \"null\"\nvideo_gpu_screenshot = \"false\"\n"
            "config_save_on_exit = \"false\"\ngamemode_enable = \"false\"\n"
            "core_info_cache_enable = \"false\"\nsavestate_thumbnail_enable = \"false\"\n"
            "global_core_options = \"true\"\ngame_specific_options = \"false\"\n"
            "libretro_log_level = \"0\"\nlog_verbosity = \"true\"\n";
        auto folder = [&](const char* key, const char* sub) {
            cfg += std::string(key) + " = \"" + (dir / sub).string() + "\"\n";
        };
        folder("libretro_directory", "info");
        folder("libretro_info_path", "info");
        folder("savestate_directory", "states");
        folder("savefile_directory", "saves");
        folder("screenshot_directory", "shots");
        folder("system_directory", "system");
        cfg += "core_options_path = \"" + (dir / "core.opt").string() + "\"\n";
        dir.put("retroarch.cfg", cfg + config);
        dir.put("core.opt", options);
    }

    // Runs `frames` frames and takes the last one's picture to `shot`; what the shell
    // command `feed` writes goes to its command interface. The exit status.
    int run(int frames, const std::string& feed = "true", const std::string& shot = "shot.png") {
        dir_.put("feed.sh", feed + "\n");
        // RetroArch asks GameMode over the session bus as it starts (and aborts in libdbus
        // when there is none): a bus of its own where dbus-run-session is there.
        const std::string bus =
            fs::exists("/usr/bin/dbus-run-session") ? "dbus-run-session -- " : "";
        const std::string cmd =
            "cd " + dir_.base().string() + " && sh feed.sh | HOME=" + (dir_ / "home").string() +
            " SEISENDA_EPOCH=" + std::to_string(kEpoch) + " " + bus + RETROARCH_PROGRAM +
            " -v --config retroarch.cfg -L " + (dir_ / "info" / "seisenda_libretro.so").string() +
            " --max-frames=" + std::to_string(frames) +
            " --max-frames-ss --max-frames-ss-path=" + (dir_ / shot).string() +
            " >>retroarch.log 2>&1";
        return run_command(cmd);
    }
    std::string log() const { return read_all(dir_ / "retroarch.log"); }

private:
    const Folder& dir_;
};

}  // namespace libretro_test

namespace libretro_test {

// RetroArch as a new user starts it: under a home of the test's own (its retroarch.cfg made
// from Debian's skeleton at the first start), with the null drivers and the command interface
// on standard input appended to `appendconfig` (RetroArch's --appendconfig, files split by
// '|'), and core `core`. `feed` is a shell command whose output is the command interface's
// input; its `wait_for TEXT` waits (up to a minute) until TEXT is in the log. The exit status.
// (Debian's skeleton config takes a quit only when asked twice: QUIT quits at once here.)
class UsersRetroArch {
public:
    explicit UsersRetroArch(const Folder& dir) : dir_(dir) {
        fs::create_directories(dir / "home");
        dir.put(
            "nulls.cfg",
            "video_driver = \"null\"\naudio_driver = \"null\"\naudio_enable = \"false\"\n"
            "input_driver = \"null\"\nvideo_gpu_screenshot = \"false\"\n"
            "gamemode_enable = \"false\"\nstdin_cmd_enable = \"true\"\nquit_press_twice = \"false\"\n"
            "libretro_log_level = \"0\"\n");
    }
    fs::path home() const { return dir_ / "home"; }

    int run(const std::string& appendconfig, const std::string& core, const std::string& feed,
            const std::string& log) {
        dir_.put("feed.sh", "wait_for() { i=0; while ! grep -qF \"$1\" " + log +
                                " && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; }\n" + feed +
                                "\n");
        const std::string bus =
            fs::exists("/usr/bin/dbus-run-session") ? "dbus-run-session -- " : "";
        return run_command(
            "cd " + dir_.base().string() + " && sh feed.sh | HOME=" + home().string() +
            " SEISENDA_EPOCH=" + std::to_string(kEpoch) + " " + bus + RETROARCH_PROGRAM +
            " -v --appendconfig '" + (dir_ / "nulls.cfg").string() + "|" + appendconfig + "' -L '" +
            core + "' --max-frames=2000000 >" + log + " 2>&1");
    }

private:
    const Folder& dir_;
};

}  // namespace libretro_test
