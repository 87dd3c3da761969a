// The converter object of WMVConv.so: settings from the caller, one conversion
// at a time on a thread of its own, events and progress to the advised sinks.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "components/wmvconv/transcode_request.h"
#include "interfaces/wmv_converter_interface.h"

class CWmvConverter final : public IWMVConverter, private ITranscodeProgress {
public:
    CWmvConverter() = default;
    CWmvConverter(const CWmvConverter&) = delete;
    CWmvConverter& operator=(const CWmvConverter&) = delete;

    HRESULT QueryInterface(const WmvGuid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT Start(int32_t* cookie) override;
    HRESULT Stop() override;
    HRESULT Advise(IWMVConverterEvents* sink) override;
    HRESULT Unadvise(IWMVConverterEvents* sink) override;
    HRESULT AdviseOfProgress(IWMVConverterProgress* sink) override;
    HRESULT UnadviseOfProgress(IWMVConverterProgress* sink) override;
    HRESULT SetInputFileInfo(const WmvInputFileInfo* info) override;
    HRESULT SetOutputFileProperty(const WmvOutputProperty* property) override;
    HRESULT SetOutputFolder(const wchar_t* folder) override;
    HRESULT GetOutputFilePath(wchar_t** path) override;
    HRESULT SetOverwrite(int32_t overwrite) override;

    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT Reserved20() override { return E_NOTIMPL; }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }

private:
    ~CWmvConverter();
    void Run(TranscodeRequest request);
    void OnTranscodeProgress(int32_t thousandths) override;
    void Deliver(HRESULT eventCode);
    bool OnWorkerThread() const;
    void JoinWorker();
    std::wstring OutputPathLocked() const; // empty while input or folder is missing

    std::atomic<uint32_t> m_refs{1};

    std::mutex m_settingsMutex; // the Set… values, read by Start on the caller's thread
    std::wstring m_input;
    std::wstring m_folder;
    WmvOutputProperty m_property{500000, 320, 240, 30000};
    bool m_overwrite = false;
    int32_t m_lastCookie = 0;

    // Held while a callback runs, so that Unadvise waits for it to return.
    std::recursive_mutex m_sinkMutex;
    IWMVConverterEvents* m_events = nullptr;
    IWMVConverterProgress* m_progress = nullptr;

    std::mutex m_threadMutex;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_deleteWhenDone{false}; // the last Release came from a callback
};
