// Opening the files a run writes (console log, trace, recording, pictures, sound, video,
// states), each through a temporary beside it that takes its place once the run has done.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// Opens `path` for writing, created or emptied. "-" is standard output when `dash_is_stdout`.
// The open does not wait: a FIFO that nobody reads fails at once (errno ENXIO) instead of
// blocking the run for ever. Nothing (errno set) when it cannot be opened.
std::FILE* open_output_file(const std::string& path, bool dash_is_stdout);

// A file being written that is to take the place of another once it is whole. Where the
// host has them (Linux), it is an unnamed file in the folder of the file it is to become,
// named only as it is put in place, so that a run killed on the way (SIGKILL, a power cut)
// leaves nothing of it; elsewhere, where that folder's file system has no unnamed files, or
// while a run holds kMaxUnnamedTemporaries of them at once (each holds a descriptor), a new
// file beside it whose name begins with a dot (which a killed run leaves behind). It goes
// with its object unless it was put in place.
class Temporary {
public:
    static constexpr int kMaxUnnamedTemporaries = 256;

    Temporary() = default;
    ~Temporary() { discard(); }
    Temporary(Temporary&& other) noexcept { *this = std::move(other); }
    Temporary& operator=(Temporary&& other) noexcept;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // A new one, empty, with the mode an ordinary create gives, to become `path` (in the
    // folder of placed_path(path)): a descriptor of the caller's own to write it through (the
    // caller closes it), or -1 with errno set.
    int make(const std::string& path);
    bool empty() const { return name_.empty(); }
    // A name this process opens it by, while it is not in place: its own, or an unnamed
    // one's descriptor's (/proc/self/fd/N).
    const std::string& name() const { return name_; }
    // Takes the place of `path` (placed_path(path)), what was there replaced; false (errno
    // set) when it could not, and it is gone either way.
    bool put_in_place(const std::string& path);
    // Gone, leaving nothing.
    void discard();

private:
    int fd_ = -1;  // an unnamed one's, which holds it
    std::string name_;
};

// Opens `path` as open_output_file does, but where `path` is a regular file or not there yet
// the file opened is a new temporary for it (in `temporary`), which put_in_place puts in its
// place once the run has done, so that a run refused or failed on the way leaves the old file
// whole, and two runs writing the same file each write their own: the last to finish wins,
// whole. A stream ("-"), a FIFO or a device is written as it is (`temporary` left empty).
std::FILE* open_output_beside(const std::string& path, Temporary& temporary);

// Puts the temporary in the place of `path` when `keep`, removes it otherwise; false (errno
// set) when that failed. Nothing to do for an empty `temporary`, which it is afterwards.
bool put_in_place(Temporary& temporary, const std::string& path, bool keep);

class PlacedOutputs;

// Writes `text` as the whole of `path` or not at all: a temporary beside it, synced, renamed
// over it (at once, or with the run's other files when `outputs` takes the temporary); an
// older file of that name stays as it was when anything fails (a full disk). A FIFO or a
// device (written_as_is) is written as it is, never replaced; one without a reader fails at
// once. False with `why`.
bool write_whole_file(const std::string& path, std::string_view text, std::string& why,
                      PlacedOutputs* outputs = nullptr);

// Where a file written to `path` is made: `path`, or where a symbolic link there leads (its
// chain followed, a dangling link to its target's name), so that the link stays a link and
// the file it leads to is the one written. Temporaries are made beside that and renamed onto
// it.
std::string placed_path(const std::string& path);

// Whether `path` is written as it is rather than through a temporary: a stream ("-" when
// `dash_is_stdout`), or a FIFO, device or other file that is there and is no regular file.
bool written_as_is(const std::string& path, bool dash_is_stdout = true);

// A new empty temporary for `path` (Temporary::make) in `temporary`: a descriptor to write
// it through, or -1 with errno set when none can be made.
int make_temporary_beside(const std::string& path, Temporary& temporary);

// The files a run writes through temporaries, put in place together once the run has done
// (or removed, for a refused or failed run, which thereby leaves the old files as they were).
// What is not put in place when this goes is removed.
class PlacedOutputs {
public:
    PlacedOutputs() = default;
    ~PlacedOutputs() { put_all(false); }
    PlacedOutputs(const PlacedOutputs&) = delete;
    PlacedOutputs& operator=(const PlacedOutputs&) = delete;

    // Takes a temporary that is to become `path`. One handed over for the same name before
    // (an earlier snap to that file) is removed: the later one replaces it.
    void add(Temporary temporary, const std::string& path);
    // The name of the temporary that is to become `path`; empty when there is none (a state
    // the run saves and then loads again is read from there).
    std::string pending(const std::string& path) const;
    // Puts every temporary in place when `keep`, else removes them all. False (errno set, the
    // name in `failed`) at the first rename that failed; the rest are removed then.
    bool put_all(bool keep, std::string* failed = nullptr);

private:
    struct Placed {
        Temporary temporary;
        std::string path;
    };
    std::vector<Placed> placed_;
};

// Writes `path` with `fill` through a temporary beside it (or as it is, written_as_is; "-" is
// a file of that name, as a picture on a terminal is of no use): the
// temporary is handed to `outputs`, or without any renamed onto `path` at once, so the file
// is always whole, old or new. False (errno set) when the file could not be opened, `fill`
// failed or not everything reached it; the temporary is gone then and `path` as it was.
bool write_output(const std::string& path, const std::function<bool(std::FILE*)>& fill,
                  PlacedOutputs* outputs);

// Why an open failed, in words: strerror's, but a FIFO without a reader is named as such.
std::string open_failure(int error);

// Closes what open_output_file gave (standard output is flushed, not closed); false when
// anything did not reach it.
bool close_output_file(std::FILE* f);

}  // namespace host

#include <optional>
#include <vector>

namespace host {

// A file a run reads or writes: what names it in a message ("--record", "s.txt:3") and, for
// the clash's message, what it is ("the script itself", "--capture's file").
struct RunFile {
    std::string who;
    std::string path;
    std::string what;
};

// The first output that is one of the inputs or another output, compared as files: one that
// is there by its device and inode (links followed, so a hard or symbolic link to an input is
// that input), one not there yet by the folder it would be made in and its name. "-" (a
// stream) is no file. The message names both; nothing when every output is a file apart.
//
// `folders` are folders whose every file is an input, and every file that could be made in
// them or below them: a DOS drive's, where the program may create any name in any of its
// folders. An output clashes with one when the folder it is (or would be) made in is that
// folder or lies below it, links followed, and when it is a hard link to a file in there.
std::optional<std::string> find_clash(const std::vector<RunFile>& inputs,
                                      const std::vector<RunFile>& outputs,
                                      const std::vector<RunFile>& folders = {});

}  // namespace host
