#include "app/window_job_host.h"

#include <QMetaObject>
#include <QTimer>

#include "app/main_dialog.h"

CWindowJobHost::CWindowJobHost(CMainDialog& window)
    : m_window(window), m_windowThread(std::this_thread::get_id()) {}

CWindowJobHost::~CWindowJobHost() {
    Close();
}

void CWindowJobHost::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (Task& t : m_tasks)
        if (t.done) *t.done = true;
    m_tasks.clear();
    m_handled.notify_all();
}

bool CWindowJobHost::IsClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void CWindowJobHost::Send(std::function<void()> task) {
    if (std::this_thread::get_id() == m_windowThread) {
        // On the window's own thread a sent task is handled in place, after
        // what was queued before it.
        Drain();
        if (!IsClosed()) task();
        return;
    }
    bool done = false;
    std::unique_lock lock(m_mutex);
    if (m_closed) return;
    m_tasks.push_back({std::move(task), true, &done});
    Schedule();
    m_handled.wait(lock, [&] { return done; });
}

void CWindowJobHost::Post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_tasks.push_back({std::move(task), false, nullptr});
    Schedule();
}

void CWindowJobHost::Schedule() {
    // Under m_mutex.
    if (m_scheduled || m_paused) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(&m_window, [this] { Drain(); }, Qt::QueuedConnection);
}

void CWindowJobHost::PauseFor(int ms) {
    {
        std::lock_guard lock(m_mutex);
        m_paused = true;
    }
    QTimer::singleShot(ms, &m_window, [this] {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        if (!m_tasks.empty()) Schedule();
    });
}

void CWindowJobHost::Drain() {
    std::unique_lock lock(m_mutex);
    m_scheduled = false;
    while (!m_tasks.empty() && !m_paused && !m_closed) {
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task.run();
        lock.lock();
        if (task.done) {
            *task.done = true;
            m_handled.notify_all();
        }
    }
}
