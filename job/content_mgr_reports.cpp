// Texts and reports the job hands to its host.
#include "job/content_mgr.h"

#include "platform/xp_clock.h"

// Builds what the host shows and hands it over by SendEvent from the worker or by PostEvent where
// the caller must not wait. Counts and positions rest on m_total minus Pending, the items taken
// from the queue so far. UpdateCountingText joins that count with the remaining time, and
// OnProgress calls it during a send.
XpString CContentMgr::Text(const char* key) const {
    return m_services.texts ? m_services.texts(key) : XpString();
}

void CContentMgr::SendStatus(const XpString& text) {
    m_host.SendEvent(StatusText{text});
}

void CContentMgr::PostStatus(const XpString& text) {
    m_host.PostEvent(StatusText{text});
}

int CContentMgr::Pending() const {
    XpLockGuard lock(m_queueLock);
    return static_cast<int>(m_queue.size());
}

int CContentMgr::ItemProgressPosition() const {
    // The item in progress counts as complete here: 5 in total with 2 pending give 300.
    return (m_total - Pending()) * 100;
}

PendingLoad CContentMgr::PendingLoadOfQueue() const {
    PendingLoad load;
    XpLockGuard lock(m_queueLock);
    for (const QueuedItem& queued : m_queue) {
        const ContentItem& item = queued.item;
        if (item.isVideo) {
            load.videoBytes += item.fileSize;
            ++load.videos;
        } else {
            ++load.photos;
        }
        load.allBytes += item.fileSize;
    }
    return load;
}

void CContentMgr::UpdateCountingText(CountingActivity activity, int percent, TextFrom from) {
    const int pending = Pending();
    const int total = m_total;
    const bool useNew = m_useNewEstimate;
    int remaining;
    if (useNew) {
        ItemInProgress current;
        {
            // Released before PendingLoadOfQueue takes the queue lock, so the two locks are not
            // held together.
            std::lock_guard<std::mutex> itemLock(m_itemLock);
            // m_current keeps its values after an item has ended; the key tells whether they still
            // count.
            current.present = m_currentKey != -1;
            current.isVideo = m_current.isVideo != 0;
            current.fileSize = m_current.fileSize;
        }
        remaining = m_estimate.CalcNew(PendingLoadOfQueue(), current);
    } else {
        remaining = m_estimate.remainingSeconds();
    }
    const RemainingTime time = ChooseRemainingTime(useNew, remaining, m_written);
    const CountingText counting{
        BuildCountingText(m_services.texts, activity, percent, total - pending, total, time),
        m_stopRequested != 0};
    if (from == TextFrom::Converter)
        m_host.PostEvent(counting);
    else
        m_host.SendEvent(counting);
}

int CContentMgr::OnProgress(double percent) {
    // Only an identical value is dropped: 41.2 followed by 41.7 passes, though a video's text gets
    // 41 both times.
    if (percent == m_lastCopyPercent) return 0;
    m_lastCopyPercent = percent;
    bool isVideo;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        isVideo = m_current.isVideo != 0;
    }
    if (isVideo)
        UpdateCountingText(CountingActivity::SendingVideo, static_cast<int>(percent),
                           TextFrom::Worker);
    else
        UpdateCountingText(CountingActivity::SendingPhoto, 0, TextFrom::Worker);
    return 0;
}
