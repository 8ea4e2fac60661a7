/*
 * Opens output files without waiting on a FIFO, hands them out as ordinary blocking stdio streams,
 * and reports at closing whether the writes succeeded.
 */
#include "host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::FILE* open_output_file(const std::string& path, bool dash_is_stdout) {
    if (dash_is_stdout && path == "-") return stdout;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // Opened; from here on writes wait as usual (a FIFO now has its reader).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        // close may change errno, which the caller reads for the reason, so it is kept across the
        // call.
        int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

std::string open_failure(int error) {
    if (error == ENXIO) return "nobody reads from that FIFO";
    return std::strerror(error);
}

bool close_output_file(std::FILE* f) {
    if (!f) return true;
    // The error flag also catches an earlier failed write that this last flush would miss.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (f == stdout) return ok;
    return std::fclose(f) == 0 && ok;
}

}  // namespace host
