#include "tests/job/recording_host.h"

#include "job/content_mgr.h"

std::string Narrow(const XpString& text) {
    return ToUtf8(text.ToView());
}

namespace {
const char* FlagName(HostFlag flag) {
    switch (flag) {
    case HostFlag::Writing:
        return "Writing";
    case HostFlag::RunFailed:
        return "RunFailed";
    case HostFlag::RunOpen:
        return "RunOpen";
    case HostFlag::ShowingResult:
        return "ShowingResult";
    case HostFlag::StopRequested:
        return "StopRequested";
    case HostFlag::NoticeDelay:
        return "NoticeDelay";
    }
    return "?";
}
const char* CallName(HostCall call) {
    switch (call) {
    case HostCall::SettleAnimations:
        return "SettleAnimations";
    case HostCall::ChooseFrames:
        return "ChooseFrames";
    case HostCall::RunPeriodicCheck:
        return "RunPeriodicCheck";
    }
    return "?";
}
std::string Report(const char* how, const JobMessage& m) {
    std::string s = std::string(how) + " " + std::to_string(static_cast<int>(m.code));
    if (m.code == JobReport::StatusText || m.code == JobReport::SummaryText ||
        m.code == JobReport::JobText)
        return s + " " + Narrow(m.text);
    return s + " " + std::to_string(m.value);
}
} // namespace

CRecordingHost::CRecordingHost() : m_thread(&CRecordingHost::Loop, this) {}

CRecordingHost::~CRecordingHost() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CRecordingHost::OnEntry(const std::string& entry, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_actions.emplace(entry, std::move(action));
}

void CRecordingHost::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    m_changed.notify_all();
}

void CRecordingHost::Record(const std::string& entry) {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        auto range = m_actions.equal_range(entry);
        for (auto it = range.first; it != range.second; ++it)
            actions.push_back(it->second);
        m_actions.erase(range.first, range.second);
    }
    m_changed.notify_all();
    for (auto& a : actions)
        a();
}

void CRecordingHost::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        std::string entry = task.handle();
        if (!entry.empty()) Record(entry);
        lock.lock();
        if (task.done) *task.done = true;
        m_changed.notify_all();
    }
}

void CRecordingHost::Sent(std::function<std::string()> handle) {
    if (IsHostThread()) {
        std::string entry = handle();
        if (!entry.empty()) Record(entry);
        return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closing || m_quit) return;
    m_tasks.push_back({std::move(handle), &done});
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return done || m_closing; });
    if (!done) {
        // Closing: the task must not point at this frame any more.
        for (auto& t : m_tasks)
            if (t.done == &done) t.done = nullptr;
    }
}

void CRecordingHost::Posted(std::function<std::string()> handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) return;
    m_tasks.push_back({std::move(handle), nullptr});
    m_changed.notify_all();
}

void CRecordingHost::RunOnHostThread(const std::function<void()>& fn) {
    Sent([fn] {
        fn();
        return std::string();
    });
}

std::vector<std::string> CRecordingHost::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

int CRecordingHost::Count(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& e : m_entries)
        n += e == entry;
    return n;
}

bool CRecordingHost::WaitFor(const std::string& entry, int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const auto& e : m_entries)
            n += e == entry;
        return n >= count;
    });
}

void CRecordingHost::SendReport(const JobMessage& message) {
    Sent([message] { return Report("send", message); });
}

void CRecordingHost::PostReport(const JobMessage& message) {
    Posted([message] { return Report("post", message); });
}

void CRecordingHost::SendConversionRequest() {
    Sent([this] {
        Record("conversion request");
        if (m_job) m_job->StartConversionOnUiThread();
        return std::string();
    });
}

void CRecordingHost::SendProgressPosition(int position) {
    Sent([position] { return "send pos " + std::to_string(position); });
}

void CRecordingHost::PostProgressPosition(int position) {
    Posted([position] { return "post pos " + std::to_string(position); });
}

void CRecordingHost::StartBrowserWatch() {
    Sent([] { return std::string("timer 2 start"); });
}

void CRecordingHost::StopBrowserWatch() {
    Sent([] { return std::string("timer 2 stop"); });
}

void CRecordingHost::ShowNoSpaceMessage(const XpString& text, const XpString& caption) {
    Sent([text, caption] { return "message " + Narrow(text) + " | " + Narrow(caption); });
}

void CRecordingHost::SetHostFlag(HostFlag flag, int value) {
    Sent([flag, value] {
        return std::string("flag ") + FlagName(flag) + " " + std::to_string(value);
    });
}

void CRecordingHost::CallHost(HostCall call) {
    Sent([call] { return std::string("call ") + CallName(call); });
}
