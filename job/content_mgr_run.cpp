// The start and the end of a run, on the worker.
#include "job/content_mgr.h"

#include "job/run_summary.h"
#include "platform/xp_clock.h"

WorkerNext CContentMgr::OnThreadStart() {
    {
        XpLockGuard lock(m_queueLock);
        if (!m_armed) return WorkerNext::End;
        m_ending = false;
    }
    if (m_services.keepAwake) m_services.keepAwake(true);
    m_host.SendEvent(RunOpened{});
    if (!PauseWorker(m_host.Pauses().runStartMs)) return WorkerNext::End;
    m_stopRequested = 0;
    // A copy cut short in an earlier run must not cut the copies of this one.
    IXpFileOpProgressObserver::m_cancel = 0;
    m_written = 0;
    m_outOfSpace = false;
    m_playerLost = false;
    m_playerBusy = false;
    m_host.SendEvent(RunStarted{m_total.load(), Pending()});
    m_estimate.Reset(static_cast<int64_t>(XpTickCountMs()), m_total.load());
    Signal(1);
    return WorkerNext::Continue;
}

AlreadyRunning CContentMgr::OnAlreadyRunning() {
    {
        XpLockGuard lock(m_queueLock);
        if (m_ending) return AlreadyRunning::StartAfterEnd;
        if (!m_armed) return AlreadyRunning::Refused;
    }
    m_stopRequested = 0;
    m_host.SendEvent(RunContinued{m_total.load()});
    m_estimate.setTotalAtLastEstimate(m_total.load());
    return AlreadyRunning::Joined;
}

void CContentMgr::OnEvent(int index) {
    if (index == 1) HandleContent();
}

// Items added while the run ends continue it (Continue: OnThreadStart again).
WorkerNext CContentMgr::OnStopEvent() {
    m_host.SendEvent(WritingEnded{});
    if (Pending() > 0) return WorkerNext::Continue;
    ReleasePlayer();

    RunFacts facts;
    facts.outOfSpace = m_outOfSpace;
    facts.playerBusy = m_playerBusy;
    facts.playerLost = m_playerLost;
    facts.stopped = m_stopRequested != 0;
    facts.written = m_written;
    facts.total = m_total;
    m_host.PostEvent(RunSummaryOf(facts, m_services.texts));
    if (Pending() > 0) return WorkerNext::Continue;

    const int written = m_written;
    m_stopRequested = 0;
    m_estimate.setRemainingSeconds(0);
    m_total = 0;
    m_host.SendEvent(ResultShown{written});

    // The result stays up for a while; an item added meanwhile starts a new run.
    if (!PauseWorker(m_host.Pauses().afterSummaryMs))
        return WorkerNext::End; // given up on at close: touch nothing more
    if (Pending() > 0) return WorkerNext::Continue;

    // Nothing prepared ahead outlives the run.
    m_pool->DropAll();
    m_pool->WaitIdle();
    const bool lost = m_playerLost;
    m_host.SendEvent(
        RunEnded{Text(lost ? "Main screen/MainConectToPC" : "Main screen/MainDandD"), lost});
    m_currentKey = -1;
    {
        // Decided under the queue lock, so that an item added now either
        // continues this run or is left to a new Start.
        XpLockGuard lock(m_queueLock);
        if (!m_queue.empty()) return WorkerNext::Continue;
        m_armed = false;
        m_ending = true;
    }
    if (m_services.keepAwake) m_services.keepAwake(false);
    return WorkerNext::End;
}
