// The video writer where FFmpeg is not there to link (the Windows build): asking for a video
// is an error before the run, naming the file; the sound alone (--wav) is written.
#include "host/capture/video_encoder.h"

namespace host {

struct VideoEncoder::State {
    std::string error;
};

std::unique_ptr<VideoEncoder> VideoEncoder::create(const std::string& path, const VideoSettings&,
                                                   std::string& error, const std::string&) {
    error = "cannot write " + path +
            ": this build of seisenda writes no video (it has no FFmpeg); --wav writes the "
            "sound";
    return nullptr;
}

VideoEncoder::VideoEncoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
VideoEncoder::~VideoEncoder() = default;
bool VideoEncoder::add_frame(const uint32_t*) { return false; }
bool VideoEncoder::add_sound(const int16_t*, size_t) { return false; }
bool VideoEncoder::finish() { return false; }
const std::string& VideoEncoder::error() const { return s_->error; }

}  // namespace host
