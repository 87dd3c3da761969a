#include "job/cwmprop.h"

#include <memory>

#include "platform/xp_clock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// ERROR_FILE_INVALID, as the media runtime reports a file it cannot use.
constexpr HRESULT kInvalidMedia = static_cast<HRESULT>(0x800703EEu);
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4u); // ERROR_TIMEOUT

struct Deadline {
    uint64_t endMs;
    bool expired = false;
};

int PastDeadline(void* opaque) {
    auto* d = static_cast<Deadline*>(opaque);
    if (XpTickCountMs() >= d->endMs) d->expired = true;
    return d->expired ? 1 : 0;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens and probes the file; the deadline object must outlive the context.
HRESULT OpenMedia(const XpString& path, Deadline& deadline, Input& input) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return E_OUTOFMEMORY;
    deadline.endMs = XpTickCountMs() + CWMProp::kOpenTimeoutMs;
    raw->interrupt_callback.callback = PastDeadline;
    raw->interrupt_callback.opaque = &deadline;
    if (avformat_open_input(&raw, ToNarrow(path).Data(), nullptr, nullptr) < 0)
        return deadline.expired ? kTimedOut : kInvalidMedia; // raw is freed
    input.reset(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return deadline.expired ? kTimedOut : kInvalidMedia;
    return S_OK;
}

} // namespace

CWMProp::CWMProp(HRESULT* result) {
    if (result) *result = S_OK;
}

HRESULT CWMProp::GetDuration(const XpString& path, uint32_t* duration) {
    if (!duration) return E_POINTER;
    Deadline deadline{};
    Input input;
    const HRESULT hr = OpenMedia(path, deadline, input);
    if (Failed(hr)) return hr;
    if (input->duration == AV_NOPTS_VALUE || input->duration < 0) return kInvalidMedia;
    // Microseconds to 100-ns units; only the low half is kept.
    const uint64_t hundredNs = static_cast<uint64_t>(input->duration) * 10u;
    *duration = static_cast<uint32_t>(hundredNs & 0xFFFFFFFFu);
    return S_OK;
}

HRESULT CWMProp::GetPictureRect(const XpString& path, int /*streamIndex*/, XpRect* rect) {
    if (!rect) return E_POINTER;
    Deadline deadline{};
    Input input;
    const HRESULT hr = OpenMedia(path, deadline, input);
    if (Failed(hr)) return hr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO ||
            (input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (par->width <= 0 || par->height <= 0) return kInvalidMedia;
        *rect = XpRect{0, 0, par->width, par->height};
        return S_OK;
    }
    return kInvalidMedia;
}
