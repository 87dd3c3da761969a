/*
 * Runs the mass-storage transport against a temporary folder that plays the mounted player. An
 * owner object supplies the root path, the factory makes the transport, and the tests drive it
 * through PrepareFolder, SendFile, Exists and DeleteFromFolder before looking at the disk.
 * PrepareFolder does double duty: it sets the current folder that DeleteFromFolder works in, and
 * it takes a hold on the player that shuts out other transports until it is released. Two tests
 * use /dev/shm as a second file system to imitate mounting and unmounting, and skip themselves
 * where it is not a separate one.
 */
#include "device/transport_mass_storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Answers with the path it was given, so the transport under test treats that folder as the
// player.
class FolderOwner : public ITransportOwner {
public:
    explicit FolderOwner(std::string root) : m_root(std::move(root)) {}
    XpString DeviceLocationText() const override { return FromNarrow(m_root); }

private:
    std::string m_root;
};

// Keeps the reported percentages in order. Returning 0 lets the copy go on; CancellingObserver
// shows the other answer.
class RecordingObserver : public IXpFileOpProgressObserver {
public:
    int OnProgress(double percent) override {
        m_seen.push_back(percent);
        return 0;
    }
    std::vector<double> m_seen;
};

class MassStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zp-player-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        // The trailing slash matters, because the tests append names straight to m_root.
        m_root = m_base + "/ZUMAPOD/";
        fs::create_directories(m_root);
        m_owner = std::make_unique<FolderOwner>(m_root);
        ITransport* t = nullptr;
        // The factory returns 1 on success and gets a plain pointer to the owner, which is why the
        // fixture keeps the owner alive until after the transport is released.
        ASSERT_EQ(CreateTransport(t, TransportKind_MassStorage, m_owner.get()), 1);
        m_transport = t;
    }
    void TearDown() override {
        // The pointer is still null when SetUp stopped before the factory call succeeded.
        if (m_transport) m_transport->Release();
        fs::permissions(m_base, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_base);
    }
    std::string WriteFile(const std::string& path, size_t size) {
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    XpString W(const std::string& s) { return FromNarrow(s); }

    std::string m_base, m_root;
    std::unique_ptr<FolderOwner> m_owner;
    ITransport* m_transport = nullptr;
};
} // namespace

TEST(TransportFactory, RefusesUnknownKindsAndMissingOwner) {
    FolderOwner owner("/tmp/");
    // The pointer starts as a non-null dummy so that the check can tell a factory that clears it
    // on refusal from one that leaves it untouched. It is never dereferenced.
    ITransport* t = reinterpret_cast<ITransport*>(0x1);
    EXPECT_EQ(CreateTransport(t, 2, &owner), 0);
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<ITransport*>(0x1);
    EXPECT_EQ(CreateTransport(t, TransportKind_MassStorage, nullptr), 0);
    EXPECT_EQ(t, nullptr);
}

TEST_F(MassStorageTest, CapabilityFileTakesTheHighestNumber) {
    XpString path;
    // With no capability file present the result is 0 and the path is left empty.
    EXPECT_EQ(m_transport->GetCapabilityFile(path), 0);
    EXPECT_TRUE(path.IsEmpty());
    WriteFile(m_root + "capability_0a.xml", 10);
    WriteFile(m_root + "capability_10.xml", 10);
    ASSERT_EQ(m_transport->GetCapabilityFile(path), 1);
    EXPECT_EQ(path, W(m_root + "capability_10.xml"));
}

TEST_F(MassStorageTest, FreeSpaceMargin) {
    // Free bytes come first, then the file's size. A file of 1,000,000 bytes needs 1,100,000 free;
    // with 1,099,999, one byte less, it is refused.
    EXPECT_TRUE(HasRoomFor(1100000, 1000000));
    EXPECT_FALSE(HasRoomFor(1099999, 1000000));
    EXPECT_EQ(m_transport->HasFreeSpaceFor(W(WriteFile(m_base + "/small", 100))), 1);
    // A file that cannot be opened counts as fitting.
    EXPECT_EQ(m_transport->HasFreeSpaceFor(W(m_base + "/missing")), 1);
}

TEST_F(MassStorageTest, PrepareFolderCreatesEveryLevelAndBecomesCurrent) {
    XpString display;
    EXPECT_EQ(m_transport->PrepareFolder(XpString(), display), E_FAIL);
    EXPECT_EQ(m_transport->DeleteFromFolder(L"a.JPG"), 0); // no current folder yet

    const std::string folder = m_root + "DCIM/2008-05-01/";
    ASSERT_EQ(m_transport->PrepareFolder(W(folder), display), S_OK);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(display, W(folder));
    // An existing folder is used as it is.
    ASSERT_EQ(m_transport->PrepareFolder(W(folder), display), S_OK);

    // Once there is a current folder, deleting a file that is not in it counts as success, unlike
    // the call above that had no folder to work in.
    EXPECT_EQ(m_transport->DeleteFromFolder(L"absent.JPG"), 1);
    WriteFile(folder + "old.JPG", 3);
    EXPECT_EQ(m_transport->DeleteFromFolder(L"old.JPG"), 1);
    EXPECT_FALSE(fs::exists(folder + "old.JPG"));
}

TEST_F(MassStorageTest, SendFileCopiesWithProgressOnlyWhenObserved) {
    const std::string source = WriteFile(m_base + "/source.jpg", 300000);
    const std::string dest = m_root + "DCIM/a.JPG";
    XpString display;
    ASSERT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/"), display), S_OK);

    RecordingObserver observer;
    m_transport->SetProgressObserver(&observer);
    ASSERT_EQ(m_transport->SendFile(W(dest), W(source)), S_OK);
    EXPECT_EQ(fs::file_size(dest), 300000u);
    ASSERT_FALSE(observer.m_seen.empty());
    // The last report must be exactly 100, whatever steps came before it.
    EXPECT_DOUBLE_EQ(observer.m_seen.back(), 100.0);

    // A null observer switches reporting off. The list is cleared so that a late report from the
    // next send would show.
    m_transport->SetProgressObserver(nullptr);
    observer.m_seen.clear();
    ASSERT_EQ(m_transport->SendFile(W(m_root + "DCIM/b.JPG"), W(source)), S_OK);
    EXPECT_TRUE(observer.m_seen.empty());

    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/c.JPG"), W(m_base + "/missing")), E_FAIL);
    // A source that cannot be opened must not leave an empty file under the target name.
    EXPECT_FALSE(fs::exists(m_root + "DCIM/c.JPG"));
}

TEST_F(MassStorageTest, AvailabilityFollowsTheMountedFileSystem) {
    EXPECT_EQ(m_transport->IsAvailable(), 1);
    // The flag starts at 2, a value that is neither answer, so the check proves the call wrote 0.
    // The return value 1 only says that the call worked.
    int flag = 2;
    EXPECT_EQ(m_transport->IsPortableDevice(flag), 1);
    EXPECT_EQ(flag, 0);

    // The player's folder now leads to another file system: it is not the player.
    struct stat here, shm;
    // The test means something only if the two paths have different st_dev values; otherwise the
    // swap below would not change the file system.
    if (stat(m_base.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to stand in for an unmount";
    fs::remove_all(m_root);
    // The link is made without the trailing slash, yet m_root still resolves through it, so the
    // same path text now leads to another device.
    fs::create_directory_symlink("/dev/shm", m_base + "/ZUMAPOD");
    EXPECT_EQ(m_transport->IsAvailable(), 0);
    XpString display;
    EXPECT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/"), display), E_DEVICE_NOT_CONNECTED);
    // The refusal has to come before any folder is made, or the export would land on the wrong
    // file system.
    EXPECT_FALSE(fs::exists("/dev/shm/DCIM"));
    fs::remove(m_base + "/ZUMAPOD");
}

TEST_F(MassStorageTest, GoneFolderIsUnavailable) {
    fs::remove_all(m_root);
    EXPECT_EQ(m_transport->IsAvailable(), 0);
}

TEST_F(MassStorageTest, NothingIsWrittenOverAFileOrThroughALinkOutOfThePlayer) {
    const std::string source = WriteFile(m_base + "/source.jpg", 1000);
    const std::string outside = m_base + "/outside/";
    fs::create_directories(outside);
    XpString display;
    ASSERT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/a/"), display), S_OK);

    // A different file of that name stays as it is.
    const std::string taken = WriteFile(m_root + "DCIM/a/taken.JPG", 10);
    EXPECT_EQ(m_transport->SendFile(W(taken), W(source)), E_FILE_EXISTS);
    EXPECT_EQ(fs::file_size(taken), 10u);

    // A link that leads nowhere takes its name and is not written through.
    fs::create_symlink(outside + "made.JPG", m_root + "DCIM/a/link.JPG");
    // Exists answers 1 for a dangling link, although a check that follows links would call the
    // name free.
    EXPECT_EQ(m_transport->Exists(W(m_root + "DCIM/a/link.JPG")), 1);
    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/a/link.JPG"), W(source)), E_FILE_EXISTS);
    EXPECT_FALSE(fs::exists(outside + "made.JPG"));

    // A player folder that leads out of the player is neither made into nor written to.
    fs::create_directory_symlink(outside, m_root + "DCIM/out");
    // The player itself is still there, so the error is a plain E_FAIL and not
    // E_DEVICE_NOT_CONNECTED.
    EXPECT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/out/new/"), display), E_FAIL);
    EXPECT_FALSE(fs::exists(outside + "new"));
    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/out/img.JPG"), W(source)), E_FAIL);
    EXPECT_FALSE(fs::exists(outside + "img.JPG"));
    // The two steps up lead from DCIM past the root, so the path would resolve to escape directly
    // below m_base.
    EXPECT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/../../escape/"), display), E_FAIL);
    EXPECT_FALSE(fs::exists(m_base + "/escape"));

    // Inside the player all is as before.
    ASSERT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/b/c/"), display), S_OK);
    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/b/c/img.JPG"), W(source)), S_OK);
    EXPECT_EQ(fs::file_size(m_root + "DCIM/b/c/img.JPG"), 1000u);
}

TEST_F(MassStorageTest, AFolderThatAppearsLaterIsThePlayerFromThenOn) {
    struct stat here, shm;
    if (stat(m_base.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to stand in for an unmount";
    // The transport is made before the player's folder is there.
    const std::string later = m_base + "/LATER";
    FolderOwner owner(later + "/");
    ITransport* t = nullptr;
    ASSERT_EQ(CreateTransport(t, TransportKind_MassStorage, &owner), 1);
    // The folder is missing, so there is no file system yet that could be taken for the player's.
    EXPECT_EQ(t->IsAvailable(), 0);
    fs::create_directory_symlink("/dev/shm", later);
    // This first sight of the folder fixes /dev/shm as the player's file system, and later checks
    // compare against it.
    EXPECT_EQ(t->IsAvailable(), 1);
    // Then the mount goes and leaves a folder of the computer's own disk behind.
    fs::remove(later);
    fs::create_directory(later);
    // The path exists again but lies on the disk of m_base, so existence alone is not enough to be
    // available.
    EXPECT_EQ(t->IsAvailable(), 0);
    XpString display;
    EXPECT_EQ(t->PrepareFolder(W(later + "/DCIM/"), display), E_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(fs::exists(later + "/DCIM"));
    // TearDown releases just m_transport, so a transport made inside a test must be released
    // there, while its owner still lives.
    t->Release();
}

namespace {
// Every name in a folder, hidden ones included.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

class CancellingObserver : public IXpFileOpProgressObserver {
public:
    // A report of 0 passes and the first one above it cancels, so the copy is stopped after it has
    // begun.
    int OnProgress(double percent) override { return percent > 0.0 ? 1 : 0; }
};
} // namespace

TEST_F(MassStorageTest, AFailedOrCancelledSendLeavesNothingAndTouchesNoOtherFile) {
    // 20u << 20 is 20,971,520 bytes.
    const std::string source = WriteFile(m_base + "/source.jpg", 20u << 20);
    const std::string folder = m_root + "DCIM/a/";
    XpString display;
    ASSERT_EQ(m_transport->PrepareFolder(W(folder), display), S_OK);
    WriteFile(folder + "taken.JPG", 10);

    CancellingObserver cancel;
    m_transport->SetProgressObserver(&cancel);
    EXPECT_EQ(m_transport->SendFile(W(folder + "new.JPG"), W(source)), E_FAIL);
    m_transport->SetProgressObserver(nullptr);
    EXPECT_EQ(m_transport->SendFile(W(folder + "gone.JPG"), W(m_base + "/missing")), E_FAIL);
    EXPECT_EQ(m_transport->SendFile(W(folder + "taken.JPG"), W(source)), E_FILE_EXISTS);
    // The listing includes hidden names, so it would also reveal a temporary left by the cancelled
    // send.
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"taken.JPG"}));
    EXPECT_EQ(fs::file_size(folder + "taken.JPG"), 10u);
}

TEST_F(MassStorageTest, AStaleTemporaryIsRemovedAndNeverTakenForAPhoto) {
    const std::string folder = m_root + "DCIM/a/";
    fs::create_directories(folder);
    // The name comes from the program's own generator, because removal goes by that form of name.
    const std::string stale = XpFileOperation::HiddenTemporaryName();
    WriteFile(folder + stale, 1000);
    EXPECT_EQ(m_transport->Exists(W(folder + "IMG_0001.JPG")), 0);
    XpString display;
    // Preparing a folder that already exists also clears stale temporaries out of it.
    ASSERT_EQ(m_transport->PrepareFolder(W(folder), display), S_OK);
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

TEST_F(MassStorageTest, OneExportPerPlayerAtATime) {
    FolderOwner owner(m_root);
    ITransport* other = nullptr;
    ASSERT_EQ(CreateTransport(other, TransportKind_MassStorage, &owner), 1);
    const std::string source = WriteFile(m_base + "/source.jpg", 100);
    XpString display;
    // This call takes the hold. It covers the whole player and not one folder, so the other
    // transport is refused for DCIM/b as well.
    ASSERT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/a/"), display), S_OK);
    EXPECT_EQ(other->PrepareFolder(W(m_root + "DCIM/b/"), display), E_DEVICE_BUSY);
    EXPECT_EQ(other->SendFile(W(m_root + "DCIM/a/x.JPG"), W(source)), E_DEVICE_BUSY);
    EXPECT_FALSE(fs::exists(m_root + "DCIM/b"));
    EXPECT_FALSE(fs::exists(m_root + "DCIM/a/x.JPG"));
    // Looking is no export: it needs no hold.
    EXPECT_EQ(other->Exists(W(m_root + "DCIM/a/")), 1);

    // ReleasePlayer is reached through the second interface, hence the cast. The transport itself
    // stays usable and can take the hold again later.
    dynamic_cast<ITransportFileSystem*>(m_transport)->ReleasePlayer();
    EXPECT_EQ(other->PrepareFolder(W(m_root + "DCIM/b/"), display), S_OK);
    // The roles are now reversed: the first transport is refused until the other one is gone.
    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/a/y.JPG"), W(source)), E_DEVICE_BUSY);
    other->Release(); // and with it its hold
    EXPECT_EQ(m_transport->SendFile(W(m_root + "DCIM/a/y.JPG"), W(source)), S_OK);
}

TEST_F(MassStorageTest, FreeSpaceCountsTheCompanionToo) {
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(m_root.c_str(), &vfs), 0);
    // f_bavail counts blocks of f_frsize bytes that an unprivileged user may fill, so the product
    // is the usable space in bytes.
    const unsigned long long usable = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    // Sparse files: each fits alone, both together do not.
    const std::string video = m_base + "/clip.wmv", still = m_base + "/clip.JPG";
    // truncate sets the length without writing data. With 1,000 usable bytes each file would be
    // 600: one fits even with a tenth added, while both need 1,200.
    for (const std::string& f : {video, still})
        ASSERT_EQ(truncate(WriteFile(f, 0).c_str(), static_cast<off_t>(usable / 10 * 6)), 0);
    auto* files = dynamic_cast<ITransportFileSystem*>(m_transport);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(m_transport->HasFreeSpaceFor(W(video)), 1);
    // An empty companion path adds nothing, so the answer is the same as for the video alone.
    EXPECT_EQ(files->HasFreeSpaceForBoth(W(video), XpString()), 1);
    EXPECT_EQ(files->HasFreeSpaceForBoth(W(video), W(still)), 0);
}

TEST_F(MassStorageTest, DeletingFromAFolderSwappedForALinkTouchesNothingOutside) {
    const std::string outside = m_base + "/outside/";
    fs::create_directories(outside);
    WriteFile(outside + "old.JPG", 3);
    XpString display;
    ASSERT_EQ(m_transport->PrepareFolder(W(m_root + "DCIM/a/"), display), S_OK);
    // remove succeeds here because the folder is empty; with a file left in it the swap could not
    // be made.
    fs::remove(m_root + "DCIM/a");
    fs::create_directory_symlink(outside, m_root + "DCIM/a");
    // The current folder was prepared as a real one, so the link has to be noticed at the time of
    // deletion. The result is 0, not the 1 given for an absent file.
    EXPECT_EQ(m_transport->DeleteFromFolder(L"old.JPG"), 0);
    EXPECT_EQ(NamesIn(outside), std::vector<std::string>{"old.JPG"});
}
