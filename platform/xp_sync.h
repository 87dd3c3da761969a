// Locks of the platform library. XpCriticalSection is a re-entrant,
// process-local lock.
#pragma once

#include <mutex>

#include "platform/xp_result.h"

class XpSyncObject {
public:
    virtual XpResult Lock() = 0;
    virtual XpResult Unlock() = 0;
    virtual XpResult LockWithTimeout(unsigned milliseconds) = 0;
    virtual ~XpSyncObject() = default;
};

class XpCriticalSection : public XpSyncObject {
public:
    XpResult Lock() override;
    XpResult Unlock() override;
    XpResult LockWithTimeout(unsigned milliseconds) override; // XpErr_SyncNotSupported
    ~XpCriticalSection() override = default;

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock for a scope.
class XpLockGuard {
public:
    explicit XpLockGuard(XpSyncObject& lock) : m_lock(lock) { m_lock.Lock(); }
    ~XpLockGuard() { m_lock.Unlock(); }
    XpLockGuard(const XpLockGuard&) = delete;
    XpLockGuard& operator=(const XpLockGuard&) = delete;

private:
    XpSyncObject& m_lock;
};

void XpSleep(unsigned milliseconds);
