// Keeps the computer from sleeping or idling into sleep while a run writes:
// a logind inhibitor lock ("sleep:idle") held as a descriptor. Without a
// system bus (a container, a machine without logind) it holds nothing.
#pragma once

class CSleepInhibitor {
public:
    CSleepInhibitor() = default;
    ~CSleepInhibitor() { Release(); }
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // True when a lock is held afterwards (taken now or earlier).
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1; // closing it ends the lock
};
