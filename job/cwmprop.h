// Duration and picture size of a video file, read by the video probe plug-in
// (interfaces/video_probe.h), which is loaded on the first call.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/pixmap.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

class CWMProp {
public:
    // result: S_OK (nothing here can fail; kept for the callers' sake).
    explicit CWMProp(HRESULT* result = nullptr);

    // The low 32 bits of the duration counted in 100-nanosecond units.
    HRESULT GetDuration(const XpString& path, uint32_t* duration);
    // The picture rectangle (0, 0, width, height) of the file's first video
    // stream, whatever streamIndex says: stream numbering differs by container.
    HRESULT GetPictureRect(const XpString& path, int streamIndex, XpRect* rect);

    // Opening and probing give up after this long (a stalled player, a huge file).
    static constexpr uint64_t kOpenTimeoutMs = 10000;

    // Where the plug-in is loaded from, set before the first call; by default
    // kVideoProbeFileName in the running program's folder.
    static void SetProbeLibraryPath(const std::string& path);
};
