// Owning handles for the FFmpeg objects the suite's components share: the
// converter and the movie extractor.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct FfInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FfCodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FfFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FfPacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FfSwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

using FfInput = std::unique_ptr<AVFormatContext, FfInputCloser>;
using FfCodec = std::unique_ptr<AVCodecContext, FfCodecCloser>;
using FfFrame = std::unique_ptr<AVFrame, FfFrameFreer>;
using FfPacket = std::unique_ptr<AVPacket, FfPacketFreer>;
using FfSws = std::unique_ptr<SwsContext, FfSwsFreer>;

// An opened decoder for the stream; threaded decoding uses every core. Null
// when the stream's codec cannot be decoded.
inline FfCodec FfOpenDecoder(const AVStream* s, bool threaded = false) {
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return nullptr;
    FfCodec c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), s->codecpar) < 0) return nullptr;
    if (threaded) {
        c->thread_count = 0; // one per core
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    c->pkt_timebase = s->time_base;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}
