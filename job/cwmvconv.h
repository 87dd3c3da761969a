// IConvert over the suite's converter component WMVConv.so.
#pragma once

#include <cstdint>

#include "job/common_event_sink.h"
#include "job/converter_listener.h"
#include "job/iconvert.h"

class CWMVConv final : public IConvert {
public:
    // The wrapper with its own event sink reporting to job: what the export
    // job's converter factory makes. Released with Release().
    static IConvert* Create(IConverterListener& job);

    // Loads the component from the suite's shared folder.
    explicit CWMVConv(CCommonEventSink* sink);
    // Loads it from the given folder.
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
    HRESULT IsValid() override;
    void Release() override;

private:
    void Load(const XpString& componentFolder);

    IWMVConverter* m_converter = nullptr; // null when the component could not be used
    CCommonEventSink* m_sink;             // one reference held for the wrapper's lifetime
    int32_t m_startCookie = 0;
};
