// Capture in a build without libsndfile and FFmpeg: asking for it is an error before the run.
#include "host/capture/capture.h"

namespace host {

std::unique_ptr<Capture> Capture::open(const CaptureOptions& options, std::string& error) {
    error.clear();
    const std::string& name = options.video.empty() ? options.wav : options.video;
    if (!name.empty())
        error = "cannot write " + name +
                ": this build of seisenda cannot capture; a build where libsndfile's and "
                "FFmpeg's development files are installed can (scripts/deps.sh installs them)";
    return nullptr;
}

}  // namespace host
