/*
 * Runs preparations on worker threads ahead of the caller that will need them. Submit appends an
 * entry, a worker moves it from Queued through Running to Done, and Take waits for that and hands
 * the result over, while Drop and DropAll cancel. One mutex guards the list and the counters, and
 * one condition variable serves every kind of waiter, hence notify_all throughout. Tasks and
 * discards run without the lock.
 */
#include "job/preparation_pool.h"

#include <sched.h>

#include <algorithm>

CPreparationPool::CPreparationPool(int threads, uint64_t budgetBytes, Discard discard)
    : m_budget(budgetBytes), m_discard(std::move(discard)) {
    if (threads <= 1) return;
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back(&CPreparationPool::Work, this);
        } catch (...) {
            break; // fewer threads, or none: Take prepares on the caller then
        }
    }
}

CPreparationPool::~CPreparationPool() {
    // The order matters: entries nobody waits for go first, then m_quit releases the waiting
    // takers, which must have left before the members die, and then the workers are joined, each
    // finishing the task it is running.
    DropAll();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_takers == 0; });
    }
    for (std::thread& t : m_threads)
        t.join();
    // DropAll passed over entries with a waiting taker, and a worker may have finished one of
    // these since. With the workers joined no lock is needed.
    std::vector<ContentItem> left;
    for (const Entry& e : m_entries)
        if (e.state == State::Done) left.push_back(e.item);
    DiscardAll(left);
}

int CPreparationPool::ThreadsForThisMachine() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask may allow fewer processors than the machine has. The fallback may report
    // 0, hence the lower bound of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Passes over dropped entries: one whose worker is still busy stays in the list but counts as
// gone.
std::list<CPreparationPool::Entry>::iterator CPreparationPool::Find(uint64_t serial) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [serial](const Entry& e) { return e.serial == serial && !e.dropped; });
}

std::list<CPreparationPool::Entry>::const_iterator CPreparationPool::Find(uint64_t serial) const {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [serial](const Entry& e) { return e.serial == serial && !e.dropped; });
}

void CPreparationPool::Submit(uint64_t serial, const ContentItem& item, uint64_t bytes, Task task) {
    // Without workers a queued entry would never run and Take would wait for it forever; with none
    // queued, Take runs the task itself.
    if (m_threads.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Find(serial) != m_entries.end()) return;
        Entry e;
        e.serial = serial;
        e.item = item;
        e.task = std::move(task);
        e.bytes = bytes;
        m_entries.push_back(std::move(e));
    }
    m_changed.notify_all();
}

bool CPreparationPool::IsQueued(uint64_t serial) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Find(serial) != m_entries.end();
}

bool CPreparationPool::Take(uint64_t serial, ContentItem& item, const Task& task) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = Find(serial);
    if (it == m_entries.end()) {
        lock.unlock();
        return task && task(item);
    }
    // Keeps DropAll away from this entry while the wait releases the lock. Drop can still remove
    // it, and Take then returns false without running the task.
    it->taking = true;
    // Found by its serial each time: a dropped entry may be gone when the wait ends.
    auto settled = [&] {
        auto e = std::find_if(m_entries.begin(), m_entries.end(),
                              [serial](const Entry& x) { return x.serial == serial; });
        return m_quit || e == m_entries.end() || e->dropped || e->state == State::Done;
    };
    ++m_takers;
    m_changed.wait(lock, settled);
    --m_takers;
    if (m_quit) {
        m_changed.notify_all();
        return false;
    }
    it = Find(serial);
    if (it == m_entries.end() || it->state != State::Done)
        return false; // dropped meanwhile: its files go with it
    // Handed over even when the task failed: the entry is erased and no discard will follow, so
    // any files item names are now the caller's to delete.
    item = it->item;
    const bool ok = it->ok;
    m_entries.erase(it);
    return ok;
}

// Needs the lock held. Finished items are only collected here, so that the callers can discard
// them after unlocking.
void CPreparationPool::Forget(std::list<Entry>::iterator it, std::vector<ContentItem>& discarded) {
    switch (it->state) {
    case State::Queued:
        m_entries.erase(it);
        break;
    case State::Running:
        it->dropped = true; // its worker deletes what it made
        break;
    case State::Done:
        discarded.push_back(it->item);
        m_entries.erase(it);
        break;
    }
}

void CPreparationPool::DiscardAll(const std::vector<ContentItem>& items) {
    if (!m_discard) return;
    for (const ContentItem& item : items)
        m_discard(item);
}

void CPreparationPool::Drop(uint64_t serial) {
    std::vector<ContentItem> discarded;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(serial);
        if (it == m_entries.end()) return; // nothing to wake anyone for
        Forget(it, discarded);
    }
    m_changed.notify_all();
    DiscardAll(discarded);
}

void CPreparationPool::DropAll() {
    std::vector<ContentItem> discarded;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto next = std::next(it);
            if (!it->dropped && !it->taking) {
                Forget(it, discarded);
                changed = true;
            }
            it = next;
        }
    }
    if (changed) m_changed.notify_all();
    DiscardAll(discarded);
}

// Counts running tasks only; entries still queued may start after it returns.
void CPreparationPool::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_running == 0; });
}

void CPreparationPool::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Strictly in the items' order: the first one waiting starts when it fits.
        std::list<Entry>::iterator next;
        m_changed.wait(lock, [&] {
            if (m_quit) return true;
            next = std::find_if(m_entries.begin(), m_entries.end(),
                                [](const Entry& e) { return e.state == State::Queued; });
            if (next == m_entries.end()) return false;
            // With a budget of 100 and 70 in use, an entry of 40 waits, and so does one of 20
            // behind it. An idle pool takes an entry of any size, or one above the budget would
            // block the queue for good.
            return m_running == 0 || m_bytesRunning + next->bytes <= m_budget;
        });
        if (m_quit) return;
        next->state = State::Running;
        ++m_running;
        m_bytesRunning += next->bytes;
        // The task works on copies, outside the lock. next stays valid meanwhile: Forget only
        // marks a running entry, Take erases only a finished one, and erasing other list elements
        // leaves this iterator intact.
        ContentItem item = next->item;
        Task task = next->task;
        lock.unlock();
        const bool ok = task && task(item);
        lock.lock();
        const uint64_t bytes = next->bytes;
        if (next->dropped) {
            m_entries.erase(next);
            // Still counted as running: WaitIdle returns only once the files are gone.
            lock.unlock();
            if (m_discard) m_discard(item);
            lock.lock();
        } else {
            next->item = item;
            next->ok = ok;
            next->state = State::Done;
        }
        --m_running;
        m_bytesRunning -= bytes;
        m_changed.notify_all();
    }
}
