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
