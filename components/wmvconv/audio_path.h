// Decoding, resampling and WMA2 encoding of the input's audio stream.
#pragma once

#include <cstdint>

#include "components/wmvconv/ff_handles.h"
#include "components/wmvconv/mux_output.h"
#include "components/wmvconv/transcode_request.h"

// 48000 Hz for sources of the 8 kHz family, 44100 Hz for the rest.
int WmvAudioRate(int sourceRate);

class WmvAudioPath {
public:
    WmvAudioPath() = default;
    ~WmvAudioPath() { av_channel_layout_uninit(&m_swrLayout); }
    WmvAudioPath(const WmvAudioPath&) = delete;
    WmvAudioPath& operator=(const WmvAudioPath&) = delete;

    // originUs: the input's time that becomes 0 in the output; audio before it
    // is cut, a later start is padded with silence.
    bool Open(AVFormatContext* input, int streamIndex, const TranscodeRequest& request,
              const MuxOutput& mux, int64_t originUs);
    bool Decode(const AVPacket* packet); // false on a fatal fault
    bool Finish();
    AVStream* OutputStream() const { return m_out; }
    int64_t EndUs() const { return m_endUs; } // input time at the end of the last decoded sound

private:
    bool OnDecoded(const AVFrame* frame);
    bool SetUpResampler(const AVFrame* frame);
    bool Align(const AVFrame* firstFrame);
    bool EncodeWholeFrames(bool flushTail);

    AVStream* m_in = nullptr;
    AVStream* m_out = nullptr;
    MuxOutput m_mux;
    FfCodec m_decoder;
    FfCodec m_encoder;
    FfFrame m_decoded;
    FfSwr m_swr;
    FfFifo m_fifo;
    AVChannelLayout m_swrLayout{};
    int m_swrRate = 0;
    int m_swrFormat = -1;
    bool m_aligned = false;
    int64_t m_drop = 0; // output samples still to cut at the start
    int64_t m_originUs = 0;
    int64_t m_samplesOut = 0;
    int64_t m_endUs = 0;
};
