// What the converter and the movie extractor ask of an input stream alike:
// its decoder and the turn that shows its picture upright.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "components/ffmpeg_common/ff_handles.h"

extern "C" {
#include <libavutil/display.h>
}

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

// Clockwise quarter turns (0 to 3) that show the stream's picture upright,
// from the display matrix phones write for pictures taken on end.
inline int FfQuarterTurns(const AVStream* s) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    // The matrix turns counter-clockwise; a display turns the other way.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle)) return 0;
    const long turns = std::lround(angle / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}
