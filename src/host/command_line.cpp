// The command line: CLI11 reads the options as text and the values are checked here, so that
// every bad value gets one line that says what is wrong with it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "host/numbers.h"
#include "host/options.h"
#include "host/version.h"

namespace host {

namespace {

struct BadValue {
    std::string message;
};

[[noreturn]] void bad(const std::string& option, const std::string& what, const std::string& value) {
    throw BadValue{option + ": " + what + ", not '" + value + "'"};
}

}  // namespace

std::optional<int> parse_command_line(int argc, const char* const* argv, Options& out) {
    CLI::App app{"seisenda: the PC-9801 block-breaking game, played in a window or headless",
                 "seisenda"};
    app.set_version_flag("--version", std::string("seisenda ") + version());
    std::string script, epoch, max_seconds, speed, clock, far_heap;
    std::vector<std::string> drives;
    app.add_flag("--headless", out.headless, "run without a window, on virtual time, as fast as possible");
    app.add_option("--script", script, "headless: timed input events from FILE, or - for standard input");
    app.add_option("--epoch", epoch, "the machine's clock at power-on, in seconds since 1970");
    app.add_option("--console-log", out.console_log, "headless: write every byte the program prints to FILE");
    app.add_option("--trace", out.trace, "headless: write the machine's events to FILE as JSON lines");
    app.add_option("--max-seconds", max_seconds, "headless: end with status 124 after N virtual seconds");
    app.add_option("--record", out.record, "write the session's input to FILE as a script that replays it");
    app.add_flag("--pilot", out.pilot, "the game plays itself, looking at the screen");
    app.add_option("--speed", speed, "run the machine X times as fast");
    app.add_option("--drive", drives, "DOS drive A-D from a host folder, as A=DIR")->take_all();
    app.add_option("--clock", clock, "the machine's clock family: 2.5 or 2.0 (MHz)");
    app.add_option("--far-heap", far_heap, "bytes of far memory the program may allocate");
    app.add_flag("--mute", out.mute, "window: no sound");

    try {
        app.parse(argc, argv);
        if (!script.empty() && !out.headless) throw BadValue{"--script needs --headless"};
        if (!out.console_log.empty() && !out.headless) throw BadValue{"--console-log needs --headless"};
        if (!out.trace.empty() && !out.headless) throw BadValue{"--trace needs --headless"};
        if (!max_seconds.empty() && !out.headless) throw BadValue{"--max-seconds needs --headless"};
        out.script = script;
        if (!epoch.empty()) {
            auto v = parse_integer(epoch);
            if (!v || *v < 0 || *v > kMaxEpoch) bad("--epoch", "expected whole seconds from 0 to 2147483647", epoch);
            out.epoch = *v;
        }
        if (!max_seconds.empty()) {
            auto ns = parse_seconds(max_seconds);
            if (!ns || *ns <= 0) bad("--max-seconds", "expected a positive number of seconds", max_seconds);
            out.max_seconds = double(*ns) / 1e9;
        }
        if (!speed.empty()) {
            auto v = parse_speed(speed);
            if (!v) bad("--speed", "expected a positive factor up to 1000", speed);
            out.machine.speed = *v;
            out.speed_given = true;
        }
        if (!clock.empty()) {
            auto c = parse_clock(clock);
            if (!c) bad("--clock", "expected 2.5 or 2.0", clock);
            out.machine.clock = *c;
            out.clock_given = true;
        }
        if (!far_heap.empty()) {
            auto v = parse_integer(far_heap);
            uint32_t most = uint32_t(pc98::map::kFarHeapEnd - pc98::map::kFarHeapSeg) * 16;
            if (!v || *v < 0 || *v > int64_t(most))
                bad("--far-heap", "expected bytes from 0 to " + std::to_string(most), far_heap);
            out.machine.far_heap_bytes = uint32_t(*v);
        }
        for (const std::string& d : drives) {
            char letter = d.empty() ? 0 : char(std::toupper(uint8_t(d[0])));
            if (d.size() < 3 || d[1] != '=' || letter < 'A' || letter > 'D')
                bad("--drive", "expected a letter A-D, '=' and a folder", d);
            std::string folder = d.substr(2);
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) bad("--drive", "no such folder", folder);
            for (const auto& mount : out.machine.drives)
                if (mount.letter == letter) bad("--drive", "the drive is given twice", d);
            out.machine.drives.push_back({letter, folder});
        }
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("seisenda %s\n", version());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "seisenda: %s\n", e.what());
        return 2;
    } catch (const BadValue& e) {
        std::fprintf(stderr, "seisenda: %s\n", e.message.c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace host
