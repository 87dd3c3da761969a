/*
 * Turns the input's sound into WMA2 packets for the muxer. Decoded frames are resampled to the
 * encoder's rate, format and layout, gathered in a sample FIFO and read out in blocks of the
 * encoder's frame size, since the two sides differ in frame length. The first usable frame also
 * fixes the start against the origin, by silence or by a count of samples to cut. Open must
 * succeed before Decode, and Finish comes last.
 */
#include "components/wmvconv/audio_path.h"

#include "components/ffmpeg_common/ff_stream.h"
#include "components/wmvconv/decode_packet.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

// Only exact multiples of 8000 count: 32000 and 96000 give 48000, while 22050 and an unknown rate
// of 0 give 44100.
int WmvAudioRate(int sourceRate) {
    return sourceRate > 0 && sourceRate % 8000 == 0 ? 48000 : 44100;
}

// Decoder and encoder are opened before the output stream is added, so a failure up to that point
// leaves the mux context without a sound stream.
bool WmvAudioPath::Open(AVFormatContext* input, int streamIndex, const TranscodeRequest& request,
                        const MuxOutput& mux, int64_t originUs) {
    m_in = input->streams[streamIndex];
    m_mux = mux;
    m_originUs = originUs;
    const AVCodecParameters* par = m_in->codecpar;
    m_decoder = FfOpenDecoder(m_in);
    if (!m_decoder) return false;

    const AVCodec* encoder = avcodec_find_encoder_by_name("wmav2");
    if (!encoder) return false;
    m_encoder.reset(avcodec_alloc_context3(encoder));
    if (!m_encoder) return false;
    AVCodecContext* e = m_encoder.get();
    e->sample_rate = WmvAudioRate(par->sample_rate);
    e->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Sources with more than two channels are mixed down to stereo by the resampler; a count of 0
    // becomes mono.
    av_channel_layout_default(&e->ch_layout, par->ch_layout.nb_channels >= 2 ? 2 : 1);
    e->bit_rate = request.audioBitrate;
    e->time_base = AVRational{1, e->sample_rate};
    if (mux.context->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // EncodeWholeFrames cuts the sound into pieces of frame_size, so it must be positive.
    if (avcodec_open2(e, encoder, nullptr) < 0 || e->frame_size <= 0) return false;

    m_out = avformat_new_stream(mux.context, nullptr);
    if (!m_out || avcodec_parameters_from_context(m_out->codecpar, e) < 0) return false;
    m_out->time_base = e->time_base;
    // Four encoder frames are only the starting size; av_audio_fifo_write enlarges the FIFO when
    // needed.
    m_fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, e->frame_size * 4));
    m_decoded.reset(av_frame_alloc());
    return m_fifo && m_decoded;
}

bool WmvAudioPath::Decode(const AVPacket* packet) {
    return DecodePacket(m_decoder.get(), m_decoded.get(), packet,
                        [this](const AVFrame* frame) { return OnDecoded(frame); });
}

// Keeps the resampler while rate, format and layout stay as they were, and rebuilds it when a
// frame differs. An unspecified layout is replaced by the default for its channel count, so that
// the comparison and swresample get a definite channel order.
bool WmvAudioPath::SetUpResampler(const AVFrame* frame) {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return false;
    const bool same = m_swr && m_swrRate == frame->sample_rate && m_swrFormat == frame->format &&
                      av_channel_layout_compare(&layout, &m_swrLayout) == 0;
    if (same) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(
        &swr, &m_encoder->ch_layout, m_encoder->sample_fmt, m_encoder->sample_rate, &layout,
        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    m_swr.reset(swr);
    av_channel_layout_uninit(&m_swrLayout);
    // Ownership of the local layout passes to the member here, which is why the old one is
    // released first and the local one is not.
    m_swrLayout = layout;
    m_swrRate = frame->sample_rate;
    m_swrFormat = frame->format;
    return r >= 0 && swr_init(m_swr.get()) >= 0;
}

// Runs once. With the origin at 1.0 s and sound from 1.5 s, 44100 Hz gives 22050 samples of
// silence. Sound from 0.98 s at 48000 Hz gives -960, which m_drop keeps for OnDecoded to cut.
bool WmvAudioPath::Align(const AVFrame* firstFrame) {
    m_aligned = true;
    int64_t ts = firstFrame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return true;
    const int64_t startUs = av_rescale_q(ts, m_in->time_base, AV_TIME_BASE_Q) - m_originUs;
    const int64_t offset = av_rescale(startUs, m_encoder->sample_rate, AV_TIME_BASE);
    if (offset < 0) {
        m_drop = -offset;
        return true;
    }
    // Silence up to the audio's first sample, at most a minute of it.
    int64_t pad = std::min<int64_t>(offset, 60LL * m_encoder->sample_rate);
    const int channels = m_encoder->ch_layout.nb_channels;
    const int chunk = m_encoder->frame_size;
    // The silence is encoded piece by piece, so a long gap does not pile up in the FIFO. A
    // remainder shorter than a frame stays there, and the first sound follows it.
    while (pad > 0) {
        const int n = static_cast<int>(std::min<int64_t>(pad, chunk));
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, n, m_encoder->sample_fmt,
                                               0) < 0)
            return false;
        av_samples_set_silence(planes, 0, n, channels, m_encoder->sample_fmt);
        const int written = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), n);
        // One block holds the samples of all channels; the pointer array goes second because
        // planes[0] is read from it.
        av_freep(&planes[0]);
        av_freep(&planes);
        if (written < n || !EncodeWholeFrames(false)) return false;
        pad -= n;
    }
    return true;
}

bool WmvAudioPath::OnDecoded(const AVFrame* frame) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return true;
    // Stays in input time, without the origin taken off. A frame without a timestamp leaves the
    // last known end in place.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        m_endUs = av_rescale_q(frame->best_effort_timestamp, m_in->time_base, AV_TIME_BASE_Q) +
                  av_rescale(frame->nb_samples, AV_TIME_BASE, frame->sample_rate);
    if (!SetUpResampler(frame)) return false;
    // Silence must enter the FIFO before this frame's samples do.
    if (!m_aligned && !Align(frame)) return false;
    const int channels = m_encoder->ch_layout.nb_channels;
    // An upper bound that includes samples the resampler still holds from earlier frames.
    const int capacity = swr_get_out_samples(m_swr.get(), frame->nb_samples);
    if (capacity < 0) return false;
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, std::max(capacity, 1),
                                           m_encoder->sample_fmt, 0) < 0)
        return false;
    int n = swr_convert(m_swr.get(), planes, capacity,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    bool ok = n >= 0;
    if (ok && n > 0)
        ok = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), n) == n;
    av_freep(&planes[0]);
    av_freep(&planes);
    // Done after resampling because m_drop counts output samples. With 960 to cut and 600 in the
    // FIFO, 600 go now and 360 remain for the next frame.
    if (ok && m_drop > 0) {
        const int64_t cut = std::min<int64_t>(m_drop, av_audio_fifo_size(m_fifo.get()));
        av_audio_fifo_drain(m_fifo.get(), static_cast<int>(cut));
        m_drop -= cut;
    }
    return ok && EncodeWholeFrames(false);
}

bool WmvAudioPath::EncodeWholeFrames(bool flushTail) {
    const int frameSize = m_encoder->frame_size;
    const int channels = m_encoder->ch_layout.nb_channels;
    for (;;) {
        const int available = av_audio_fifo_size(m_fifo.get());
        if (available == 0 || (available < frameSize && !flushTail)) return true;
        // A new frame each round, since the encoder may keep a reference to the last one's
        // buffers.
        FfFrame frame(av_frame_alloc());
        if (!frame) return false;
        frame->nb_samples = frameSize;
        frame->format = m_encoder->sample_fmt;
        frame->sample_rate = m_encoder->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &m_encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        const int n = std::min(available, frameSize);
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), n) < n)
            return false;
        // The encoder takes whole frames only: the last one is padded with silence.
        if (n < frameSize)
            av_samples_set_silence(frame->extended_data, n, frameSize - n, channels,
                                   m_encoder->sample_fmt);
        // Counted in samples to match the time base of 1/sample_rate; padding counts too, so
        // timestamps run without gaps.
        frame->pts = m_samplesOut;
        m_samplesOut += frameSize;
        if (!EncodeAndWrite(m_encoder.get(), frame.get(), m_mux, m_out)) return false;
    }
}

// Empties the stages in the order of the flow: decoder, resampler, FIFO, encoder. Another order
// would lose what an earlier stage still holds.
bool WmvAudioPath::Finish() {
    if (!Decode(nullptr)) return false;
    // There is no resampler if no usable frame was ever decoded.
    if (m_swr) {
        const int channels = m_encoder->ch_layout.nb_channels;
        const int capacity = std::max(swr_get_out_samples(m_swr.get(), 0), 1);
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, capacity,
                                               m_encoder->sample_fmt, 0) < 0)
            return false;
        int n = swr_convert(m_swr.get(), planes, capacity, nullptr, 0);
        bool ok =
            n >= 0 &&
            (n == 0 || av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), n) == n);
        av_freep(&planes[0]);
        av_freep(&planes);
        if (!ok) return false;
    }
    if (!EncodeWholeFrames(true)) return false;
    return EncodeAndWrite(m_encoder.get(), nullptr, m_mux, m_out);
}
