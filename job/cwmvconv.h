// IConvert over the suite's converter component WMVConv.so.
#pragma once

#include <cstdint>
#include <mutex>

#include "job/common_event_sink.h"
#include "job/converter_listener.h"
#include "job/iconvert.h"

class CWMVConv final : public IConvert {
public:
    // The wrapper with its own event sink reporting to job: what the export
    // job's converter factory makes. Released with Release().
    static IConvert* Create(IConverterListener& job);

    // The component of the suite's shared folder. It is loaded, and FFmpeg's
    // libraries with it, on the first request that needs it: a run of photos
    // never loads them.
    explicit CWMVConv(CCommonEventSink* sink);
    // The component of the given folder.
    CWMVConv(CCommonEventSink* sink, const XpString& componentFolder);
    ~CWMVConv() override;
    CWMVConv(const CWMVConv&) = delete;
    CWMVConv& operator=(const CWMVConv&) = delete;

    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT SetInputFileInfo(const XpString& path) override;
    HRESULT SetOutputFileProperty(const OutputProperty& property) override;
    HRESULT SetOutputFolder(const XpString& path) override;
    HRESULT GetOutputFilePath(XpString& path) override;
    // S_OK when the component is there to be loaded, or loaded.
    HRESULT IsValid() override;
    void Release() override;

private:
    // The component, loaded on the first call; null when it cannot be used.
    IWMVConverter* Converter();
    void Load();

    XpString m_componentPath;
    std::once_flag m_loadOnce;
    IWMVConverter* m_converter = nullptr; // null when the component could not be used
    CCommonEventSink* m_sink;             // one reference held for the wrapper's lifetime
    int32_t m_startCookie = 0;
};
