// The decoding step the video and audio paths share.
#pragma once

#include "components/wmvconv/ff_handles.h"

// Sends a packet (null: drain) and hands every frame the decoder has ready to
// onFrame, which returns false on a fatal fault. A damaged packet or frame
// costs its own data, not the conversion.
template <typename OnFrame>
bool DecodePacket(AVCodecContext* decoder, AVFrame* scratch, const AVPacket* packet,
                  OnFrame&& onFrame) {
    int r = avcodec_send_packet(decoder, packet);
    if (r < 0 && r != AVERROR_INVALIDDATA && r != AVERROR_EOF && r != AVERROR(EAGAIN)) return false;
    for (;;) {
        r = avcodec_receive_frame(decoder, scratch);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r == AVERROR_INVALIDDATA) continue;
        if (r < 0) return false;
        const bool ok = onFrame(scratch);
        av_frame_unref(scratch);
        if (!ok) return false;
    }
}
