// A run killed outright (SIGKILL: nothing of its own runs after it) while it writes its files
// leaves nothing of them: each file is an unnamed one until the run puts it in place, so the
// folder afterwards holds what it held before, names and bytes, and no temporary.
//
// The kill comes while the run is held still in the middle: a script's `dump` to a FIFO, at
// 1 s, which the test reads only the start of, so that every file is open and written to and
// the run waits on the FIFO's full buffer; the kept best score, which is written and put in
// place at once, is killed as it syncs its file (strace's fault injection).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct KilledCase {
    const char* name;
    std::vector<std::string> options;  // what the run writes
    const char* script;                // its events before the dump at 1 s
    bool at_sync = false;              // killed as it syncs its file, not at the dump
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

// Holding UP with the pilot at the keys drops the ball: a game of 8620 at 10 s, better than
// the 1020 kept before by a game lost at 25 s.
constexpr const char* kBetterGame = "10 down UP\n";
constexpr const char* kWorseGame = "25 down UP\n";
const std::vector<std::string> kGames = {"--pilot", "--epoch", "1000000000", "--keep-best"};

const KilledCase kCases[] = {
    {"record", {"--record", "out.txt"}, "0.2 tap A\n"},
    {"console_log", {"--console-log", "out.bin"}, ""},
    {"trace", {"--trace", "out.jsonl"}, ""},
    {"snap", {}, "0.5 snap out.png\n"},
    {"save", {}, "0.5 save out.state\n"},
    {"snap_over_an_old_file", {}, "0.5 snap old.png\n"},
#ifdef SEISENDA_TESTS_CAPTURE
    {"wav", {"--wav", "out.wav"}, ""},
    {"video", {"--capture", "out.mkv"}, ""},
#endif
    {"best_score", kGames, kBetterGame, true},
};

// A child process, killed and waited for when the test leaves it early.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Its status once it has ended.
    int wait() {
        int status = 0;
        ::waitpid(std::exchange(pid, -1), &status, 0);
        return status;
    }
};

class KilledRun : public ::testing::TestWithParam<KilledCase> {
protected:
    void SetUp() override { dir = testing_support::make_scratch_folder("seisenda-killed-"); }
    void TearDown() override { testing_support::remove_scratch_folder(dir); }

    // Every file under the folder by its path there, with its bytes (a FIFO's are none).
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string name = fs::relative(e.path(), dir).string();
            out[name] = e.is_regular_file() ? testing_support::read_file(e.path()) : "";
        }
        return out;
    }

    // Starts the program in the folder with `arguments` (through strace's injection of a
    // SIGKILL at the first fsync when `at_sync`), its output and errors to the files there.
    pid_t start(const std::vector<std::string>& arguments, bool at_sync) {
        std::vector<std::string> line;
        if (at_sync)
            line = {"strace",      "-f",        "-qq",
                    "-o",          "/dev/null", "-e",
                    "trace=fsync", "-e",        "inject=fsync:signal=KILL"};
        line.push_back(SEISENDA_BINARY);
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : line) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its data under the folder, the rest of the environment as the test's.
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + (dir / "data").string(),
                                                "HOME=" + dir.string()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "HOME=", 5) != 0)
                environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = (dir / "run.log").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
                ::_exit(126);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    fs::path dir;
};

// Whether strace can trace a program here (a container may forbid ptrace).
bool strace_works() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

TEST_P(KilledRun, LeavesTheFolderAsItWas) {
    const KilledCase& c = GetParam();
    // Where the folder's file system has no unnamed files the temporaries are named ones,
    // which a killed run leaves behind.
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files here: " << std::strerror(errno);
    ::close(probe);
    if (c.at_sync && !strace_works()) GTEST_SKIP() << "strace cannot trace a program here";
    std::ofstream(dir / "run.log").flush();
    std::ofstream(dir / "old.png") << "old\n";
    const std::vector<std::string> headless = {"--headless", "--max-seconds", "150", "--script",
                                               "script.txt"};
    std::vector<std::string> arguments = headless;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    if (c.at_sync) {
        // A worse game's best score is there before.
        std::ofstream(dir / "script.txt") << kWorseGame;
        Child first{start(arguments, false)};
        ASSERT_GT(first.pid, 0);
        const int status = first.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124)
            << testing_support::read_file(dir / "run.log");
        ASSERT_TRUE(fs::exists(dir / "data" / "seisenda" / "best-score.txt"));
        std::ofstream(dir / "script.txt") << c.script;
    } else {
        std::ofstream(dir / "script.txt") << c.script << "1 dump ready\n2 quit\n";
        ASSERT_EQ(::mkfifo((dir / "ready").c_str(), 0600), 0);
    }
    const auto before = contents();

    // The FIFO's reader is there before the run writes to it, which it does not wait for.
    const int ready = c.at_sync ? -1 : ::open((dir / "ready").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(c.at_sync || ready >= 0);
    Child run{start(arguments, c.at_sync)};
    ASSERT_GT(run.pid, 0);
    if (!c.at_sync) {
        // The dump's first bytes: the run is at 1 s, its files open, and held there.
        pollfd p{ready, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 240'000), 1) << "no dump came";
        char first[16];
        ASSERT_GT(::read(ready, first, sizeof first), 0);
        ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
    }
    const int status = run.wait();
    if (ready >= 0) ::close(ready);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was not killed on its way: status " << status << "\n"
        << testing_support::read_file(dir / "run.log");

    const auto after = contents();
    std::vector<std::string> names_before, names_after;
    for (const auto& [name, bytes] : before) names_before.push_back(name);
    for (const auto& [name, bytes] : after) names_after.push_back(name);
    EXPECT_EQ(names_after, names_before);
    for (const auto& [name, bytes] : before) {
        if (name == "run.log" || !after.count(name)) continue;  // run.log: what the run said
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, KilledRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
