/*
 * Checks the worker thread base class: starting, stopping, signals, time-outs and giving up on a
 * stuck handler. A probe class records its handler calls in order under a lock, and the tests
 * compare that record with the expected sequence. To reach a known state, a test gives the probe a
 * hold event, signals work, waits for inHandler and only then sends further signals. The worker
 * stays inside its handler until the hold is set, so what is pending at that moment does not
 * depend on timing. Waits that could hang on a failure are mostly polled with a limit of about 20
 * seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/event_driven_thread.h"

namespace {

// Records the handler calls; a handler can be held until the test lets it go.
class CProbe : public CEventDrivenThread {
public:
    CProbe(int events, uint32_t timeout) : CEventDrivenThread(events, timeout) {}
    // The worker has to end here, while the overrides and the record still exist. In the base
    // destructor this part of the object would already be gone.
    ~CProbe() override { StopAndWait(kInfiniteWait); }

    // Returns a copy made under the lock, so the caller can read it while the worker goes on
    // recording.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int CountOf(const std::string& call) {
        int n = 0;
        for (auto& c : Calls())
            n += c == call;
        return n;
    }
    // Polls up to 4000 times with 5 ms between, about 20 seconds, and returns false after that.
    // More calls than asked for also count as reached.
    bool WaitForCount(const std::string& call, int n) {
        for (int i = 0; i < 4000; ++i) {
            if (CountOf(call) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::atomic<WorkerNext> threadStartResult{WorkerNext::Continue};
    std::atomic<WorkerNext> stopResult{WorkerNext::End};
    std::shared_ptr<CJobEvent> holdEvent; // OnEvent waits for it when set
    CJobEvent inHandler;

protected:
    // The comma records the call first and then gives the result, which a test may change while
    // the worker runs.
    WorkerNext OnThreadStart() override { return Add("start"), threadStartResult.load(); }
    AlreadyRunning OnAlreadyRunning() override { return Add("already"), AlreadyRunning::Joined; }
    WorkerNext OnStopEvent() override { return Add("stop"), stopResult.load(); }
    void OnEvent(int index) override {
        Add("event " + std::to_string(index));
        // Kept by the handler itself: it may outlive an abandoned object.
        std::shared_ptr<CJobEvent> hold = holdEvent;
        if (hold) {
            // Set after the call is recorded and the hold copied. Once a test has seen it, it may
            // reset holdEvent without letting this handler go.
            inHandler.Set();
            hold->Wait();
            // An abandoned worker may return after the probe is destroyed, so any use of members
            // added after the wait belongs below this check.
            if (WorkerAbandoned()) return;
        }
    }
    void OnTimeout() override { Add("timeout"); }
    void OnForcedTermination() override { Add("forced"); }

private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Waits up to about 20 seconds for the worker to end by itself, without asking it to stop.
bool WaitUntilIdle(CEventDrivenThread& t) {
    for (int i = 0; i < 4000 && t.IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !t.IsRunning();
}

// The second Start is refused and reported through OnAlreadyRunning; one "start" in the record
// shows that no second worker ran.
TEST(EventDrivenThread, SecondStartCallsAlreadyRunningOnce) {
    CProbe p(1, kInfiniteWait);
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.Start());
    EXPECT_EQ(p.CountOf("already"), 1);
    p.StopAndWait(kInfiniteWait);
    EXPECT_EQ(p.CountOf("start"), 1);
}

TEST(EventDrivenThread, SignalsOutsideTheWorkEventsAndOnIdleObjectsDoNothing) {
    CProbe idle(2, kInfiniteWait);
    idle.Signal(1);
    idle.SignalStop();
    EXPECT_TRUE(idle.Calls().empty());

    CProbe p(2, kInfiniteWait);
    ASSERT_TRUE(p.Start());
    // Work events are numbered from 1. With two of them, 0, -1 and 3 all lie outside and must
    // leave no call behind.
    for (int index : {0, -1, 3})
        p.Signal(index);
    p.Signal(2); // a real one, to know the others were seen before it
    ASSERT_TRUE(p.WaitForCount("event 2", 1));
    p.StopAndWait(kInfiniteWait);
    EXPECT_EQ(p.Calls(), (std::vector<std::string>{"start", "event 2", "stop"}));
}

TEST(EventDrivenThread, SignalsWhileBusyAreServedAsOne) {
    CProbe p(1, kInfiniteWait);
    p.holdEvent = std::make_shared<CJobEvent>();
    ASSERT_TRUE(p.Start());
    p.Signal(1);
    ASSERT_TRUE(p.inHandler.Wait(20000));
    // The worker is known to be inside the handler here, so all three signals arrive while it is
    // busy. They are kept as one pending signal, which gives two calls in all and not four.
    for (int i = 0; i < 3; ++i)
        p.Signal(1);
    auto hold = p.holdEvent;
    // Cleared before the handler is let go, so that the second call finds no hold and runs
    // through. The local copy keeps the event alive for Set.
    p.holdEvent.reset();
    hold->Set();
    ASSERT_TRUE(p.WaitForCount("event 1", 2));
    p.StopAndWait(kInfiniteWait);
    EXPECT_EQ(p.CountOf("event 1"), 2);
}

TEST(EventDrivenThread, PendingStopIsServedBeforePendingWork) {
    CProbe p(1, kInfiniteWait);
    p.holdEvent = std::make_shared<CJobEvent>();
    ASSERT_TRUE(p.Start());
    p.Signal(1);
    ASSERT_TRUE(p.inHandler.Wait(20000));
    // Work is signalled before the stop, and both are pending when the handler returns. The stop
    // is served first and ends the worker, so a second "event 1" must not appear.
    p.Signal(1);
    p.SignalStop();
    auto hold = p.holdEvent;
    p.holdEvent.reset();
    hold->Set();
    ASSERT_TRUE(WaitUntilIdle(p));
    EXPECT_EQ(p.Calls(), (std::vector<std::string>{"start", "event 1", "stop"}));
}

// When OnStopEvent returns Continue the same worker goes on, and OnThreadStart is called once more
// before further work is served.
TEST(EventDrivenThread, AStopThatContinuesKeepsTheWorkerAndStartsAgain) {
    CProbe p(1, kInfiniteWait);
    p.stopResult = WorkerNext::Continue;
    ASSERT_TRUE(p.Start());
    p.SignalStop();
    ASSERT_TRUE(p.WaitForCount("start", 2));
    EXPECT_TRUE(p.IsRunning());
    p.Signal(1);
    ASSERT_TRUE(p.WaitForCount("event 1", 1));
    p.stopResult = WorkerNext::End;
    p.StopAndWait(kInfiniteWait);
    EXPECT_EQ(p.Calls(), (std::vector<std::string>{"start", "stop", "start", "event 1", "stop"}));
}

TEST(EventDrivenThread, AThreadStartThatEndsEndsAtOnceAndAllowsANewStart) {
    CProbe p(1, 10);
    p.threadStartResult = WorkerNext::End;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(WaitUntilIdle(p));
    EXPECT_EQ(p.Calls(), (std::vector<std::string>{"start"})); // no wait, so no time-out either
    p.threadStartResult = WorkerNext::Continue;
    EXPECT_TRUE(p.Start());
    p.StopAndWait(kInfiniteWait);
}

// A wait of 1 ms must time out repeatedly, not just once. With the infinite wait, work is still
// served but no time-out is reported.
TEST(EventDrivenThread, TimeoutsOnlyWithAFiniteWait) {
    CProbe finite(1, 1);
    ASSERT_TRUE(finite.Start());
    ASSERT_TRUE(finite.WaitForCount("timeout", 2));
    finite.StopAndWait(kInfiniteWait);

    CProbe infinite(1, kInfiniteWait);
    ASSERT_TRUE(infinite.Start());
    infinite.Signal(1);
    ASSERT_TRUE(infinite.WaitForCount("event 1", 1));
    infinite.StopAndWait(kInfiniteWait);
    EXPECT_EQ(infinite.CountOf("timeout"), 0);
}

TEST(EventDrivenThread, StopDuringAHandlerWaitsForIt) {
    CProbe p(1, kInfiniteWait);
    p.holdEvent = std::make_shared<CJobEvent>();
    ASSERT_TRUE(p.Start());
    p.Signal(1);
    ASSERT_TRUE(p.inHandler.Wait(20000));
    auto hold = p.holdEvent;
    // Lets the handler go about 20 ms later, from another thread, because the test itself is
    // blocked in StopAndWait. The lambda has its own share of the event.
    std::thread release([hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hold->Set();
    });
    p.StopAndWait(kInfiniteWait);
    release.join();
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(p.Calls(), (std::vector<std::string>{"start", "event 1", "stop"}));
}

TEST(EventDrivenThread, StuckWorkerIsAbandonedNotKilled) {
    const int before = CEventDrivenThread::LiveWorkerCount();
    // A manual event stays set once it is set. The test keeps its own share, because the probe is
    // destroyed before the event is used for the last time.
    auto hold = std::make_shared<CJobEvent>(CJobEvent::ResetMode::Manual);
    {
        CProbe p(1, kInfiniteWait);
        p.holdEvent = hold;
        ASSERT_TRUE(p.Start());
        p.Signal(1);
        ASSERT_TRUE(p.inHandler.Wait(20000));
        // The handler is still held, so the 20 ms run out. The worker is then reported as forced
        // and left behind, and the object counts as idle.
        p.StopAndWait(20);
        EXPECT_EQ(p.CountOf("forced"), 1);
        EXPECT_FALSE(p.IsRunning());
        EXPECT_EQ(CEventDrivenThread::LiveWorkerCount(), before + 1); // still there, detached

        // The object is idle and can run a new worker.
        p.holdEvent.reset();
        ASSERT_TRUE(p.Start());
        p.Signal(1);
        ASSERT_TRUE(p.WaitForCount("event 1", 2));
        p.StopAndWait(kInfiniteWait);
    }
    // The object is gone; the abandoned worker returns and touches nothing.
    hold->Set();
    // The abandoned worker cannot be joined any more, so the live count is polled until it is back
    // at its starting value.
    for (int i = 0; i < 4000 && CEventDrivenThread::LiveWorkerCount() != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(CEventDrivenThread::LiveWorkerCount(), before);
}

// SignalStop is called from the worker's own handler, where waiting for the thread to end would be
// waiting for itself.
TEST(EventDrivenThread, WorkerMayStopItself) {
    class CSelfStop : public CEventDrivenThread {
    public:
        CSelfStop() : CEventDrivenThread(1, kInfiniteWait) {}
        ~CSelfStop() override { StopAndWait(kInfiniteWait); }
        std::atomic<int> events{0};

    protected:
        void OnEvent(int) override {
            ++events;
            SignalStop(); // as the job does when its list is empty
        }
    } t;
    // Repeated on one object, so that a stop request left over from one run would show by ending
    // the next before its event is served.
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(t.Start());
        t.Signal(1);
        ASSERT_TRUE(WaitUntilIdle(t));
    }
    EXPECT_EQ(t.events, 3);
}

} // namespace
