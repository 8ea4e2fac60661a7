// Opening the files a run writes (console log, trace, recording, pictures).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// Opens `path` for writing, created or emptied. "-" is standard output when `dash_is_stdout`.
// The open does not wait: a FIFO that nobody reads fails at once (errno ENXIO) instead of
// blocking the run for ever. Nothing (errno set) when it cannot be opened.
std::FILE* open_output_file(const std::string& path, bool dash_is_stdout);

// The same, but where `path` is a regular file or not there yet the file opened is a new
// temporary beside it (its name in `temporary`), which put_in_place renames onto `path` once
// the run has done, so that a run refused or failed on the way leaves the old file whole, and
// two runs writing the same file each write their own: the last to finish wins, whole. A
// stream ("-"), a FIFO or a device is written as it is (`temporary` left empty).
std::FILE* open_output_beside(const std::string& path, std::string& temporary);

// Renames the temporary onto `path` when `keep`, removes it otherwise; false (errno set) when
// the rename failed. Nothing to do for an empty `temporary`.
bool put_in_place(const std::string& temporary, const std::string& path, bool keep);

// Writes `text` as the whole of `path` or not at all: a temporary beside it, synced, renamed
// over it; an older file of that name stays as it was when anything fails (a full disk). False
// with `why`.
bool write_whole_file(const std::string& path, std::string_view text, std::string& why);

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
std::optional<std::string> find_clash(const std::vector<RunFile>& inputs,
                                      const std::vector<RunFile>& outputs);

}  // namespace host
