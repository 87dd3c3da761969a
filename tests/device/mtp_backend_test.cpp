// The libmtp back end over a fake of libmtp's calls: what its results mean,
// that every call is made on one thread of its own, and that libmtp is only
// asked when udev lists a portable device of the maker.
// Covers device/mtp_api.cpp, mtp_error_map.cpp, mtp_worker.cpp, mtp_portable_device.cpp
// and transport_wpd.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "device/device_config.h"
#include "device/mtp_api.h"
#include "device/transport_wpd.h"
#include "tests/device/device_test_support.h"

using namespace devtest;

// POSIX leaves the declaration to the program; posix_spawn below passes this environment to the
// child.
extern char** environ;

namespace {
// udev's view: the USB devices it lists.
class UsbList final : public IVolumeSource {
public:
    std::vector<VolumeInfo> MountedVolumes() override { return {}; }
    std::vector<UnmountedVolume> UnmountedVolumes() override { return {}; }
    // Returns a copy of the current list, so a test can change devices between two calls of Open
    // and the same manager sees the new state.
    std::vector<UsbDeviceInfo> UsbDevices() override { return devices; }
    std::unique_ptr<IVolumeWatch> CreateWatch() override { return nullptr; }
    bool IsSimulated() const override { return false; }
    std::vector<UsbDeviceInfo> devices;
};

// Vendor, product, bus 1 and device 9 are the values DetectRawDevices reports in the fake, so
// udev's entry and libmtp's describe the same device. The vendor argument lets a test make a
// device of another maker.
UsbDeviceInfo Player(uint16_t vendor = 0xffff) {
    UsbDeviceInfo u;
    u.vendorId = vendor;
    u.productId = 0x0a02;
    u.portableDevice = true;
    u.busNumber = 1;
    u.deviceNumber = 9;
    u.hardwareId = "USB\\VID_ffff&PID_0a02";
    return u;
}

// A player of one storage, as libmtp would show it.
struct FakeMtp {
    std::mutex lock;
    // A set, so one worker leaves a single entry however many calls it makes; an empty set means
    // that no recording call was made.
    std::set<std::thread::id> threads;
    int detects = 0;
    bool openFails = false;
    const char* failWith = nullptr; // the error text of the next failing call
    // Goes into the error stack together with failWith; the back end has to judge the pair.
    int failNumber = LIBMTP_ERROR_PTP_LAYER;
    // Makes a send fail after its object is already stored, which leaves something to clean up.
    bool failSends = false;
    bool failFolders = false;
    bool failStorage = false;
    // Handed out by address at each open, so its error stack lives on across managers until it is
    // cleared.
    LIBMTP_mtpdevice_t device{};
    LIBMTP_devicestorage_t storage{};
    struct Object {
        // 0 stands for the storage root. Callers name the root 0xFFFFFFFF, so the fake's functions
        // translate between the two.
        uint32_t parent;
        std::string name;
        LIBMTP_filetype_t type;
        std::string data;
    };
    std::map<uint32_t, Object> objects;
    uint32_t next = 0x100;
    std::vector<uint32_t> deleted;

    void Seen() {
        std::lock_guard<std::mutex> l(lock);
        threads.insert(std::this_thread::get_id());
    }
    // Pushes one entry on the front of the stack, so the newest error comes first. Entry and text
    // come from calloc and strdup because ClearErrorstack gives them back with free.
    void Fail() {
        auto* e = static_cast<LIBMTP_error_t*>(std::calloc(1, sizeof(LIBMTP_error_t)));
        e->errornumber = static_cast<LIBMTP_error_number_t>(failNumber);
        e->error_text = ::strdup(failWith ? failWith : "PTP Layer error 2002: general");
        e->next = device.errorstack;
        device.errorstack = e;
    }
};
// The table holds plain C function pointers, so its lambdas cannot capture anything and reach the
// current test's state through this pointer. It must be set before the first call and stay set
// until the manager is gone.
FakeMtp* g_fake = nullptr;

// Fills the table with functions working on g_fake. The empty braces leave an entry that is not
// assigned here null.
MtpApi FakeApi() {
    MtpApi api{};
    api.Init = [] { g_fake->Seen(); };
    api.DetectRawDevices = [](LIBMTP_raw_device_t** list, int* n) {
        g_fake->Seen();
        ++g_fake->detects;
        // On the heap because libmtp's callers free the list of raw devices themselves.
        auto* raw = static_cast<LIBMTP_raw_device_t*>(std::calloc(1, sizeof(LIBMTP_raw_device_t)));
        raw->bus_location = 1;
        raw->devnum = 9;
        raw->device_entry.vendor_id = 0xffff;
        raw->device_entry.product_id = 0x0a02;
        *list = raw;
        *n = 1;
        return LIBMTP_ERROR_NONE;
    };
    api.OpenRawDeviceUncached = [](LIBMTP_raw_device_t*) -> LIBMTP_mtpdevice_t* {
        g_fake->Seen();
        return g_fake->openFails ? nullptr : &g_fake->device;
    };
    // Frees nothing: the device is a member of FakeMtp and is opened again by later managers.
    api.ReleaseDevice = [](LIBMTP_mtpdevice_t*) { g_fake->Seen(); };
    // A fresh copy each time, as libmtp leaves freeing the name to the caller.
    api.GetFriendlyname = [](LIBMTP_mtpdevice_t*) -> char* {
        g_fake->Seen();
        return ::strdup("Zumapod Player");
    };
    api.GetModelname = [](LIBMTP_mtpdevice_t*) -> char* { return nullptr; };
    // As in libmtp, the storage list is hung on the device and the return value tells success; on
    // failure the reason is left in the error stack.
    api.GetStorage = [](LIBMTP_mtpdevice_t* d, int) {
        g_fake->Seen();
        if (g_fake->failStorage) {
            g_fake->Fail();
            return -1;
        }
        d->storage = &g_fake->storage;
        return 0;
    };
    // Builds the linked list of one folder's direct children. Each match is put in front, so ids
    // 0x100 and 0x101 come out as 0x101, then 0x100. The entries belong to the caller, who frees
    // them one by one with DestroyFile.
    api.GetFilesAndFolders = [](LIBMTP_mtpdevice_t*, uint32_t, uint32_t parent) {
        g_fake->Seen();
        LIBMTP_file_t* head = nullptr;
        for (const auto& [id, o] : g_fake->objects) {
            // An object in the root is stored with parent 0 but asked for with 0xFFFFFFFF; without
            // this step root folders would not be listed.
            const uint32_t p = o.parent == 0 ? 0xFFFFFFFFu : o.parent;
            if (p != parent) continue;
            auto* f = static_cast<LIBMTP_file_t*>(std::calloc(1, sizeof(LIBMTP_file_t)));
            f->item_id = id;
            f->parent_id = o.parent;
            f->storage_id = 0x00010001;
            f->filename = ::strdup(o.name.c_str());
            f->filetype = o.type;
            f->filesize = o.data.size();
            f->next = head;
            head = f;
        }
        return head;
    };
    api.GetFilemetadata = [](LIBMTP_mtpdevice_t*, uint32_t) -> LIBMTP_file_t* { return nullptr; };
    api.CreateFolder = [](LIBMTP_mtpdevice_t*, char* name, uint32_t parent, uint32_t) {
        g_fake->Seen();
        // Returns 0 for a failure, which cannot be mistaken for a folder because ids start at
        // 0x100.
        if (g_fake->failFolders) {
            g_fake->Fail();
            return 0u;
        }
        const uint32_t id = g_fake->next++;
        g_fake->objects[id] = {parent == 0xFFFFFFFFu ? 0 : parent, name, LIBMTP_FILETYPE_FOLDER,
                               ""};
        return id;
    };
    // Takes the whole descriptor, stores the object and then fails, cancels or succeeds. The new
    // id goes back in item_id, which is how the caller can delete a remainder after an error.
    api.SendFileFromFileDescriptor = [](LIBMTP_mtpdevice_t*, int fd, LIBMTP_file_t* f,
                                        LIBMTP_progressfunc_t progress, void const* data_) {
        g_fake->Seen();
        // The object exists before its data is sent.
        f->item_id = g_fake->next++;
        std::string data;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<size_t>(n));
        g_fake->objects[f->item_id] = {f->parent_id == 0xFFFFFFFFu ? 0 : f->parent_id, f->filename,
                                       f->filetype, data};
        // Checked after the object is stored, so a failed send leaves an object behind that the
        // back end has to remove.
        if (g_fake->failSends) {
            g_fake->Fail();
            return -1;
        }
        // Half way the caller is asked whether to go on.
        if (progress && progress(data.size() / 2, data.size(), data_) != 0) {
            // A cancel changes the fake's own error fields, so they stay on the cancelled text
            // until a test sets them again.
            g_fake->failNumber = LIBMTP_ERROR_CANCELLED;
            g_fake->failWith = "Cancelled transfer";
            g_fake->Fail();
            return -1;
        }
        return 0;
    };
    api.GetFileToFileDescriptor = [](LIBMTP_mtpdevice_t*, uint32_t id, int fd,
                                     LIBMTP_progressfunc_t, void const*) {
        g_fake->Seen();
        const std::string& data = g_fake->objects[id].data;
        // A short write counts as a failure, so success means that the full data reached the
        // descriptor.
        return ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) ? 0 : -1;
    };
    api.DeleteObject = [](LIBMTP_mtpdevice_t*, uint32_t id) {
        g_fake->Seen();
        // Kept apart from objects so that a test can tell an object that was deleted from one that
        // was never made.
        g_fake->deleted.push_back(id);
        g_fake->objects.erase(id);
        return 0;
    };
    api.GetErrorstack = [](LIBMTP_mtpdevice_t* d) { return d->errorstack; };
    api.ClearErrorstack = [](LIBMTP_mtpdevice_t* d) {
        g_fake->Seen();
        // Moves the head on before freeing the entry, since next cannot be read afterwards; the
        // stack ends up null.
        while (LIBMTP_error_t* e = d->errorstack) {
            d->errorstack = e->next;
            std::free(e->error_text);
            std::free(e);
        }
    };
    api.NewFile = [] { return static_cast<LIBMTP_file_t*>(std::calloc(1, sizeof(LIBMTP_file_t))); };
    // Frees one entry and not those linked after it, so a caller walking a list has to take next
    // first.
    api.DestroyFile = [](LIBMTP_file_t* f) {
        std::free(f->filename);
        std::free(f);
    };
    return api;
}

class LocationOwner : public ITransportOwner {
public:
    XpString DeviceLocationText() const override { return L"ZUMAPOD/"; }
};

// Joins the fake, udev's list and a manager for one test. The fake is the first member and so is
// destroyed last, after the objects that work on it.
class MtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        fake.storage.id = 0x00010001;
        // 1 GiB, far above the 5000 bytes that HasFreeSpaceFor is asked about.
        fake.storage.FreeSpaceInBytes = 1u << 30;
        usb = std::make_shared<UsbList>();
        // The manager shares usb with the test, which fills the list later; at this point there is
        // no device.
        manager = CreateMtpPortableDeviceManagerWith(FakeApi(), usb, kDefaultMakerVendorId);
    }
    // The order matters: the transport shares the manager, so it is released first; then the
    // manager goes while g_fake is still set, because closing the device may call into the fake.
    void TearDown() override {
        if (transport) transport->Release();
        manager.reset();
        fake.device.errorstack = nullptr;
        g_fake = nullptr;
    }
    // Creates the transport without opening it, hence Open()->Open() in the tests. The pointer is
    // overwritten, so a test that calls this again releases the earlier transport first.
    CTransportWPD* Open() {
        transport = new CTransportWPD(&owner, manager);
        return transport;
    }
    // Each call rewrites the same path, so a later size replaces the earlier file.
    std::string LocalFile(size_t size) {
        const std::string path = dir / "photo.jpg";
        std::ofstream(path, std::ios::binary) << std::string(size, 'j');
        return path;
    }

    FakeMtp fake;
    TempFolder dir;
    std::shared_ptr<UsbList> usb;
    std::shared_ptr<IPortableDeviceManager> manager;
    LocationOwner owner;
    CTransportWPD* transport = nullptr;
};

TEST_F(MtpTest, LibmtpIsAskedOnlyForThePortableDevicesOfTheMaker) {
    // The first three openings fail for different reasons: no device at all, a device of another
    // maker, and the right ids on a device that is not portable.
    EXPECT_EQ(Open()->Open(), 0);
    usb->devices = {Player(0x1234)};
    EXPECT_EQ(transport->Open(), 0);
    UsbDeviceInfo stick = Player();
    stick.portableDevice = false;
    usb->devices = {stick};
    EXPECT_EQ(transport->Open(), 0);
    EXPECT_EQ(fake.detects, 0);
    // Not even Init was called, since it records its thread like the others.
    EXPECT_TRUE(fake.threads.empty());

    usb->devices = {Player()};
    // The same transport succeeds now, so the earlier refusals were not remembered.
    EXPECT_EQ(transport->Open(), 1);
    // The fake answers in mixed case; the transport gives the name in capitals.
    EXPECT_EQ(transport->FriendlyName(), XpString(L"ZUMAPOD PLAYER"));
    // Opened once and kept open.
    CTransportWPD second(&owner, manager);
    // A second transport on the same manager gets the device without another detection, so the
    // count stays at 1.
    EXPECT_EQ(second.Open(), 1);
    EXPECT_EQ(fake.detects, 1);
}

TEST_F(MtpTest, SendsThroughOneThreadOfItsOwn) {
    usb->devices = {Player()};
    ASSERT_EQ(Open()->Open(), 1);
    XpString display;
    // Makes both levels: DCIM gets id 0x100 under the root and 2008-05-01 gets 0x101 under it, so
    // the file sent next becomes 0x102.
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/2008-05-01/", display), S_OK);
    ASSERT_EQ(transport->SendFile(L"DCIM/2008-05-01/IMG_0001.JPG", FromNarrow(LocalFile(5000))),
              S_OK);
    // The name was sent in capitals, so the lookup must ignore case.
    EXPECT_EQ(transport->Exists(L"DCIM/2008-05-01/img_0001.jpg"), 1);
    XpString local;
    ASSERT_TRUE(transport->FetchToTemporaryFile(L"IMG_0001.JPG", local));
    // The size shows that the 5000 bytes went to the fake and came back.
    EXPECT_EQ(std::filesystem::file_size(ToNarrow(local).Data()), 5000u);
    EXPECT_EQ(transport->IsAvailable(), 1);
    EXPECT_EQ(transport->HasFreeSpaceFor(FromNarrow(LocalFile(5000))), 1);

    // Every libmtp call came from one thread, and not this one.
    ASSERT_EQ(fake.threads.size(), 1u);
    // Calls on the transport are made from this thread, so the manager must be handing them to a
    // worker of its own.
    EXPECT_NE(*fake.threads.begin(), std::this_thread::get_id());
    std::set<std::string> names;
    for (const auto& [id, o] : fake.objects)
        names.insert(o.name);
    EXPECT_EQ(names, (std::set<std::string>{"DCIM", "2008-05-01", "IMG_0001.JPG"}));
}

TEST_F(MtpTest, FailuresAreToldApart) {
    struct Case {
        const char* text;
        int number;
        HRESULT expected;
    };
    // Most rows share one error number, so the code inside the text decides: 2019 is busy, 200c is
    // full, 02ff is a lost connection, and 2002 falls through to E_FAIL. The storage full row has
    // no code in its text and is recognised by its number.
    const Case cases[] = {
        {"PTP Layer error 2019: busy", LIBMTP_ERROR_PTP_LAYER, E_DEVICE_BUSY},
        {"Error 200c: Store Full", LIBMTP_ERROR_PTP_LAYER, E_DISK_FULL},
        {"storage full", LIBMTP_ERROR_STORAGE_FULL, E_DISK_FULL},
        {"PTP Layer error 02ff: USB transfer failed", LIBMTP_ERROR_PTP_LAYER,
         E_DEVICE_NOT_CONNECTED},
        {"PTP Layer error 2002: general", LIBMTP_ERROR_PTP_LAYER, E_FAIL},
    };
    usb->devices = {Player()};
    for (const Case& c : cases) {
        // A new manager for each case, because a lost connection is remembered and would spoil the
        // next one. The old manager lives until the old transport, which shares it, is released on
        // the next line.
        manager = CreateMtpPortableDeviceManagerWith(FakeApi(), usb, kDefaultMakerVendorId);
        if (transport) transport->Release();
        fake.objects.clear();
        fake.deleted.clear();
        ASSERT_EQ(Open()->Open(), 1) << c.text;
        XpString display;
        // Done before the failure is switched on, so that the send is the step that fails.
        ASSERT_EQ(transport->PrepareFolder(L"VIDEO/QZB/", display), S_OK) << c.text;
        fake.failWith = c.text;
        fake.failNumber = c.number;
        fake.failSends = true;
        const std::string clip = dir / "clip.wmv";
        std::ofstream(clip) << "video";
        EXPECT_EQ(transport->SendFile(L"VIDEO/QZB/clip.WMV", FromNarrow(clip)), c.expected)
            << c.text;
        fake.failSends = false;
        // The object made before its data came is removed.
        EXPECT_EQ(transport->Exists(L"VIDEO/QZB/clip.WMV"), 0) << c.text;
        // With the connection lost a deletion cannot be expected, so the count is checked for the
        // other cases alone.
        if (c.expected != E_DEVICE_NOT_CONNECTED) {
            EXPECT_EQ(fake.deleted.size(), 1u) << c.text;
        }
        // After a disconnect the device stays gone.
        EXPECT_EQ(transport->IsAvailable(), c.expected == E_DEVICE_NOT_CONNECTED ? 0 : 1) << c.text;
        fake.failWith = nullptr;
    }
    // The same reading of errors has to hold for making folders, not just for sending files.
    fake.failFolders = true;
    fake.failWith = "PTP Layer error 2019: busy";
    manager = CreateMtpPortableDeviceManagerWith(FakeApi(), usb, kDefaultMakerVendorId);
    // Open overwrites the pointer, so the last case's transport has to be released before it.
    transport->Release();
    ASSERT_EQ(Open()->Open(), 1);
    XpString display;
    EXPECT_EQ(transport->PrepareFolder(L"DCIM/new/", display), E_DEVICE_BUSY);
}

TEST_F(MtpTest, ACancelledSendLeavesNothing) {
    usb->devices = {Player()};
    ASSERT_EQ(Open()->Open(), 1);
    struct Cancelling : IXpFileOpProgressObserver {
        // Asks for nothing itself; the cancel comes through m_cancel, set after the folder has
        // been made.
        int OnProgress(double) override { return 0; }
    } observer;
    transport->SetProgressObserver(&observer);
    XpString display;
    ASSERT_EQ(transport->PrepareFolder(L"DCIM/d/", display), S_OK);
    const std::string photo = LocalFile(4000);
    observer.m_cancel = 1;
    // CopyStream sees it first; asked of libmtp directly it cancels there too.
    EXPECT_EQ(transport->SendFile(L"DCIM/d/a.JPG", FromNarrow(photo)), E_ABORT);
    EXPECT_EQ(transport->Exists(L"DCIM/d/a.JPG"), 0);

    // The second half goes past the transport to the device's own stream, so that the cancel is
    // met in libmtp's progress callback.
    PortableNewObject object;
    std::string folder;
    ASSERT_TRUE(transport->FindInStorageRoot(L"DCIM", folder));
    object.parentId = folder;
    object.size = 3;
    object.originalFileName = L"b.JPG";
    object.name = L"b";
    // Says yes from the start, yet Write still succeeds: the question is put during Commit, when
    // the fake calls progress with 1 of 3 bytes.
    object.cancelled = [] { return true; };
    std::shared_ptr<IPortableDevice> device;
    // The device is already open through the transport; its id is taken from the manager's notes.
    ASSERT_EQ(manager->OpenDevice(manager->Notes()[0].id, ExporterClientInfo(), device), S_OK);
    std::unique_ptr<IPortableWriteStream> stream;
    uint32_t chunk = 0;
    ASSERT_EQ(device->CreateObjectWithData(object, stream, chunk), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(stream->Write("abc", 3, written), S_OK);
    EXPECT_EQ(stream->Commit(), E_ABORT);
    // One deletion in the whole test, for b.JPG. The first send was stopped before an object was
    // made, so it had nothing to delete.
    EXPECT_EQ(fake.deleted.size(), 1u);
    for (const auto& [id, o] : fake.objects)
        EXPECT_NE(o.name, "b.JPG");
}

TEST_F(MtpTest, AHeldDeviceIsNotOpened) {
    usb->devices = {Player()};
    // Detection still finds the device, but opening it gives null, as when another program has it.
    fake.openFails = true;
    EXPECT_EQ(Open()->Open(), 0);
    const auto notes = manager->Notes();
    ASSERT_EQ(notes.size(), 1u);
    // The failed opening leaves a note with a text, which lets the reason be shown instead of a
    // device that is simply absent.
    EXPECT_FALSE(notes[0].state.IsEmpty());
}

TEST(MtpLibrary, TheProgramHoldingADeviceIsNamed) {
    TempFolder dir;
    const std::string node = dir / "001";
    std::ofstream(node) << "";
    // The stream that made the file was a temporary and is closed by now, so this process does not
    // count as a holder.
    EXPECT_EQ(ProgramsHolding(node), "");
    // A program of another process keeps the node open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The shell opens the node as descriptor 3 before it reports ready. The last exec replaces the
    // shell but keeps its process id and open descriptors, so pid stays the holder.
    const std::string script = "exec 3<'" + node + "'; echo ready; exec sleep 60";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's output into the pipe, so that its ready line can be waited for.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char line[16] = {};
    // Blocks until the shell has written its line, which it does after opening the node; without
    // the wait the search could run too early.
    EXPECT_GT(::read(ready[0], line, sizeof line), 0);
    ::close(ready[0]);
    const std::string holders = ProgramsHolding(node);
    EXPECT_EQ(holders, "sleep (process " + std::to_string(pid) + ")");
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(MtpLibrary, WithoutUsbDetectionFindsNoDevice) {
    // The real library on a machine without a USB bus: udev's word alone
    // makes it look, and it finds nothing.
    auto usb = std::make_shared<UsbList>();
    // A matching entry is needed to get past the udev check; with an empty list the library would
    // not be asked at all.
    usb->devices = {Player()};
    auto manager = CreateMtpPortableDeviceManager(usb, kDefaultMakerVendorId);
    std::vector<std::string> ids;
    // Finding nothing is a success with an empty list, not an error.
    EXPECT_EQ(manager->GetDevices(ids), S_OK);
    EXPECT_TRUE(ids.empty());
}
} // namespace
