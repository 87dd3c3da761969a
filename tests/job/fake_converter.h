// A converter that "converts" by copying, on a thread of its own, and reports
// as the converter component does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "job/converter_listener.h"
#include "job/iconvert.h"

// Sets up conversions whose outcome a test picks in advance. The script says how a conversion
// goes, and each converter keeps its own copy beside the listener it was given. Start and Stop are
// the outside controls, while the mutex, the condition variable and the stop flag are shared with
// the worker thread.
struct FakeConversionScript {
    bool failStart = false;
    bool failConversion = false;
    bool hangUntilStopped = false;
    std::vector<int> progress{50, 50};
};

class CFakeConverter : public IConvert {
public:
    CFakeConverter(IConverterListener& listener, FakeConversionScript script)
        : m_listener(listener), m_script(std::move(script)) {}
    // Stop has to leave m_thread joined or never started: destroying a std::thread that is still
    // joinable ends the process.
    ~CFakeConverter() override { Stop(); }

    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT SetInputFileInfo(const XpString& path) override;
    HRESULT SetOutputFileProperty(const OutputProperty& property) override;
    HRESULT SetOutputFolder(const XpString& path) override;
    HRESULT GetOutputFilePath(XpString& path) override;
    HRESULT IsValid() override { return S_OK; }
    // Only for instances made with new; the pointer is dead afterwards.
    void Release() override { delete this; }

    static std::atomic<int> s_starts;
    static OutputProperty s_lastProperty;

private:
    void Convert();

    IConverterListener& m_listener;
    FakeConversionScript m_script;
    XpString m_input;
    XpString m_folder;
    XpString m_output;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
};
