#include "job/job_event.h"

#include <chrono>

// Notifies under the lock: a waiter that wakes may destroy the event at once,
// so nothing may touch it after the lock is released.
void CJobEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    if (m_mode == ResetMode::Manual)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void CJobEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool CJobEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto isSet = [this] { return m_set; };
    if (timeoutMs == kInfiniteWait)
        m_changed.wait(lock, isSet);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet))
        return false;
    if (m_mode == ResetMode::Automatic) m_set = false;
    return true;
}

bool CJobEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}
