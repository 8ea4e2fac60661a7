// Capture::open where the file writers are linked into the program rather than loaded as a
// module (the Windows build, whose writers are the WAV's own and no video's).
#include "host/capture/capture.h"

namespace host {

std::unique_ptr<Capture> Capture::open(const CaptureOptions& options, std::string& error) {
    return open_file_capture(options, error);
}

}  // namespace host
