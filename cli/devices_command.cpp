// zpexport devices: what discovery looks at and why it takes or skips each
// candidate; with --watch, arrivals and removals as they happen.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "cli/commands.h"
#include "cli/player_lookup.h"
#include "device/device_watch.h"
#include "device/storage_facts.h"

namespace {
const char kUsage[] = "usage: zpexport devices [--watch]\n"
                      "  lists every volume and portable device discovery looks at, and why it\n"
                      "  is taken as the player or skipped; --watch goes on to print arrivals\n"
                      "  and removals as they happen, until interrupted\n";

// Tasks from the watch's thread, run by the command's own loop.
class CQueueDispatcher final : public IDeviceEventDispatcher {
public:
    CQueueDispatcher() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CQueueDispatcher() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
        // The task is queued before the counter is raised, so a loop woken by it finds the task
        // there.
        const uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof one);
    }
    int Fd() const { return m_fd; }
    void RunAll() {
        // The counter is cleared before the queue is emptied. A task posted after the read raises
        // it again, so at worst poll() wakes once for an empty queue; in the other order a task
        // could stay behind without a wake-up.
        uint64_t count;
        (void)!::read(m_fd, &count, sizeof count);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Run without the lock, so a long discovery does not hold up the thread that posts.
            task();
        }
    }

private:
    int m_fd;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

// The candidates are gathered on each call but printed only when list is set; the last line tells
// whether the owner now has a player.
void Discover(CPlayerDiscovery& discovery, CConsoleDiscoveryOwner& owner, bool list) {
    std::vector<DiscoveryCandidate> report;
    discovery.DiscoverPlayer(owner, &report);
    if (list) PrintCandidates(report, stdout);
    if (owner.Ready())
        std::printf("player: %s\n", ToUtf8(owner.DeviceLocationText().ToView()).c_str());
    else
        std::printf("no player\n");
    std::fflush(stdout);
}

class CWatchPrinter final : public IDeviceChangeSink {
public:
    CWatchPrinter(CPlayerDiscovery& discovery, CConsoleDiscoveryOwner& owner)
        : m_discovery(discovery), m_owner(owner) {}
    void OnDeviceChange(int event) override {
        std::printf("%s\n", event == kDeviceArrival ? "arrival" : "removal");
        // What the window does with it: an arrival only matters while no player is ready.
        const bool ready =
            m_owner.Ready() && m_owner.Transport() && m_owner.Transport()->IsAvailable();
        // A player whose transport is no longer available counts as not ready, so a later arrival
        // is looked into again.
        if (DeviceChangeNeedsCheck(event, ready)) Discover(m_discovery, m_owner, false);
        // Needed when no discovery has flushed: into a pipe the line would otherwise sit in the
        // buffer.
        std::fflush(stdout);
    }

private:
    CPlayerDiscovery& m_discovery;
    CConsoleDiscoveryOwner& m_owner;
};

} // namespace

int RunDevices(int argc, char** argv) {
    bool watch = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--watch")) {
            watch = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "zpexport devices: unknown argument %s\n%s", argv[i], kUsage);
            return kExitUsage;
        }
    }
    auto discovery = CPlayerDiscovery::FromEnvironment();
    CConsoleDiscoveryOwner owner;
    std::printf("maker's vendor id: %04x; media layer version %d\n", discovery->MakerVendorId(),
                GetMediaRuntimeMajorVersion());
    for (const UsbDeviceInfo& u : discovery->UsbDevices())
        std::printf("usb      %s [%s%s \"%s\" \"%s\"]\n", u.syspath.c_str(), u.hardwareId.c_str(),
                    u.portableDevice ? ", portable device" : "",
                    ToUtf8(u.manufacturer.ToView()).c_str(), ToUtf8(u.product.ToView()).c_str());
    Discover(*discovery, owner, true);
    // Without --watch the exit code is the answer: 0 with a player, 1 without.
    if (!watch) return owner.Ready() ? 0 : 1;

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked before the watches are registered: threads created from here on inherit the mask,
    // and the signals stay pending for the descriptor instead of ending the program.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);

    CQueueDispatcher dispatcher;
    CWatchPrinter printer(*discovery, owner);
    std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> more;
    // Null where there is no portable device manager; then the volumes are watched alone.
    if (IPortableDeviceManager* portable = discovery->Portable())
        more.push_back([portable] { return portable->CreateWatch(); });
    int registered = 0;
    auto notifications = RegisterDeviceNotifications(discovery->Volumes(), dispatcher, printer,
                                                     &registered, std::move(more));
    // Only a warning: the loop still waits for a signal to end it.
    if (!registered)
        std::fprintf(stderr, "zpexport devices: device notifications are not available\n");
    std::printf("watching\n");
    std::fflush(stdout);
    for (;;) {
        // Both revents start at 0 on each pass, so an interrupted poll(), or a missing signal
        // descriptor that was not polled, does not look like an event.
        pollfd fds[2] = {{dispatcher.Fd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (::poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
        // The signal itself is not read, its arrival is enough; tasks still queued are dropped.
        if (fds[1].revents) break;
        if (fds[0].revents) dispatcher.RunAll();
    }
    // Ended here while the dispatcher and the printer its events go to still exist.
    notifications.reset();
    if (signalFd >= 0) ::close(signalFd);
    return 0;
}
