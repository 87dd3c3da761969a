#include "job/cwmprop.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "interfaces/video_probe.h"
#include "platform/clogger.h"
#include "platform/xp_program_folder.h"

namespace {

// ERROR_MOD_NOT_FOUND: the plug-in is not there or lacks its entry points.
constexpr HRESULT kProbeMissing = static_cast<HRESULT>(0x8007007Eu);

struct Probe {
    ZpProbeDurationFn duration = nullptr;
    ZpProbePictureSizeFn pictureSize = nullptr;
};

// Made on first use, so that a path may be set while other files' statics are made.
struct ProbeState {
    std::mutex lock;
    std::string path; // empty: beside the running program
    bool tried = false;
    Probe probe;
};
ProbeState& State() {
    static ProbeState state;
    return state;
}

// The plug-in, loaded on the first video and kept for the life of the process.
const Probe* LoadedProbe() {
    ProbeState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    Probe& probe = state.probe;
    if (!state.tried) {
        state.tried = true;
        std::string path = state.path;
        if (path.empty()) {
            const std::string folder = XpProgramFolder();
            if (!folder.empty()) path = folder + "/" + kVideoProbeFileName;
        }
        void* library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library) {
            probe.duration =
                reinterpret_cast<ZpProbeDurationFn>(::dlsym(library, kZpProbeDurationName));
            probe.pictureSize =
                reinterpret_cast<ZpProbePictureSizeFn>(::dlsym(library, kZpProbePictureSizeName));
        } else {
            ZP_LOG(L"dlopen: %hs", path.empty() ? "no program folder" : ::dlerror());
        }
    }
    return probe.duration && probe.pictureSize ? &probe : nullptr;
}

} // namespace

CWMProp::CWMProp(HRESULT* result) {
    if (result) *result = S_OK;
}

void CWMProp::SetProbeLibraryPath(const std::string& path) {
    ProbeState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    state.path = path;
}

HRESULT CWMProp::GetDuration(const XpString& path, uint32_t* duration) {
    if (!duration) return E_POINTER;
    const Probe* probe = LoadedProbe();
    if (!probe) return kProbeMissing;
    int64_t durationUs = 0;
    const HRESULT hr = probe->duration(ToNarrow(path).Data(), kOpenTimeoutMs, &durationUs);
    if (Failed(hr)) return hr;
    // Microseconds to 100-ns units; only the low half is kept.
    const uint64_t hundredNs = static_cast<uint64_t>(durationUs) * 10u;
    *duration = static_cast<uint32_t>(hundredNs & 0xFFFFFFFFu);
    return S_OK;
}

HRESULT CWMProp::GetPictureRect(const XpString& path, int /*streamIndex*/, XpRect* rect) {
    if (!rect) return E_POINTER;
    const Probe* probe = LoadedProbe();
    if (!probe) return kProbeMissing;
    int32_t width = 0, height = 0;
    const HRESULT hr = probe->pictureSize(ToNarrow(path).Data(), kOpenTimeoutMs, &width, &height);
    if (Failed(hr)) return hr;
    *rect = XpRect{0, 0, width, height};
    return S_OK;
}
