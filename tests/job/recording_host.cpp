/*
 * Plays the window's part for a job under test: events are turned into tasks, and one thread takes
 * them from a queue in order. A sent event blocks its caller until the task is done, while a
 * posted one returns at once. Handling a task records the event's line and then its window
 * effects, runs the actions registered for those texts and starts a requested conversion. The
 * queue, the lists and the flags are shared under one mutex, and one condition variable announces
 * every change, to the loop as well as to waiting tests.
 */
#include "tests/job/recording_host.h"

#include <algorithm>

#include "job/content_mgr.h"

// The thread can start here because m_thread is the last member declared: the mutex, the queue and
// the flags already exist when Loop first uses them.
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

// The actions are taken out under the lock, so each fires once, but called after it is released.
// They may stop the job or use the host again, which would lock the mutex a second time.
void CRecordingHost::Record(std::vector<std::string>& list, const std::string& entry) {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back(entry);
        auto range = m_actions.equal_range(entry);
        for (auto it = range.first; it != range.second; ++it)
            actions.push_back(it->second);
        m_actions.erase(range.first, range.second);
    }
    m_changed.notify_all();
    for (auto& a : actions)
        a();
}

void CRecordingHost::Handle(const JobEvent& event, bool sent) {
    Record(m_events, EventLine(event));
    for (const std::string& effect : WindowEffectsOf(event, sent))
        Record(m_entries, effect);
    if (std::holds_alternative<ConversionRequest>(event) && m_job)
        m_job->StartConversionOnUiThread();
}

void CRecordingHost::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || !m_tasks.empty(); });
        // Reached with an empty queue only when quitting, so tasks still queued at destruction are
        // handled before the thread ends.
        if (m_tasks.empty()) return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Keeps the flag reachable once the task has left the queue, so that a sender giving up
        // during the handling can still clear it.
        m_runningDone = task.done;
        lock.unlock();
        task.handle();
        lock.lock();
        if (m_runningDone) *m_runningDone = true;
        m_runningDone = nullptr;
        m_changed.notify_all();
    }
}

void CRecordingHost::Sent(std::function<void()> handle) {
    // Waiting here would never end, as the host's thread would be waiting for itself.
    if (IsHostThread()) {
        handle();
        return;
    }
    // Lives in the caller's frame and is only written under the mutex. Every way out of the wait
    // must leave no pointer to it behind.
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
        if (m_runningDone == &done) m_runningDone = nullptr;
    }
}

void CRecordingHost::Posted(std::function<void()> handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) return;
    m_tasks.push_back({std::move(handle), nullptr});
    m_changed.notify_all();
}

void CRecordingHost::RunOnHostThread(const std::function<void()>& fn) {
    Sent(fn);
}

std::vector<std::string> CRecordingHost::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<std::string> CRecordingHost::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

int CRecordingHost::Count(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_entries.begin(), m_entries.end(), entry));
}

int CRecordingHost::CountEvents(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), line));
}

bool CRecordingHost::WaitIn(const std::vector<std::string>& list, const std::string& entry,
                            int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return std::count(list.begin(), list.end(), entry) >= count; });
}

bool CRecordingHost::WaitFor(const std::string& entry, int count, int timeoutMs) const {
    return WaitIn(m_entries, entry, count, timeoutMs);
}

bool CRecordingHost::WaitForEvent(const std::string& line, int count, int timeoutMs) const {
    return WaitIn(m_events, line, count, timeoutMs);
}

void CRecordingHost::SendEvent(const JobEvent& event) {
    // The event is copied, because after Close the sender returns while its task may still be
    // queued.
    Sent([this, event] { Handle(event, true); });
}

void CRecordingHost::PostEvent(const JobEvent& event) {
    Posted([this, event] { Handle(event, false); });
}
