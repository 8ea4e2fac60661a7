// The files a run writes, by each of the three ways it writes them (a whole text, a picture's
// fill, a stream put in place at the end): a FIFO or a device is written as it is and never
// replaced, a symbolic link stays a link and its target gets the bytes, a new file takes the
// mode the user's umask gives; and the clash check looks where a dangling link leads.
#include "host/base/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

namespace {

using testing_support::read_file;

namespace fs = std::filesystem;

// The three writers, each writing "new\n" to `path`; "" when it worked, else why not.
struct Writer {
    const char* name;
    std::string (*write)(const std::string& path);
};

const Writer kWriters[] = {
    {"whole file",
     [](const std::string& path) {
         std::string why;
         return host::write_whole_file(path, "new\n", why) ? std::string() : why;
     }},
    {"output",
     [](const std::string& path) {
         const bool ok = host::write_output(
             path, [](std::FILE* f) { return std::fputs("new\n", f) >= 0; }, nullptr);
         return ok ? std::string() : host::open_failure(errno);
     }},
    {"stream put in place",
     [](const std::string& path) {
         host::Temporary temporary;
         std::FILE* f = host::open_output_beside(path, temporary);
         if (!f) return host::open_failure(errno);
         std::fputs("new\n", f);
         if (!host::close_output_file(f)) return std::string(std::strerror(errno));
         return host::put_in_place(temporary, path, true) ? std::string()
                                                          : std::string(std::strerror(errno));
     }},
};

class OutputFile : public ::testing::TestWithParam<Writer> {
protected:
    fs::path at(const std::string& name) const { return dir.base() / name; }
    // Nothing but `names` in the folder: no temporary left beside them.
    void only(std::initializer_list<const char*> names) const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.base())) {
            const std::string name = e.path().filename().string();
            if (name == "drive" || name == "outside") continue;
            ++n;
            EXPECT_NE(
                std::find_if(names.begin(), names.end(), [&](const char* w) { return name == w; }),
                names.end())
                << name << " is left";
        }
        EXPECT_EQ(n, names.size());
    }
    testing_support::TempFolder dir;
};

TEST_P(OutputFile, AFifoIsWrittenAsItIsAndNeverReplaced) {
    const fs::path fifo = at("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a reader: refused at once, not waited on.
    EXPECT_EQ(GetParam().write(fifo.string()), "nobody reads from that FIFO");
    EXPECT_TRUE(fs::is_fifo(fifo));
    // With one: the reader has the bytes.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(GetParam().write(fifo.string()), "");
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_STREQ(got, "new\n");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    only({"fifo"});
}

TEST_P(OutputFile, ADeviceIsWrittenAsItIsAndNeverReplaced) {
    // A null device of the test's own (only root may make one).
    const fs::path null = at("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    EXPECT_EQ(GetParam().write(null.string()), "");
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "replaced by a file";
    only({"null"});
}

TEST_P(OutputFile, ALinkStaysALinkAndItsTargetIsWritten) {
    fs::create_directory(at("real"));
    std::ofstream(at("real/old.txt")) << "old\n";
    fs::create_symlink("real/old.txt", at("link.txt"));
    fs::create_symlink("real/new.txt", at("dangling.txt"));
    fs::create_symlink("link.txt", at("chain.txt"));
    for (const char* name : {"link.txt", "dangling.txt", "chain.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetParam().write(at(name).string()), "");
        EXPECT_TRUE(fs::is_symlink(at(name)));
    }
    EXPECT_EQ(read_file(at("real/old.txt")), "new\n");
    EXPECT_EQ(read_file(at("real/new.txt")), "new\n");
    only({"real", "link.txt", "dangling.txt", "chain.txt"});
    size_t in_real = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(at("real"))) ++in_real;
    EXPECT_EQ(in_real, 2u) << "a temporary is left beside the target";
}

TEST_P(OutputFile, ANewFileTakesTheModeTheUmaskGives) {
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        const fs::path file = at("file" + std::to_string(mask));
        const std::string why = GetParam().write(file.string());
        ::umask(old);
        EXPECT_EQ(why, "");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, OutputFile, ::testing::ValuesIn(kWriters), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

// Until it is put in place a temporary has no name in its folder (an unnamed file), so that a
// run killed meanwhile leaves nothing there; past kMaxUnnamedTemporaries held at once, each
// holding a descriptor, the rest are named ones beside their files. Either kind is read by its
// name while it is held (a state saved and loaded again), and takes its place whole.
TEST(Temporary, HasNoNameInItsFolderUntilItIsPutInPlace) {
    testing_support::TempFolder dir;
    const int probe = ::open(dir.base().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files here: " << std::strerror(errno);
    ::close(probe);
    const auto entries = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.base()))
            if (e.path() != dir.drive() && e.path() != dir.outside())
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    constexpr size_t kNamed = 2;
    std::vector<host::Temporary> held(host::Temporary::kMaxUnnamedTemporaries + kNamed);
    const auto file = [&](size_t i) { return (dir.base() / ("f" + std::to_string(i))).string(); };
    for (size_t i = 0; i < held.size(); ++i) {
        const int fd = held[i].make(file(i));
        ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
        const std::string text = std::to_string(i) + "\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    }
    const std::vector<std::string> named = entries();
    ASSERT_EQ(named.size(), kNamed);
    for (size_t i = 0; i < kNamed; ++i) {
        const size_t of = held.size() - kNamed + i;
        EXPECT_EQ(named[i].rfind(".f" + std::to_string(of) + ".", 0), 0u) << named[i];
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(read_file(held[i].name()), std::to_string(i) + "\n") << i;
    // Each takes its place, over an older file too.
    std::ofstream(file(0)) << "old\n";
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_TRUE(held[i].put_in_place(file(i))) << i << ": " << std::strerror(errno);
        EXPECT_TRUE(held[i].empty());
    }
    EXPECT_EQ(entries().size(), held.size());
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(read_file(file(i)), std::to_string(i) + "\n") << i;
    // One discarded leaves nothing, the file it was for as it was.
    host::Temporary gone;
    const int fd = gone.make(file(1));
    ASSERT_GE(fd, 0);
    ::close(fd);
    gone.discard();
    EXPECT_EQ(entries().size(), held.size());
    EXPECT_EQ(read_file(file(1)), "1\n");
}

TEST(OutputClash, ADanglingLinkIsTheFileItLeadsTo) {
    testing_support::TempFolder dir;
    const fs::path link = dir.base() / "link.txt", target = dir.base() / "target.txt";
    fs::create_symlink("target.txt", link);
    const auto clash = host::find_clash({}, {{"--record", link.string(), "--record's file"},
                                             {"--trace", target.string(), "--trace's file"}});
    ASSERT_TRUE(clash);
    EXPECT_EQ(*clash, "--trace: " + target.string() + " is --record's file");
}

}  // namespace
