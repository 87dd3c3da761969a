// The export job's host on a console: the calling thread plays the window's
// part, reports become lines on the console, signals become the stop command.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress_line.h"
#include "job/ijob_host.h"

class CContentMgr;

class CConsoleHost final : public IJobHost {
public:
    // location: the player's mount folder with its "/". Progress goes to
    // progress, the summary to summaryOut.
    CConsoleHost(XpString location, CProgressLine& progress, std::FILE* summaryOut);
    ~CConsoleHost() override;
    CConsoleHost(const CConsoleHost&) = delete;
    CConsoleHost& operator=(const CConsoleHost&) = delete;

    void SetJob(CContentMgr* job) { m_job = job; }
    // The files of the items in the order they were handed over: each item's
    // line names its file (else the job's name of it).
    void SetItemNames(std::vector<XpString> names) { m_itemNames = std::move(names); }
    // Handles the job's calls on this thread until the run has ended. A
    // signal read from signalFd is the stop command; a second one also
    // cancels the copy under way.
    void Run(int signalFd);
    // From now on sent calls return at once.
    void Close();

    struct Outcome {
        bool summaryShown = false;
        bool stopped = false; // the stop command was given
        bool playerLost = false;
        bool outOfSpace = false;
        bool playerBusy = false;
        bool nothingWritten = false; // the run-failed flag was raised
    };
    Outcome GetOutcome() const;

    // IJobHost
    XpString DeviceLocationText() const override { return m_location; }
    void SendEvent(const JobEvent& event) override;
    void PostEvent(const JobEvent& event) override;
    // There is no window to look at: both pauses are left out.
    JobPauses Pauses() const override { return {0, 0}; }

private:
    bool OnHostThread() const { return std::this_thread::get_id() == m_hostThread; }
    // inPlace: the task may run on the sender's thread when nothing waits
    // before it (under m_handling, as on the host's thread).
    void Sent(std::function<void()> task, bool inPlace = false);
    void Posted(std::function<void()> task);
    void Wake();
    bool RunTasks();
    void OnSignal();
    void OnItemFinished(ItemOutcome outcome);
    void Handle(const JobEvent& event);

    const XpString m_location;
    CProgressLine& m_progress;
    std::FILE* m_summaryOut;
    CContentMgr* m_job = nullptr;
    std::thread::id m_hostThread;
    int m_wakeFd = -1;

    std::mutex m_handling; // held while a task or a signal is handled, on any thread
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_tasks;
    unsigned long m_finishedTasks = 0;
    bool m_closing = false;

    // Written and read on the host's thread only.
    bool m_runEnded = false;
    std::vector<XpString> m_itemNames;
    bool m_inItem = false;
    XpString m_itemName;
    XpString m_itemText; // the item's error, told with its outcome
    int m_signals = 0;
    Outcome m_outcome;
};
