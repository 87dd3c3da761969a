// A worker thread that sleeps on a set of events and calls a handler for each.
// Event 0 asks the worker to stop; events 1..N are the derived class's work.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "job/job_event.h"

// What the worker does after a handler.
enum class WorkerNext {
    Continue, // it waits for its events (after OnStopEvent: a new start, OnThreadStart again)
    End,      // it ends
};

// What a Start does that finds a worker there.
enum class AlreadyRunning {
    Joined,        // the running worker takes the new work
    Refused,       // nothing to start
    StartAfterEnd, // the worker has decided to end: wait for it and start a new one
};

class CEventDrivenThread {
public:
    CEventDrivenThread(int workEvents, uint32_t waitTimeoutMs);
    // Stops a worker that is still there (500 ms, then abandons it). Only the
    // base's handlers are reachable here: a derived class that needs its own at
    // shutdown stops the worker in its own destructor.
    virtual ~CEventDrivenThread();
    CEventDrivenThread(const CEventDrivenThread&) = delete;
    CEventDrivenThread& operator=(const CEventDrivenThread&) = delete;

    // False when a worker exists already (after OnAlreadyRunning) or none could be made.
    bool Start();
    void SignalStop();
    // Work events only: 0 and indexes outside 1..N are ignored.
    void Signal(int index);
    // Sets the stop event and waits for the worker. One that does not end in
    // time is given OnForcedTermination and then abandoned, never killed: it
    // runs on detached, cannot reach this object again once its handler
    // returns, and the object is idle. Called on the worker itself it only
    // sets the stop event.
    void StopAndWait(uint32_t timeoutMs);
    bool IsRunning() const;

    // Workers that have not yet returned, abandoned ones included.
    static int LiveWorkerCount();

protected:
    virtual WorkerNext OnThreadStart() { return WorkerNext::Continue; }
    // On the caller of Start.
    virtual AlreadyRunning OnAlreadyRunning() { return AlreadyRunning::Joined; }
    virtual WorkerNext OnStopEvent() { return WorkerNext::End; }
    virtual void OnEvent(int index) { (void)index; }
    virtual void OnTimeout() {}
    virtual void OnForcedTermination() {} // on the stopping thread

    // For code running on a worker: true once the worker's owner gave up on it;
    // such a worker must not touch its object any more.
    static bool WorkerAbandoned();
    // Sleeps on the worker up to ms; returns early, false, when it is abandoned.
    static bool PauseWorker(uint32_t ms);

private:
    struct Run;
    static void Loop(CEventDrivenThread* self, std::shared_ptr<Run> run);
    void Abandon(const std::shared_ptr<Run>& run);

    const int m_eventCount;
    const uint32_t m_timeout;
    mutable std::mutex m_mutex; // guards m_run and m_thread, never held across a handler
    std::shared_ptr<Run> m_run; // the current worker's shared state; null when idle
    std::thread m_thread;
};
