// Helpers of the device tests: simulated volume files, a dispatcher that
// queues tasks for the test's thread, and a discovery owner that records.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_watch.h"
#include "device/player_discovery.h"

namespace devtest {

// Replaces a file the way editors do: a new file renamed over the old one.
inline void WriteAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    std::ofstream(temp, std::ios::trunc) << text;
    std::rename(temp.c_str(), path.c_str());
}

class QueueDispatcher final : public IDeviceEventDispatcher {
public:
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
    }
    // Runs tasks on this thread until pred holds or the wait gives up.
    template <typename P> bool RunUntil(P pred, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (!m_wake.wait_until(lock, end, [&] { return !m_tasks.empty(); })) return pred();
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }
    // Runs what is queued now.
    void RunPending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
};

// An owner as the window is one: it keeps the transport and the flags, and
// follows device changes with the periodic check.
class RecordingOwner : public IDiscoveryOwner, public IDeviceChangeSink {
public:
    explicit RecordingOwner(CPlayerDiscovery* discovery = nullptr) : m_discovery(discovery) {}
    ~RecordingOwner() override {
        if (transport) transport->Release();
    }
    XpString DeviceLocationText() const override { return location; }
    XpString LastPlayerDrive() const override { return lastDrive; }
    bool IgnoreDeviceCheck() const override { return ignoreCheck; }
    void PlayerNotReady() override { ready = false; }
    void ReplaceTransport(ITransport* t) override {
        if (transport && transport != t) transport->Release();
        transport = t;
    }
    void SetDeviceLocation(const XpString& l) override { location = l; }
    void SetLastPlayerDrive(const XpString& f) override { lastDrive = f; }
    void PlayerReady() override { ready = true; }
    void MediaRuntimeTooOld() override { ++runtimeTooOld; }

    void OnDeviceChange(int event) override {
        events.push_back(event);
        if (!m_discovery) return;
        const bool available = ready && transport && transport->IsAvailable();
        if (DeviceChangeNeedsCheck(event, available)) {
            ++checks;
            if (!available) m_discovery->DiscoverPlayer(*this);
            if (!ready) m_discovery->ScanPortablePlayers(*this);
        }
    }

    ITransport* transport = nullptr;
    XpString location;
    XpString lastDrive;
    bool ignoreCheck = false;
    bool ready = false;
    int runtimeTooOld = 0;
    int checks = 0;
    std::vector<int> events;

private:
    CPlayerDiscovery* m_discovery;
};

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/zp-dev-XXXXXX";
        if (::mkdtemp(pattern)) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace devtest
