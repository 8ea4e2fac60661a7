// Reading back what a capture wrote: WAV samples through libsndfile, a video's frames and
// sound through libavformat (snapshots: support/png_pixels.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace capture_test {

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};
// Nothing read (rate 0) when the file is not a readable sound file.
Wav read_wav(const std::string& path);

struct Video {
    bool opened = false;
    int width = 0, height = 0;
    double fps = 0;  // the video stream's frame rate
    std::string video_codec, audio_codec;
    int64_t frames = 0;                             // decoded
    std::map<int64_t, std::vector<uint32_t>> kept;  // frames by index, as 0x00RRGGBB
    std::vector<uint64_t> hashes;                   // of every frame's decoded picture, in order
    int sample_rate = 0;
    std::vector<int16_t> samples;  // the sound, decoded
    // When each starts, in seconds on the file's clock: the first decoded frame's time, as a
    // player shows it (NaN when there is none).
    double video_start = std::nan(""), audio_start = std::nan("");
};
// Decodes everything; keeps the frames whose index is in `keep`.
Video read_video(const std::string& path, const std::set<int64_t>& keep = {});

}  // namespace capture_test
