// Netplay in Debian's RetroArch: a host and a client on this machine, each a process of its
// own with the null drivers and the pilot playing. The client takes the host's state once, as
// it joins; from then on netplay's check of the two runs' states (every 60 frames) finds the
// same bytes, and the client never needs the host's state again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "host/libretro/retroarch.h"

namespace libretro_test {
namespace {

// A TCP port of 127.0.0.1 that nothing listens on now (the system's pick).
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

size_t count(const std::string& text, const std::regex& re) {
    return size_t(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

TEST(RetroArchNetplay, TheClientTakesTheHostsStateOnceAsItJoins) {
    if (!have_retroarch()) GTEST_SKIP() << "no retroarch installed, or a sanitized core";
    constexpr int kFrames = 3000;
    Folder host_dir, client_dir;
    const std::string options = "seisenda_pilot = \"on\"\n";
    RetroArch host(host_dir, "", options), client(client_dir, "", options);
    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string bus = fs::exists("/usr/bin/dbus-run-session") ? "dbus-run-session -- " : "";
    auto retroarch = [&](const Folder& dir, const std::string& role) {
        return "(cd " + dir.base().string() + " && HOME=" + (dir / "home").string() +
               " SEISENDA_EPOCH=" + std::to_string(kEpoch) + " " + bus + RETROARCH_PROGRAM +
               " -v --config retroarch.cfg -L " + (dir / "info" / "seisenda_libretro.so").string() +
               " " + role + " --port " + std::to_string(port) +
               " --check-frames=60 --max-frames=" + std::to_string(kFrames) +
               " >retroarch.log 2>&1)";
    };
    const std::string host_log = (host_dir / "retroarch.log").string();
    // The client starts once the host has taken its place as player 1 (it listens from then),
    // or the host has ended; each one's status is kept.
    const std::string script =
        retroarch(host_dir, "--host") + " & h=$!\n" +
        "i=0; while ! grep -qF 'You have joined as player 1' " + host_log +
        " 2>/dev/null && kill -0 $h 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); "
        "done\n" +
        retroarch(client_dir, "--connect 127.0.0.1") + "; c=$?\n" + "wait $h; echo \"$? $c\" >" +
        (host_dir / "status").string() + "\n";
    host_dir.put("netplay.sh", script);
    ASSERT_EQ(run_command("sh " + (host_dir / "netplay.sh").string()), 0);
    EXPECT_EQ(read_all(host_dir / "status"), "0 0\n");
    const std::string client_log = client.log();
    ASSERT_NE(client_log.find("You have joined as player 2"), std::string::npos)
        << "the client joined\n"
        << client_log;
    // The core's own line for each state it loads: one, the host's, at the client's start.
    const std::regex loaded("loaded a state of frame \\d+ at frame (\\d+)");
    EXPECT_EQ(count(client_log, loaded), 1u) << client_log;
    std::smatch first;
    ASSERT_TRUE(std::regex_search(client_log, first, loaded));
    EXPECT_LT(std::stol(first[1]), 120) << "taken as it joined";
    EXPECT_EQ(count(host.log(), std::regex("loaded a state")), 0u);
}

}  // namespace
}  // namespace libretro_test
