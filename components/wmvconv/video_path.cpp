/*
 * Turns the decoded pictures of one stream into an unbroken run of numbered WMV2 frames. Open must
 * succeed first; packets then go through Decode to OnDecoded, and Finish flushes what is left.
 * OnDecoded converts a picture's time to an output frame number and holds the picture back,
 * because only the next picture, or Finish, tells how many frames it has to fill. EmitUntil writes
 * those frames and scales the held picture once, on first use. m_next carries the frame count from
 * call to call.
 */
#include "components/wmvconv/video_path.h"

#include "components/ffmpeg_common/ff_color.h"
#include "components/ffmpeg_common/ff_stream.h"
#include "components/wmvconv/decode_packet.h"

#include <algorithm>
#include <cstring>

#include "components/wmvconv/frame_fit.h"
#include "components/wmvconv/picture_rotation.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace {

// Newer libavutil headers carry the length in duration, older ones in pkt_duration. It is not
// always known, so callers test for a positive value.
int64_t FrameDuration(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return f->duration;
#else
    return f->pkt_duration;
#endif
}

// Studio-range black is 16 for luma and 128 for both chroma planes. Chroma rows round up, so a
// height of 5 still has 3 rows filled.
void FillBlack(AVFrame* f) {
    std::memset(f->data[0], 16, static_cast<size_t>(f->linesize[0]) * f->height);
    const int chromaRows = (f->height + 1) / 2;
    std::memset(f->data[1], 128, static_cast<size_t>(f->linesize[1]) * chromaRows);
    std::memset(f->data[2], 128, static_cast<size_t>(f->linesize[2]) * chromaRows);
}

} // namespace

bool WmvVideoPath::Open(AVFormatContext* input, int streamIndex, const TranscodeRequest& request,
                        const MuxOutput& mux, int64_t originUs) {
    m_input = input;
    m_in = input->streams[streamIndex];
    m_mux = mux;
    m_originUs = originUs;
    m_rotation = StreamRotation(m_in);

    m_decoder = FfOpenDecoder(m_in, true);
    if (!m_decoder) return false;

    const AVCodec* encoder = avcodec_find_encoder_by_name("wmv2");
    if (!encoder) return false;
    m_encoder.reset(avcodec_alloc_context3(encoder));
    if (!m_encoder) return false;
    AVCodecContext* e = m_encoder.get();
    e->width = request.width;
    e->height = request.height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->sample_aspect_ratio = AVRational{1, 1};
    e->colorspace = AVCOL_SPC_SMPTE170M;
    e->color_range = AVCOL_RANGE_MPEG;
    e->framerate = request.frameRate;
    // One tick is one output frame, which lets EmitUntil use the frame number as pts: at 30 fps,
    // frame 45 starts at 1.5 s.
    e->time_base = av_inv_q(request.frameRate);
    e->bit_rate = request.videoBitrate;
    // The encoder's default tolerance of 4 Mbit/s lets short clips overshoot far.
    e->bit_rate_tolerance = std::max(1, request.videoBitrate / 5);
    // A key frame every second keeps seeking on the player quick.
    e->gop_size = std::max(1, static_cast<int>(av_q2d(request.frameRate) + 0.5));
    // Has to be set before avcodec_open2, which then puts the codec headers in extradata for the
    // container's header.
    if (mux.context->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e, encoder, nullptr) < 0) return false;

    // The stream is made after the encoder is open, since the parameters copied into it include
    // the extradata.
    m_out = avformat_new_stream(mux.context, nullptr);
    if (!m_out || avcodec_parameters_from_context(m_out->codecpar, e) < 0) return false;
    m_out->time_base = e->time_base;
    m_out->avg_frame_rate = request.frameRate;
    m_out->sample_aspect_ratio = e->sample_aspect_ratio;
    m_decoded.reset(av_frame_alloc());
    return m_decoded != nullptr;
}

bool WmvVideoPath::Decode(const AVPacket* packet) {
    return DecodePacket(m_decoder.get(), m_decoded.get(), packet,
                        [this](const AVFrame* frame) { return OnDecoded(frame); });
}

// Writes out the held picture up to this one's slot, then holds this one. At 30 fps, pictures at 0
// and 100 ms get slots 0 and 3, so the first fills frames 0, 1 and 2.
bool WmvVideoPath::OnDecoded(const AVFrame* frame) {
    int64_t ts = frame->best_effort_timestamp;
    const int64_t duration = FrameDuration(frame);
    // Without a timestamp the first picture is placed at the origin and a later one follows its
    // predecessor by at least one tick, which gets it past the order check below.
    if (ts == AV_NOPTS_VALUE) {
        ts = m_lastTs == AV_NOPTS_VALUE ? av_rescale_q(m_originUs, AV_TIME_BASE_Q, m_in->time_base)
                                        : m_lastTs + (duration > 0 ? duration : 1);
    }
    if (m_lastTs != AV_NOPTS_VALUE && ts <= m_lastTs)
        return true; // out of order or repeated: keep the picture already shown
    m_lastTs = ts;

    const AVRational outTb = m_encoder->time_base;
    const int64_t originTs = av_rescale_q(m_originUs, AV_TIME_BASE_Q, m_in->time_base);
    // Negative for a picture before the origin. m_next starts at 0, so such a picture is written
    // only if it is still held when a later one passes slot 0.
    const int64_t slot =
        av_rescale_q_rnd(ts - originTs, m_in->time_base, outTb,
                         static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    int64_t endSlot = slot + 1;
    if (duration > 0)
        endSlot =
            av_rescale_q_rnd(ts + duration - originTs, m_in->time_base, outTb,
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    m_positionUs = av_rescale_q(ts - originTs, m_in->time_base, AV_TIME_BASE_Q);
    m_endUs = av_rescale_q(ts + std::max<int64_t>(duration, 0) - originTs, m_in->time_base,
                           AV_TIME_BASE_Q);

    // Must come before m_current is replaced. With no picture held yet nothing is written, and the
    // first picture later fills any frames ahead of its own slot too.
    if (m_current && !EmitUntil(slot)) return false;
    // Pictures that fall between two output frames are never scaled.
    FfFrame ref(av_frame_alloc());
    // The decoder's frame is reused for the next picture, so the held one needs a reference of its
    // own; the pixels are shared, not copied.
    if (!ref || av_frame_ref(ref.get(), frame) < 0) return false;
    m_current = std::move(ref);
    m_currentScaled.reset();
    // At least one frame: at 30 fps a 10 ms picture at 100 ms starts and ends in slot 3, so its
    // end is raised to 4.
    m_currentEndSlot = std::max(endSlot, slot + 1);
    return true;
}

bool WmvVideoPath::PrepareScaler(const AVFrame* frame, int width, int height) {
    const ScalerShape shape{frame->width, frame->height,       frame->format,       width,
                            height,       FfColorSpace(frame), FfIsFullRange(frame)};
    // The null test matters after a failed rebuild, when m_swsShape still describes the freed
    // scaler.
    if (m_sws && shape == m_swsShape) return true;
    sws_freeContext(m_sws);
    m_sws =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                       width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    // WMV2 decoders read BT.601 in studio range: HD and full-range pictures are
    // converted to it, or their colours shift.
    sws_setColorspaceDetails(m_sws, sws_getCoefficients(shape.colorSpace), shape.fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
    m_swsShape = shape;
    return true;
}

// Returns a new frame of the encoder's size with the picture fitted in and black around it, or
// null on failure.
FfFrame WmvVideoPath::Scale(const AVFrame* frame) {
    FfFrame out(av_frame_alloc());
    if (!out) return nullptr;
    out->format = AV_PIX_FMT_YUV420P;
    out->width = m_encoder->width;
    out->height = m_encoder->height;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    FillBlack(out.get());

    const AVRational sar = av_guess_sample_aspect_ratio(m_input, m_in, const_cast<AVFrame*>(frame));
    const bool quarterTurn = m_rotation == 90 || m_rotation == 270;
    // A quarter turn swaps the sides and inverts the pixel aspect, so the fit is worked out for
    // the picture as shown. A fit of 180x240 is then scaled to 240x180 and turned.
    const FrameFit fit =
        quarterTurn
            ? FitPicture(frame->height, frame->width, sar.den, sar.num, out->width, out->height)
            : FitPicture(frame->width, frame->height, sar.num, sar.den, out->width, out->height);
    // The picture is scaled in its stored orientation and turned afterwards.
    const int scaledWidth = quarterTurn ? fit.height : fit.width;
    const int scaledHeight = quarterTurn ? fit.width : fit.height;
    if (!PrepareScaler(frame, scaledWidth, scaledHeight)) return nullptr;
    // Chroma planes have half the columns and rows, so a luma offset of (70, 0) becomes (35, 0).
    uint8_t* dst[4] = {
        out->data[0] + static_cast<ptrdiff_t>(fit.y) * out->linesize[0] + fit.x,
        out->data[1] + static_cast<ptrdiff_t>(fit.y / 2) * out->linesize[1] + fit.x / 2,
        out->data[2] + static_cast<ptrdiff_t>(fit.y / 2) * out->linesize[2] + fit.x / 2, nullptr};
    int dstStride[4] = {out->linesize[0], out->linesize[1], out->linesize[2], 0};
    if (m_rotation == 0) {
        if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
            return nullptr;
        return out;
    }
    // The buffer is kept between pictures and replaced only when the scaled size changes.
    if (!m_turnBuffer || m_turnBuffer->width != scaledWidth ||
        m_turnBuffer->height != scaledHeight) {
        m_turnBuffer.reset(av_frame_alloc());
        if (!m_turnBuffer) return nullptr;
        m_turnBuffer->format = AV_PIX_FMT_YUV420P;
        m_turnBuffer->width = scaledWidth;
        m_turnBuffer->height = scaledHeight;
        if (av_frame_get_buffer(m_turnBuffer.get(), 0) < 0) {
            // Kept, it would match the size test on the next call and be scaled into without any
            // pixel memory.
            m_turnBuffer.reset();
            return nullptr;
        }
    }
    AVFrame* t = m_turnBuffer.get();
    if (sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, t->data, t->linesize) <= 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        RotatePlane(t->data[plane], t->linesize[plane], scaledWidth >> shift, scaledHeight >> shift,
                    dst[plane], dstStride[plane], m_rotation);
    }
    return out;
}

// Writes the held picture as frames m_next up to slot - 1; a slot at or below m_next writes
// nothing.
bool WmvVideoPath::EmitUntil(int64_t slot) {
    while (m_next < slot) {
        if (!m_currentScaled && !(m_currentScaled = Scale(m_current.get()))) return false;
        // Each repeat gets its own pts while sharing the scaled pixels.
        FfFrame copy(av_frame_clone(m_currentScaled.get()));
        if (!copy) return false;
        copy->pts = m_next;
        copy->pict_type = AV_PICTURE_TYPE_NONE;
        if (!EncodeAndWrite(m_encoder.get(), copy.get(), m_mux, m_out)) return false;
        ++m_next;
    }
    return true;
}

// The decoder is drained first because it may still deliver pictures. The last one is then shown
// for its own duration, as no successor sets its end, and a null frame flushes the encoder.
bool WmvVideoPath::Finish() {
    if (!Decode(nullptr)) return false;
    if (m_current && !EmitUntil(std::max(m_currentEndSlot, m_next))) return false;
    return EncodeAndWrite(m_encoder.get(), nullptr, m_mux, m_out);
}
