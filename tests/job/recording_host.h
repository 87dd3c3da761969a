// A job host for tests: records every call in order and runs a host thread as
// a plain loop, so that sent calls wait for it as they would for a window.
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
    // Runs when the host handles the entry that reads exactly `entry`, on the host's thread.
    void OnEntry(const std::string& entry, std::function<void()> action);
    // Runs fn on the host's thread and waits for it.
    void RunOnHostThread(const std::function<void()>& fn);
    // From now on sent calls return at once, as a closing window lets them.
    void Close();

    std::vector<std::string> Entries() const;
    // Waits until `entry` has been recorded `count` times; false after the time-out.
    bool WaitFor(const std::string& entry, int count = 1, int timeoutMs = 20000) const;
    int Count(const std::string& entry) const;
    bool IsHostThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // IJobHost
    void SendReport(const JobMessage& message) override;
    void PostReport(const JobMessage& message) override;
    void SendConversionRequest() override;
    void SendProgressPosition(int position) override;
    void PostProgressPosition(int position) override;
    void StartBrowserWatch() override;
    void StopBrowserWatch() override;
    void ShowNoSpaceMessage(const XpString& text, const XpString& caption) override;
    void SetHostFlag(HostFlag flag, int value) override;
    void CallHost(HostCall call) override;
    XpString DeviceLocationText() const override { return m_location; }
    JobPauses Pauses() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pauses;
    }

private:
    void Sent(std::function<std::string()> handle);
    void Posted(std::function<std::string()> handle);
    void Record(const std::string& entry);
    void Loop();

    struct Task {
        std::function<std::string()> handle; // returns the entry to record
        bool* done = nullptr;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    std::vector<std::string> m_entries;
    std::multimap<std::string, std::function<void()>> m_actions;
    bool m_quit = false;
    bool m_closing = false;
    CContentMgr* m_job = nullptr;
    XpString m_location;
    JobPauses m_pauses;
    std::thread m_thread;
};

std::string Narrow(const XpString& text);
