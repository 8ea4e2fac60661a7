// A video file with sound through FFmpeg's libraries, its kind chosen by the name:
//   .mkv   FFV1 (lossless RGB) and FLAC: every pixel and every sample as given
//   .mp4   H.264 (4:2:0, CRF 6) and AAC, fragmented so that a file cut short still plays
//   .webm  VP9 (4:2:0, CRF 10) and Opus
// Frames come at a fixed rate, the sound as 16-bit mono samples at a fixed rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc98/display.h"

namespace host {

struct VideoSettings {
    int width = pc98::kFrameWidth;  // of the frames given
    int height = pc98::kFrameHeight;
    int scale = 1;  // the video's picture: each pixel of a frame scale by scale, copied
    int64_t fps_num = pc98::kRefreshFrames;  // frames per second, as num / den
    int64_t fps_den = pc98::kRefreshSeconds;
    int sample_rate = 48000;
};

class VideoEncoder {
public:
    // Picks the container by the name's extension, finds its encoders, creates the file and
    // writes its header. Nothing and a message (naming the file) when any of it fails. The
    // bytes go to `written_to` when given (a temporary that is to become `path`), else to
    // `path` itself.
    static std::unique_ptr<VideoEncoder> create(const std::string& path,
                                                const VideoSettings& settings, std::string& error,
                                                const std::string& written_to = {});
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The next frame: width * height pixels as 0x00RRGGBB, row by row (the settings' size,
    // before scaling).
    bool add_frame(const uint32_t* pixels);
    // More of the sound.
    bool add_sound(const int16_t* samples, size_t n);
    // Flushes the encoders and finishes the file (also after a failed write, to keep what
    // reached it playable). False when anything failed; error() says what.
    bool finish();
    const std::string& error() const;

    struct State;

private:
    explicit VideoEncoder(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace host
