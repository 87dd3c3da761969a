// The interface of the video converter component WMVConv.so, shared by the
// component and the programs that load it. COM-like: every object is
// reference-counted through AddRef/Release and is never deleted directly.
#pragma once

#include <cstdint>

#include "platform/xp_result.h"

struct WmvGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const WmvGuid& a, const WmvGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

// {00000000-0000-0000-C000-000000000046}
constexpr WmvGuid IID_WmvUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {B007B98D-84E3-4863-BA22-25D72FB576D5}
constexpr WmvGuid IID_IWMVConverterEvents = {
    0xB007B98D, 0x84E3, 0x4863, {0xBA, 0x22, 0x25, 0xD7, 0x2F, 0xB5, 0x76, 0xD5}};
// {D86DBED6-AC90-471A-A062-1F9C02594666}
constexpr WmvGuid IID_IWMVConverterProgress = {
    0xD86DBED6, 0xAC90, 0x471A, {0xA0, 0x62, 0x1F, 0x9C, 0x02, 0x59, 0x46, 0x66}};
// {6F1C3A52-9E07-4B8D-8C41-2D5E7A90B3F4}
constexpr WmvGuid IID_IWMVConverter = {
    0x6F1C3A52, 0x9E07, 0x4B8D, {0x8C, 0x41, 0x2D, 0x5E, 0x7A, 0x90, 0xB3, 0xF4}};

// Event codes delivered through IWMVConverterEvents::OnEventHappened.
constexpr HRESULT kWmvEventStarted = 0x200411C1;
constexpr HRESULT kWmvEventFinished = 0x200411C2;
constexpr HRESULT kWmvEventStopped = 0x200411C3;                       // Stop was called
constexpr HRESULT kWmvEventFailed = static_cast<HRESULT>(0x800411C4u); // the conversion failed
// Failures whose output could not be written say why, with the system's codes.
constexpr HRESULT kWmvEventFailedDiskFull = static_cast<HRESULT>(0x80070070u); // no space left
constexpr HRESULT kWmvEventFailedFileTooLarge =
    static_cast<HRESULT>(0x800700DFu); // larger than its file system allows

// Progress is reported in thousandths of a percent: 0 .. 100000.
constexpr int32_t kWmvProgressFull = 100000;

class IWmvUnknown {
public:
    virtual HRESULT QueryInterface(const WmvGuid& iid, void** out) = 0; // slot 0
    virtual uint32_t AddRef() = 0;                                      // slot 1
    virtual uint32_t Release() = 0;                                     // slot 2

protected:
    ~IWmvUnknown() = default;
};

// Implemented by the caller. Both calls arrive on the converter's own thread;
// `reserved` is always 0. They must not wait for the thread that calls Stop,
// Unadvise or Release: those wait for a callback under way to return.
class IWMVConverterEvents : public IWmvUnknown {
public:
    virtual HRESULT OnEventHappened(int32_t reserved, HRESULT eventCode) = 0; // slot 3

protected:
    ~IWMVConverterEvents() = default;
};

class IWMVConverterProgress : public IWmvUnknown {
public:
    virtual HRESULT OnProgress(int32_t reserved, int32_t progress) = 0; // slot 3

protected:
    ~IWMVConverterProgress() = default;
};

struct WmvInputFileInfo {
    const wchar_t* pFilePath; // the video to convert
    int32_t fileType;         // the caller's format code; informative only
};

struct WmvOutputProperty {
    int32_t bitrate; // of the video stream, bit/s
    int32_t width;   // of the output frame
    int32_t height;
    int32_t framerate; // thousandths of a frame per second (30000 = 30 fps)
};

class IWMVConverter : public IWmvUnknown {
public:
    // Begins converting on the component's own thread; *cookie is an opaque id.
    virtual HRESULT Start(int32_t* cookie) = 0; // slot 3
    // Ends a running conversion and removes its partial output; when it returns
    // the stopped event has been delivered and no further callback comes.
    virtual HRESULT Stop() = 0;                                                   // slot 4
    virtual HRESULT Reserved5() = 0;                                              // slot 5
    virtual HRESULT Reserved6() = 0;                                              // slot 6
    virtual HRESULT Advise(IWMVConverterEvents* sink) = 0;                        // slot 7
    virtual HRESULT Unadvise(IWMVConverterEvents* sink) = 0;                      // slot 8
    virtual HRESULT AdviseOfProgress(IWMVConverterProgress* sink) = 0;            // slot 9
    virtual HRESULT UnadviseOfProgress(IWMVConverterProgress* sink) = 0;          // slot 10
    virtual HRESULT Reserved11() = 0;                                             // slot 11
    virtual HRESULT SetInputFileInfo(const WmvInputFileInfo* info) = 0;           // slot 12
    virtual HRESULT Reserved13() = 0;                                             // slot 13
    virtual HRESULT SetOutputFileProperty(const WmvOutputProperty* property) = 0; // slot 14
    virtual HRESULT Reserved15() = 0;                                             // slot 15
    virtual HRESULT SetOutputFolder(const wchar_t* folder) = 0;                   // slot 16
    // *path is allocated with malloc; the caller frees it with free.
    virtual HRESULT GetOutputFilePath(wchar_t** path) = 0; // slot 17
    virtual HRESULT Reserved18() = 0;                      // slot 18
    virtual HRESULT Reserved19() = 0;                      // slot 19
    virtual HRESULT Reserved20() = 0;                      // slot 20
    virtual HRESULT Reserved21() = 0;                      // slot 21
    virtual HRESULT Reserved22() = 0;                      // slot 22
    virtual HRESULT Reserved23() = 0;                      // slot 23
    virtual HRESULT Reserved24() = 0;                      // slot 24
    // Nonzero: an existing file of the output name is replaced.
    virtual HRESULT SetOverwrite(int32_t overwrite) = 0; // slot 25

protected:
    ~IWMVConverter() = default;
};

// The DLLVERSIONINFO record of DllGetVersion; cbSize is set by the caller (20).
struct WmvDllVersionInfo {
    uint32_t cbSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformID;
};
static_assert(sizeof(WmvDllVersionInfo) == 20);

// Exports of WMVConv.so.
extern "C" {
using CreateWMVConverterFn = HRESULT (*)(IWMVConverter** out);
using DllGetVersionFn = HRESULT (*)(WmvDllVersionInfo* info);
}
constexpr const char* kCreateWMVConverterName = "CreateWMVConverter";
constexpr const char* kDllGetVersionName = "DllGetVersion";
