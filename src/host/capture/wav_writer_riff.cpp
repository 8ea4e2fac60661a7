// The WAV writer where libsndfile is not there to link (the Windows build): the bytes
// libsndfile writes for 16-bit mono PCM, a 44-byte header (RIFF, a 16-byte fmt chunk, data)
// and the samples, the header's two sizes written again at the close with what reached the
// file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/capture/wav_writer.h"
#include "pc98/host_files.h"

namespace host {

namespace {

constexpr size_t kHeaderBytes = 44;

void put_le(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The header of a file whose data chunk holds `data_bytes`; a size past RIFF's 32 bits is
// kept at its largest.
void header(uint8_t* h, int sample_rate, uint64_t data_bytes) {
    const uint64_t most = std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8);
    const uint32_t data = uint32_t(data_bytes < most ? data_bytes : most);
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, data + uint32_t(kHeaderBytes - 8), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);                         // the fmt chunk's size
    put_le(h + 20, 1, 2);                          // PCM
    put_le(h + 22, 1, 2);                          // one channel
    put_le(h + 24, uint32_t(sample_rate), 4);      // samples a second
    put_le(h + 28, uint32_t(sample_rate) * 2, 4);  // bytes a second
    put_le(h + 32, 2, 2);                          // bytes a sample
    put_le(h + 34, 16, 2);                         // bits a sample
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

// All of `n` bytes, or false with errno set (ENOSPC for a write that stopped short).
bool write_all(int fd, const void* bytes, size_t n, size_t& done) {
    done = 0;
    while (done < n) {
        const size_t step = std::min<size_t>(n - done, 1 << 20);
        const auto wrote = ::write(fd, static_cast<const char*>(bytes) + done, unsigned(step));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

struct RiffFile {
    int fd;
    int sample_rate;
};

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, int sample_rate,
                                             std::string& error, const std::string& written_to) {
    const int fd = pc98::host_files::create_file(written_to.empty() ? path : written_to);
    uint8_t h[kHeaderBytes];
    header(h, sample_rate, 0);
    size_t done = 0;
    if (fd < 0 || !write_all(fd, h, sizeof h, done)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WavWriter>(new WavWriter(path, new RiffFile{fd, sample_rate}));
}

WavWriter::WavWriter(const std::string& path, void* file) : path_(path), file_(file) {}

WavWriter::~WavWriter() { close(); }

bool WavWriter::write(const int16_t* samples, size_t n) {
    if (!file_) return false;
    auto* f = static_cast<RiffFile*>(file_);
    uint8_t le[4096];
    for (size_t at = 0; at < n;) {
        const size_t step = std::min(n - at, sizeof le / 2);
        for (size_t i = 0; i < step; ++i) put_le(le + 2 * i, uint16_t(samples[at + i]), 2);
        size_t done = 0;
        const bool ok = write_all(f->fd, le, 2 * step, done);
        written_ += int64_t(done / 2);
        if (!ok) {
            error_ = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        at += step;
    }
    return true;
}

bool WavWriter::close() {
    if (!file_) return error_.empty();
    auto* f = static_cast<RiffFile*>(file_);
    file_ = nullptr;
    // The sizes of what reached the file, over the header's first ones.
    uint8_t h[kHeaderBytes];
    header(h, f->sample_rate, uint64_t(written_) * 2);
    size_t done = 0;
    const bool ok = ::lseek(f->fd, 0, SEEK_SET) == 0 && write_all(f->fd, h, sizeof h, done);
    if (::close(f->fd) != 0 || !ok) {
        if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    }
    delete f;
    return error_.empty();
}

}  // namespace host
