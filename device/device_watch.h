// Device notifications: a thread of its own polls udev, the mount table and
// the simulated sources, and hands every change to its owner on the owner's
// thread as an arrival (0x8000) or a removal-complete (0x8004).
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/volume_source.h"

constexpr int kDeviceArrival = 0x8000;
constexpr int kDeviceRemoveComplete = 0x8004;

// The owner's thread as the device layer reaches it (a queued call in a Qt
// window, the command line's own loop, a queue in tests).
class IDeviceEventDispatcher {
public:
    virtual ~IDeviceEventDispatcher() = default;
    // Runs task later on the owner's thread, tasks in the order posted. Called
    // from the watch's thread.
    virtual void Post(std::function<void()> task) = 0;
};

// Whoever follows device changes (the window, `zpexport devices --watch`).
class IDeviceChangeSink {
public:
    virtual ~IDeviceChangeSink() = default;
    // event is kDeviceArrival or kDeviceRemoveComplete; on the owner's thread.
    virtual void OnDeviceChange(int event) = 0;
};

// Whether a change calls for the periodic check: an arrival only while no
// player is ready, a removal always, anything else never.
bool DeviceChangeNeedsCheck(int event, bool playerReady);

// Changes that come close together are delivered once each kind: a removal
// before an arrival. The watch lives on the owner's thread; after its
// destructor has returned, no further call reaches the sink.
class CDeviceWatch {
public:
    // Each source's watch is made and used on the watch's thread. settleMs:
    // how long to gather changes that come close together.
    CDeviceWatch(std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> sources,
                 IDeviceEventDispatcher& dispatcher, IDeviceChangeSink& sink, int settleMs = 300);
    ~CDeviceWatch();
    CDeviceWatch(const CDeviceWatch&) = delete;
    CDeviceWatch& operator=(const CDeviceWatch&) = delete;

    // Starts listening. 0 when a part of the first source (the udev monitor,
    // the mount table) could not be set up, else 1; parts that work keep working.
    int Start();
    // Re-reads the mount table as if it had signalled a change (a file that
    // stands in for it in tests never does).
    void MountTableChanged();

private:
    void Run(std::promise<int>* started);
    void Deliver(bool removal, bool arrival);

    std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> m_sources;
    IDeviceEventDispatcher& m_dispatcher;
    IDeviceChangeSink& m_sink;
    int m_settleMs;
    int m_wakeFd = -1; // eventfd: 1 = the mount table changed, larger = stop
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rereadMounts{false};
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::thread m_thread;
};

// Registers the sink for device notifications of source (and of the
// portable-device sources given): the Windows call of the same name.
std::unique_ptr<CDeviceWatch>
RegisterDeviceNotifications(IVolumeSource& source, IDeviceEventDispatcher& dispatcher,
                            IDeviceChangeSink& sink, int* result = nullptr,
                            std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> more = {});
