// Decoding, scaling into the output frame, frame-rate conversion and WMV2
// encoding of the input's video stream.
#pragma once

#include <cstdint>

#include "components/wmvconv/ff_handles.h"
#include "components/wmvconv/mux_output.h"
#include "components/wmvconv/transcode_request.h"

class WmvVideoPath {
public:
    WmvVideoPath() = default;
    ~WmvVideoPath() { sws_freeContext(m_sws); }
    WmvVideoPath(const WmvVideoPath&) = delete;
    WmvVideoPath& operator=(const WmvVideoPath&) = delete;

    // originUs: the input's time that becomes 0 in the output.
    bool Open(AVFormatContext* input, int streamIndex, const TranscodeRequest& request,
              const MuxOutput& mux, int64_t originUs);
    bool Decode(const AVPacket* packet); // false on a fatal fault
    bool Finish();                       // drains decoder and encoder
    int64_t PositionUs() const { return m_positionUs; }
    int64_t EndUs() const { return m_endUs; } // end of the last decoded picture
    int64_t FramesWritten() const { return m_next; }
    AVStream* OutputStream() const { return m_out; }

private:
    bool OnDecoded(const AVFrame* frame);
    bool PrepareScaler(const AVFrame* frame, int width, int height);
    FfFrame Scale(const AVFrame* frame);
    bool EmitUntil(int64_t slot);

    AVFormatContext* m_input = nullptr;
    AVStream* m_in = nullptr;
    AVStream* m_out = nullptr;
    MuxOutput m_mux;
    FfCodec m_decoder;
    FfCodec m_encoder;
    FfFrame m_decoded;
    // What the scaler was made for: it is kept across frames of the same shape.
    struct ScalerShape {
        int srcWidth = 0, srcHeight = 0, srcFormat = -1;
        int width = 0, height = 0;
        int colorSpace = 0;
        bool fullRange = false;
        bool operator==(const ScalerShape&) const = default;
    };
    SwsContext* m_sws = nullptr;
    ScalerShape m_swsShape;
    FfFrame m_current;            // the decoded picture shown until a newer one comes
    FfFrame m_currentScaled;      // made when it is first shown
    FfFrame m_turnBuffer;         // the scaled picture before its turn
    int m_rotation = 0;           // clockwise degrees the picture is shown turned by
    int64_t m_currentEndSlot = 0; // the output frame its own duration ends before
    int64_t m_next = 0;           // next output frame number
    int64_t m_originUs = 0;
    int64_t m_positionUs = 0;
    int64_t m_endUs = 0;
    int64_t m_lastTs = AV_NOPTS_VALUE;
};
