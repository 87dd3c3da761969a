// The start and the end of a run, on the worker.
#include "job/content_mgr.h"

#include "platform/xp_clock.h"

int CContentMgr::OnThreadStart() {
    {
        XpLockGuard lock(m_queueLock);
        if (!m_armed) return -1;
        m_ending = false;
    }
    if (m_services.keepAwake) m_services.keepAwake(true);
    m_host.StartBrowserWatch();
    Send(JobReport::Writing, 1);
    Send(JobReport::RunOpen, 1);
    if (!PauseWorker(m_host.Pauses().runStartMs)) return -1;
    m_stopRequested = 0;
    // A copy cut short in an earlier run must not cut the copies of this one.
    IXpFileOpProgressObserver::m_cancel = 0;
    Send(JobReport::StopRequested, 0);
    m_written = 0;
    Send(JobReport::RunFailed, 0);
    m_outOfSpace = false;
    m_playerLost = false;
    m_playerBusy = false;
    Send(JobReport::SettingsDisabled);
    if (Pending() > 0) Send(JobReport::ProgressStep);
    m_host.SendReport({JobReport::JobText, 0, XpString()});
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_estimate.Reset(static_cast<int64_t>(XpTickCountMs()), m_total.load());
    }
    Signal(1);
    return 0;
}

int CContentMgr::OnAlreadyRunning() {
    {
        XpLockGuard lock(m_queueLock);
        if (m_ending) return kStartAfterEnd;
        if (!m_armed) return -1;
    }
    Send(JobReport::Writing, 1);
    Send(JobReport::RunOpen, 1);
    m_stopRequested = 0;
    Send(JobReport::StopRequested, 0);
    Send(JobReport::RunFailed, 0);
    std::lock_guard<std::mutex> lock(m_statsLock);
    m_estimate.setTotalAtLastEstimate(m_total.load());
    return 0;
}

int CContentMgr::OnEvent(int index) {
    if (index != 1) return -1;
    return HandleContent();
}

int CContentMgr::OnStopEvent() {
    m_host.StopBrowserWatch();
    m_host.SetHostFlag(HostFlag::Writing, 0);
    if (Pending() > 0) return -1;

    const int written = m_written;
    const int total = m_total;
    XpString summary;
    if (m_outOfSpace) {
        if (written > 0) {
            summary = FormatJobText(Text("Main screen/MainWritedCount"), {written});
            PostStatus(JobReport::SummaryText, summary);
        } else {
            summary = Text("Main screen/MainNotSpace");
            PostStatus(JobReport::SummaryText, summary);
            Post(JobReport::RunFailed, 1);
        }
    } else if (m_playerBusy) {
        PostStatus(JobReport::SummaryText, Text("Dialog/DiaDeviceBusy"));
    } else if (m_playerLost) {
        PostStatus(JobReport::SummaryText, Text("Main screen/MainNotFindZUMAPOD"));
        Post(JobReport::PlayerReady, 0);
    } else if (m_stopRequested) {
        Post(JobReport::ProgressReset);
        PostStatus(JobReport::SummaryText, Text("Main screen/MainWrittingStoped"));
    } else if (written == 0) {
        PostStatus(JobReport::SummaryText, Text("Main screen/MainCanntWrite"));
        m_host.SetHostFlag(HostFlag::RunFailed, 1);
    } else if (written == total) {
        PostStatus(JobReport::SummaryText,
                   FormatJobText(Text("Main screen/MainWritedCount"), {written}));
    } else {
        PostStatus(JobReport::SummaryText,
                   FormatJobText(Text("Main screen/MainTotalErr"), {written, total - written}));
    }
    if (Pending() > 0) return -1;

    m_host.SetHostFlag(HostFlag::ShowingResult, 1);
    m_stopRequested = 0;
    m_host.SetHostFlag(HostFlag::StopRequested, 0);
    Post(JobReport::SettingsEnabled);
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_estimate.setRemainingSeconds(0);
    }
    m_host.SetHostFlag(HostFlag::NoticeDelay, 0);
    m_total = 0;
    m_host.CallHost(HostCall::SettleAnimations);
    Post(written == 1 ? JobReport::ChooseFrames : JobReport::Repaint);

    // The result stays up for a while; an item added meanwhile starts a new run.
    if (!PauseWorker(m_host.Pauses().afterSummaryMs))
        return 0; // given up on at close: touch nothing more
    if (Pending() > 0) return -1;

    PostStatus(JobReport::StatusText,
               Text(m_playerLost ? "Main screen/MainConectToPC" : "Main screen/MainDandD"));
    Post(JobReport::ProgressReset);
    m_host.SetHostFlag(HostFlag::RunFailed, 0);
    m_host.SetHostFlag(HostFlag::RunOpen, 0);
    m_host.SetHostFlag(HostFlag::ShowingResult, 0);
    m_host.CallHost(HostCall::ChooseFrames);
    m_host.CallHost(HostCall::RunPeriodicCheck);
    m_currentKey = -1;
    {
        // Decided under the queue lock, so that an item added now either
        // continues this run or is left to a new Start.
        XpLockGuard lock(m_queueLock);
        if (!m_queue.empty()) return -1;
        m_armed = false;
        m_ending = true;
    }
    if (m_services.keepAwake) m_services.keepAwake(false);
    return 0;
}
