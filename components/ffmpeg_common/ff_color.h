// The colour matrix and range a decoded picture was stored with, as swscale
// names them, so that conversions read the numbers as the source meant them.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// Decoders of the JPEG family mark full range through their pixel formats.
inline bool FfIsFullRange(const AVFrame* f) {
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// The swscale colour space of a picture; untagged video of 720 lines or more
// is HD and so BT.709, smaller video BT.601.
inline int FfColorSpace(const AVFrame* f) {
    const int space = f->colorspace;
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB || space == AVCOL_SPC_RESERVED)
        return f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    return space;
}
