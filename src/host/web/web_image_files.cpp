// The page's picture files: there are none. The page runs no scripts, so the frame loop's
// snapshots and dumps never happen there; the page saves its screenshots from the canvas, and
// libpng stays out of it.
#include <cerrno>

#include "host/core/image_files.h"

namespace host {

bool write_png(const std::string&, const pc98::Frame&) {
    errno = ENOSYS;
    return false;
}

bool write_pgm(const std::string&, const std::vector<uint8_t>&) {
    errno = ENOSYS;
    return false;
}

}  // namespace host
