// zpvideoprobe.so: the video probe plug-in, on libavformat.
#include <chrono>
#include <memory>

#include "interfaces/video_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// The flag stays set once the time is up, which later lets a timeout be told from a file that
// cannot be read.
struct Deadline {
    Clock::time_point end;
    bool expired = false;
};

// libavformat calls this while it may block; a result other than 0 makes it give up the operation.
int PastDeadline(void* opaque) {
    auto* d = static_cast<Deadline*>(opaque);
    if (Clock::now() >= d->end) d->expired = true;
    return d->expired ? 1 : 0;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens and probes the file; the deadline object must outlive the context.
HRESULT OpenMedia(const char* path, uint64_t timeoutMs, Deadline& deadline, Input& input) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return E_OUTOFMEMORY;
    // One deadline covers both opening and stream analysis, so the second gets only the time the
    // first left over.
    deadline.end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    raw->interrupt_callback.callback = PastDeadline;
    raw->interrupt_callback.opaque = &deadline;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0)
        return deadline.expired ? kVideoProbeTimedOut : kVideoProbeInvalidMedia; // raw is freed
    // Ownership passes only now: a failed open has already freed the context, and closing it again
    // would be a double free.
    input.reset(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return deadline.expired ? kVideoProbeTimedOut : kVideoProbeInvalidMedia;
    return S_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
ZpProbeDuration(const char* path, uint64_t timeoutMs, int64_t* durationUs) {
    if (!path || !durationUs) return E_POINTER;
    // Declared before the input and therefore destroyed after it, as the context keeps a pointer
    // to the deadline until it is closed.
    Deadline deadline{};
    Input input;
    const HRESULT hr = OpenMedia(path, timeoutMs, deadline, input);
    if (Failed(hr)) return hr;
    // libavformat gives the duration in microseconds, so no conversion is needed. The output is
    // written only on success.
    if (input->duration == AV_NOPTS_VALUE || input->duration < 0) return kVideoProbeInvalidMedia;
    *durationUs = input->duration;
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT
ZpProbePictureSize(const char* path, uint64_t timeoutMs, int32_t* width, int32_t* height) {
    if (!path || !width || !height) return E_POINTER;
    Deadline deadline{};
    Input input;
    const HRESULT hr = OpenMedia(path, timeoutMs, deadline, input);
    if (Failed(hr)) return hr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        // Cover art is listed as a video stream as well; its size would be that of the picture,
        // not of the film.
        if (par->codec_type != AVMEDIA_TYPE_VIDEO ||
            (input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // The first real video stream decides: without a usable size the probe fails and does not
        // try the next one.
        if (par->width <= 0 || par->height <= 0) return kVideoProbeInvalidMedia;
        *width = par->width;
        *height = par->height;
        return S_OK;
    }
    // Reached when there is no video stream, as in a sound file.
    return kVideoProbeInvalidMedia;
}
