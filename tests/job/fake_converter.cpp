/*
 * Plays a video converter by a script: it copies the input to a .wmv file in the output folder and
 * reports to a listener from its own thread. The input and the folder have to be set before Start,
 * which fixes the output path and launches the thread. The listener gets event 0, the scripted
 * progress and then event 1 after the copy, or event 2 on a scripted failure or after a hang ended
 * by Stop.
 */
#include "tests/job/fake_converter.h"

#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

std::atomic<int> CFakeConverter::s_starts{0};
OutputProperty CFakeConverter::s_lastProperty;

HRESULT CFakeConverter::SetInputFileInfo(const XpString& path) {
    m_input = path;
    return S_OK;
}

HRESULT CFakeConverter::SetOutputFileProperty(const OutputProperty& property) {
    s_lastProperty = property;
    return S_OK;
}

HRESULT CFakeConverter::SetOutputFolder(const XpString& path) {
    m_folder = GetDirectory(path);
    return IsDirectory(m_folder) ? S_OK : E_FAIL;
}

HRESULT CFakeConverter::GetOutputFilePath(XpString& path) {
    // Fails until a first Start has set the path; the file itself may not be finished yet.
    if (m_output.IsEmpty()) return E_FAIL;
    path = m_output;
    return S_OK;
}

HRESULT CFakeConverter::Start() {
    if (m_script.failStart) return E_FAIL;
    // Joins the thread of an earlier run. Assigning to a std::thread that is still joinable would
    // end the process.
    Stop();
    ++s_starts;
    // Joined without a separator, so the folder has to end with one.
    m_output = m_folder + GetBaseName(m_input) + L".wmv";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread(&CFakeConverter::Convert, this);
    return S_OK;
}

HRESULT CFakeConverter::Stop() {
    {
        // The flag changes under the lock, so a thread about to wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return S_OK;
}

void CFakeConverter::Convert() {
    m_listener.OnConverterEvent(0);
    for (int p : m_script.progress)
        m_listener.OnConverterProgress(p);
    if (m_script.hangUntilStopped) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopped.wait(lock, [&] { return m_stop; });
        // Unlocked first, so the listener is not called with the mutex held.
        lock.unlock();
        m_listener.OnConverterEvent(2);
        return;
    }
    if (m_script.failConversion) {
        m_listener.OnConverterEvent(2);
        return;
    }
    XpFileOperation::CopyFile(m_input, m_output, false, nullptr);
    m_listener.OnConverterProgress(100);
    m_listener.OnConverterEvent(1);
}
