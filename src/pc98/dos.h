// MS-DOS of the stand-in, int 21h, and the C runtime pieces the program uses that stand on it
// (open, creat, close). Drives are host folders; no DOS path leaves its drive's folder.
// One class in four files: dos.cpp dispatches, dos_clock.cpp keeps the date and time,
// dos_files.cpp the files and free space, dos_find.cpp find first/next.
//
// int 21h functions: 06h, 0Ch console input; 1Ah/2Fh disk transfer area; 25h/35h vectors;
// 2Ah-2Dh date and time over the machine's clock; 36h free space; 3Ch/3Dh/3Eh create, open,
// close; 3Fh/40h read and write on a handle; 4Eh/4Fh find first and next.
//
// A file opened for writing is written through a temporary file beside it, which starts as a
// copy of the old file and replaces it only when the handle is closed after every write went
// through; the folder is synced after that rename. So a save that fails (a full disk, an I/O
// error, a size limit) leaves the old file as it was, instead of a half-written one reported
// as saved. Where no temporary can be made because the folder is not writable (holding a
// writable file), the file is written in place, as DOS itself writes: the save works, without
// that guarantee, and a create cuts the old file to its new length only at the close, after
// every write went through. Any other failure to make a temporary (a full disk, no inode
// left) fails the open or create and leaves the old file whole.
//
// NUL (with or without an extension, in any folder) is DOS's null device: it opens and
// creates, writes vanish, reads find the end at once. CON, AUX and PRN, the other device
// names, are refused (access denied) rather than met with a host file of that name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc98/drives.h"
#include "pc98/regs.h"

namespace pc98 {

class Console;
class Keyboard;
class Machine;
class StateReader;
class StateWriter;

class Dos {
public:
    static constexpr int kHandles = 20;   // FILES=20
    static constexpr int kFirstFile = 5;  // 0-4: standard input, output, error, AUX, PRN
    static constexpr uint16_t kDefaultDtaOff = 0x0080;

    // The C runtime's open flags and creat permissions (the values of the program's services).
    static constexpr int kOpenRead = 0x0001;
    static constexpr int kOpenWrite = 0x0002;
    static constexpr int kOpenReadWrite = 0x0004;
    static constexpr int kPermWrite = 0x0080;

    // DOS file attributes.
    static constexpr uint8_t kAttrReadOnly = 0x01;
    static constexpr uint8_t kAttrVolume = 0x08;
    static constexpr uint8_t kAttrDir = 0x10;
    static constexpr uint8_t kAttrArchive = 0x20;

    Dos();
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Console input comes from `keyboard`; standard output and error go to `console`.
    void attach(Machine& m, Keyboard& keyboard, Console& console);
    void int21(Regs& r);

    // The C runtime's low-level files (flags and mode as in services.h). Return a DOS handle
    // or -1 with `last_error()` set to the DOS error code.
    int open(const std::string& path, int flags);
    int creat(const std::string& path, int mode);
    int close(int handle);
    int last_error() const { return last_error_; }

    const Drives& drives() const { return *drives_; }
    FarAddr dta() const { return dta_; }
    // Whether a handle holds a file of the host (NUL's handles hold none).
    bool host_file_open() const;
    // DOS keeps a search's state in the transfer area only; this many are kept for 4Fh.
    static constexpr size_t kKeptSearches = 8;

    // Its fields into and out of a machine state (machine_state.cpp).
    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    struct OpenFile {
        UniqueFd fd;  // reads and writes go here (the temporary, when writing)
        bool can_read = false;
        bool can_write = false;
        UniqueFd dir;              // writing: the folder of the file
        std::string name;          // writing: the host name the temporary replaces on close
        std::string temp;          // writing: the temporary's host name
        bool failed = false;       // a write moved fewer bytes than asked: the close discards
        bool null_device = false;  // NUL: no file behind it
        // Created in place: the old file's bytes from `end` on are not the program's, and
        // are cut at a close that follows only whole writes.
        bool cut_at_close = false;
        uint64_t end = 0;
    };
    struct Search {
        uint16_t id = 0;
        std::array<uint8_t, 21> head{};              // drive, pattern, attribute, entry, id
        std::vector<std::array<uint8_t, 22>> found;  // attribute, time, date, size, name
        size_t next = 0;
    };

    int fail(int error) {
        last_error_ = error;
        return -1;
    }
    int take_handle(OpenFile file);
    // The handle of a device name: NUL's, or -1 (access denied) for the others.
    int open_device(const std::string& dos_name, bool can_read, bool can_write);
    OpenFile* file(uint16_t handle);
    void discard(OpenFile& f);
    // A temporary beside `name` in `dir`, with the given permissions; empty on failure, with
    // `unwritable_folder` telling whether the folder refused it (the one case for writing in
    // place).
    UniqueFd make_temp(int dir, const std::string& name, unsigned mode, std::string& temp_name,
                       bool& unwritable_folder);

    // dos_clock.cpp
    void get_date(Regs& r);
    void set_date(Regs& r);
    void get_time(Regs& r);
    void set_time(Regs& r);
    // dos_files.cpp
    void free_space(Regs& r);
    void read(Regs& r);
    void write(Regs& r);
    // dos_find.cpp
    void find_first(Regs& r);
    void find_next(Regs& r);
    void put_found(Search& s, Regs& r);
    std::string asciiz(uint16_t seg, uint16_t off) const;

    Machine* m_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    Console* console_ = nullptr;
    std::unique_ptr<Drives> drives_;
    int last_error_ = 0;
    std::array<std::unique_ptr<OpenFile>, kHandles> files_;
    FarAddr dta_;
    std::vector<Search> searches_;
    uint16_t next_search_id_ = 1;
};

}  // namespace pc98
