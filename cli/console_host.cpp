#include "cli/console_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

#include "cli/shown_name.h"
#include "job/content_mgr.h"
#include "uistrings/ui_strings.h"

namespace {
std::string Utf8(const XpString& text) {
    return ToUtf8(text.ToView());
}

// While the worker lives the loop looks at it now and then, so that a run that
// ends without its last report still ends the loop.
constexpr int kLoopTickMs = 250;
} // namespace

CConsoleHost::CConsoleHost(XpString location, CProgressLine& progress, std::FILE* summaryOut)
    : m_location(std::move(location)), m_progress(progress), m_summaryOut(summaryOut),
      m_hostThread(std::this_thread::get_id()), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
}

CConsoleHost::~CConsoleHost() {
    Close();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CConsoleHost::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    m_tasks.clear();
    m_done.notify_all();
}

void CConsoleHost::Wake() {
    const uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

void CConsoleHost::Sent(std::function<void()> task, bool inPlace) {
    if (OnHostThread()) {
        task();
        return;
    }
    if (inPlace) {
        // The console has no thread of its own to keep: a sent task that
        // nothing waits before runs here, in its order, without a wake-up.
        std::unique_lock<std::mutex> handling(m_handling);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closing) return;
            if (!m_tasks.empty()) inPlace = false;
        }
        if (inPlace) {
            task();
            return;
        }
    }
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closing) return;
    m_tasks.push_back([this, task = std::move(task), done] {
        task();
        std::lock_guard<std::mutex> l(m_mutex);
        *done = true;
        m_done.notify_all();
    });
    Wake();
    m_done.wait(lock, [&] { return *done || m_closing; });
}

void CConsoleHost::Posted(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing) return;
    m_tasks.push_back(std::move(task));
    Wake();
}

bool CConsoleHost::RunTasks() {
    bool any = false;
    for (;;) {
        // Taken before the task leaves the queue, so that a task run in
        // place cannot overtake one queued before it.
        std::lock_guard<std::mutex> handling(m_handling);
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_tasks.empty()) return any;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        any = true;
    }
}

void CConsoleHost::Run(int signalFd) {
    while (!m_runEnded) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int n = ::poll(fds, signalFd >= 0 ? 2 : 1, kLoopTickMs);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        if (n > 0 && signalFd >= 0 && (fds[1].revents & POLLIN)) {
            char number = 0;
            while (::read(signalFd, &number, 1) == 1) {
                std::lock_guard<std::mutex> handling(m_handling);
                OnSignal();
            }
        }
        const bool worked = RunTasks();
        if (!worked && m_job && !m_job->IsRunning()) break;
    }
    RunTasks();
}

void CConsoleHost::OnSignal() {
    if (!m_job) return;
    ++m_signals;
    if (m_signals == 1) {
        // The window's stop command: the queue is emptied and a conversion
        // stopped; the file under transfer finishes.
        m_outcome.stopped = true;
        m_job->RequestStop(1);
        m_progress.Message(Utf8(UiString(L"Main screen/MainStopWritting")));
    } else {
        // Also cut the copy under way; the transport removes what it wrote.
        static_cast<IXpFileOpProgressObserver&>(*m_job).m_cancel = 1;
    }
    m_job->CancelCurrent();
}

void CConsoleHost::Handle(const JobEvent& event) {
    std::visit(JobEventVisitor{
                   [this](const CountingText& e) {
                       if (!m_outcome.summaryShown) m_progress.Update(Utf8(e.text));
                   },
                   [this](const ItemStarted& e) {
                       m_inItem = true;
                       const size_t at = static_cast<size_t>(e.index - 1);
                       m_itemName =
                           e.index >= 1 && at < m_itemNames.size() ? m_itemNames[at] : e.name;
                       m_itemText.Clear();
                   },
                   [this](const StatusText& e) {
                       if (m_outcome.summaryShown || e.text.IsEmpty()) return;
                       // An item's error is told once, with its file, when it is done.
                       if (m_inItem)
                           m_itemText = e.text;
                       else
                           m_progress.Message(Utf8(e.text));
                   },
                   [this](const ItemFinished& e) { OnItemFinished(e.outcome); },
                   [this](const ConversionRequest&) {
                       if (m_job) m_job->StartConversionOnUiThread();
                   },
                   [this](const OutOfSpace& e) {
                       m_outcome.outOfSpace = true;
                       m_progress.Message(Utf8(e.text));
                   },
                   [this](const Summary& e) {
                       m_outcome.summaryShown = true;
                       switch (e.outcome) {
                       case RunOutcome::OutOfSpace:
                           m_outcome.outOfSpace = true;
                           if (e.written == 0) m_outcome.nothingWritten = true;
                           break;
                       case RunOutcome::PlayerBusy:
                           m_outcome.playerBusy = true;
                           break;
                       case RunOutcome::PlayerLost:
                           m_outcome.playerLost = true;
                           break;
                       case RunOutcome::NothingWritten:
                           m_outcome.nothingWritten = true;
                           break;
                       default:
                           break;
                       }
                       // A stop asked for before the first item leaves nothing
                       // written: that is a stop, not a failure to write.
                       XpString text = e.text;
                       if (m_outcome.stopped && e.outcome == RunOutcome::NothingWritten) {
                           m_outcome.nothingWritten = true;
                           text = UiString(L"Main screen/MainWrittingStoped");
                       }
                       m_progress.Finish();
                       std::fprintf(m_summaryOut, "%s\n", Utf8(text).c_str());
                       std::fflush(m_summaryOut);
                   },
                   [this](const RunEnded&) { m_runEnded = true; },
                   [](const auto&) {},
               },
               event);
}

void CConsoleHost::SendEvent(const JobEvent& event) {
    // The conversion starts on this host's thread, and the run's end is
    // what that thread waits for: both go there.
    const bool inPlace = !std::holds_alternative<ConversionRequest>(event) &&
                         !std::holds_alternative<RunEnded>(event);
    Sent([this, event] { Handle(event); }, inPlace);
}

void CConsoleHost::PostEvent(const JobEvent& event) {
    Posted([this, event] { Handle(event); });
}

// One line per item on plain output (a log tells what became of each); on a
// terminal, where the progress line shows the rest, the failures only.
void CConsoleHost::OnItemFinished(ItemOutcome outcome) {
    m_inItem = false;
    std::string what;
    bool failed = true;
    switch (outcome) {
    case ItemOutcome::Written:
        what = "written";
        failed = false;
        break;
    case ItemOutcome::AlreadyThere:
        what = "already on the player";
        failed = false;
        break;
    case ItemOutcome::Skipped:
        what = "not written: stopped";
        break;
    case ItemOutcome::EndsRun:
        what = m_itemText.IsEmpty() ? std::string("not written") : Utf8(m_itemText);
        break;
    default:
        what = m_itemText.IsEmpty() ? std::string("not written") : Utf8(m_itemText);
        break;
    }
    if (!failed && m_progress.IsLive()) return;
    m_progress.Message(ShownName(m_itemName) + ": " + what);
}

CConsoleHost::Outcome CConsoleHost::GetOutcome() const {
    return m_outcome;
}
