// The window as the export job's host: the job's events reach the window's
// thread in the order the job makes them, and become the window's effects.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "job/ijob_host.h"

class CMainDialog;

class CWindowJobHost final : public IJobHost {
public:
    explicit CWindowJobHost(CMainDialog& window);
    ~CWindowJobHost() override;
    CWindowJobHost(const CWindowJobHost&) = delete;
    CWindowJobHost& operator=(const CWindowJobHost&) = delete;

    // From now on sent calls return at once, unhandled, and queued ones are
    // dropped: a worker that waits for the window can always end.
    void Close();
    bool IsClosed() const;

    // Runs task on the window's thread, in order with every other task; a
    // sent one returns once it was handled (or the host closed).
    void Send(std::function<void()> task);
    void Post(std::function<void()> task);
    // Holds the handling of further tasks for ms (the window's pause after a summary).
    void PauseFor(int ms);

    // IJobHost
    XpString DeviceLocationText() const override;
    void SendEvent(const JobEvent& event) override;
    void PostEvent(const JobEvent& event) override;
    bool IsHostBrowserRunning() override;
    JobPauses Pauses() const override { return m_pauses; }
    void SetPauses(JobPauses pauses) { m_pauses = pauses; }
    // The window's own pause after a summary text.
    void SetSummaryPauseMs(int ms) { m_summaryPauseMs = ms; }

private:
    struct Task {
        std::function<void()> run;
        bool sent = false;
        bool* done = nullptr; // for a sent task, under m_mutex
    };
    void Schedule();
    void Drain();
    // The window's effects of one event, on the window's thread.
    void Apply(const JobEvent& event);

    CMainDialog& m_window;
    std::thread::id m_windowThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_handled;
    std::deque<Task> m_tasks;
    bool m_closed = false;
    bool m_paused = false;
    bool m_scheduled = false;
    JobPauses m_pauses;
    int m_summaryPauseMs = 800;
};
