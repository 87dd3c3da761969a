// A job host for tests: records every event in order, with the window effects
// the test adapter makes of it, and runs a host thread as a plain loop, so that
// sent events wait for it as they would for a window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/ijob_host.h"
#include "tests/job/window_effects.h"

class CContentMgr;

class CRecordingHost : public IJobHost {
public:
    CRecordingHost();
    ~CRecordingHost() override;

    void SetJob(CContentMgr* job) { m_job = job; }
    void SetPauses(uint32_t runStartMs, uint32_t afterSummaryMs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses = {runStartMs, afterSummaryMs};
    }
    void SetLocation(const XpString& location) { m_location = location; }
    // Runs when the host handles the effect or event line that reads exactly
    // `entry`, on the host's thread.
    void OnEntry(const std::string& entry, std::function<void()> action);
    // Runs fn on the host's thread and waits for it.
    void RunOnHostThread(const std::function<void()>& fn);
    // From now on sent calls return at once, as a closing window lets them.
    void Close();

    // The window effects, in order.
    std::vector<std::string> Entries() const;
    // The events' own lines (see EventLine), in order.
    std::vector<std::string> Events() const;
    // Waits until the effect `entry` has been recorded `count` times; false after the time-out.
    bool WaitFor(const std::string& entry, int count = 1, int timeoutMs = 20000) const;
    // The same for an event line.
    bool WaitForEvent(const std::string& line, int count = 1, int timeoutMs = 20000) const;
    int Count(const std::string& entry) const;
    int CountEvents(const std::string& line) const;
    bool IsHostThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // IJobHost
    void SendEvent(const JobEvent& event) override;
    void PostEvent(const JobEvent& event) override;
    XpString DeviceLocationText() const override { return m_location; }
    JobPauses Pauses() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }

private:
    void Sent(std::function<void()> handle);
    void Posted(std::function<void()> handle);
    void Handle(const JobEvent& event, bool sent);
    void Record(std::vector<std::string>& list, const std::string& entry);
    bool WaitIn(const std::vector<std::string>& list, const std::string& entry, int count,
                int timeoutMs) const;
    void Loop();

    struct Task {
        std::function<void()> handle;
        bool* done = nullptr;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool* m_runningDone = nullptr; // the done flag of the task being handled
    std::vector<std::string> m_entries;
    std::vector<std::string> m_events;
    std::multimap<std::string, std::function<void()>> m_actions;
    bool m_quit = false;
    bool m_closing = false;
    CContentMgr* m_job = nullptr;
    XpString m_location;
    JobPauses m_pauses;
    std::thread m_thread;
};
