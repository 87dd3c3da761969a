// The one thread that makes every libmtp call: libmtp keeps global state and
// unlocked per-device transaction state, so no two calls may overlap.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

class CMtpWorker {
public:
    CMtpWorker();
    ~CMtpWorker();
    CMtpWorker(const CMtpWorker&) = delete;
    CMtpWorker& operator=(const CMtpWorker&) = delete;

    // Runs f on the worker and waits for its result.
    template <typename F> auto Call(F f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (OnWorker()) return f();
        std::packaged_task<R()> task(std::move(f));
        std::future<R> result = task.get_future();
        Post([&task] { task(); });
        return result.get();
    }
    bool OnWorker() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void Post(std::function<void()> job);
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};
