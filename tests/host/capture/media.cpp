/*
 * Reads back sound files through libsndfile and videos through libavformat, libavcodec and
 * libswscale, so that tests can check what a capture wrote. For a video, one loop reads packets
 * and sends each to the decoder of its stream, and one shared lambda empties that decoder:
 * pictures become hashes and, on request, pixels, while sound becomes 16-bit samples. A final
 * flush takes the same path. Failure to open is told by the default values of the returned struct,
 * not by an error.
 */
#include "media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace capture_test {

Wav read_wav(const std::string& path) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.samples.resize(size_t(info.frames * info.channels));
    // The header's frame count sizes the buffer and the count really read then trims it, so a file
    // cut short leaves no trailing zeros that would look like silence.
    w.samples.resize(size_t(sf_read_short(f, w.samples.data(), sf_count_t(w.samples.size()))));
    sf_close(f);
    return w;
}

namespace {

// The clamp comes first because a value past full scale would not fit in 16 bits. 1.0 gives 32767,
// -1.0 gives -32767 and 0.5 gives 16384.
int16_t to_s16(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

// Appends nb_samples values from the first plane. With one channel, packed and planar layouts hold
// the same bytes, so each pair of formats shares a case. A format not listed adds nothing.
void take_sound(const AVFrame* f, std::vector<int16_t>& out) {
    const int n = f->nb_samples;
    switch (f->format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
            auto* p = reinterpret_cast<const int16_t*>(f->data[0]);
            out.insert(out.end(), p, p + n);
            break;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
            auto* p = reinterpret_cast<const int32_t*>(f->data[0]);
            for (int i = 0; i < n; ++i) out.push_back(int16_t(p[i] >> 16));
            break;
        }
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
            auto* p = reinterpret_cast<const float*>(f->data[0]);
            for (int i = 0; i < n; ++i) out.push_back(to_s16(p[i]));
            break;
        }
        default: break;
    }
}

}  // namespace

Video read_video(const std::string& path, const std::set<int64_t>& keep) {
    Video v;
    av_log_set_level(AV_LOG_QUIET);  // a file cut short is read as far as it goes, quietly
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return v;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return v;
    }
    v.opened = true;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* dec[2] = {nullptr, nullptr};
    const int index[2] = {vi, ai};
    for (int k = 0; k < 2; ++k) {
        if (index[k] < 0) continue;
        const AVCodecParameters* par = fmt->streams[index[k]]->codecpar;
        const AVCodec* c = avcodec_find_decoder(par->codec_id);
        if (!c) continue;
        dec[k] = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(dec[k], par);
        // Freeing also sets the pointer back to null, and a null entry is what makes the loops
        // below pass over this stream.
        if (avcodec_open2(dec[k], c, nullptr) < 0) avcodec_free_context(&dec[k]);
        (k == 0 ? v.video_codec : v.audio_codec) = c->name;
    }
    if (vi >= 0) {
        v.width = fmt->streams[vi]->codecpar->width;
        v.height = fmt->streams[vi]->codecpar->height;
        v.fps = av_q2d(fmt->streams[vi]->avg_frame_rate);
        // Written as a negated comparison so that NaN, which av_q2d gives for a rate of 0/0, also
        // falls back to the other rate.
        if (!(v.fps > 0)) v.fps = av_q2d(fmt->streams[vi]->r_frame_rate);
    }
    if (ai >= 0) v.sample_rate = fmt->streams[ai]->codecpar->sample_rate;

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto receive = [&](int k) {
        while (avcodec_receive_frame(dec[k], frame) == 0) {
            double& start = k == 0 ? v.video_start : v.audio_start;
            // NaN marks a start not yet known, so only the first frame that carries a timestamp
            // sets it. A timestamp of 1500 with a time base of 1/1000 gives 1.5 seconds.
            if (std::isnan(start) && frame->best_effort_timestamp != AV_NOPTS_VALUE)
                start = double(frame->best_effort_timestamp) *
                        av_q2d(fmt->streams[index[k]]->time_base);
            if (k == 1) {
                take_sound(frame, v.samples);
                continue;
            }
            uint64_t h = 1469598103934665603ull;  // FNV-1a over the first plane's rows
            for (int y = 0; y < frame->height; ++y) {
                const uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
                for (int x = 0; x < frame->linesize[0] && x < frame->width * 4; ++x)
                    h = (h ^ row[x]) * 1099511628211ull;
            }
            v.hashes.push_back(h);
            if (keep.count(v.frames)) {
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_0RGB32,
                                           SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
                std::vector<uint32_t> px(size_t(frame->width) * frame->height);
                uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(px.data())};
                int stride[1] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                // The top byte of this pixel format is unused and may hold anything; clearing it
                // lets pixels be compared as plain numbers.
                for (auto& p : px) p &= 0xFFFFFF;
                v.kept[v.frames] = std::move(px);
            }
            ++v.frames;
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (dec[k] && pkt->stream_index == index[k] && avcodec_send_packet(dec[k], pkt) >= 0)
                receive(k);
        av_packet_unref(pkt);
    }
    for (int k = 0; k < 2; ++k)
        if (dec[k]) {
            // A null packet tells the decoder that the input has ended, so it hands out the frames
            // it was still holding back.
            avcodec_send_packet(dec[k], nullptr);
            receive(k);
        }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (auto& d : dec) avcodec_free_context(&d);
    avformat_close_input(&fmt);
    return v;
}

}  // namespace capture_test
