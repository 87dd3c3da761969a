/*
 * Runs posted jobs one at a time, in posting order, on a thread that lives as long as the object.
 */
#include "device/mtp_worker.h"

// m_thread is declared last, so the mutex, condition and queue exist before Run uses them.
CMtpWorker::CMtpWorker() : m_thread([this] { Run(); }) {}

CMtpWorker::~CMtpWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CMtpWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CMtpWorker::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Tested instead of m_stop, so jobs queued before destruction still run.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
