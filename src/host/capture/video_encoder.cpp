#include "host/capture/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace host {

namespace {

struct Kind {
    const char* extension;
    const char* muxer;
    const char* video_codec;
    AVPixelFormat pixels;
    const char* audio_codec;
    int64_t audio_bit_rate;  // 0: lossless
};

// 0x00RRGGBB words in memory order are B, G, R, 0 on a little-endian host.
constexpr AVPixelFormat kFramePixels = AV_PIX_FMT_0RGB32;

const Kind kKinds[] = {
    {".mkv", "matroska", "ffv1", kFramePixels, "flac", 0},
    {".mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", 192'000},
    {".webm", "webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", 128'000},
};

std::string av_message(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

}  // namespace

struct VideoEncoder::State {
    std::string path;
    VideoSettings settings;
    const Kind* kind = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    int64_t frames = 0;
    int64_t samples = 0;
    int chunk = 0;                 // samples an audio frame holds
    std::vector<int16_t> pending;  // sound not yet a whole encoder frame
    // An encoder whose every frame stands alone (FFV1) gives the same packet for the same
    // picture: a frame like the one before reuses its packet instead of being encoded again.
    bool intra_only = false;
    std::vector<uint32_t> last_pixels;
    std::vector<uint32_t> scaled;     // the frame with each pixel scale by scale
    AVPacket* last_packet = nullptr;  // the last video packet, while it is the last frame's
    bool header_written = false;
    bool finished = false;
    std::string error;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        av_packet_free(&last_packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }

    bool fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
    bool fail_write(int err) { return fail("cannot write " + path + ": " + av_message(err)); }

    // Whatever the encoder has ready, into the file.
    bool drain(AVCodecContext* c, AVStream* st) {
        for (;;) {
            int r = avcodec_receive_packet(c, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return fail("cannot encode " + path + ": " + av_message(r));
            if (c == video && intra_only) {
                av_packet_unref(last_packet);
                if (av_packet_ref(last_packet, packet) < 0) return fail("out of memory");
            }
            av_packet_rescale_ts(packet, c->time_base, st->time_base);
            packet->stream_index = st->index;
            r = av_interleaved_write_frame(fmt, packet);
            if (r < 0) return fail_write(r);
            if (fmt->pb && fmt->pb->error < 0) return fail_write(fmt->pb->error);
        }
    }

    bool send(AVCodecContext* c, AVStream* st, AVFrame* f) {
        int r = avcodec_send_frame(c, f);
        if (r < 0 && r != AVERROR_EOF) return fail("cannot encode " + path + ": " + av_message(r));
        return drain(c, st);
    }

    // The last frame's packet again, as the next frame.
    bool repeat_last() {
        last_packet->pts = last_packet->dts = frames++;
        if (av_packet_ref(packet, last_packet) < 0) return fail("out of memory");
        av_packet_rescale_ts(packet, video->time_base, video_stream->time_base);
        packet->stream_index = video_stream->index;
        int r = av_interleaved_write_frame(fmt, packet);
        if (r < 0) return fail_write(r);
        if (fmt->pb && fmt->pb->error < 0) return fail_write(fmt->pb->error);
        return true;
    }

    bool send_sound(const int16_t* s, int n) {
        if (av_frame_make_writable(sound) < 0) return fail("out of memory");
        sound->nb_samples = n;
        sound->pts = samples;
        const int full = chunk;
        if (audio->sample_fmt == AV_SAMPLE_FMT_S16) {
            std::memcpy(sound->data[0], s, size_t(n) * 2);
            std::fill_n(reinterpret_cast<int16_t*>(sound->data[0]) + n, full - n, int16_t(0));
        } else {  // planar or packed float, mono either way
            float* out = reinterpret_cast<float*>(sound->data[0]);
            for (int i = 0; i < n; ++i) out[i] = float(s[i]) / 32768.0f;
            std::fill_n(out + n, full - n, 0.0f);
        }
        // An encoder that needs whole frames gets the last one padded with silence.
        if (n < full && !(audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
            sound->nb_samples = full;
        samples += sound->nb_samples;
        return send(audio, audio_stream, sound);
    }

    // The picture's encoder, opened with the kind's options.
    bool open_video(const AVCodec* vc) {
        const Kind& k = *kind;
        video = avcodec_alloc_context3(vc);
        AVCodecContext* v = video;
        v->width = settings.width * settings.scale;
        v->height = settings.height * settings.scale;
        v->time_base = AVRational{int(settings.fps_den), int(settings.fps_num)};
        v->framerate = AVRational{int(settings.fps_num), int(settings.fps_den)};
        v->pix_fmt = k.pixels;
        v->gop_size = int(std::max<int64_t>(1, 2 * settings.fps_num / settings.fps_den));
        v->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        v->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
        v->flags |= AV_CODEC_FLAG_BITEXACT;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* vopts = nullptr;
        if (std::strcmp(k.video_codec, "ffv1") == 0) {
            av_dict_set(&vopts, "level", "3", 0);
            av_dict_set(&vopts, "slices", "4", 0);
            v->gop_size = 1;
        } else if (std::strcmp(k.video_codec, "libx264") == 0) {
            av_dict_set(&vopts, "crf", "6", 0);
            av_dict_set(&vopts, "preset", "fast", 0);
            // Every frame decoded in the order it is shown: a fragmented MP4 has no edit list
            // to take back the delay B-frames put between decoding and showing, which would
            // start the picture two frames after its sound (a whole second at one frame a
            // second).
            av_dict_set(&vopts, "bf", "0", 0);
        } else {
            av_dict_set(&vopts, "crf", "10", 0);
            av_dict_set(&vopts, "b", "0", 0);
            av_dict_set(&vopts, "deadline", "realtime", 0);
            av_dict_set(&vopts, "cpu-used", "8", 0);
            av_dict_set(&vopts, "row-mt", "1", 0);
        }
        const int r = avcodec_open2(v, vc, &vopts);
        av_dict_free(&vopts);
        if (r < 0)
            return fail("cannot write " + path + ": the " + k.video_codec +
                        " encoder: " + av_message(r));
        return true;
    }

    // The sound's encoder: mono, 16-bit samples where it takes them, else float.
    bool open_audio(const AVCodec* ac) {
        const Kind& k = *kind;
        audio = avcodec_alloc_context3(ac);
        AVCodecContext* a = audio;
        a->sample_rate = settings.sample_rate;
        av_channel_layout_default(&a->ch_layout, 1);
        a->time_base = AVRational{1, settings.sample_rate};
        a->sample_fmt = AV_SAMPLE_FMT_NONE;
        for (const AVSampleFormat* f = ac->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16 || (a->sample_fmt == AV_SAMPLE_FMT_NONE &&
                                            (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)))
                a->sample_fmt = *f;
        if (a->sample_fmt == AV_SAMPLE_FMT_NONE)
            return fail("cannot write " + path + ": the " + k.audio_codec +
                        " encoder takes no sample format this writes");
        if (k.audio_bit_rate) a->bit_rate = k.audio_bit_rate;
        a->flags |= AV_CODEC_FLAG_BITEXACT;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int r = avcodec_open2(a, ac, nullptr);
        if (r < 0)
            return fail("cannot write " + path + ": the " + k.audio_codec +
                        " encoder: " + av_message(r));
        return true;
    }

    // The two streams, the file (at `written_to` when given) and its header.
    bool open_file(const std::string& written_to) {
        video_stream = avformat_new_stream(fmt, nullptr);
        audio_stream = avformat_new_stream(fmt, nullptr);
        if (!video_stream || !audio_stream) return fail("out of memory");
        avcodec_parameters_from_context(video_stream->codecpar, video);
        avcodec_parameters_from_context(audio_stream->codecpar, audio);
        video_stream->time_base = video->time_base;
        video_stream->avg_frame_rate = video->framerate;
        audio_stream->time_base = audio->time_base;

        int r =
            avio_open(&fmt->pb, (written_to.empty() ? path : written_to).c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail_write(r);
        AVDictionary* mopts = nullptr;
        // Fragments as it goes, so that a file cut short (a full disk, a killed process) plays
        // up to its last whole fragment. Times kept from the first picture and sound shown
        // (negative_cts_offsets), not shifted by the AAC encoder's priming, which is decoded
        // before the time the sound starts: picture and sound both start at 0, as in the .mkv.
        if (std::strcmp(kind->muxer, "mp4") == 0)
            av_dict_set(&mopts, "movflags",
                        "frag_keyframe+empty_moov+default_base_moof+negative_cts_offsets", 0);
        r = avformat_write_header(fmt, &mopts);
        av_dict_free(&mopts);
        if (r < 0 || fmt->pb->error < 0) return fail_write(r < 0 ? r : fmt->pb->error);
        header_written = true;
        return true;
    }

    // The packets and the frames the encoders are handed, and the conversion to the picture
    // encoder's pixels where they are not the frame's.
    bool make_frames() {
        const AVCodecContext* v = video;
        const AVCodecContext* a = audio;
        packet = av_packet_alloc();
        last_packet = av_packet_alloc();
        intra_only = std::strcmp(kind->video_codec, "ffv1") == 0;  // a key frame every frame
        picture = av_frame_alloc();
        sound = av_frame_alloc();
        if (!packet || !last_packet || !picture || !sound) return fail("out of memory");
        picture->format = v->pix_fmt;
        picture->width = v->width;
        picture->height = v->height;
        sound->format = a->sample_fmt;
        sound->sample_rate = a->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &a->ch_layout);
        chunk = a->frame_size > 0 ? a->frame_size : 4096;
        sound->nb_samples = chunk;
        if (av_frame_get_buffer(picture, 0) < 0 || av_frame_get_buffer(sound, 0) < 0)
            return fail("out of memory");
        if (v->pix_fmt == kFramePixels) return true;
        // The area filter: each block of four pixels that shares a colour in 4:2:0 gets their
        // mean, no neighbour's outside it, so a picture scaled by an even number keeps every
        // pixel's own colour.
        sws = sws_getContext(v->width, v->height, kFramePixels, v->width, v->height, v->pix_fmt,
                             SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws) return fail("cannot write " + path + ": no conversion to the encoder's pixels");
        return true;
    }
};

VideoEncoder::VideoEncoder(std::unique_ptr<State> s) : s_(std::move(s)) {}

VideoEncoder::~VideoEncoder() {
    if (s_ && s_->header_written && !s_->finished) finish();
}

const std::string& VideoEncoder::error() const { return s_->error; }

std::unique_ptr<VideoEncoder> VideoEncoder::create(const std::string& path,
                                                   const VideoSettings& settings,
                                                   std::string& error,
                                                   const std::string& written_to) {
    auto s = std::make_unique<State>();
    s->path = path;
    s->settings = settings;
    for (const Kind& k : kKinds)
        if (ends_with(path, k.extension)) s->kind = &k;
    if (!s->kind) {
        error = "cannot tell what kind of video " + path + " is to be: name it .mkv, .mp4 or .webm";
        return nullptr;
    }
    const Kind& k = *s->kind;
    const AVCodec* vc = avcodec_find_encoder_by_name(k.video_codec);
    const AVCodec* ac = avcodec_find_encoder_by_name(k.audio_codec);
    if (!vc || !ac) {
        error = "cannot write " + path + ": this FFmpeg has no " +
                (vc ? k.audio_codec : k.video_codec) + " encoder for " + k.extension;
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    const int r = avformat_alloc_output_context2(&s->fmt, nullptr, k.muxer, path.c_str());
    if (r < 0 || !s->fmt) {
        error = "cannot write " + path + ": " + av_message(r);
        return nullptr;
    }
    // The same run gives the same file: no random ids, dates or library versions in it.
    s->fmt->flags |= AVFMT_FLAG_BITEXACT;
    if (!s->open_video(vc) || !s->open_audio(ac) || !s->open_file(written_to) ||
        !s->make_frames()) {
        error = s->error;
        return nullptr;
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(s)));
}

bool VideoEncoder::add_frame(const uint32_t* pixels) {
    State& s = *s_;
    if (!s.error.empty() || s.finished) return false;
    int w = s.settings.width, h = s.settings.height;
    const size_t count = size_t(w) * size_t(h);
    if (s.intra_only) {
        if (s.last_packet->size > 0 && s.last_packet->pts == s.frames - 1 &&
            s.last_pixels.size() == count &&
            std::memcmp(s.last_pixels.data(), pixels, count * 4) == 0)
            return s.repeat_last();
        s.last_pixels.assign(pixels, pixels + count);
        av_packet_unref(s.last_packet);
    }
    if (const int n = s.settings.scale; n > 1) {
        // Nearest: each pixel copied n times along its row, each row n times.
        s.scaled.resize(count * size_t(n) * size_t(n));
        uint32_t* out = s.scaled.data();
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = pixels + size_t(y) * size_t(w);
            uint32_t* first = out;
            for (int x = 0; x < w; ++x) out = std::fill_n(out, n, row[x]);
            for (int again = 1; again < n; ++again) out = std::copy(first, first + w * n, out);
        }
        pixels = s.scaled.data();
        w *= n;
        h *= n;
    }
    if (av_frame_make_writable(s.picture) < 0) return s.fail("out of memory");
    if (s.sws) {
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int stride[1] = {w * 4};
        sws_scale(s.sws, src, stride, 0, h, s.picture->data, s.picture->linesize);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(s.picture->data[0] + ptrdiff_t(y) * s.picture->linesize[0],
                        pixels + size_t(y) * w, size_t(w) * 4);
    }
    s.picture->pts = s.frames++;
    return s.send(s.video, s.video_stream, s.picture);
}

bool VideoEncoder::add_sound(const int16_t* samples, size_t n) {
    State& s = *s_;
    if (!s.error.empty() || s.finished) return false;
    const size_t full = size_t(s.chunk);
    s.pending.insert(s.pending.end(), samples, samples + n);
    size_t at = 0;
    while (s.pending.size() - at >= full) {
        if (!s.send_sound(s.pending.data() + at, int(full))) return false;
        at += full;
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + ptrdiff_t(at));
    return true;
}

bool VideoEncoder::finish() {
    State& s = *s_;
    if (s.finished) return s.error.empty();
    s.finished = true;
    if (s.error.empty() && !s.pending.empty())
        s.send_sound(s.pending.data(), int(s.pending.size()));
    // Flush and close even after a failure: what reached the file stays playable where the
    // container lets it.
    const std::string before = s.error;
    s.send(s.video, s.video_stream, nullptr);
    s.send(s.audio, s.audio_stream, nullptr);
    int r = av_write_trailer(s.fmt);
    if (r < 0) s.fail_write(r);
    if (s.fmt->pb && s.fmt->pb->error < 0) s.fail_write(s.fmt->pb->error);
    r = avio_closep(&s.fmt->pb);
    if (r < 0) s.fail_write(r);
    if (!before.empty()) s.error = before;
    return s.error.empty();
}

}  // namespace host
