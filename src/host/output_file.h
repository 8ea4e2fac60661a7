// Opening the files a run writes (console log, trace, recording, pictures).
#pragma once

#include <cstdio>
#include <string>

namespace host {

// Opens `path` for writing, created or emptied. "-" is standard output when `dash_is_stdout`.
// The open does not wait: a FIFO that nobody reads fails at once (errno ENXIO) instead of
// blocking the run for ever. Nothing (errno set) when it cannot be opened.
std::FILE* open_output_file(const std::string& path, bool dash_is_stdout);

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
