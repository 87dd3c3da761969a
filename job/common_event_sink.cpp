/*
 * Passes the converter component's callbacks on to an IConverterListener in simpler terms: event
 * codes shrink to 0, 1 or 2, and progress becomes whole percent. Events and progress arrive
 * through two interfaces of one object that share its reference count, so a Release through either
 * may be the last. The listener is not owned, and without one the callbacks still return S_OK.
 */
#include "job/common_event_sink.h"

#include "job/converter_log.h"

namespace {
constexpr const char* kSource = "CommonEventSink";
}

CCommonEventSink::CCommonEventSink(IConverterListener* job) : m_job(job) {}

HRESULT CCommonEventSink::QueryInterface(const WmvGuid& iid, void** out) {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IWMVConverterEvents || iid == IID_WmvUnknown) {
        *out = static_cast<IWMVConverterEvents*>(this);
    } else if (iid == IID_IWMVConverterProgress) {
        *out = static_cast<IWMVConverterProgress*>(&m_progressPart);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t CCommonEventSink::AddRef() {
    return ++m_refs;
}

uint32_t CCommonEventSink::Release() {
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

int32_t CCommonEventSink::MapEventCode(HRESULT eventCode) {
    if (eventCode == kWmvEventStarted) return 0;
    if (eventCode == kWmvEventFinished) return 1;
    return 2;
}

HRESULT CCommonEventSink::OnEventHappened(int32_t /*reserved*/, HRESULT eventCode) {
    CONVERTER_LOG(kSource, "OnEventHappened", L"eventCode = %d", eventCode);
    const int32_t code = MapEventCode(eventCode);
    // The cause goes out before the plain code 2, which cannot carry it: a full disk gives
    // OnConverterFailure(0x80070070) and then OnConverterEvent(2), a stop gives the event alone.
    if (code == 2 && eventCode != kWmvEventStopped && m_job) m_job->OnConverterFailure(eventCode);
    OnCommonEvent(0, code);
    return S_OK;
}

HRESULT CCommonEventSink::ProgressPartImpl::OnProgress(int32_t /*reserved*/, int32_t progress) {
    CONVERTER_LOG(kSource, "OnProgress", L"progress = %d", progress);
    // The component counts thousandths of a percent; C++ division truncates toward zero.
    m_owner.OnCommonProgress(0, progress / 1000);
    return S_OK;
}

HRESULT CCommonEventSink::OnCommonEvent(int32_t /*reserved*/, int32_t code) {
    CONVERTER_LOG(kSource, "OnCommonEvent", L"enEventCode = %d", code);
    if (m_job) m_job->OnConverterEvent(code);
    return S_OK;
}

HRESULT CCommonEventSink::OnCommonProgress(int32_t /*reserved*/, int32_t percent) {
    CONVERTER_LOG(kSource, "OnCommonProgress", L"uiProgress = %d", percent);
    if (m_job) m_job->OnConverterProgress(percent);
    return S_OK;
}
