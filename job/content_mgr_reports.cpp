// Texts and reports the job hands to its host.
#include "job/content_mgr.h"

#include "platform/xp_clock.h"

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

ExportSettings CContentMgr::Settings() const {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_settings;
}

int CContentMgr::ItemProgressPosition() const {
    return (m_total - Pending()) * 100;
}

PendingLoad CContentMgr::PendingLoadOfQueue() const {
    PendingLoad load;
    XpLockGuard lock(m_queueLock);
    for (const ContentItem& item : m_queue) {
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

void CContentMgr::UpdateCountingText(CountingActivity activity, int percent, bool fromConverter) {
    const int pending = Pending();
    const int total = m_total;
    RemainingTime time;
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        const bool useNew = m_useNewEstimate;
        if (useNew) {
            ItemInProgress current;
            {
                std::lock_guard<std::mutex> itemLock(m_itemLock);
                current.present = m_currentKey != -1;
                current.isVideo = m_current.isVideo != 0;
                current.fileSize = m_current.fileSize;
            }
            m_estimate.CalcNew(PendingLoadOfQueue(), current);
        }
        time = ChooseRemainingTime(useNew, m_estimate.remainingSeconds(), m_written);
    }
    XpString text =
        BuildCountingText(m_services.texts, activity, percent, total - pending, total, time);
    // The converter's thread must never wait for the host: its texts are posted.
    const CountingText counting{text, m_stopRequested != 0};
    if (fromConverter)
        m_host.PostEvent(counting);
    else
        m_host.SendEvent(counting);
}

int CContentMgr::OnProgress(double percent) {
    if (percent == m_lastCopyPercent) return 0;
    m_lastCopyPercent = percent;
    bool isVideo;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        isVideo = m_current.isVideo != 0;
    }
    if (isVideo)
        UpdateCountingText(CountingActivity::SendingVideo, static_cast<int>(percent), false);
    else
        UpdateCountingText(CountingActivity::SendingPhoto, 0, false);
    return 0;
}
