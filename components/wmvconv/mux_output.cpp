/*
 * Passes a frame to an encoder and writes out the packets it then has ready. Draining until EAGAIN
 * on every call leaves the encoder free to accept the next frame.
 */
#include "components/wmvconv/mux_output.h"

#include "components/wmvconv/ff_handles.h"

bool EncodeAndWrite(AVCodecContext* encoder, const AVFrame* frame, const MuxOutput& mux,
                    AVStream* stream) {
    int r = avcodec_send_frame(encoder, frame);
    // EOF means the encoder was already flushed.
    if (r < 0 && r != AVERROR_EOF) return false;
    FfPacket packet(av_packet_alloc());
    if (!packet) return false;
    for (;;) {
        r = avcodec_receive_packet(encoder, packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        if (!mux.Write(packet.get(), encoder->time_base, stream)) return false;
        av_packet_unref(packet.get());
    }
}
