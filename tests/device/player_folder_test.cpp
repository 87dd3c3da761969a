/*
 * Checks how folders below a player's root are opened, how a finished temporary gets its final
 * name, which leftovers are removed, and how errno values turn into name states and HRESULTs. The
 * fixture builds a throwaway tree with the player's root and an outside folder side by side, plus
 * links that lead out of the root and back into it. The folder tests get a descriptor from
 * OpenFolderBeneath, hand it to PublishTemporary or RemoveStaleTemporaries, and then inspect the
 * disk by path. The errno table needs no tree and runs as a plain test.
 */
#include "device/player_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/xp_file_operation.h"

namespace fs = std::filesystem;

namespace {
class PlayerFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/zp-beneath-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        root = base + "/player";
        outside = base + "/outside";
        fs::create_directories(root + "/DCIM/a");
        fs::create_directories(outside + "/x");
        fs::create_directory_symlink(outside, root + "/DCIM/out");
        // This link stays inside the root, so its refusal shows that links are rejected as such
        // and not merely for where they lead.
        fs::create_directory_symlink(root + "/DCIM/a", root + "/inner");
        rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(rootFd, 0);
    }
    // A set-up that stopped early leaves rootFd at -1, which must not be closed. remove_all
    // deletes the links themselves and does not follow them.
    void TearDown() override {
        if (rootFd >= 0) ::close(rootFd);
        fs::remove_all(base);
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string base, root, outside;
    int rootFd = -1;
};
} // namespace

TEST_F(PlayerFolderTest, FoldersOpenOnlyBelowTheRootAndNeverThroughALink) {
    struct Case {
        const char* relative;
        bool create;
        bool opens;
    };
    const Case cases[] = {
        {"", false, true},
        {"DCIM/a", false, true},
        {"DCIM//a/", false, true},
        {"DCIM/new/deeper", true, true},
        {"DCIM/missing", false, false},
        {"DCIM/out", false, false},     // a link to a folder outside
        {"DCIM/out/x", false, false},   // through it
        {"DCIM/out/made", true, false}, // nor made through it
        {"inner", false, false},        // a link even to a folder inside
        {"DCIM/../../outside", false, false},
        {"DCIM/a/../a", false, false},
        {"/tmp", false, false},
    };
    // Both ways of opening must give the same answers, so the whole table runs once with openat2
    // and once with the walk.
    for (bool withOpenat2 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.relative) + (withOpenat2 ? " openat2" : " walk"));
            int fd = OpenFolderBeneath(rootFd, c.relative, c.create, withOpenat2);
            EXPECT_EQ(fd >= 0, c.opens);
            if (fd >= 0) ::close(fd);
        }
        // Without this the second pass would find DCIM/new/deeper already there and would not test
        // making it.
        fs::remove_all(root + "/DCIM/new");
    }
    EXPECT_FALSE(fs::exists(outside + "/made"));
    EXPECT_TRUE(fs::is_empty(outside + "/x"));
}

TEST_F(PlayerFolderTest, ATemporaryTakesOnlyAFreeNameWhicheverWayIsUsed) {
    int dir = OpenFolderBeneath(rootFd, "DCIM/a", false);
    ASSERT_GE(dir, 0);
    const std::string folder = root + "/DCIM/a/";
    for (PublishWay way : {PublishWay::NoReplace, PublishWay::Link, PublishWay::Placeholder}) {
        SCOPED_TRACE(static_cast<int>(way));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::close(dir);
        // The old descriptor still refers to the deleted folder, not to the new one at the same
        // path, so each way needs a fresh one.
        dir = OpenFolderBeneath(rootFd, "DCIM/a", false);
        Write(folder + ".t1", "whole");
        Write(folder + ".t2", "other");
        Write(folder + "taken.JPG", "the user's");
        ::symlink((outside + "/made").c_str(), (folder + "link.JPG").c_str());

        EXPECT_EQ(PublishTemporary(dir, ".t1", "free.JPG", way), 0);
        EXPECT_EQ(Read(folder + "free.JPG"), "whole");
        EXPECT_FALSE(fs::exists(folder + ".t1"));

        // A taken name comes back as the errno value. The link's target does not exist, yet the
        // link itself occupies its name.
        EXPECT_EQ(PublishTemporary(dir, ".t2", "taken.JPG", way), EEXIST);
        EXPECT_EQ(PublishTemporary(dir, ".t2", "link.JPG", way), EEXIST);
        EXPECT_EQ(Read(folder + "taken.JPG"), "the user's");
        EXPECT_TRUE(fs::is_symlink(folder + "link.JPG"));
        EXPECT_FALSE(fs::exists(outside + "/made"));
        EXPECT_EQ(Read(folder + ".t2"), "other"); // left to the caller
    }
    ::close(dir);
}

TEST_F(PlayerFolderTest, OnlyThisProgramsStaleTemporariesAreRemoved) {
    const std::string folder = root + "/DCIM/a/";
    const std::string stale = XpFileOperation::HiddenTemporaryName();
    Write(folder + stale, "part of a photo");
    Write(folder + ".zpexport-users.part", "x");
    Write(folder + "IMG_0001.JPG", "a photo");
    Write(outside + "/target", "outside");
    const std::string linkName = XpFileOperation::HiddenTemporaryName();
    ::symlink((outside + "/target").c_str(), (folder + linkName).c_str());
    int dir = OpenFolderBeneath(rootFd, "DCIM/a", false);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(RemoveStaleTemporaries(dir), 1);
    ::close(dir);
    EXPECT_FALSE(fs::exists(folder + stale));
    EXPECT_TRUE(fs::exists(folder + ".zpexport-users.part"));
    EXPECT_TRUE(fs::exists(folder + "IMG_0001.JPG"));
    // is_symlink looks at the link itself. It bears a genuine temporary name but is kept, which is
    // why the count above is 1 and not 2.
    EXPECT_TRUE(fs::is_symlink(folder + linkName));
    EXPECT_EQ(Read(outside + "/target"), "outside");
}

TEST(PlayerErrors, OnlyAMissingNameIsFreeAndAFailingPlayerIsLost) {
    struct Case {
        int err;
        PlayerName name;
        HRESULT send;
    };
    // The two mappings are separate: ENOSPC leaves the name Unreadable just as EACCES does, but a
    // send reports E_DISK_FULL instead of E_FAIL.
    const Case cases[] = {
        {ENOENT, PlayerName::Free, E_FAIL},
        {EIO, PlayerName::PlayerLost, E_DEVICE_NOT_CONNECTED},
        {ENODEV, PlayerName::PlayerLost, E_DEVICE_NOT_CONNECTED},
        {ENXIO, PlayerName::PlayerLost, E_DEVICE_NOT_CONNECTED},
        {EACCES, PlayerName::Unreadable, E_FAIL},
        {ELOOP, PlayerName::Unreadable, E_FAIL},
        {ENOTDIR, PlayerName::Unreadable, E_FAIL},
        {ENOSPC, PlayerName::Unreadable, E_DISK_FULL},
        {EDQUOT, PlayerName::Unreadable, E_DISK_FULL},
        {EEXIST, PlayerName::Unreadable, E_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameStateOfErrno(c.err), c.name) << c.err;
        EXPECT_EQ(SendFailureOfErrno(c.err), c.send) << c.err;
    }
}
