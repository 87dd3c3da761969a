// The ASF muxer that the video and audio paths hand their packets to.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct MuxOutput {
    AVFormatContext* context = nullptr;

    // Rescales the packet from the encoder's time base and writes it interleaved.
    bool Write(AVPacket* packet, AVRational encoderTimeBase, AVStream* stream) const {
        av_packet_rescale_ts(packet, encoderTimeBase, stream->time_base);
        packet->stream_index = stream->index;
        return av_interleaved_write_frame(context, packet) >= 0;
    }
};

// Sends a frame (null = flush) and writes every packet the encoder has ready.
bool EncodeAndWrite(AVCodecContext* encoder, const AVFrame* frame, const MuxOutput& mux,
                    AVStream* stream);
