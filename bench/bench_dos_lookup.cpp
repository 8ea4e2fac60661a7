// DOS opening a file by name in a drive whose folders hold many host files: the open and
// close of a file in a folder of N files, and of a file one folder down, through a folder
// of N files. The folders are made once, their modification time set an hour back, as a
// folder the user keeps; each machine's first open is made before the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "pc98/dos.h"
#include "pc98/machine.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string file_name(long i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07ld.DAT", i);
    return name;
}

void set_modified_an_hour_ago(const fs::path& p) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// A drive folder with `files` files and a folder SUB holding one file, kept for the run.
class Drive {
public:
    explicit Drive(long files) {
        root_ = testing_support::make_scratch_folder("seisenda-bench-");
        for (long i = 0; i < files; ++i) {
            int fd = ::open((root_ / file_name(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
        fs::create_directory(root_ / "SUB");
        std::FILE* f = std::fopen((root_ / "SUB" / "ONE.DAT").c_str(), "w");
        if (!f) std::abort();
        std::fclose(f);
        set_modified_an_hour_ago(root_ / "SUB");
        set_modified_an_hour_ago(root_);
    }
    ~Drive() { testing_support::remove_scratch_folder(root_); }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

const Drive& drive_of(long files) {
    static std::map<long, std::unique_ptr<Drive>> drives;
    auto& d = drives[files];
    if (!d) d = std::make_unique<Drive>(files);
    return *d;
}

void open_and_close(benchmark::State& state, const std::string& path) {
    const Drive& d = drive_of(state.range(0));
    pc98::Machine m(pc98::MachineOptions{.drives = {{'A', d.root().string()}}});
    // The machine's first open, which may read the folders, is not one of the timed ones.
    int first = m.dos().open(path, pc98::Dos::kOpenRead);
    if (first >= 0) m.dos().close(first);
    for (auto _ : state) {
        int h = m.dos().open(path, pc98::Dos::kOpenRead);
        if (h < 0) {
            state.SkipWithError("the file does not open");
            break;
        }
        m.dos().close(h);
    }
    state.SetItemsProcessed(state.iterations());
}

// The file in the folder of N files, named as a program names it.
void BM_OpenInAFolderOf(benchmark::State& state) {
    open_and_close(state, file_name(state.range(0) / 2));
}
BENCHMARK(BM_OpenInAFolderOf)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A file one folder down: the folder's name is looked up among the N files.
void BM_OpenThroughAFolderOf(benchmark::State& state) { open_and_close(state, "SUB\\ONE.DAT"); }
BENCHMARK(BM_OpenThroughAFolderOf)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
