// The udev back end through the real libudev, over fake USB and block devices
// of umockdev's test bed (the binary runs under umockdev-wrapper).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "device/device_config.h"
#include "device/storage_facts.h"
#include "device/volume_mounter.h"
#include "tests/device/device_test_support.h"

using namespace devtest;
namespace fs = std::filesystem;

namespace {
// Mounts by adding the volume's line to the mount table, as the disk service would.
class TableMounter final : public IVolumeMounter {
public:
    // The table passed here has to be the file the volume source reads; otherwise a mount made by
    // this class would never show up in the source's volumes.
    TableMounter(std::string table, std::string folder)
        : m_table(std::move(table)), m_folder(std::move(folder)) {}
    // The lock covers the whole call, so whoever sees the request through Asked() can rely on the
    // thread id, the folder and the table line being in place too.
    Result Mount(const std::string& devNode, std::string& mountFolder, std::string&) override {
        std::lock_guard<std::mutex> lock(m_lock);
        asked.push_back(devNode);
        // Kept so that a test can tell whether the mount ran on its own thread or on another.
        thread = std::this_thread::get_id();
        fs::create_directories(m_folder);
        // The stream is a temporary, so the line is flushed and the file closed before Mount
        // returns. Appending keeps the root's line. 8:33 is the number that the tests using this
        // mounter give to sdc1.
        std::ofstream(m_table, std::ios::app)
            << "200 1 8:33 / " << m_folder << " rw - vfat " << devNode << " rw\n";
        mountFolder = m_folder;
        return Result::Mounted;
    }
    // Returns a copy made under the lock, for polling while Mount may be running on another
    // thread. Reading the public member directly takes no lock.
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(m_lock);
        return asked;
    }
    std::vector<std::string> asked;
    std::thread::id thread;

private:
    std::mutex m_lock;
    std::string m_table, m_folder;
};

// Gives each test a new device bed, a temporary folder and a mount table in which the root and the
// player are already mounted. A test that needs an unmounted player has to rewrite the table
// first.
class UdevTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed = umockdev_testbed_new();
        // Without the wrapper, libudev would look at the computer's real devices. The bed is
        // created before this check because TearDown runs, and releases it, even when SetUp fails.
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run under umockdev-wrapper";
        table = dir / "mountinfo";
        player = dir / "ZUMAPOD";
        fs::create_directories(player);
        // Fields in the order of /proc/self/mountinfo: ids, major:minor, root, mount folder,
        // options, then after the dash the file system and the device. 8:17 is the default number
        // of AddPlayer's partition, which ties this line to that device.
        std::ofstream(table) << "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n"
                             << "100 1 8:17 / " << player << " rw,nosuid - vfat /dev/sdb1 rw\n";
    }
    void TearDown() override { g_object_unref(bed); }

    // A USB player with a disk and a partition; with udev's properties or, when
    // udevd does not run, only what sysfs has.
    void AddPlayer(bool properties, const char* usbName = "1-1", const char* disk = "sdb",
                   const char* diskNumber = "8:16", const char* part = "sdb1",
                   const char* partNumber = "8:17") {
        // The arguments after the parent are two lists of name and value pairs, first sysfs
        // attributes and then udev properties, each closed by its own nullptr. The returned sysfs
        // path serves as the parent of the next device and belongs to the caller.
        gchar* usb = umockdev_testbed_add_device(
            bed, "usb", usbName, nullptr, "idVendor", "ffff", "idProduct", "0a01", "manufacturer",
            "Tolm", "product", "ZUMAPOD Z1 (USB)", "busnum", "1", "devnum", "5", nullptr, "DEVTYPE",
            "usb_device", nullptr);
        // Vendor and model are padded with spaces to 8 and 16 characters, as SCSI reports them,
        // while the test expects "Tolm" and "ZUMAPOD Z1" without padding. The USB product text
        // above reads differently, so the expected name shows which source was used.
        gchar* scsi = umockdev_testbed_add_device(
            bed, "scsi", (std::string(usbName) + ":1.0").c_str(), usb, "vendor", "Tolm    ",
            "model", "ZUMAPOD Z1      ", nullptr, "DEVTYPE", "scsi_device", nullptr);
        const std::string diskNode = std::string("/dev/") + disk;
        const std::string partNode = std::string("/dev/") + part;
        // The form without properties also says removable 0, so only the USB parent can show that
        // the disk is removable. In the other form \x20 is udev's escape for a space, and the
        // doubled backslash passes it on undecoded.
        gchar* d =
            properties
                ? umockdev_testbed_add_device(
                      bed, "block", disk, scsi, "dev", diskNumber, "removable", "1", "size", "1000",
                      nullptr, "DEVTYPE", "disk", "DEVNAME", diskNode.c_str(), "ID_BUS", "usb",
                      "ID_USB_VENDOR_ID", "ffff", "ID_USB_MODEL_ID", "0a01", "ID_VENDOR_ENC",
                      "Tolm\\x20\\x20\\x20\\x20", "ID_MODEL_ENC",
                      "ZUMAPOD\\x20Z1\\x20\\x20\\x20\\x20\\x20\\x20", nullptr)
                : umockdev_testbed_add_device(bed, "block", disk, scsi, "dev", diskNumber,
                                              "removable", "0", "size", "1000", nullptr, "DEVTYPE",
                                              "disk", "DEVNAME", diskNode.c_str(), nullptr);
        // The partition is a child of the disk, so its chain of parents runs through the disk and
        // the SCSI device up to the USB device that holds the vendor and product ids.
        gchar* p = umockdev_testbed_add_device(bed, "block", part, d, "dev", partNumber, "size",
                                               "1000", nullptr, "DEVTYPE", "partition", "DEVNAME",
                                               partNode.c_str(), nullptr);
        g_free(usb);
        g_free(scsi);
        g_free(d);
        // Copied before the path is freed; a test needs it later to send the removal event and
        // take the partition out of the bed.
        last = p;
        g_free(p);
    }
    // Reported mount folders end in a slash, though the table's line has none.
    XpString Player() { return FromNarrow(player + "/"); }

    TempFolder dir;
    // One reference owned by the fixture; a test that replaces the bed must release the old one,
    // and TearDown releases the last.
    UMockdevTestbed* bed = nullptr;
    std::string table, player, last;
};

TEST_F(UdevTest, VolumesWithTheirUsbIdentity) {
    for (bool properties : {true, false}) {
        // Each round needs an empty bed, or the second would add its devices on top of those from
        // the first.
        g_object_unref(bed);
        bed = umockdev_testbed_new();
        AddPlayer(properties);
        // A disk of the computer's own, mounted too.
        g_free(umockdev_testbed_add_device(bed, "block", "vda1", nullptr, "dev", "8:1", nullptr,
                                           "DEVTYPE", "disk", nullptr));
        auto source = CreateUdevVolumeSource(table);
        const auto volumes = source->MountedVolumes();
        // The two volumes come in the table's order: the root on 8:1 first, then the player on
        // 8:17.
        ASSERT_EQ(volumes.size(), 2u) << properties;
        EXPECT_FALSE(volumes[0].removable) << properties;
        const VolumeInfo& v = volumes[1];
        EXPECT_EQ(v.mountFolder, Player()) << properties;
        // Removable through its USB parent even when its disk says it is not.
        EXPECT_TRUE(v.removable) << properties;
        StorageDeviceInfo info;
        ASSERT_EQ(GetStorageDeviceInfo(*source, Player(), info, true), XpOk) << properties;
        EXPECT_EQ(info.busType, 3) << properties;
        EXPECT_EQ(info.vendorId, 0xFFFFu) << properties;
        EXPECT_EQ(info.productId, 0x0A01u) << properties;
        EXPECT_EQ(info.vendorName, XpString(L"Tolm")) << properties;
        EXPECT_EQ(info.productName, XpString(L"ZUMAPOD Z1")) << properties;
        // vda1 has neither a USB parent nor identity properties, so the lookup for the root has to
        // report that nothing was found.
        EXPECT_EQ(GetStorageDeviceInfo(*source, L"/", info, true), XpErr_NothingFound);

        // With no mounter given, the player can be found only through the mount that the table
        // already lists.
        CPlayerDiscovery discovery(std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource(table)),
                                   nullptr, nullptr, kDefaultMakerVendorId);
        RecordingOwner owner;
        discovery.DiscoverPlayer(owner);
        EXPECT_TRUE(owner.ready) << properties;
        EXPECT_EQ(owner.location, Player()) << properties;
    }
}

TEST_F(UdevTest, PortableDevicesAndPlayerIds) {
    g_free(umockdev_testbed_add_device(bed, "usb", "2-1", nullptr, "idVendor", "ffff", "idProduct",
                                       "0b02", "busnum", "2", "devnum", "7", nullptr, "DEVTYPE",
                                       "usb_device", "ID_MTP_DEVICE", "1", nullptr));
    // This device has another vendor, no bus or device number and no MTP property, so it must be
    // listed as a USB device but left out of the player ids.
    g_free(umockdev_testbed_add_device(bed, "usb", "2-2", nullptr, "idVendor", "1234", "idProduct",
                                       "0001", nullptr, "DEVTYPE", "usb_device", nullptr));
    auto source = CreateUdevVolumeSource(table);
    const auto usb = source->UsbDevices();
    ASSERT_EQ(usb.size(), 2u);
    // Picks the device by vendor, so the test does not depend on the order in which udev lists
    // them.
    const UsbDeviceInfo& mtp = usb[0].vendorId == 0xffff ? usb[0] : usb[1];
    EXPECT_TRUE(mtp.portableDevice);
    EXPECT_EQ(mtp.hardwareId, "USB\\VID_ffff&PID_0b02");
    EXPECT_EQ(mtp.busNumber, 2);
    EXPECT_EQ(mtp.deviceNumber, 7);
    std::vector<uint32_t> ids;
    // An id holds the vendor in its upper 16 bits and the product in the lower: 0xffff and 0x0b02
    // give 0xffff0b02. The 1234 device is filtered out, hence a count of 1.
    EXPECT_EQ(GetPlayerIdList(usb, 0xffff, ids), 1);
    EXPECT_EQ(ids, std::vector<uint32_t>{0xffff0b02u});
}

TEST_F(UdevTest, ChangesReachTheOwnerWhileItListens) {
    auto source = std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource(table));
    CPlayerDiscovery discovery(source, nullptr, nullptr, kDefaultMakerVendorId);
    QueueDispatcher dispatcher;
    RecordingOwner owner(&discovery);
    std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> sources = {
        [source] { return source->CreateWatch(); }};
    CDeviceWatch watch(sources, dispatcher, owner, 50);
    // Listening has to begin before AddPlayer, since an event sent earlier would be missed. The
    // result of 1 stands for the single source in the list.
    ASSERT_EQ(watch.Start(), 1);

    // The player is plugged in: udev tells of its devices.
    AddPlayer(true);
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.ready; })) << owner.events.size();
    EXPECT_EQ(owner.events.front(), kDeviceArrival);
    EXPECT_EQ(owner.location, Player());

    // Unplugged: the removal runs the check; the mount is gone from the table too.
    std::ofstream(table, std::ios::trunc) << "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n";
    fs::remove_all(player);
    // Sent only after the table's line and the folder are gone; a check set off by an earlier
    // event could still find the player mounted. The device itself leaves the bed after its event.
    umockdev_testbed_uevent(bed, last.c_str(), "remove");
    umockdev_testbed_remove_device(bed, last.c_str());
    ASSERT_TRUE(dispatcher.RunUntil([&] { return !owner.ready; }));
    EXPECT_EQ(owner.events.back(), kDeviceRemoveComplete);

    // A mount seen only in the mount table (no udev event) is an arrival too.
    const size_t seen = owner.events.size();
    fs::create_directories(player);
    std::ofstream(table, std::ios::app) << "100 1 8:17 / " << player << " rw - vfat /dev/sdb1 rw\n";
    // The table here is an ordinary file, so the test itself reports the change that the watch is
    // to act on.
    watch.MountTableChanged();
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.events.size() > seen; }));
    // Only the event is checked, not whether the player is found, because sdb1 is no longer in the
    // bed.
    EXPECT_EQ(owner.events.back(), kDeviceArrival);
}

TEST_F(UdevTest, AWatchWithoutItsMountTableSaysSoAndStillListens) {
    auto source = std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource(dir / "no-table"));
    QueueDispatcher dispatcher;
    RecordingOwner owner;
    // Starts at -1 so that the expected 0 can only have been written by the call.
    int registered = -1;
    auto watch = RegisterDeviceNotifications(*source, dispatcher, owner, &registered);
    EXPECT_EQ(registered, 0);
    AddPlayer(true);
    ASSERT_TRUE(dispatcher.RunUntil([&] { return !owner.events.empty(); }));
    EXPECT_EQ(owner.events.front(), kDeviceArrival);
}

TEST_F(UdevTest, OnlyThePlayerIsMounted) {
    // SetUp lists the player as mounted; leaving only the root makes the devices added below
    // unmounted.
    std::ofstream(table, std::ios::trunc) << "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n";
    AddPlayer(true, "3-1", "sdc", "8:32", "sdc1", "8:33");
    // A stick of another maker, plugged in and not mounted.
    gchar* usb =
        umockdev_testbed_add_device(bed, "usb", "3-2", nullptr, "idVendor", "1234", "idProduct",
                                    "0001", nullptr, "DEVTYPE", "usb_device", nullptr);
    g_free(umockdev_testbed_add_device(bed, "block", "sdd", usb, "dev", "8:48", "removable", "1",
                                       "size", "1000", nullptr, "DEVTYPE", "disk", "DEVNAME",
                                       "/dev/sdd", "ID_FS_USAGE", "filesystem", nullptr));
    g_free(usb);
    auto source = std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource(table));
    const auto unmounted = source->UnmountedVolumes();
    // The bed holds three block devices, sdc, sdc1 and sdd, but two volumes are expected, so not
    // every block device counts as one.
    ASSERT_EQ(unmounted.size(), 2u);

    auto mounter = std::make_shared<TableMounter>(table, dir / "media/ZUMAPOD");
    CPlayerDiscovery discovery(source, nullptr, mounter, kDefaultMakerVendorId);
    RecordingOwner owner;
    owner.ignoreCheck = true; // still, only the player is mounted
    std::vector<DiscoveryCandidate> report;
    discovery.DiscoverPlayer(owner, &report);
    EXPECT_EQ(mounter->asked, std::vector<std::string>{"/dev/sdc1"});
    EXPECT_TRUE(owner.ready);
    EXPECT_EQ(owner.location, FromNarrow(dir / "media/ZUMAPOD/"));
    // Asked once: a later discovery does not ask again for the same device.
    std::ofstream(table, std::ios::trunc) << "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n";
    // The mount was just taken out of the table, so the player is unmounted again. Without that, a
    // count still at 1 would only show that there was nothing left to mount.
    discovery.DiscoverPlayer(owner);
    EXPECT_EQ(mounter->asked.size(), 1u);
}

TEST_F(UdevTest, TheWindowDoesNotWaitForAMount) {
    std::ofstream(table, std::ios::trunc) << "1 0 8:1 / / rw - ext4 /dev/vda1 rw\n";
    AddPlayer(true, "3-1", "sdc", "8:32", "sdc1", "8:33");
    auto source = std::shared_ptr<IVolumeSource>(CreateUdevVolumeSource(table));
    auto mounter = std::make_shared<TableMounter>(table, dir / "media/ZUMAPOD");
    CPlayerDiscovery discovery(source, nullptr, mounter, kDefaultMakerVendorId);
    // Has to be set before DiscoverPlayer, which is the call that starts the mount.
    discovery.SetMountWait(MountWait::Background);
    QueueDispatcher dispatcher;
    RecordingOwner owner(&discovery);
    CDeviceWatch watch({[source] { return source->CreateWatch(); }}, dispatcher, owner, 50);
    ASSERT_EQ(watch.Start(), 1);
    discovery.DiscoverPlayer(owner);
    // The mount happens on a thread of its own; its arrival finds the player.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls for up to 20 seconds; if the time runs out, the list is still empty and the assertion
    // below fails instead of the test hanging.
    while (mounter->Asked().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(mounter->Asked(), std::vector<std::string>{"/dev/sdc1"});
    EXPECT_NE(mounter->thread, std::this_thread::get_id());
    // Mount holds its lock until the table line is written, so once Asked() has shown the request,
    // the check started here finds the new mount.
    watch.MountTableChanged();
    ASSERT_TRUE(dispatcher.RunUntil([&] { return owner.ready; }));
    EXPECT_EQ(owner.location, FromNarrow(dir / "media/ZUMAPOD/"));
}
} // namespace
