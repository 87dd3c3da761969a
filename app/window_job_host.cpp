/*
 * Carries job events from other threads to the window's thread and turns them into changes of the
 * window. Send and Post put tasks into one queue under m_mutex, Schedule asks the window's event
 * loop for a drain, and Drain runs the tasks in order. A sender on another thread sleeps on
 * m_handled until its task has run or Close has released it. The host must be constructed on the
 * window's thread, because the constructor keeps the current thread's id for the test in Send.
 */
#include "app/window_job_host.h"

#include <QMetaObject>
#include <QTimer>

#include "app/main_dialog.h"
#include "job/content_mgr.h"

CWindowJobHost::CWindowJobHost(CMainDialog& window)
    : m_window(window), m_windowThread(std::this_thread::get_id()) {}

CWindowJobHost::~CWindowJobHost() {
    Close();
}

void CWindowJobHost::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // A done flag lives on the stack of a waiting sender. It is set before the tasks are cleared,
    // since dropping the pointer unset would leave that sender asleep for good.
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
    // Queueing and waiting here would deadlock, as the sleeping thread would be the one that has
    // to drain the queue.
    if (std::this_thread::get_id() == m_windowThread) {
        // On the window's own thread a sent task is handled in place, after
        // what was queued before it.
        Drain();
        // Asked after the drain because one of the drained tasks may have closed the host.
        if (!IsClosed()) task();
        return;
    }
    bool done = false;
    std::unique_lock lock(m_mutex);
    // Tested under the lock Close takes, so no task can slip in after Close has emptied the queue.
    if (m_closed) return;
    m_tasks.push_back({std::move(task), true, &done});
    Schedule();
    // The predicate covers spurious wakes and the wakes meant for other senders, who share
    // m_handled.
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
    // One pending drain serves the whole queue: three tasks posted before the event loop gets its
    // turn cause one call of Drain.
    m_scheduled = true;
    QMetaObject::invokeMethod(
        &m_window, [this] { Drain(); }, Qt::QueuedConnection);
}

// Usually called by a task that Drain is running. That task finishes, its sender is released, and
// the loop then stops at m_paused with the rest still queued.
void CWindowJobHost::PauseFor(int ms) {
    {
        std::lock_guard lock(m_mutex);
        m_paused = true;
    }
    QTimer::singleShot(ms, &m_window, [this] {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        // Schedule did nothing during the pause, so tasks that piled up need their drain requested
        // here.
        if (!m_tasks.empty()) Schedule();
    });
}

void CWindowJobHost::Drain() {
    std::unique_lock lock(m_mutex);
    // Cleared first, so that a task added while this drain runs can request another. A drain that
    // finds the queue empty does nothing.
    m_scheduled = false;
    while (!m_tasks.empty() && !m_paused && !m_closed) {
        // Once popped, the task is out of Close's reach, so its sender is released below even if
        // the host closes meanwhile.
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The task may call Post, PauseFor or Close, which lock this same non-recursive mutex.
        lock.unlock();
        task.run();
        lock.lock();
        if (task.done) {
            *task.done = true;
            m_handled.notify_all();
        }
    }
}

XpString CWindowJobHost::DeviceLocationText() const {
    return m_window.DeviceLocationText();
}

bool CWindowJobHost::IsHostBrowserRunning() {
    return m_window.m_services.isBrowserRunning();
}

void CWindowJobHost::SendEvent(const JobEvent& event) {
    Send([this, event] { Apply(event); });
}

void CWindowJobHost::PostEvent(const JobEvent& event) {
    // The event is captured by value because the caller may have moved on before the task runs.
    Post([this, event] { Apply(event); });
}

namespace {
bool MovesTheBar(ItemOutcome outcome) {
    return outcome != ItemOutcome::Skipped && outcome != ItemOutcome::EndsRun;
}
} // namespace

void CWindowJobHost::Apply(const JobEvent& event) {
    CMainDialog& w = m_window;
    // These numbers are the case labels of CMainDialog::OnJobStateReport.
    enum : int {
        kWriting = 0,
        kRunOpen = 1,
        kStopRequested = 2,
        kRunFailed = 3,
        kSettingsOff = 4,
        kSettingsOn = 5,
        kProgressStep = 6,
        kProgressReset = 7,
        kStatus = 9,
        kSummary = 10,
        kRepaint = 14,
        kChooseFrames = 15,
        kPlayerReady = 20,
        kJobText = 22,
    };
    std::visit(JobEventVisitor{
                   [&](const RunOpened&) {
                       w.m_timer2.start();
                       w.OnJobStateReport(kWriting, 1);
                       w.OnJobStateReport(kRunOpen, 1);
                   },
                   [&](const RunStarted& e) {
                       // Clears what an earlier run may have left in these flags.
                       w.OnJobStateReport(kStopRequested, 0);
                       w.OnJobStateReport(kRunFailed, 0);
                       w.OnJobStateReport(kSettingsOff, 0);
                       if (e.pending > 0) w.OnJobStateReport(kProgressStep, 0);
                       w.OnJobStateReport(kJobText, 0, XpString());
                   },
                   [&](const RunContinued&) {
                       w.OnJobStateReport(kWriting, 1);
                       w.OnJobStateReport(kRunOpen, 1);
                       w.OnJobStateReport(kStopRequested, 0);
                       w.OnJobStateReport(kRunFailed, 0);
                   },
                   [&](const ItemStarted&) {},
                   [&](const ItemFinished& e) {
                       if (MovesTheBar(e.outcome)) w.m_controls.progress->setValue(e.position);
                   },
                   [&](const CountingText& e) {
                       // Stored even when the job is stopping, but then not shown, so the status
                       // line keeps its present text.
                       w.OnJobStateReport(kJobText, 0, e.text);
                       if (!e.stopping) w.OnJobStateReport(kStatus, 0, e.text);
                   },
                   [&](const StatusText& e) { w.OnJobStateReport(kStatus, 0, e.text); },
                   [&](const Progress& e) { w.m_controls.progress->setValue(e.position); },
                   [&](const ConversionRequest&) {
                       if (w.m_job) w.m_job->StartConversionOnUiThread();
                   },
                   [&](const OutOfSpace& e) { w.ShowModalMessage(e.text, e.caption); },
                   [&](const WritingEnded&) {
                       w.m_timer2.stop();
                       w.m_writing = false;
                   },
                   [&](const Summary& e) {
                       if (e.outcome == RunOutcome::Stopped) w.OnJobStateReport(kProgressReset, 0);
                       w.OnJobStateReport(kSummary, 0, e.text);
                       // Running out of space counts as a failed run only if nothing was written;
                       // with 3 items written the flag stays as it was.
                       if (e.outcome == RunOutcome::OutOfSpace && e.written == 0)
                           w.OnJobStateReport(kRunFailed, 1);
                       if (e.outcome == RunOutcome::PlayerLost) w.OnJobStateReport(kPlayerReady, 0);
                       if (e.outcome == RunOutcome::NothingWritten) w.m_runFailed = true;
                       // The summary stays up a moment before anything else of the job is shown.
                       w.m_controls.status->repaint();
                       // Locks m_mutex, which works because Drain runs its tasks unlocked. Later
                       // events wait 800 ms unless SetSummaryPauseMs set another time.
                       PauseFor(m_summaryPauseMs);
                   },
                   [&](const ResultShown& e) {
                       w.m_showingResult = true;
                       w.m_stopRequested = false;
                       w.OnJobStateReport(kSettingsOn, 0);
                       // Ends a notice's hold on the frames, which would make ChooseFrames return
                       // early.
                       w.m_noticeDelay = 0;
                       w.SetAnimationsCrossFade(2000, 1000);
                       // Exactly 1 has the frames chosen anew; other values, 0 and 5 alike, only
                       // repaint.
                       w.OnJobStateReport(e.written == 1 ? kChooseFrames : kRepaint, 0);
                   },
                   [&](const RunEnded& e) {
                       w.OnJobStateReport(kStatus, 0, e.idleText);
                       w.OnJobStateReport(kProgressReset, 0);
                       // Reset before ChooseFrames, which would otherwise show the frame of a
                       // failed run.
                       w.m_runFailed = false;
                       w.m_runOpen = false;
                       w.m_showingResult = false;
                       w.ChooseFrames();
                       w.RunPeriodicCheck(0);
                   },
               },
               event);
}
