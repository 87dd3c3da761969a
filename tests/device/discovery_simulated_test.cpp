// Discovery and notifications over the simulated volumes and portable devices.
// Covers device/player_discovery.cpp, device_watch.cpp, simulated_volumes.cpp,
// simulated_portable_device.cpp and storage_facts.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "device/device_config.h"
#include "device/storage_facts.h"
#include "tests/device/device_test_support.h"

using namespace devtest;
namespace fs = std::filesystem;

namespace {
// Builds a discovery over one volume list and one folder of portable devices, both inside a
// temporary folder; the tests steer it by rewriting them. Members are destroyed in reverse order,
// so discovery goes before the folder it reads from.
class SimulatedDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path, dir / name would point at the root of the file system, so nothing
        // may be written before this holds.
        ASSERT_FALSE(dir.Path().empty());
        volumes = dir / "volumes.txt";
        // Creates the list as an empty file, so discovery starts with no volume.
        std::ofstream(volumes).flush();
        devices = dir / "portable";
        fs::create_directories(devices);
        discovery = std::make_unique<CPlayerDiscovery>(
            std::shared_ptr<IVolumeSource>(CreateSimulatedVolumeSource(volumes)),
            CreateSimulatedPortableDeviceManager(devices, kDefaultMakerVendorId), nullptr,
            kDefaultMakerVendorId);
    }
    // A volume folder that exists, and its line.
    std::string Volume(const std::string& name, const std::string& vendor,
                       const std::string& product) {
        fs::create_directories(dir / name);
        // Tabs separate the path, bus type, vendor id, product id, vendor name and product name.
        // StorageFacts reads the same line back as 3, 0xFFFF, 0x0A01, Tolm and the product.
        return dir / name + "\t3\t" + vendor + "\t0a01\tTolm\t" + product + "\n";
    }
    // The owner's folders end in a slash while the list's paths do not, so expected values are
    // built here.
    XpString Folder(const std::string& name) { return FromNarrow(dir / name + "/"); }

    TempFolder dir;
    std::string volumes, devices;
    std::unique_ptr<CPlayerDiscovery> discovery;
};

TEST_F(SimulatedDiscoveryTest, TakesThePlayerAndSkipsTheOthers) {
    struct Case {
        const char* what;
        std::string lines;
        std::string last;
        bool ignore;
        std::string expected; // empty: no drive
    };
    // Volume makes its folder while this table is built, so the folders of every case exist before
    // the first one runs, and just the lines in the list tell the cases apart. Without a last
    // drive the order is descending: of a, m and b, m is reached first, and with the check ignored
    // it is taken in spite of vendor 1234.
    const Case cases[] = {
        {"last drive first", Volume("a", "ffff", "ZUMAPOD A") + Volume("z", "ffff", "ZUMAPOD Z"),
         "a", false, "a"},
        {"descending without a last drive",
         Volume("a", "ffff", "ZUMAPOD A") + Volume("z", "ffff", "ZUMAPOD Z"), "", false, "z"},
        {"vendor mismatch skipped",
         Volume("a", "ffff", "ZUMAPOD A") + Volume("z", "1234", "ZUMAPOD Z"), "", false, "a"},
        {"lower case skipped", Volume("z", "ffff", "zumapod z"), "", false, ""},
        {"ignore check takes the first removable volume",
         Volume("a", "ffff", "ZUMAPOD A") + Volume("m", "1234", "Stick") +
             Volume("b", "1234", "Other"),
         "", true, "m"},
        {"ignore check: the last drive first",
         Volume("a", "1234", "Stick") + Volume("m", "1234", "Stick"), "a", true, "a"},
        {"a last drive that is not mounted is passed over", Volume("a", "ffff", "ZUMAPOD A"),
         "gone", false, "a"},
    };
    for (const Case& c : cases) {
        WriteAtomically(volumes, c.lines);
        // A new owner for each case, so that no ready flag or transport of the case before can
        // satisfy the checks.
        RecordingOwner owner;
        owner.lastDrive = c.last.empty() ? XpString() : Folder(c.last);
        owner.ignoreCheck = c.ignore;
        std::vector<DiscoveryCandidate> report;
        discovery->DiscoverPlayer(owner, &report);
        if (c.expected.empty()) {
            // No drive: the portable-device transport, unopened.
            EXPECT_FALSE(owner.ready) << c.what;
            // Starts at the opposite of the expected 1, so a call that leaves it alone is noticed.
            int flag = 0;
            ASSERT_NE(owner.transport, nullptr) << c.what;
            owner.transport->IsPortableDevice(flag);
            EXPECT_EQ(flag, 1) << c.what;
            continue;
        }
        EXPECT_TRUE(owner.ready) << c.what;
        EXPECT_EQ(owner.location, Folder(c.expected)) << c.what;
        EXPECT_EQ(owner.lastDrive, Folder(c.expected)) << c.what;
        // Starts at 2, which is neither answer, so the 0 expected below must have been written by
        // the transport.
        int flag = 2;
        ASSERT_NE(owner.transport, nullptr) << c.what;
        owner.transport->IsPortableDevice(flag);
        EXPECT_EQ(flag, 0) << c.what;
        // Counts the candidates marked as taken; the report may list others that were passed over,
        // but exactly one may win.
        int taken = 0;
        for (const auto& r : report)
            taken += r.taken;
        EXPECT_EQ(taken, 1) << c.what;
    }
}

TEST_F(SimulatedDiscoveryTest, StorageFacts) {
    // The line for gone is written by hand because Volume would also create the folder, and this
    // case needs a listed volume whose folder is missing.
    WriteAtomically(volumes, Volume("p", "ffff", "ZUMAPOD P") + dir / "gone" +
                                 "\t3\tffff\t0a01\tTolm\tZUMAPOD G\n");
    auto source = CreateSimulatedVolumeSource(volumes);
    StorageDeviceInfo info;
    ASSERT_EQ(GetStorageDeviceInfo(*source, Folder("p"), info, true), XpOk);
    EXPECT_EQ(info.busType, 3);
    EXPECT_EQ(info.vendorId, 0xFFFFu);
    EXPECT_EQ(info.productId, 0x0A01u);
    EXPECT_EQ(info.vendorName, XpString(L"Tolm"));
    EXPECT_EQ(info.productName, XpString(L"ZUMAPOD P"));
    // The last argument decides whether the missing folder matters: with true the lookup fails,
    // with false the line in the list is enough.
    EXPECT_EQ(GetStorageDeviceInfo(*source, Folder("gone"), info, true), XpErr_FileNotFound);
    EXPECT_EQ(GetStorageDeviceInfo(*source, Folder("gone"), info, false), XpOk);
    fs::create_directories(dir / "unknown");
    // The reverse case: the folder exists but has no line, which is a different error from a
    // missing folder.
    EXPECT_EQ(GetStorageDeviceInfo(*source, Folder("unknown"), info, true), XpErr_NothingFound);
}

TEST_F(SimulatedDiscoveryTest, PlayerIdsAndTheMediaLayer) {
    std::vector<UsbDeviceInfo> usb(4);
    const uint16_t vendors[] = {0xffff, 0x1234, 0xffff, 0xffff};
    const uint16_t products[] = {0x0001, 0x0002, 0x0a03, 0x0004};
    for (int i = 0; i < 4; ++i) {
        usb[i].vendorId = vendors[i];
        usb[i].productId = products[i];
    }
    std::vector<uint32_t> ids;
    // Each id holds the vendor in the high 16 bits and the product in the low 16, so 0xffff and
    // 0x0a03 give 0xffff0a03. The entry of vendor 0x1234 is left out, the others keep their order,
    // and the count is returned.
    ASSERT_EQ(GetPlayerIdList(usb, 0xffff, ids), 3);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0xffff0001u, 0xffff0a03u, 0xffff0004u}));
    // The media layer is never too old here, so the scan never closes the program.
    EXPECT_GE(GetMediaRuntimeMajorVersion(), 11);
}

// The volume list stays empty here, so discovery has to fall through to the simulated portable
// device, described by a folder with a device.conf in it.
TEST_F(SimulatedDiscoveryTest, PortableDeviceWhenNoDrive) {
    const std::string device = devices + "/zp";
    fs::create_directories(device + "/store");
    std::ofstream(device + "/device.conf") << "friendly_name=Zumapod Player\nvendor_id=ffff\n"
                                              "product_id=0a02\n";
    RecordingOwner owner;
    discovery->DiscoverPlayer(owner);
    EXPECT_TRUE(owner.ready);
    EXPECT_EQ(owner.location, XpString(L"ZUMAPOD/"));
    discovery->ScanPortablePlayers(owner);
    EXPECT_EQ(owner.runtimeTooOld, 0);
    // A device held by another program is named, and no player is taken.
    std::ofstream(device + "/device.conf", std::ios::app) << "held_by=gvfsd-mtp\n";
    std::vector<DiscoveryCandidate> report;
    // The same owner is used again while it is still ready, so this also shows that a failed
    // discovery takes the ready flag back.
    discovery->DiscoverPlayer(owner, &report);
    EXPECT_FALSE(owner.ready);
    bool named = false;
    for (const auto& r : report)
        named = named || r.reason.Find(L"held by gvfsd-mtp") >= 0;
    EXPECT_TRUE(named);
}

// Runs one owner through a chain of changes, each step building on the state the last one left.
// Device changes are handed over through the dispatcher and run inside RunUntil on this thread, so
// owner can be read between the steps without a lock.
TEST_F(SimulatedDiscoveryTest, ArrivalsAndRemovalsReachTheOwner) {
    WriteAtomically(volumes, "");
    QueueDispatcher dispatcher;
    RecordingOwner owner(discovery.get());
    // Sets the starting state: no player, and a transport that is not available, which is what
    // makes the first arrival call for a check.
    discovery->DiscoverPlayer(owner);
    ASSERT_FALSE(owner.ready);
    int registered = 0;
    // The watch factory captures this bare pointer, so discovery has to live as long as the watch;
    // it is a fixture member, and watch is a local reset below.
    IPortableDeviceManager* portable = discovery->Portable();
    auto watch = RegisterDeviceNotifications(discovery->Volumes(), dispatcher, owner, &registered,
                                             {[portable] { return portable->CreateWatch(); }});
    ASSERT_EQ(registered, 1);

    // A line added: an arrival, and the player is found.
    WriteAtomically(volumes, Volume("p", "ffff", "ZUMAPOD P"));
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.ready; }));
    EXPECT_EQ(owner.events, std::vector<int>{kDeviceArrival});
    EXPECT_EQ(owner.checks, 1);

    // An arrival while the player is ready changes nothing.
    WriteAtomically(volumes, Volume("p", "ffff", "ZUMAPOD P") + Volume("s", "1234", "Stick"));
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.events.size() == 2; }));
    EXPECT_EQ(owner.events.back(), kDeviceArrival);
    // The event is recorded, but with an available player an arrival does not pass
    // DeviceChangeNeedsCheck, so the count stays at 1.
    EXPECT_EQ(owner.checks, 1);
    EXPECT_EQ(owner.location, Folder("p"));

    // A removal always runs the check; the player is gone with its line.
    ITransport* before = owner.transport;
    WriteAtomically(volumes, Volume("s", "1234", "Stick"));
    fs::remove_all(dir / "p");
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.events.size() == 3; }));
    EXPECT_EQ(owner.events.back(), kDeviceRemoveComplete);
    EXPECT_EQ(owner.checks, 2);
    EXPECT_FALSE(owner.ready);
    // ReplaceTransport has released the old transport by now, so before is compared as an address
    // and must not be dereferenced.
    EXPECT_NE(owner.transport, before);

    // A removal of something else while the player is ready still runs it.
    WriteAtomically(volumes, Volume("s", "1234", "Stick") + Volume("p", "ffff", "ZUMAPOD P"));
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.ready; }));
    // The arrival just handled has raised the count, so the next step is measured from here.
    const int checks = owner.checks;
    WriteAtomically(volumes, Volume("p", "ffff", "ZUMAPOD P"));
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.checks == checks + 1; }));
    // The check was counted, but with the player available OnDeviceChange calls neither
    // DiscoverPlayer nor ScanPortablePlayers, so the flag stays as it was.
    EXPECT_TRUE(owner.ready);

    // A portable device arriving is told too.
    const size_t seen = owner.events.size();
    fs::create_directories(devices + "/zp/store");
    std::ofstream(devices + "/zp/device.conf") << "friendly_name=ZUMAPOD\nvendor_id=ffff\n";
    fs::create_directories(devices + "/zp2");
    // Waits for more events and not for an exact number, since two device folders were made and
    // the changes may be told in more than one event.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.events.size() > seen; }));

    // After the watch is gone nothing more reaches the owner.
    watch.reset();
    // Taken before the queue is drained, so a task that was posted before the reset and runs now
    // must not reach the owner either.
    const size_t last = owner.events.size();
    dispatcher.RunPending();
    WriteAtomically(volumes, "");
    dispatcher.RunPending();
    EXPECT_EQ(owner.events.size(), last);
}

TEST(DeviceChange, WhatCallsForTheCheck) {
    EXPECT_TRUE(DeviceChangeNeedsCheck(kDeviceArrival, false));
    EXPECT_FALSE(DeviceChangeNeedsCheck(kDeviceArrival, true));
    EXPECT_TRUE(DeviceChangeNeedsCheck(kDeviceRemoveComplete, true));
    EXPECT_TRUE(DeviceChangeNeedsCheck(kDeviceRemoveComplete, false));
    // A code other than arrival or removal calls for no check, even with no player available.
    EXPECT_FALSE(DeviceChangeNeedsCheck(0x0007, false));
}
} // namespace
