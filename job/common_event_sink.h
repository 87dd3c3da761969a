// The callback object the converter component notifies; it forwards start,
// end and progress to the export job.
#pragma once

#include <atomic>

#include "interfaces/wmv_converter_interface.h"
#include "job/converter_listener.h"

// Reference-counted, created with new and never deleted directly: the count
// starts at 0 and the last Release destroys it. CWMVConv holds one reference
// for its own lifetime and the component one per advised interface.
class CCommonEventSink final : public IWMVConverterEvents {
public:
    explicit CCommonEventSink(IConverterListener* job);
    CCommonEventSink(const CCommonEventSink&) = delete;
    CCommonEventSink& operator=(const CCommonEventSink&) = delete;

    HRESULT QueryInterface(const WmvGuid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT OnEventHappened(int32_t reserved, HRESULT eventCode) override;

    HRESULT OnCommonEvent(int32_t reserved, int32_t code);
    HRESULT OnCommonProgress(int32_t reserved, int32_t percent);

    IWMVConverterEvents* EventsPart() { return this; }
    IWMVConverterProgress* ProgressPart() { return &m_progressPart; }

    // Converter event code → 0 started, 1 finished, 2 failed or stopped.
    static int32_t MapEventCode(HRESULT eventCode);

private:
    ~CCommonEventSink() = default;

    // The progress interface, sharing the object's identity and count.
    class ProgressPartImpl final : public IWMVConverterProgress {
    public:
        explicit ProgressPartImpl(CCommonEventSink& owner) : m_owner(owner) {}
        HRESULT QueryInterface(const WmvGuid& iid, void** out) override {
            return m_owner.QueryInterface(iid, out);
        }
        uint32_t AddRef() override { return m_owner.AddRef(); }
        uint32_t Release() override { return m_owner.Release(); }
        HRESULT OnProgress(int32_t reserved, int32_t progress) override;

    private:
        CCommonEventSink& m_owner;
    };

    ProgressPartImpl m_progressPart{*this};
    IConverterListener* m_job; // not owned
    std::atomic<uint32_t> m_refs{0};
};
