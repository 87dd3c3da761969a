// The exporter's own view of a video converter.
#pragma once

#include <cstdint>

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// As the export job fills it; format is the exporter's own and not passed on.
struct OutputProperty {
    int32_t format = 0;
    int32_t bitrate = 0; // of the video stream, bit/s
    int32_t width = 0;
    int32_t height = 0;
    int32_t framerate = 0; // thousandths of a frame per second
};

// Every operation returns E_FAIL when no converter component could be used.
class IConvert {
public:
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetInputFileInfo(const XpString& path) = 0;
    virtual HRESULT SetOutputFileProperty(const OutputProperty& property) = 0;
    // Takes the folder part of path, which must be an existing, writable folder.
    virtual HRESULT SetOutputFolder(const XpString& path) = 0;
    virtual HRESULT GetOutputFilePath(XpString& path) = 0;
    virtual HRESULT IsValid() = 0;
    virtual void Release() = 0; // destroys the object
    virtual ~IConvert() = default;
};
