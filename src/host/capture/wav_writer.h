// A WAV file of 16-bit mono PCM, written as the samples come. The header always tells the
// samples that reached the file, so a file cut short by a full disk still plays that far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class WavWriter {
public:
    // Creates the file; nothing and a message (naming the file) when it cannot. The bytes go
    // to `written_to` when given (a temporary that is to become `path`), else to `path`.
    static std::unique_ptr<WavWriter> create(const std::string& path, int sample_rate,
                                             std::string& error,
                                             const std::string& written_to = {});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends the samples; false (and `error()` says why) when not all reached the file.
    bool write(const int16_t* samples, size_t n);
    // Finishes the header and closes the file; false when that failed.
    bool close();
    const std::string& error() const { return error_; }
    int64_t samples_written() const { return written_; }

private:
    WavWriter(const std::string& path, void* file);
    std::string path_;
    void* file_;  // libsndfile's SNDFILE, or the RIFF writer's own (wav_writer_riff.cpp)
    int64_t written_ = 0;
    std::string error_;
};

}  // namespace host
