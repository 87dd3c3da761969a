// A waitable flag with automatic or manual reset, as the job's threads share them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// No time-out.
constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

class CJobEvent {
public:
    enum class ResetMode { Automatic, Manual };

    explicit CJobEvent(ResetMode mode = ResetMode::Automatic, bool initiallySet = false)
        : m_mode(mode), m_set(initiallySet) {}
    CJobEvent(const CJobEvent&) = delete;
    CJobEvent& operator=(const CJobEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was set within the time-out; an automatic event is
    // then reset again, releasing exactly one waiter.
    bool Wait(uint32_t timeoutMs = kInfiniteWait);
    bool IsSet() const;

private:
    const ResetMode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set;
};
