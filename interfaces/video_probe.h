// The video probe plug-in: the duration and picture size of a video file, read
// with libavformat in a shared object of its own (kVideoProbeFileName, beside
// the program), so that the program loads FFmpeg's libraries only when a video
// needs them. Both calls open the file afresh and give up after timeoutMs.
#pragma once

#include <cstdint>

#include "platform/xp_result.h"

constexpr const char* kVideoProbeFileName = "zpvideoprobe.so";

// A file the media libraries cannot use; a probe that ran out of time.
constexpr HRESULT kVideoProbeInvalidMedia = static_cast<HRESULT>(0x800703EEu); // ERROR_FILE_INVALID
constexpr HRESULT kVideoProbeTimedOut = static_cast<HRESULT>(0x800705B4u);     // ERROR_TIMEOUT

extern "C" {
// S_OK with the duration in microseconds, or one of the failures above
// (E_OUTOFMEMORY, E_POINTER too).
using ZpProbeDurationFn = HRESULT (*)(const char* path, uint64_t timeoutMs, int64_t* durationUs);
// S_OK with the size of the first video stream that is not an attached picture.
using ZpProbePictureSizeFn = HRESULT (*)(const char* path, uint64_t timeoutMs, int32_t* width,
                                         int32_t* height);
}
constexpr const char* kZpProbeDurationName = "ZpProbeDuration";
constexpr const char* kZpProbePictureSizeName = "ZpProbePictureSize";
