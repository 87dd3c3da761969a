/*
 * Collects checked settings and, on Start, copies them into a TranscodeRequest that Run works
 * through on m_worker, so later setter calls leave a running conversion alone. Separate mutexes
 * guard the settings, the sinks and the thread object. Sinks are called on the worker thread and
 * may call back into the converter, so Stop, Release and the destructor ask OnWorkerThread first:
 * a thread cannot join itself. When the last Release comes from that thread, Run deletes the
 * object at its end.
 */
#include "components/wmvconv/wmv_converter.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/xp_string.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode, so links and different spellings of one path are caught. If either
// stat fails, as for an output that does not exist yet, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// "/in/clip.v2.avi" gives "clip.v2". A name whose only dot comes first, such as ".clip", is kept
// whole.
std::wstring StemOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

// framerate is in thousandths, so 1000 to 240000 means 1 to 240 fps. Sizes must be even because
// 4:2:0 video halves the chroma planes both ways.
bool PropertyUsable(const WmvOutputProperty& p) {
    const bool evenSize = p.width % 2 == 0 && p.height % 2 == 0;
    return p.bitrate >= 8000 && p.bitrate <= 50000000 && p.width >= 16 && p.width <= 4096 &&
           p.height >= 16 && p.height <= 4096 && evenSize && p.framerate >= 1000 &&
           p.framerate <= 240000;
}

} // namespace

CWmvConverter::~CWmvConverter() {
    // Set before joining, so that the wait is not for the whole conversion.
    m_stop = true;
    if (!OnWorkerThread())
        JoinWorker();
    else if (m_worker.joinable())
        m_worker.detach(); // deleted by its own thread after the last event
    // The sinks go only after the worker is joined or, on its own thread, has delivered its last
    // event.
    if (m_events) m_events->Release();
    if (m_progress) m_progress->Release();
}

HRESULT CWmvConverter::QueryInterface(const WmvGuid& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IWMVConverter || iid == IID_WmvUnknown) {
        *out = static_cast<IWMVConverter*>(this);
        // The pointer handed out carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t CWmvConverter::AddRef() {
    return ++m_refs;
}

uint32_t CWmvConverter::Release() {
    // Tests the value of this very decrement, so that only one thread can see zero.
    const uint32_t left = --m_refs;
    if (left == 0) {
        // Run still uses the object after the callback returns, so deletion is left to its last
        // line.
        if (OnWorkerThread()) {
            m_stop = true;
            m_deleteWhenDone = true;
        } else
            delete this;
    }
    return left;
}

bool CWmvConverter::OnWorkerThread() const {
    return m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id();
}

// The mutex keeps two callers from joining the same thread; the second finds it no longer
// joinable.
void CWmvConverter::JoinWorker() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_worker.joinable()) m_worker.join();
}

// The caller holds m_settingsMutex. Folder "/out" and input "/in/clip.avi" give "/out/clip.wmv".
std::wstring CWmvConverter::OutputPathLocked() const {
    if (m_input.empty() || m_folder.empty()) return {};
    std::wstring path = m_folder;
    if (path.back() != L'/') path += L'/';
    return path + StemOf(m_input) + L".wmv";
}

HRESULT CWmvConverter::SetInputFileInfo(const WmvInputFileInfo* info) {
    if (!info || !info->pFilePath || !*info->pFilePath) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_input = info->pFilePath;
    return S_OK;
}

HRESULT CWmvConverter::SetOutputFileProperty(const WmvOutputProperty* property) {
    if (!property || !PropertyUsable(*property)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_property = *property;
    return S_OK;
}

HRESULT CWmvConverter::SetOutputFolder(const wchar_t* folder) {
    if (!folder || !*folder) return E_INVALIDARG;
    if (!IsFolder(ToUtf8(folder))) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_folder = folder;
    return S_OK;
}

HRESULT CWmvConverter::SetOverwrite(int32_t overwrite) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_overwrite = overwrite != 0;
    return S_OK;
}

HRESULT CWmvConverter::GetOutputFilePath(wchar_t** path) {
    if (!path) return E_POINTER;
    *path = nullptr;
    std::wstring text;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        text = OutputPathLocked();
    }
    if (text.empty()) return E_FAIL;
    // The copy comes from malloc and belongs to the caller, who frees it with free.
    auto* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *path = copy;
    return S_OK;
}

HRESULT CWmvConverter::Start(int32_t* cookie) {
    if (OnWorkerThread()) return E_FAIL; // a new conversion cannot begin from inside a callback
    TranscodeRequest request;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        const std::wstring output = OutputPathLocked();
        // Checked again because the folder may have gone since SetOutputFolder.
        if (output.empty() || !IsFolder(ToUtf8(m_folder))) return E_FAIL;
        request.inputPath = ToUtf8(m_input);
        request.outputPath = ToUtf8(output);
        request.overwrite = m_overwrite;
        request.videoBitrate = m_property.bitrate;
        request.width = m_property.width;
        request.height = m_property.height;
        // Turns thousandths into a reduced fraction: 29970/1000 becomes 2997/100.
        av_reduce(&request.frameRate.num, &request.frameRate.den, m_property.framerate, 1000,
                  1000000);
        if (SameFile(request.inputPath, request.outputPath))
            return E_FAIL; // would write over the video being read
        if (cookie) *cookie = ++m_lastCookie;
    }
    // One conversion at a time: a finished one is collected, a running one refuses.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the process.
    if (m_worker.joinable()) {
        if (!m_running)
            m_worker.join();
        else
            return E_FAIL;
    }
    // Both flags are set before the thread exists, since Run may read or clear them at once; an
    // earlier Stop must not end this conversion.
    m_stop = false;
    m_running = true;
    m_worker = std::thread(&CWmvConverter::Run, this, std::move(request));
    return S_OK;
}

// Returns after the worker has ended and sent its last event. From inside a callback it only sets
// the flag, and the conversion ends later.
HRESULT CWmvConverter::Stop() {
    m_stop = true;
    if (!OnWorkerThread()) JoinWorker();
    return S_OK;
}

namespace {

HRESULT FailureEvent(TranscodeResult result) {
    switch (result) {
    case TranscodeResult::Stopped:
        return kWmvEventStopped;
    case TranscodeResult::DiskFull:
        return kWmvEventFailedDiskFull;
    case TranscodeResult::FileTooLarge:
        return kWmvEventFailedFileTooLarge;
    default:
        return kWmvEventFailed;
    }
}

} // namespace

void CWmvConverter::Run(TranscodeRequest request) {
    Deliver(kWmvEventStarted);
    const TranscodeResult result = Transcode(request, m_stop, *this);
    if (result == TranscodeResult::Finished) {
        OnTranscodeProgress(kWmvProgressFull);
        Deliver(kWmvEventFinished);
    } else {
        Deliver(FailureEvent(result));
    }
    // Cleared after the last event, so Start keeps refusing until then. Nothing may touch a member
    // after the delete below.
    m_running = false;
    if (m_deleteWhenDone) delete this;
}

// The mutex is recursive so that a sink can advise or unadvise from inside its own callback.
void CWmvConverter::Deliver(HRESULT eventCode) {
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    if (m_events) m_events->OnEventHappened(0, eventCode);
}

void CWmvConverter::OnTranscodeProgress(int32_t thousandths) {
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    if (m_progress) m_progress->OnProgress(0, thousandths);
}

HRESULT CWmvConverter::Advise(IWMVConverterEvents* sink) {
    if (!sink) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    // Taken before the old sink is released, so advising the same sink again cannot drop its count
    // to zero.
    sink->AddRef();
    if (m_events) m_events->Release();
    m_events = sink;
    return S_OK;
}

HRESULT CWmvConverter::Unadvise(IWMVConverterEvents* sink) {
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    // Only the sink now advised can be removed; a replaced one was already released by Advise.
    if (!sink || sink != m_events) return E_INVALIDARG;
    m_events = nullptr;
    sink->Release();
    return S_OK;
}

HRESULT CWmvConverter::AdviseOfProgress(IWMVConverterProgress* sink) {
    if (!sink) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    sink->AddRef();
    if (m_progress) m_progress->Release();
    m_progress = sink;
    return S_OK;
}

HRESULT CWmvConverter::UnadviseOfProgress(IWMVConverterProgress* sink) {
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    if (!sink || sink != m_progress) return E_INVALIDARG;
    m_progress = nullptr;
    sink->Release();
    return S_OK;
}
