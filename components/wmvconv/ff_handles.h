// Owning handles for the FFmpeg objects of one conversion: the shared ones and
// those of the sound path.
#pragma once

#include "components/ffmpeg_common/ff_handles.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

struct FfSwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FfFifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using FfSwr = std::unique_ptr<SwrContext, FfSwrFreer>;
using FfFifo = std::unique_ptr<AVAudioFifo, FfFifoFreer>;
