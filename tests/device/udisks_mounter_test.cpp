// Mounting through UDisks2 against a stand-in service on a private bus
// (dbus-daemon and python3-dbusmock), and with the service or the bus absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/volume_mounter.h"
#include "tests/device/device_test_support.h"

using namespace devtest;
namespace fs = std::filesystem;

// Each test runs its own dbus-daemon on a socket in a temporary folder and points
// DBUS_SYSTEM_BUS_ADDRESS at it, so the mounter takes that private bus for the system bus. Spawn
// starts the child processes, WaitForName holds the test back until a child has claimed its bus
// name, and Stop ends and reaps them. The mock UDisks2 service is started only by the test that
// mounts, which leaves the other one with a bus that lacks the service.
extern char** environ;

namespace {
// Returns the child's pid, or -1 if it could not be started. args[0] must be a full path, since
// posix_spawn does not search PATH. The argv pointers lead into the strings of args, which outlive
// the call.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t& pid) {
    // Must stay ahead of kill: a pid of -1 would signal every process the user may signal, and 0
    // the test's own process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Whether name has an owner on the bus at address; waits for it a while.
bool WaitForName(const std::string& address, const char* name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        sd_bus* bus = nullptr;
        // Each try opens a new connection, because the daemon's socket may not exist yet. Being a
        // bus client makes sd-bus send the Hello message that a bus daemon requires first.
        if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
            sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
            sd_bus_message* reply = nullptr;
            int has = 0;
            if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                   name) >= 0)
                sd_bus_message_read(reply, "b", &has);
            sd_bus_message_unref(reply);
            sd_bus_flush_close_unref(bus);
            if (has) return true;
        } else {
            sd_bus_flush_close_unref(bus);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class UDisksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        address = "unix:path=" + dir / "bus";
        // With --nofork the daemon remains the direct child, so Stop can signal it and wait for it
        // by this pid.
        daemon = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                        "--address=" + address});
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(WaitForName(address, "org.freedesktop.DBus"));
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // An unset variable and an empty one are both saved as empty, and TearDown unsets the
        // variable in either case.
        saved = old ? old : "";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        table = dir / "mountinfo";
        // Opening the stream is what creates the empty table file.
        std::ofstream(table).flush();
    }
    void TearDown() override {
        // The service goes first, while the bus it is connected to still runs.
        Stop(service);
        Stop(daemon);
        saved.empty() ? unsetenv("DBUS_SYSTEM_BUS_ADDRESS")
                      : setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    }
    void StartService() {
        const std::string source =
            std::getenv("ZP_SOURCE_DIR") ? std::getenv("ZP_SOURCE_DIR") : ".";
        const std::string parameters = "{\"table\": \"" + table + "\", \"folder\": \"" +
                                       dir / "media/ZUMAPOD" + "\", \"device\": \"/dev/sdc1\"}";
        service = Spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t",
                         source + "/tests/device/udisks_mock.py", "-p", parameters});
        ASSERT_GT(service, 0);
        ASSERT_TRUE(WaitForName(address, "org.freedesktop.UDisks2"));
    }

    TempFolder dir;
    std::string address, table, saved;
    pid_t daemon = -1, service = -1;
};

TEST_F(UDisksTest, MountsThroughTheService) {
    StartService();
    auto mounter = CreateUDisksMounter();
    std::string folder, message;
    ASSERT_EQ(mounter->Mount("/dev/sdc1", folder, message), IVolumeMounter::Result::Mounted)
        << message;
    EXPECT_EQ(folder, dir / "media/ZUMAPOD");
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(" vfat /dev/sdc1 "), std::string::npos) << line;

    // A device the service does not know is refused.
    EXPECT_EQ(mounter->Mount("/dev/sdz9", folder, message), IVolumeMounter::Result::Refused);
    EXPECT_FALSE(message.empty());
}

TEST_F(UDisksTest, NoServiceOrNoBus) {
    auto mounter = CreateUDisksMounter();
    std::string folder, message;
    EXPECT_EQ(mounter->Mount("/dev/sdc1", folder, message), IVolumeMounter::Result::ServiceAbsent)
        << message;
    EXPECT_TRUE(folder.empty());
    // The first call had a bus on which nobody owned the UDisks2 name; this address names a socket
    // that does not exist, so connecting itself fails. TearDown restores the variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir / "no-bus").c_str(), 1);
    EXPECT_EQ(mounter->Mount("/dev/sdc1", folder, message), IVolumeMounter::Result::ServiceAbsent)
        << message;
    EXPECT_FALSE(message.empty());
}
} // namespace
