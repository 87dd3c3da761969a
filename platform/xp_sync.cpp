/*
 * Wraps std::recursive_mutex as a lock object and adds a sleep for the calling thread; each Lock
 * needs its own Unlock from the same thread.
 */
#include "platform/xp_sync.h"

#include <chrono>
#include <thread>

XpResult XpCriticalSection::Lock() {
    m_mutex.lock();
    return XpOk;
}

XpResult XpCriticalSection::Unlock() {
    m_mutex.unlock();
    return XpOk;
}

// A critical section cannot wait with a time-out.
XpResult XpCriticalSection::LockWithTimeout(unsigned) {
    return XpErr_SyncNotSupported;
}

void XpSleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
