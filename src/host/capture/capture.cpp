#include "host/capture/capture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host/base/output_file.h"
#include "host/capture/video_encoder.h"
#include "host/capture/wav_writer.h"
#include "host/media/sound_renderer.h"
#include "pc98/machine.h"

namespace host {

namespace {

// Sound goes out at least this often, so that its queue and buffers stay short.
constexpr int64_t kSoundStepNs = 100'000'000;

// One of the capture's files: the temporary beside it that the writer fills (none for a FIFO
// or device, written as it is), removed unless it was put in place.
class Beside {
public:
    explicit Beside(std::string path) : path_(std::move(path)) {}
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // Makes the temporary; false with a message naming the file when it cannot.
    bool make(std::string& error) {
        if (written_as_is(path_)) return true;
        const int fd = make_temporary_beside(path_, temporary_);
        if (fd < 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);  // the writer opens it by its name
        return true;
    }
    const std::string& path() const { return path_; }
    // What the writer writes to: the temporary, or the file itself.
    const std::string& written_to() const { return temporary_.empty() ? path_ : temporary_.name(); }
    // Renames the temporary onto the file; false with a message when that failed.
    bool keep(std::string& error) {
        const bool ok = put_in_place(temporary_, path_, true);
        if (!ok) error = "cannot write " + path_ + ": " + std::strerror(errno);
        return ok;
    }

private:
    std::string path_;
    Temporary temporary_;
};

class FileCapture final : public Capture {
public:
    FileCapture(const CaptureOptions& o, std::unique_ptr<Beside> wav_file,
                std::unique_ptr<WavWriter> wav, std::unique_ptr<Beside> video_file,
                std::unique_ptr<VideoEncoder> video)
        : options_(o), wav_file_(std::move(wav_file)), video_file_(std::move(video_file)),
          wav_(std::move(wav)), video_(std::move(video)) {}

    int64_t next_frame_ns() const override {
        return video_ ? frame_time_ns(frames_, options_.fps_num, options_.fps_den) : pc98::kNever;
    }

    int64_t next_deadline_ns() const override {
        return std::min(next_frame_ns(), last_ns_ + kSoundStepNs);
    }

    void sound(const std::vector<pc98::SoundEvent>& events) override { sound_.push(events); }

    bool advance(int64_t now_ns, const pc98::Frame& frame) override {
        // The sound first, so that the container interleaves it ahead of the frames.
        last_ns_ = now_ns;
        if (!sound_until(now_ns)) return false;
        while (video_ && next_frame_ns() <= now_ns) {
            if (!video_->add_frame(frame.data())) return failed(video_->error());
            ++frames_;
        }
        return true;
    }

    bool finish(int64_t end_ns, const pc98::Frame& frame) override {
        bool ok = error_.empty() && sound_until(end_ns);
        while (ok && video_ && next_frame_ns() < end_ns) {
            if (!video_->add_frame(frame.data())) ok = failed(video_->error());
            else ++frames_;
        }
        if (wav_ && !wav_->close()) failed(wav_->error());
        if (video_ && !video_->finish()) failed(video_->error());
        finished_ = true;
        return error_.empty();
    }

    bool keep() override {
        if (!finished_ || !error_.empty()) return failed("the capture was not finished whole");
        std::string why;
        for (Beside* file : {wav_file_.get(), video_file_.get()})
            if (file && !file->keep(why)) return failed(why);
        return true;
    }

    const std::string& error() const override { return error_; }

private:
    bool failed(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool sound_until(int64_t t_ns) {
        samples_.clear();
        if (sound_.render_until(t_ns, samples_) == 0) return true;
        pcm_.resize(samples_.size());
        for (size_t i = 0; i < samples_.size(); ++i) pcm_[i] = to_pcm16(samples_[i]);
        if (wav_ && !wav_->write(pcm_.data(), pcm_.size())) return failed(wav_->error());
        if (video_ && !video_->add_sound(pcm_.data(), pcm_.size())) return failed(video_->error());
        return true;
    }

    CaptureOptions options_;
    int64_t last_ns_ = 0;
    // The files, declared before their writers so that a writer is closed before its
    // temporary goes.
    std::unique_ptr<Beside> wav_file_, video_file_;
    bool finished_ = false;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<VideoEncoder> video_;
    VirtualTimeSound sound_{kSoundRate};
    int64_t frames_ = 0;
    std::vector<float> samples_;
    std::vector<int16_t> pcm_;
    std::string error_;
};

// The same capture, its work done on a thread of its own. The caller's side keeps the frame
// count, so it knows when frames are due without asking the worker; frames are copied into a
// queue of bounded length, and a caller that gets that far ahead waits.
class ThreadedCapture final : public Capture {
public:
    ThreadedCapture(const CaptureOptions& o, std::unique_ptr<Capture> inner)
        : options_(o), video_(!o.video.empty()), inner_(std::move(inner)),
          worker_([this] { work(); }) {}

    ~ThreadedCapture() override {
        if (worker_.joinable())
            finish(last_ns_, pc98::Frame(size_t(pc98::kFrameWidth) * pc98::kFrameHeight));
    }

    int64_t next_frame_ns() const override {
        return video_ ? frame_time_ns(frames_, options_.fps_num, options_.fps_den) : pc98::kNever;
    }
    int64_t next_deadline_ns() const override {
        return std::min(next_frame_ns(), last_ns_ + kSoundStepNs);
    }

    void sound(const std::vector<pc98::SoundEvent>& events) override {
        events_.insert(events_.end(), events.begin(), events.end());
    }

    bool advance(int64_t now_ns, const pc98::Frame& frame) override {
        last_ns_ = now_ns;
        Job job{std::move(events_), now_ns, false, {}};
        events_.clear();
        if (frame_due(now_ns)) {
            job.frame = frame;
            while (next_frame_ns() <= now_ns) ++frames_;
        }
        return put(std::move(job));
    }

    bool finish(int64_t end_ns, const pc98::Frame& frame) override {
        if (!worker_.joinable()) return error().empty();
        Job job{std::move(events_), end_ns, true, frame};
        events_.clear();
        put(std::move(job), false);
        worker_.join();
        if (inner_->error().empty()) return true;
        std::lock_guard<std::mutex> lock(mu_);
        failed_ = true;  // error() tells the inner capture's
        return false;
    }

    bool keep() override {
        if (worker_.joinable()) return false;  // not finished
        if (inner_->keep()) return true;
        std::lock_guard<std::mutex> lock(mu_);
        failed_ = true;  // error() tells the inner capture's
        return false;
    }

    const std::string& error() const override {
        std::lock_guard<std::mutex> lock(mu_);
        return failed_ ? inner_->error() : none_;
    }

private:
    struct Job {
        std::vector<pc98::SoundEvent> events;
        int64_t now_ns;
        bool last;
        pc98::Frame frame;  // empty: no frame due
    };
    static constexpr size_t kMostQueued = 64;  // about a second of frames

    bool put(Job job, bool bounded = true) {
        std::unique_lock<std::mutex> lock(mu_);
        if (bounded) room_.wait(lock, [this] { return queue_.size() < kMostQueued || failed_; });
        if (failed_ && !job.last) return false;
        queue_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }

    void work() {
        pc98::Frame shown(size_t(pc98::kFrameWidth) * pc98::kFrameHeight);
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mu_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            if (!job.frame.empty()) shown.swap(job.frame);
            inner_->sound(job.events);
            bool ok = job.last ? inner_->finish(job.now_ns, shown)
                               : failed() || inner_->advance(job.now_ns, shown);
            if (job.last) return;
            if (!ok) {
                std::lock_guard<std::mutex> lock(mu_);
                failed_ = true;
                room_.notify_all();
            }
        }
    }
    bool failed() {
        std::lock_guard<std::mutex> lock(mu_);
        return failed_;
    }

    CaptureOptions options_;
    bool video_;
    std::unique_ptr<Capture> inner_;
    // The caller's side.
    int64_t frames_ = 0;
    int64_t last_ns_ = 0;
    std::vector<pc98::SoundEvent> events_;
    // Shared with the worker.
    mutable std::mutex mu_;
    std::condition_variable ready_, room_;
    std::deque<Job> queue_;
    bool failed_ = false;
    const std::string none_;
    std::thread worker_;  // last: it starts once everything above is there
};

}  // namespace

std::unique_ptr<Capture> open_file_capture(const CaptureOptions& options, std::string& error) {
    error.clear();
    if (options.wav.empty() && options.video.empty()) return nullptr;
    // Each file's temporary goes again (its destructor) when anything here fails: the files
    // of those names stay as they were.
    std::unique_ptr<Beside> video_file, wav_file;
    std::unique_ptr<VideoEncoder> video;
    if (!options.video.empty()) {
        video_file = std::make_unique<Beside>(options.video);
        if (!video_file->make(error)) return nullptr;
        VideoSettings s;
        s.width = pc98::kFrameWidth;
        s.height = pc98::kFrameHeight;
        s.scale = options.scale;
        s.fps_num = options.fps_num;
        s.fps_den = options.fps_den;
        s.sample_rate = kSoundRate;
        video = VideoEncoder::create(options.video, s, error, video_file->written_to());
        if (!video) return nullptr;
    }
    std::unique_ptr<WavWriter> wav;
    if (!options.wav.empty()) {
        wav_file = std::make_unique<Beside>(options.wav);
        if (!wav_file->make(error)) return nullptr;
        wav = WavWriter::create(options.wav, kSoundRate, error, wav_file->written_to());
        if (!wav) return nullptr;
    }
    auto capture = std::make_unique<FileCapture>(options, std::move(wav_file), std::move(wav),
                                                 std::move(video_file), std::move(video));
    if (!options.own_thread) return capture;
    return std::make_unique<ThreadedCapture>(options, std::move(capture));
}

}  // namespace host

#ifndef _WIN32
// The module's entry point, looked up by name when the program loads it (the Windows build
// links the writers in: capture_linked.cpp).
extern "C" [[gnu::visibility("default")]] host::Capture* seisenda_open_capture(
    const host::CaptureOptions& options, std::string& error) {
    static_assert(std::is_same_v<decltype(&seisenda_open_capture), host::CaptureOpenFn>);
    return host::open_file_capture(options, error).release();
}
#endif
