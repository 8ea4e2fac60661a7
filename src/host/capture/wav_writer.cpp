/*
 * Passes 16-bit mono samples to libsndfile as they come, counts those it takes and keeps the
 * message of a failure, while the destructor goes through close() so that the handle is released
 * once.
 */
#include "host/capture/wav_writer.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace host {

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int sample_rate,
                                             std::string& error, const std::string& written_to) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Cleared first, so that a nonzero value afterwards comes from this call; if it stays zero,
    // libsndfile's own text is used.
    errno = 0;
    SNDFILE* f = sf_open((written_to.empty() ? path : written_to).c_str(), SFM_WRITE, &info);
    if (!f) {
        error =
            "cannot write " + path + ": " + (errno ? std::strerror(errno) : sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<WavWriter>(new WavWriter(path, f));
}

WavWriter::WavWriter(const std::string& path, void* file) : path_(path), file_(file) {}

WavWriter::~WavWriter() { close(); }

bool WavWriter::write(const int16_t* samples, size_t n) {
    if (!file_) return false;
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    errno = 0;
    const sf_count_t done = sf_write_short(f, samples, sf_count_t(n));
    // A short write still counts the samples it took before the failure.
    if (done > 0) written_ += done;
    if (done == sf_count_t(n)) return true;
    error_ = "cannot write " + path_ + ": " + (errno ? std::strerror(errno) : sf_strerror(f));
    return false;
}

bool WavWriter::close() {
    // A second close() releases nothing and repeats the earlier result, including an earlier
    // write's failure.
    if (!file_) return error_.empty();
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    file_ = nullptr;
    // libsndfile rewrites the header with the length that reached the file.
    if (sf_close(f) != 0 && error_.empty()) error_ = "cannot write " + path_;
    return error_.empty();
}

}  // namespace host
