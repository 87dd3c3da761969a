// Photos prepared ahead: worker threads (at most one per core) that run the
// preparations queued for the items next in line, in their order, while the
// job works on the current one. What runs at once is bounded by a memory
// budget: a preparation starts only when its bytes fit beside those under way
// (the first one always starts, however large).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "job/content_item.h"

class CPreparationPool {
public:
    // Prepares item into the private temporary folder (sets its prepared
    // paths); false when it failed.
    using Task = std::function<bool(ContentItem& item)>;
    // Deletes the temporary files of a preparation nobody takes.
    using Discard = std::function<void(const ContentItem& item)>;

    // threads <= 1: nothing is prepared ahead and Take runs the task itself.
    CPreparationPool(int threads, uint64_t budgetBytes, Discard discard);
    // Waits for the preparations under way; what they made is deleted. A
    // caller still waiting in Take gets false.
    ~CPreparationPool();
    CPreparationPool(const CPreparationPool&) = delete;
    CPreparationPool& operator=(const CPreparationPool&) = delete;

    bool PreparesAhead() const { return !m_threads.empty(); }
    int Threads() const { return static_cast<int>(m_threads.size()); }

    // Queues the preparation of the item known by serial behind those queued
    // before; bytes is what it needs at most. Nothing when it is queued already.
    void Submit(uint64_t serial, const ContentItem& item, uint64_t bytes, Task task);
    bool IsQueued(uint64_t serial) const;
    // The preparation of serial: waits for it when it is queued, else runs
    // task here. item receives what it made. True when it succeeded.
    bool Take(uint64_t serial, ContentItem& item, const Task& task);
    // Forgets serial: not run, or what it made deleted.
    void Drop(uint64_t serial);
    // The same for everything not taken; one that Take waits for stays.
    void DropAll();
    // Waits until no preparation runs (the dropped ones have left nothing).
    void WaitIdle();

    // The number of worker threads for this machine: the processors this
    // process may run on.
    static int ThreadsForThisMachine();

private:
    enum class State { Queued, Running, Done };
    struct Entry {
        uint64_t serial = 0;
        ContentItem item;
        Task task;
        uint64_t bytes = 0;
        State state = State::Queued;
        bool dropped = false;
        bool taking = false; // Take waits for it
        bool ok = false;
    };

    void Work();
    std::list<Entry>::iterator Find(uint64_t serial);
    std::list<Entry>::const_iterator Find(uint64_t serial) const;
    void Forget(std::list<Entry>::iterator it, std::vector<ContentItem>& discarded);
    void DiscardAll(const std::vector<ContentItem>& items);

    const uint64_t m_budget;
    const Discard m_discard;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries; // in the order of the items
    uint64_t m_bytesRunning = 0;
    int m_running = 0;
    int m_takers = 0; // callers waiting in Take
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};
