/*
 * Runs one thread that polls the descriptors of the volume watches and turns what they report into
 * arrival and removal events for the sink. Start launches the thread and waits until Run has
 * judged the first source; from then on Run gathers changes for the settling time and Deliver
 * posts them through the dispatcher. An eventfd wakes the thread for a mount-table reread or for
 * the end, and atomic flags tell which.
 */
#include "device/device_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

bool DeviceChangeNeedsCheck(int event, bool playerReady) {
    if (event == kDeviceArrival) return !playerReady;
    return event == kDeviceRemoveComplete;
}

CDeviceWatch::CDeviceWatch(std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> sources,
                           IDeviceEventDispatcher& dispatcher, IDeviceChangeSink& sink,
                           int settleMs)
    : m_sources(std::move(sources)), m_dispatcher(dispatcher), m_sink(sink),
      m_settleMs(settleMs < 0 ? 0 : settleMs), m_alive(std::make_shared<std::atomic<bool>>(true)) {}

// The shared flag falls first, so tasks already queued find it false and leave the sink alone. The
// thread is joined before the descriptor is closed, because Run polls and reads it until then.
CDeviceWatch::~CDeviceWatch() {
    m_alive->store(false);
    m_stop = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// A further call while the thread exists answers 1, whatever the first one answered. Otherwise the
// caller blocks until Run has set the promise, so Run has to do that before it enters its loop.
int CDeviceWatch::Start() {
    if (m_thread.joinable()) return 1;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) return 0;
    std::promise<int> started;
    std::future<int> result = started.get_future();
    m_thread = std::thread([this, &started] { Run(&started); });
    return result.get();
}

void CDeviceWatch::MountTableChanged() {
    // Set before the wake-up, so that the thread finds it after reading the eventfd; several calls
    // before that merge into one reread.
    m_rereadMounts = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

void CDeviceWatch::Deliver(bool removal, bool arrival) {
    // The tasks may run after this object is gone, so they capture the shared flag and the sink's
    // address but not this.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    IDeviceChangeSink* sink = &m_sink;
    if (removal)
        m_dispatcher.Post([alive, sink] {
            if (alive->load()) sink->OnDeviceChange(kDeviceRemoveComplete);
        });
    if (arrival)
        m_dispatcher.Post([alive, sink] {
            if (alive->load()) sink->OnDeviceChange(kDeviceArrival);
        });
}

void CDeviceWatch::Run(std::promise<int>* started) {
    std::vector<std::unique_ptr<IVolumeWatch>> watches;
    int result = 1;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        std::unique_ptr<IVolumeWatch> w = m_sources[i] ? m_sources[i]() : nullptr;
        if (i == 0 && (!w || !w->Complete())) result = 0;
        if (w) watches.push_back(std::move(w));
    }
    started->set_value(result);

    bool removal = false, arrival = false;
    std::chrono::steady_clock::time_point due{};
    while (!m_stop) {
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, size_t>> owners;
        fds.push_back({m_wakeFd, POLLIN, 0});
        // owners runs parallel to fds: which watch, and which of its descriptors. Slot 0 is the
        // wake-up descriptor and is handled apart, so SIZE_MAX is not used as an index.
        owners.push_back({SIZE_MAX, 0});
        for (size_t w = 0; w < watches.size(); ++w) {
            const auto descriptors = watches[w]->Descriptors();
            for (size_t d = 0; d < descriptors.size(); ++d) {
                if (descriptors[d].fd < 0) continue;
                fds.push_back({descriptors[d].fd, descriptors[d].events, 0});
                owners.push_back({w, d});
            }
        }
        int timeout = -1;
        if (removal || arrival) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (m_stop) break;
        std::vector<VolumeChange> changes;
        if (n > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                if (i == 0) {
                    // Reading sets the eventfd's counter back to zero; left unread, it would make
                    // poll return at once in every round.
                    uint64_t value;
                    (void)!::read(m_wakeFd, &value, sizeof value);
                    if (m_rereadMounts.exchange(false))
                        for (auto& w : watches)
                            w->MountTableChanged(changes);
                    continue;
                }
                watches[owners[i].first]->OnReady(owners[i].second, changes);
            }
        }
        // Only the first change of a batch sets the deadline, so a steady stream cannot put it
        // off. With 300 ms, a removal at 0 and an arrival at 120 both go out at about 300.
        if (!changes.empty() && !removal && !arrival)
            due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settleMs);
        for (VolumeChange c : changes)
            (c == VolumeChange::Removal ? removal : arrival) = true;
        if ((removal || arrival) && std::chrono::steady_clock::now() >= due) {
            Deliver(removal, arrival);
            removal = arrival = false;
        }
    }
}

std::unique_ptr<CDeviceWatch>
RegisterDeviceNotifications(IVolumeSource& source, IDeviceEventDispatcher& dispatcher,
                            IDeviceChangeSink& sink, int* result,
                            std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> more) {
    std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> sources;
    IVolumeSource* s = &source;
    sources.push_back([s] { return s->CreateWatch(); });
    for (auto& m : more)
        sources.push_back(std::move(m));
    auto watch = std::make_unique<CDeviceWatch>(std::move(sources), dispatcher, sink);
    const int r = watch->Start();
    if (result) *result = r;
    return watch;
}
