/*
 * Runs a worker thread that waits for numbered events and passes them one at a time to virtual
 * handlers. Owner and worker meet in a shared Run: the owner sets event flags in it, the worker
 * takes them and finally marks the Run as ended. An owner that waits too long marks the Run
 * abandoned and detaches the thread, and the worker tests that mark before it calls into the
 * object again. Where both mutexes are needed, the object's is taken before the Run's.
 */
#include "job/event_driven_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <vector>

// State that the owner and one worker share. The worker keeps it alive on its
// own, so an abandoned worker never depends on the object that started it.
struct CEventDrivenThread::Run {
    explicit Run(int count) : set(static_cast<size_t>(count), false) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> set; // automatic-reset events, index 0 = stop
    bool ended = false;    // the worker has left its loop
    bool abandoned = false;
    // Stays the default id, which matches no running thread, until Loop stores the real one.
    std::thread::id worker;
};

namespace {
std::atomic<int> g_liveWorkers{0};
// Held as void because Run is a private type of the class; the static helpers cast it back.
thread_local std::shared_ptr<void> t_currentRun; // the Run of the worker on this thread
} // namespace

// Slot 0 is added for the stop event: 3 work events make 4 flags with indexes 0 to 3, and a
// negative count leaves the stop event alone.
CEventDrivenThread::CEventDrivenThread(int workEvents, uint32_t waitTimeoutMs)
    : m_eventCount(workEvents < 0 ? 1 : workEvents + 1), m_timeout(waitTimeoutMs) {}

CEventDrivenThread::~CEventDrivenThread() {
    StopAndWait(500);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Destroying a std::thread that is still joinable would terminate the program.
    if (m_thread.joinable())
        m_thread.detach(); // only when the destructor runs on the worker itself
}

int CEventDrivenThread::LiveWorkerCount() {
    return g_liveWorkers.load();
}

bool CEventDrivenThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_run) return false;
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    return !m_run->ended;
}

bool CEventDrivenThread::Start() {
    if (IsRunning()) {
        // Asked with no mutex held, so the override may call methods that lock, such as Signal.
        if (OnAlreadyRunning() != AlreadyRunning::StartAfterEnd) return false;
        std::shared_ptr<Run> ending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The copy keeps the Run alive while this thread waits without m_mutex, which other
            // callers may need meanwhile.
            ending = m_run;
        }
        if (ending) {
            std::unique_lock<std::mutex> runLock(ending->mutex);
            // Waiting here on the worker itself would never end, since only its own return to Loop
            // sets ended.
            if (ending->worker == std::this_thread::get_id()) return false;
            // Abandonment ends the wait too, because an abandoned worker may stay in its handler
            // for any length of time.
            ending->changed.wait(runLock, [&] { return ending->ended || ending->abandoned; });
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            return false; // a worker cannot restart itself
        m_thread.join();  // it has ended: only its return is left
    }
    m_run.reset();
    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>(m_eventCount);
        m_run = run;
        // Counted before the thread exists, so that the decrement at the end of Loop cannot come
        // first. If creating the thread throws, the count is taken back; a null run means that it
        // was not yet raised.
        ++g_liveWorkers;
        m_thread = std::thread(&CEventDrivenThread::Loop, this, run);
    } catch (...) {
        if (run) --g_liveWorkers;
        m_run.reset();
        return false;
    }
    return true;
}

void CEventDrivenThread::SignalStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_run) return;
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    if (m_run->ended) return;
    m_run->set[0] = true;
    m_run->changed.notify_all();
}

void CEventDrivenThread::Signal(int index) {
    if (index <= 0 || index >= m_eventCount) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_run) return;
    std::lock_guard<std::mutex> runLock(m_run->mutex);
    if (m_run->ended) return;
    m_run->set[static_cast<size_t>(index)] = true;
    m_run->changed.notify_all();
}

void CEventDrivenThread::StopAndWait(uint32_t timeoutMs) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        run = m_run;
    }
    if (!run) return;
    bool ended;
    {
        std::unique_lock<std::mutex> runLock(run->mutex);
        // The worker cannot wait for its own end. No notification is needed either: it is busy in
        // a handler and finds the flag at its next wait.
        if (run->worker == std::this_thread::get_id()) {
            run->set[0] = true;
            return;
        }
        run->set[0] = true;
        run->changed.notify_all();
        auto hasEnded = [&] { return run->ended; };
        if (timeoutMs == kInfiniteWait) {
            run->changed.wait(runLock, hasEnded);
            ended = true;
        } else {
            ended = run->changed.wait_for(runLock, std::chrono::milliseconds(timeoutMs), hasEnded);
        }
    }
    if (!ended) {
        // Called with neither mutex held, so an override may use the methods that lock.
        OnForcedTermination();
        Abandon(run);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) m_thread.join();
    if (m_run == run) m_run.reset();
}

void CEventDrivenThread::Abandon(const std::shared_ptr<Run>& run) {
    {
        std::lock_guard<std::mutex> runLock(run->mutex);
        // Set before the thread is detached. The notification wakes a worker in its event wait or
        // in PauseWorker, as well as a Start waiting for the old worker to end.
        run->abandoned = true;
        run->changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) m_thread.detach();
    if (m_run == run) m_run.reset();
}

bool CEventDrivenThread::WorkerAbandoned() {
    auto run = std::static_pointer_cast<Run>(t_currentRun);
    if (!run) return false;
    std::lock_guard<std::mutex> lock(run->mutex);
    return run->abandoned;
}

bool CEventDrivenThread::PauseWorker(uint32_t ms) {
    auto run = std::static_pointer_cast<Run>(t_currentRun);
    if (!run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    std::unique_lock<std::mutex> lock(run->mutex);
    // Signals share this condition variable, but the predicate looks only at abandoned: a stop or
    // work event does not shorten the pause.
    run->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return run->abandoned; });
    return !run->abandoned;
}

// run is passed by value, so the worker's share of the state lasts to the end of this function
// even when the owner has dropped its own.
void CEventDrivenThread::Loop(CEventDrivenThread* self, std::shared_ptr<Run> run) {
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->worker = std::this_thread::get_id();
    }
    t_currentRun = run;
    const uint32_t timeout = self->m_timeout;
    // Every handler call is preceded by this test: after abandonment nothing
    // of the object may be touched.
    auto stillOwned = [&] {
        std::lock_guard<std::mutex> lock(run->mutex);
        return !run->abandoned;
    };

    bool goOn = stillOwned() && self->OnThreadStart() == WorkerNext::Continue;
    while (goOn) {
        int index = -1;
        {
            std::unique_lock<std::mutex> lock(run->mutex);
            // Looks at the flags before sleeping, so a signal given during a handler is not lost.
            // Several signals of one index before it is taken lead to a single call.
            auto ready = [&] {
                if (run->abandoned) return true;
                for (bool s : run->set)
                    if (s) return true;
                return false;
            };
            bool woke = true;
            if (timeout == kInfiniteWait)
                run->changed.wait(lock, ready);
            else
                woke = run->changed.wait_for(lock, std::chrono::milliseconds(timeout), ready);
            if (run->abandoned) break;
            if (woke) {
                // The lowest index wins, so a pending stop comes before pending work.
                for (size_t i = 0; i < run->set.size(); ++i) {
                    if (run->set[i]) {
                        // Only the chosen flag is cleared. With 1 and 2 both set, this round calls
                        // OnEvent(1) and the next OnEvent(2).
                        run->set[i] = false;
                        index = static_cast<int>(i);
                        break;
                    }
                }
            }
        }
        if (!stillOwned()) break;
        // The index is still -1 only when the wait timed out with no flag set.
        if (index < 0) {
            self->OnTimeout();
        } else if (index == 0) {
            if (self->OnStopEvent() == WorkerNext::End) break;
            if (!stillOwned()) break;
            self->OnThreadStart();
        } else {
            self->OnEvent(index);
        }
        goOn = stillOwned();
    }

    t_currentRun.reset();
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        // Nothing after this uses self, so a thread that sees ended can join without the worker
        // needing the object.
        run->ended = true;
        run->changed.notify_all();
    }
    --g_liveWorkers;
}
