// Owning handles for the FFmpeg objects the suite's components share: the
// converter and the movie extractor.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Closing the input also frees its streams, so an AVStream pointer taken from it must not outlive
// the handle. The call nulls the pointer it is given, which here is only the deleter's own copy.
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
// sws_freeContext takes the pointer itself, not its address as the other four do.
struct FfSwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

using FfInput = std::unique_ptr<AVFormatContext, FfInputCloser>;
using FfCodec = std::unique_ptr<AVCodecContext, FfCodecCloser>;
using FfFrame = std::unique_ptr<AVFrame, FfFrameFreer>;
using FfPacket = std::unique_ptr<AVPacket, FfPacketFreer>;
using FfSws = std::unique_ptr<SwsContext, FfSwsFreer>;
