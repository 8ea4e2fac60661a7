/*
 * Writes colour codes as a PGM to an open stream, and gives both picture formats a by-path form
 * that hands the stream writer to write_output as its fill step.
 */
#include "host/base/image_files.h"

#include "host/base/output_file.h"

namespace host {

bool write_pgm(std::FILE* f, const std::vector<uint8_t>& codes) {
    // The height follows from the count: 256000 codes make 400 rows.
    return std::fprintf(f, "P5\n%d %zu\n15\n", pc98::kFrameWidth,
                        codes.size() / pc98::kFrameWidth) > 0 &&
           std::fwrite(codes.data(), 1, codes.size(), f) == codes.size();
}

bool write_png(const std::string& path, const pc98::Frame& frame, PlacedOutputs* outputs) {
    return write_output(
        path, [&](std::FILE* f) { return write_png(f, frame); }, outputs);
}

bool write_pgm(const std::string& path, const std::vector<uint8_t>& codes, PlacedOutputs* outputs) {
    return write_output(
        path, [&](std::FILE* f) { return write_pgm(f, codes); }, outputs);
}

}  // namespace host
