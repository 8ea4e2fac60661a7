// DOS path resolution never leaves its drive's folder: whatever the path, the folder it
// resolves to lies under the drive's folder, a file DOS opens is never the one outside, and
// nothing outside the folder changes, through open, creat, write and close alike, even
// beside folders whose names end in a lead byte and links that lead outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "pc98/drives.h"
#include "pc98/machine.h"

namespace fs = std::filesystem;

namespace {

const char kSecret[] = "SECRET-OUTSIDE-THE-DRIVE";

struct World {
    fs::path base, drive, outside;
    std::string drive_real;
    struct stat outside_dir {
    }, secret{};
    pc98::Machine* machine = nullptr;
    std::set<std::string> initial;  // the drive's tree as made, put back after each input

    World() {
        // In memory where the host has a file system there (no disk writes and syncs for
        // each input), else in the temporary folder.
        std::string tmpl = "/dev/shm/seisenda-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            tmpl = (fs::temp_directory_path() / "seisenda-fuzz-XXXXXX").string();
            if (!::mkdtemp(tmpl.data())) std::abort();
        }
        base = tmpl;
        drive = base / "drive";
        outside = base / "outside";
        fs::create_directories(drive / "Sub" / "Deeper");
        fs::create_directories(outside);
        std::ofstream(outside / "secret.txt") << kSecret;
        std::ofstream(drive / "a.txt") << "inside a";
        std::ofstream(drive / "Sub" / "b.dat") << "inside b";
        fs::create_directory_symlink(outside, drive / "out");
        fs::create_directory_symlink("..", drive / "Sub" / "up");
        fs::create_symlink(outside / "secret.txt", drive / "secret.txt");
        fs::create_symlink("../../outside/secret.txt", drive / "Sub" / "rel.txt");
        // Folders whose host names end in a lead byte (81h; and the UTF-8 of hiragana A,
        // E3 81 82), each beside a link named "." and that name which leads outside: a name
        // that joins the lead byte and a '/' into one host name would go through the link.
        for (const char* lead : {"\x81", "\xE3\x81\x82"}) {
            fs::create_directories(drive / lead);
            fs::create_directory_symlink(outside, drive / (std::string(".") + lead));
            fs::create_directory_symlink(outside, drive / "Sub" / (std::string(".") + lead));
        }
        fs::create_directories(drive / "Sub" / "\x95");
        drive_real = fs::canonical(drive).string();
        ::stat(outside.c_str(), &outside_dir);
        ::stat((outside / "secret.txt").c_str(), &secret);
        machine = new pc98::Machine(pc98::MachineOptions{.drives = {{'A', drive.string()}}});
        initial = tree();
    }
    // The run's folder goes with the process, when it ends without a crash.
    ~World() {
        delete machine;
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    std::set<std::string> tree() const {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(drive)) out.insert(e.path().string());
        return out;
    }
};

World& world() {
    static World w;
    return w;
}

bool under_drive(const std::string& real) {
    const std::string& root = world().drive_real;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

std::string fd_path(int fd) {
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n < 0) std::abort();
    return std::string(buf, size_t(n));
}

void check_outside_untouched() {
    World& w = world();
    struct stat d, s;
    if (::stat(w.outside.c_str(), &d) != 0 || ::stat((w.outside / "secret.txt").c_str(), &s) != 0)
        std::abort();
    if (d.st_mtim.tv_nsec != w.outside_dir.st_mtim.tv_nsec ||
        d.st_mtim.tv_sec != w.outside_dir.st_mtim.tv_sec || s.st_size != w.secret.st_size ||
        s.st_mtim.tv_sec != w.secret.st_mtim.tv_sec ||
        s.st_mtim.tv_nsec != w.secret.st_mtim.tv_nsec)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200) return 0;
    World& w = world();
    pc98::Machine& m = *w.machine;
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos) return 0;

    pc98::DosPlace place = m.dos().drives().locate(path);
    if (place.error == 0) {
        if (!place.dir.valid() || !under_drive(fd_path(place.dir.get()))) std::abort();
        if (!place.host_name.empty()) {
            struct stat st;
            if (::fstatat(place.dir.get(), place.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                S_ISLNK(st.st_mode) && place.kind != pc98::EntryKind::Other)
                std::abort();
        }
    }

    // Read whatever DOS opens: it must never be the file outside.
    int h = m.dos().open(path, 1);
    if (h >= 0) {
        pc98::Regs r;
        r.ax = 0x3F00;
        r.bx = uint16_t(h);
        r.cx = 200;
        r.ds = m.data_segment();
        r.dx = 0x1000;
        m.dos().int21(r);
        auto got = m.memory().segment_span(r.ds, 0x1000, r.ax);
        std::string bytes(got.begin(), got.end());
        if (bytes.find(kSecret) != std::string::npos) std::abort();
        m.dos().close(h);
    }

    // Write through both ways in, then put the tree back as it was (only a handle opened
    // for writing can have changed it).
    bool written = false;
    for (int way = 0; way < 2; ++way) {
        int wh = way == 0 ? m.dos().open(path, 2) : m.dos().creat(path, 0x80);
        if (wh < 0) continue;
        written = true;
        pc98::Regs r;
        r.ax = 0x4000;
        r.bx = uint16_t(wh);
        r.cx = 4;
        r.ds = m.data_segment();
        r.dx = 0x2000;
        m.dos().int21(r);
        m.dos().close(wh);
    }
    if (written) {
        for (const auto& p : w.tree())
            if (!w.initial.count(p)) fs::remove_all(p);
        std::ofstream(w.drive / "a.txt", std::ios::trunc) << "inside a";
        std::ofstream(w.drive / "Sub" / "b.dat", std::ios::trunc) << "inside b";
    }
    check_outside_untouched();
    return 0;
}
