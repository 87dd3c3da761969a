/*
 * Drives the converter component through a library that is loaded when first needed. Requests pass
 * through Converter(), which runs Load() once; Load() creates the converter and connects both
 * parts of the sink, through which the component's events reach the listener. The destructor takes
 * this apart in reverse: it stops the converter, disconnects the sink, and releases first the
 * converter and then the sink. Only IsValid() and the destructor look at m_converter without
 * causing a load.
 */
#include "job/cwmvconv.h"

#include <cstdlib>
#include <dlfcn.h>

#include "imaging/format_checker.h"
#include "job/converter_log.h"
#include "job/suite_lookup.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {
constexpr const char* kSource = "CWMVConv";
}

IConvert* CWMVConv::Create(IConverterListener& job) {
    return new CWMVConv(new CCommonEventSink(&job));
}

CWMVConv::CWMVConv(CCommonEventSink* sink) : CWMVConv(sink, GetSuiteSharedFolder()) {}

CWMVConv::CWMVConv(CCommonEventSink* sink, const XpString& componentFolder) : m_sink(sink) {
    // This reference is the wrapper's own and is given back at the very end of the destructor.
    if (m_sink) m_sink->AddRef();
    // With an empty or missing folder the path stays empty; Load() then does nothing and the
    // requests return E_FAIL.
    if (!componentFolder.IsEmpty() && IsDirectory(componentFolder))
        m_componentPath = JoinPath(componentFolder, kConverterComponentName);
}

IWMVConverter* CWMVConv::Converter() {
    // Threads that make their first request together wait here for a single load. A load that
    // failed is not tried again, because Load() returns normally in that case too, and m_converter
    // stays null for the wrapper's lifetime.
    std::call_once(m_loadOnce, [this] { Load(); });
    return m_converter;
}

void CWMVConv::Load() {
    if (m_componentPath.IsEmpty()) return;
    // The component is never unloaded: its thread and objects may outlive any one wrapper.
    void* library = ::dlopen(ToNarrow(m_componentPath).Data(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a conversion.
    if (!library) {
        CONVERTER_LOG(kSource, "CWMVConv", L"dlopen: %hs", ::dlerror());
        return;
    }
    auto create = reinterpret_cast<CreateWMVConverterFn>(::dlsym(library, kCreateWMVConverterName));
    if (!create) return;
    IWMVConverter* converter = nullptr;
    HRESULT hr = create(&converter);
    CONVERTER_LOG(kSource, "CreateWMVConverter", L"hr = %d", hr);
    // A success code with a null converter counts as a failure too, so a non-null m_converter is
    // all that other methods need to check.
    if (Failed(hr) || !converter) return;
    m_converter = converter;
    if (m_sink) {
        hr = m_converter->Advise(m_sink->EventsPart());
        CONVERTER_LOG(kSource, "Advise", L"hr = %d", hr);
        hr = m_converter->AdviseOfProgress(m_sink->ProgressPart());
        CONVERTER_LOG(kSource, "AdviseOfProgress", L"hr = %d", hr);
    }
}

CWMVConv::~CWMVConv() {
    // Nothing to stop or release when the component was never loaded.
    if (m_converter) {
        // Stopping waits for listener calls still running on the converter's thread, so whoever
        // destroys the wrapper must not hold a lock those calls need.
        m_converter->Stop();
        if (m_sink) {
            // The sink is disconnected with the same two part pointers that Load() passed to
            // Advise and AdviseOfProgress.
            HRESULT hr = m_converter->UnadviseOfProgress(m_sink->ProgressPart());
            CONVERTER_LOG(kSource, "UnadviseOfProgress", L"hr = %d", hr);
            hr = m_converter->Unadvise(m_sink->EventsPart());
            CONVERTER_LOG(kSource, "Unadvise", L"hr = %d", hr);
        }
        m_converter->Release();
    }
    // The sink goes last, since the component may use its parts until it is disconnected and
    // released.
    if (m_sink) m_sink->Release();
}

void CWMVConv::Release() {
    // The wrapper must therefore have been made with new, as Create() does, and its pointer is
    // dead after this call.
    delete this;
}

HRESULT CWMVConv::IsValid() {
    // Answers without loading anything: S_OK before the first request means only that the
    // component's file exists, and the load itself can still fail.
    if (m_converter) return S_OK;
    return !m_componentPath.IsEmpty() && IsFile(m_componentPath) ? S_OK : E_FAIL;
}

HRESULT CWMVConv::Start() {
    if (!Converter()) return E_FAIL;
    HRESULT hr = m_converter->Start(&m_startCookie);
    CONVERTER_LOG(kSource, "Start", L"hr = %d", hr);
    return hr;
}

HRESULT CWMVConv::Stop() {
    if (!Converter()) return E_FAIL;
    HRESULT hr = m_converter->Stop();
    CONVERTER_LOG(kSource, "Stop", L"hr = %d", hr);
    return hr;
}

HRESULT CWMVConv::SetInputFileInfo(const XpString& path) {
    if (!Converter()) return E_FAIL;
    // pFilePath points into path's own buffer, so the record is good only while path lives
    // unchanged.
    const WmvInputFileInfo info{path.Data(),
                                static_cast<int32_t>(XpFormatChecker::GetFormatFromPathname(path))};
    CONVERTER_LOG(kSource, "SetInputFileInfo", L"stInfo.fileType = %d", info.fileType);
    CONVERTER_LOG(kSource, "SetInputFileInfo", L"stInfo.pFilePath = %s", info.pFilePath);
    HRESULT hr = m_converter->SetInputFileInfo(&info);
    CONVERTER_LOG(kSource, "SetInputFileInfo", L"hr = %d", hr);
    return hr;
}

HRESULT CWMVConv::SetOutputFileProperty(const OutputProperty& property) {
    if (!Converter()) return E_FAIL;
    const WmvOutputProperty record{property.bitrate, property.width, property.height,
                                   property.framerate};
    CONVERTER_LOG(kSource, "SetOutputFileProperty", L"stProp.bitrate = %d", record.bitrate);
    CONVERTER_LOG(kSource, "SetOutputFileProperty", L"stProp.width = %d", record.width);
    CONVERTER_LOG(kSource, "SetOutputFileProperty", L"stProp.height = %d", record.height);
    CONVERTER_LOG(kSource, "SetOutputFileProperty", L"stProp.framerate = %d", record.framerate);
    HRESULT hr = m_converter->SetOutputFileProperty(&record);
    CONVERTER_LOG(kSource, "SetOutputFileProperty", L"hr = %d", hr);
    CONVERTER_LOG(kSource, "SetOverwrite", L"overwrite = %d", 1);
    hr = m_converter->SetOverwrite(1);
    CONVERTER_LOG(kSource, "SetOverwrite", L"hr = %d", hr);
    return hr;
}

HRESULT CWMVConv::SetOutputFolder(const XpString& path) {
    if (!Converter()) return E_FAIL;
    const XpString folder = GetDirectory(path);
    // A folder that is missing or not writable is refused here, before the component hears of it.
    if (folder.IsEmpty() || !IsDirectory(folder) || !IsDirectoryWritable(folder)) return E_FAIL;
    HRESULT hr = m_converter->SetOutputFolder(folder.Data());
    CONVERTER_LOG(kSource, "SetOutputFolder", L"strOutputPath = %s", folder.Data());
    CONVERTER_LOG(kSource, "SetOutputFolder", L"hr = %d", hr);
    return hr;
}

HRESULT CWMVConv::GetOutputFilePath(XpString& path) {
    if (!Converter()) return E_FAIL;
    wchar_t* text = nullptr;
    HRESULT hr = m_converter->GetOutputFilePath(&text);
    CONVERTER_LOG(kSource, "GetOutputFilePath", L"hr = %d", hr);
    // The caller's path is assigned only on success with a text, and otherwise keeps its old
    // value.
    if (Succeeded(hr) && text) {
        path = text;
        CONVERTER_LOG(kSource, "GetOutputFilePath", L"strOutputFilePath = %s", text);
    } else if (Succeeded(hr)) {
        hr = E_FAIL; // success without a path is no path
    }
    // The text is freed on each outcome, as this method owns it after the call; freeing null does
    // nothing.
    std::free(text);
    return hr;
}
