// The portable-device transport over the simulated device kept in a folder.
#include "device/transport_wpd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "device/device_config.h"
#include "platform/xp_temp.h"
#include "tests/device/device_test_support.h"

using namespace devtest;
namespace fs = std::filesystem;

namespace {
// This text becomes the front of the display path that PrepareFolder hands back.
class LocationOwner : public ITransportOwner {
public:
    XpString DeviceLocationText() const override { return L"ZUMAPOD/"; }
};

// Records each percentage and can stop a send: with cancelAt at 10, the first report of 10 or more
// returns 1. The default of -1 never cancels.
class Observer : public IXpFileOpProgressObserver {
public:
    int OnProgress(double percent) override {
        seen.push_back(percent);
        return cancelAt >= 0 && percent >= cancelAt ? 1 : 0;
    }
    std::vector<double> seen;
    double cancelAt = -1;
};

// Each simulated device is a subfolder of dir, with its settings in device.conf and its contents
// under store. Tests rewrite the settings to change how the device behaves and read the store
// directly to see what was really kept.
class WpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        Device("zp", "friendly_name=Zumapod Player\nvendor_id=ffff\nproduct_id=0a02\n");
        manager = CreateSimulatedPortableDeviceManager(dir.Path(), kDefaultMakerVendorId);
    }
    // The transport holds a pointer to the fixture's owner, so it is released before the members
    // are destroyed.
    void TearDown() override { Close(); }
    std::string Device(const std::string& name, const std::string& conf) {
        fs::create_directories(dir / name + "/store");
        std::ofstream(dir / name + "/device.conf") << conf;
        return dir / name + "/store";
    }
    std::string Store() { return dir / "zp/store"; }
    // Makes a new transport but does not connect it; the caller still has to call Open. An earlier
    // transport is released first, so old pointers to it become invalid.
    CTransportWPD* OpenTransport() {
        Close();
        transport = new CTransportWPD(&owner, manager);
        return transport;
    }
    // Clearing the pointer makes a second call harmless, as when TearDown follows a test that has
    // already closed.
    void Close() {
        if (transport) transport->Release();
        transport = nullptr;
    }
    // The file lies beside the device folders and not in a store, so it never appears in Entries.
    std::string LocalFile(const std::string& name, size_t size) {
        const std::string path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'p');
        return path;
    }
    // Every entry below the store, hidden ones included.
    std::set<std::string> Entries() {
        // A set makes the comparison independent of the order in which the folders are walked.
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(Store()))
            names.insert(fs::relative(e.path(), Store()).string());
        return names;
    }

    TempFolder dir;
    std::shared_ptr<IPortableDeviceManager> manager;
    LocationOwner owner;
    CTransportWPD* transport = nullptr;
};

TEST_F(WpdTest, OpensOnlyThePlayer) {
    struct Case {
        const char* conf;
        int opened;
    };
    // Both the name and the vendor have to match: the second row fails on the name alone and the
    // third on the vendor alone. One denied open is overcome, but a device held by another program
    // stays closed.
    const Case cases[] = {
        {"friendly_name=Zumapod Player\nvendor_id=ffff\n", 1},
        {"friendly_name=Music Player\nvendor_id=ffff\n", 0},
        {"friendly_name=ZUMAPOD\nvendor_id=1234\n", 0},
        {"friendly_name=ZUMAPOD\nvendor_id=ffff\ndeny_first_open=1\n", 1},
        {"friendly_name=ZUMAPOD\nvendor_id=ffff\nheld_by=gvfsd-mtp\n", 0},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "zp/device.conf", std::ios::trunc) << c.conf;
        manager = CreateSimulatedPortableDeviceManager(dir.Path(), kDefaultMakerVendorId);
        EXPECT_EQ(OpenTransport()->Open(), c.opened) << c.conf;
        EXPECT_EQ(transport->IsAvailable(), c.opened) << c.conf;
    }
    std::ofstream(dir / "zp/device.conf", std::ios::trunc) << "friendly_name=Zumapod Player\n"
                                                              "vendor_id=ffff\n";
    manager = CreateSimulatedPortableDeviceManager(dir.Path(), kDefaultMakerVendorId);
    ASSERT_EQ(OpenTransport()->Open(), 1);
    // The name is given back in upper case, although the settings spell it Zumapod Player.
    EXPECT_EQ(transport->FriendlyName(), XpString(L"ZUMAPOD PLAYER"));
    int flag = 2;
    EXPECT_EQ(transport->IsPortableDevice(flag), 1);
    // The portable transport sets the flag to 1, where the mass-storage one sets 0.
    EXPECT_EQ(flag, 1);
}

TEST_F(WpdTest, FoldersAreFoundOrMade) {
    fs::create_directories(Store() + "/DCIM");
    ASSERT_EQ(OpenTransport()->Open(), 1);
    XpString display;
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/2008-05-01/", display), S_OK);
    // The path shown is the owner's text, then the storage's name, then the folder as asked for.
    EXPECT_EQ(display, XpString(L"ZUMAPOD/Storage Media/DCIM/2008-05-01/"));
    EXPECT_TRUE(fs::is_directory(Store() + "/DCIM/2008-05-01"));
    const std::string first = transport->CurrentFolder();
    ASSERT_EQ(transport->PrepareFolder(L"dcim/2008-05-01/", display), S_OK);
    // The lookup ignores case, so dcim leads to the same folder identifier and no second folder is
    // made beside DCIM.
    EXPECT_EQ(transport->CurrentFolder(), first);
    EXPECT_EQ(Entries(), (std::set<std::string>{"DCIM", "DCIM/2008-05-01"}));
    EXPECT_EQ(transport->PrepareFolder(L"", display), E_INVALIDARG);
    // At most ten levels are made.
    ASSERT_EQ(transport->PrepareFolder(L"1/2/3/4/5/6/7/8/9/10/11/12/", display), S_OK);
    EXPECT_TRUE(fs::is_directory(Store() + "/1/2/3/4/5/6/7/8/9/10"));
    // Levels 11 and 12 are dropped without an error: the call above still returned S_OK.
    EXPECT_FALSE(fs::exists(Store() + "/1/2/3/4/5/6/7/8/9/10/11"));
}

TEST_F(WpdTest, FindsFilesInBatchesIgnoringCase) {
    fs::create_directories(Store() + "/DCIM/2008-05-01/IMG_FOLDER.JPG");
    // This makes f100.jpg to f124.jpg. With the photo and the folder there are 27 children, so a
    // lookup has to get through a longer listing.
    for (int i = 0; i < 25; ++i)
        std::ofstream(Store() + "/DCIM/2008-05-01/f" + std::to_string(100 + i) + ".jpg") << "x";
    std::ofstream(Store() + "/DCIM/2008-05-01/img_0001.jpg") << "x";
    ASSERT_EQ(OpenTransport()->Open(), 1);
    XpString display;
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/2008-05-01/", display), S_OK);
    // The stored name is img_0001.jpg, so this match depends on ignoring case.
    EXPECT_EQ(transport->Exists(L"DCIM/2008-05-01/IMG_0001.JPG"), 1);
    EXPECT_EQ(transport->Exists(L"DCIM/2008-05-01/f123.jpg"), 1);
    // A folder of that name is not a file.
    EXPECT_EQ(transport->Exists(L"DCIM/2008-05-01/IMG_FOLDER.JPG"), 0);
    EXPECT_EQ(transport->Exists(L""), 0);
    EXPECT_EQ(transport->DeleteFromFolder(L"IMG_0001.JPG"), 1);
    EXPECT_FALSE(fs::exists(Store() + "/DCIM/2008-05-01/img_0001.jpg"));
    // A file that is already gone gives 0 here, whereas the mass-storage transport answers 1 for
    // an absent file.
    EXPECT_EQ(transport->DeleteFromFolder(L"IMG_0001.JPG"), 0);
}

TEST_F(WpdTest, SendsWithProgressAndNeverOverAName) {
    ASSERT_EQ(OpenTransport()->Open(), 1);
    Observer observer;
    transport->SetProgressObserver(&observer);
    XpString display;
    ASSERT_EQ(transport->DeleteFromFolder(L"x.JPG"), 0); // no current folder yet
    ASSERT_EQ(transport->PrepareFolder(L"VIDEO/QZB/", display), S_OK);
    const std::string clip = LocalFile("clip.wmv", 100000);
    ASSERT_EQ(transport->SendFile(L"VIDEO/QZB/clip.WMV", FromNarrow(clip)), S_OK);
    // The object is stored under the last part of the target path, so the upper-case WMV is kept
    // and the local name is not used.
    EXPECT_EQ(fs::file_size(Store() + "/VIDEO/QZB/clip.WMV"), 100000u);
    // Chunks of the device's size; whole percents, then 100.
    ASSERT_GE(observer.seen.size(), 3u);
    // At least three reports with 0 first and 100 last mean that something in between was reported
    // too.
    EXPECT_EQ(observer.seen.front(), 0.0);
    EXPECT_EQ(observer.seen.back(), 100.0);
    for (double p : observer.seen)
        EXPECT_EQ(p, static_cast<int>(p));

    // A file of 0 bytes: one read of nothing, then 100.
    observer.seen.clear();
    const std::string empty = LocalFile("empty.jpg", 0);
    ASSERT_EQ(transport->SendFile(L"VIDEO/QZB/empty.JPG", FromNarrow(empty)), S_OK);
    // No 0 is reported for an empty file, so the list holds exactly one entry.
    EXPECT_EQ(observer.seen, std::vector<double>{100.0});

    // Another kind is answered as sent, and nothing is sent.
    const std::string text = LocalFile("notes.txt", 10);
    EXPECT_EQ(transport->SendFile(L"VIDEO/QZB/notes.txt", FromNarrow(text)), S_OK);
    EXPECT_FALSE(fs::exists(Store() + "/VIDEO/QZB/notes.txt"));

    // A name taken since it was chosen is left as it is.
    std::ofstream(Store() + "/VIDEO/QZB/taken.wmv") << "theirs";
    // TAKEN.WMV collides with taken.wmv because names are compared without case. The 6 bytes are
    // the word theirs, still untouched.
    EXPECT_EQ(transport->SendFile(L"VIDEO/QZB/TAKEN.WMV", FromNarrow(clip)), E_FILE_EXISTS);
    EXPECT_EQ(fs::file_size(Store() + "/VIDEO/QZB/taken.wmv"), 6u);

    // A cancel through the observer drops the object.
    observer.cancelAt = 10;
    // A cancel gives E_ABORT here, not the E_FAIL of the mass-storage transport, and cut.WMV is
    // missing from the listing below.
    EXPECT_EQ(transport->SendFile(L"VIDEO/QZB/cut.WMV", FromNarrow(clip)), E_ABORT);
    EXPECT_EQ(Entries(), (std::set<std::string>{"VIDEO", "VIDEO/QZB", "VIDEO/QZB/clip.WMV",
                                                "VIDEO/QZB/empty.JPG", "VIDEO/QZB/taken.wmv"}));
    EXPECT_EQ(transport->SendFile(L"", FromNarrow(clip)), E_INVALIDARG);
}

TEST_F(WpdTest, BusyFullAndVanished) {
    const std::string photo = LocalFile("a.jpg", 200000);
    XpString display;
    // Appending keeps the name and vendor, so the device still opens and counts as available; it
    // is the work on folders that is refused.
    std::ofstream(dir / "zp/device.conf", std::ios::app) << "busy=1\n";
    ASSERT_EQ(OpenTransport()->Open(), 1);
    EXPECT_EQ(transport->IsAvailable(), 1);
    EXPECT_EQ(transport->PrepareFolder(L"DCIM/x/", display), E_DEVICE_BUSY);

    // Truncating drops the busy setting along with the rest, so name and vendor have to be written
    // again.
    std::ofstream(dir / "zp/device.conf", std::ios::trunc)
        << "friendly_name=ZUMAPOD\nvendor_id=ffff\ncapacity_bytes=150000\n";
    manager = CreateSimulatedPortableDeviceManager(dir.Path(), kDefaultMakerVendorId);
    ASSERT_EQ(OpenTransport()->Open(), 1);
    // The photo has 200,000 bytes and the device holds 150,000.
    EXPECT_EQ(transport->HasFreeSpaceFor(FromNarrow(photo)), 0);
    // A local file that cannot be opened counts as fitting, so the space check does not hide the
    // real error that sending it would give.
    EXPECT_EQ(transport->HasFreeSpaceFor(L"/no/such/file"), 1);
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/x/", display), S_OK);
    // The send reports a full device by itself, even when the caller ignored the space check.
    EXPECT_EQ(transport->SendFile(L"DCIM/x/a.JPG", FromNarrow(photo)), E_DISK_FULL);

    std::ofstream(dir / "zp/device.conf", std::ios::trunc)
        << "friendly_name=ZUMAPOD\nvendor_id=ffff\nvanish_after_bytes=70000\n";
    manager = CreateSimulatedPortableDeviceManager(dir.Path(), kDefaultMakerVendorId);
    ASSERT_EQ(OpenTransport()->Open(), 1);
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/x/", display), S_OK);
    // The device disappears after 70,000 of the 200,000 bytes, in the middle of the transfer.
    EXPECT_EQ(transport->SendFile(L"DCIM/x/a.JPG", FromNarrow(photo)), E_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(transport->IsAvailable(), 0);
    // With the device gone the answer is 1, so a lost player is not mistaken for a full one.
    EXPECT_EQ(transport->HasFreeSpaceFor(FromNarrow(photo)), 1);
    // The two folders remain from the calls before, but no part of the photo is left under any
    // name.
    EXPECT_EQ(Entries(), (std::set<std::string>{"DCIM", "DCIM/x"}));
    // Gone for everyone: no device is listed any more.
    EXPECT_EQ(OpenTransport()->Open(), 0);
}

TEST_F(WpdTest, CapabilityFileAndFetchedCopies) {
    std::ofstream(Store() + "/capability_0a.xml") << "<a/>";
    std::ofstream(Store() + "/capability_10.xml") << "<b/>";
    fs::create_directories(Store() + "/DCIM/d");
    std::ofstream(Store() + "/DCIM/d/IMG_0001.JPG") << "photo";
    ASSERT_EQ(OpenTransport()->Open(), 1);
    XpString path;
    ASSERT_EQ(transport->GetCapabilityFile(path), 1);
    const XpString temp = XpGetPrivateTempFolder();
    // The object is copied from the device into the private temporary folder under its own name,
    // and the path of that copy is returned.
    EXPECT_EQ(path, temp + L"capability_10.xml");
    std::ifstream in(ToNarrow(path).Data());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The contents tell which object was fetched: 10 wins over 0a, as hexadecimal 16 against 10.
    EXPECT_EQ(text, "<b/>");

    XpString display, local;
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/d/", display), S_OK);
    ASSERT_TRUE(transport->FetchToTemporaryFile(L"img_0001.jpg", local));
    // The copy is named temp followed by the name as asked for, not as stored, hence the lower
    // case.
    EXPECT_EQ(local, temp + L"tempimg_0001.jpg");
    EXPECT_EQ(fs::file_size(ToNarrow(local).Data()), 5u);
    EXPECT_FALSE(transport->FetchToTemporaryFile(L"IMG_0002.JPG", local));
    // The failed fetch also clears the path left from the successful one, so a caller cannot go on
    // with the old copy by mistake.
    EXPECT_TRUE(local.IsEmpty());

    // A capability object that cannot be read: no file, and no lower number is tried.
    fs::create_directories(Store() + "/capability_ff.xml");
    EXPECT_EQ(transport->GetCapabilityFile(path), 0);
    // The path from the first successful call is cleared as well, so it cannot pass for a new
    // result.
    EXPECT_TRUE(path.IsEmpty());
}
} // namespace
