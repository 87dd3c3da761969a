/*
 * Checks the critical section and the sleep helper with real threads and the real tick count. The
 * lock tests let other threads take the lock and read the outcome only after join, so a lock that
 * was left held shows as a hang in join, not as a failed expectation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/xp_clock.h"
#include "platform/xp_sync.h"

TEST(XpCriticalSection, LockWithTimeoutIsNotOfferedAndLeavesItUnlocked) {
    XpCriticalSection lock;
    EXPECT_EQ(lock.LockWithTimeout(10), XpErr_SyncNotSupported);
    EXPECT_EQ(lock.LockWithTimeout(10), 0x8203u);
    bool taken = false;
    std::thread other([&] {
        taken = lock.Lock() == XpOk;
        lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(XpCriticalSection, ReentrantLockIsFreedByMatchingUnlocks) {
    XpCriticalSection lock;
    EXPECT_EQ(lock.Lock(), XpOk);
    EXPECT_EQ(lock.Lock(), XpOk);
    EXPECT_EQ(lock.Unlock(), XpOk);
    EXPECT_EQ(lock.Unlock(), XpOk);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.Lock();
        taken = true;
        lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(XpCriticalSection, ExcludesOtherThreads) {
    XpCriticalSection lock;
    // A plain long: only the guard keeps the increments apart, so 4 threads of 10000 rounds each
    // are sure of 40000 only when no update is lost.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                XpLockGuard guard(lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(XpSleep, SleepsAtLeastTheTimeOnTheSteadyClock) {
    uint64_t before = XpTickCountMs();
    XpSleep(20);
    EXPECT_GE(XpTickCountMs() - before, 20u);
}
