// Picture files where there is no image library: the page and the frontend core run no
// scripts, so no snapshot or dump is asked of them; the page saves its screenshots from the
// canvas, and libpng stays out of both.
#include <cerrno>

#include "host/base/image_files.h"

namespace host {

bool write_png(std::FILE*, const pc98::Frame&) {
    errno = ENOSYS;
    return false;
}

bool write_pgm(std::FILE*, const std::vector<uint8_t>&) {
    errno = ENOSYS;
    return false;
}

bool write_png(const std::string&, const pc98::Frame&, PlacedOutputs*) {
    errno = ENOSYS;
    return false;
}

bool write_pgm(const std::string&, const std::vector<uint8_t>&, PlacedOutputs*) {
    errno = ENOSYS;
    return false;
}

}  // namespace host
