/*
 * Checks the life of the private temporary folder: how it is made, how files in it are named, and
 * how it is removed. Removal happens when a process exits, so two tests start this same binary
 * again through the shell, filtered to one child test, and pass paths in environment variables.
 * The child writes the folder it was given into a report file, and the parent reads that after the
 * child has ended. Files outside the folders, reached only through links, must keep their content
 * throughout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/xp_temp.h"
#include "tests/platform/scratch_dir.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link counts as existing even when its target
    // is gone.
    return lstat(path.c_str(), &st) == 0;
}

std::string Narrow(const XpString& s) {
    return ToUtf8(s.ToView());
}

} // namespace

TEST(PrivateTempFolder, IsOneFolderOfTheUsersOwn) {
    XpString folder = XpGetPrivateTempFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder[folder.Length() - 1], L'/');
    EXPECT_EQ(XpGetPrivateTempFolder(), folder);
    struct stat st {};
    ASSERT_EQ(lstat(Narrow(folder).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrivateTempFolder, MakesNewFilesInside) {
    XpString a = XpMakeTempFile(L"photo-", L".jpg");
    XpString b = XpMakeTempFile(L"photo-", L".jpg");
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_NE(a, b);
    const XpString folder = XpGetPrivateTempFolder();
    EXPECT_EQ(a.Find(folder), 0);
    // The extension has 4 characters, so its first match must start 4 before the end, which also
    // means it occurs nowhere earlier.
    EXPECT_EQ(a.Find(L".jpg"), a.Length() - 4);
    EXPECT_TRUE(Exists(Narrow(a)));
    // A separator in a name part cannot lead out of the folder.
    XpString c = XpMakeTempFile(L"../x", L"/../y");
    ASSERT_FALSE(c.IsEmpty());
    EXPECT_EQ(c.Mid(folder.Length()).Find(L'/'), -1);
}

TEST(PrivateTempFolder, NamesStayWithinNameMaxWhateverThePrefix) {
    const XpString folder = XpGetPrivateTempFolder();
    // 244 bytes and more of a stem, in one-, two- and three-byte characters
    // and bytes that are not UTF-8.
    const std::wstring stems[] = {std::wstring(244, L'a'), std::wstring(250, L'\u00E4'),
                                  std::wstring(200, L'\u65E5'), std::wstring(255, L'\xDCE4')};
    // As UTF-8 the stems take 244, 500, 600 and 255 bytes. All are above the 128 expected below,
    // so each one has to be cut.
    for (const std::wstring& stem : stems) {
        const XpString made = XpMakeTempFile(XpString(stem.c_str()), L".JPG");
        ASSERT_FALSE(made.IsEmpty()) << stem.size();
        const std::string name = Narrow(made.Mid(folder.Length()));
        EXPECT_LE(name.size(), 128u);
        EXPECT_EQ(name.substr(name.size() - 4), ".JPG");
        // The last 12 bytes are left out: 4 for the extension and 8 before it. What remains must
        // be the opening bytes of the stem, so a cut may shorten the prefix but not alter it.
        EXPECT_EQ(Narrow(XpString(stem.c_str())).find(name.substr(0, name.size() - 12)), 0u);
        EXPECT_TRUE(Exists(Narrow(made)));
    }
}

// Run as a child by the test below: makes the folder, fills it and exits.
TEST(PrivateTempFolder, ChildPart) {
    const char* report = getenv("ZP_TEMP_CHILD_REPORT");
    if (!report) GTEST_SKIP() << "only run as the child of RemovedAtExit";
    const std::string folder = Narrow(XpGetPrivateTempFolder());
    // The parent sets this variable together with the report one. Both are needed, since a
    // std::string cannot be built from a null pointer.
    const std::string outside = getenv("ZP_TEMP_CHILD_OUTSIDE");
    WriteBytes(folder + "file", "x");
    mkdir((folder + "sub").c_str(), 0700);
    WriteBytes(folder + "sub/inner", "y");
    EXPECT_EQ(symlink(outside.c_str(), (folder + "link").c_str()), 0);
    EXPECT_EQ(
        symlink(outside.substr(0, outside.rfind('/')).c_str(), (folder + "sub/dirlink").c_str()),
        0);
    // A forked child that exits leaves the folder alone.
    pid_t pid = fork();
    // exit, unlike _exit, runs the exit handlers the child inherited, and those are what must not
    // remove the parent's folder.
    if (pid == 0) exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(Exists(folder + "file"));
    WriteBytes(report, folder);
}

TEST(PrivateTempFolder, RemovedAtExitWithoutFollowingLinks) {
    ScratchDir dir;
    WriteBytes(dir.Path("outside"), "keep");
    // On Linux this link names the running binary, so the child is the same build as the parent.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "ZP_TEMP_CHILD_REPORT='" + dir.Path("report") +
                            "' ZP_TEMP_CHILD_OUTSIDE='" + dir.Path("outside") + "' '" + self +
                            "' --gtest_filter=PrivateTempFolder.ChildPart >/dev/null 2>&1";
    // A failed expectation in the child makes its exit status nonzero, so this also checks the
    // child's own assertions.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string folder = ReadBytes(dir.Path("report"));
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(Exists(folder));
    // The child linked to this file, and to the directory that holds it, from inside its folder.
    // Removal may delete the links but not what they lead to.
    EXPECT_EQ(ReadBytes(dir.Path("outside")), "keep");
}

// Run as a child by the test below, with TMPDIR set: the first use of the
// private folder clears what dead processes left.
TEST(PrivateTempFolder, StaleChildPart) {
    const char* report = getenv("ZP_STALE_CHILD_REPORT");
    if (!report) GTEST_SKIP() << "only run as the child of StaleFoldersOfTheUserAreRemoved";
    const std::string folder = Narrow(XpGetPrivateTempFolder());
    WriteBytes(report, folder);
}

TEST(PrivateTempFolder, StaleFoldersOfTheUserAreRemoved) {
    ScratchDir dir;
    const std::string base = dir.Path("tmp");
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    WriteBytes(dir.Path("outside"), "keep");
    ASSERT_EQ(mkdir(dir.Path("outside-folder").c_str(), 0755), 0);
    WriteBytes(dir.Path("outside-folder/inner"), "keep");
    // Builds a folder with a file, a subfolder and links that lead outside. The mode is set last
    // with chmod, which the umask does not touch, and the lock file is optional.
    auto makeFolder = [&](const std::string& name, mode_t mode, bool lock) {
        const std::string f = base + "/" + name;
        EXPECT_EQ(mkdir(f.c_str(), 0700), 0);
        WriteBytes(f + "/photo.JPG", "x");
        EXPECT_EQ(mkdir((f + "/sub").c_str(), 0700), 0);
        WriteBytes(f + "/sub/inner", "y");
        EXPECT_EQ(symlink(dir.Path("outside").c_str(), (f + "/link").c_str()), 0);
        EXPECT_EQ(symlink(dir.Path("outside-folder").c_str(), (f + "/sub/dirlink").c_str()), 0);
        if (lock) WriteBytes(f + "/.lock", "");
        chmod(f.c_str(), mode);
        return f;
    };
    // This folder has the prefix, the private mode, the right owner and a lock file that nobody
    // holds. The others each differ from it in one point, and it is the one that must go.
    const std::string dead = makeFolder("zpexport-dead01", 0700, true);
    const std::string alive = makeFolder("zpexport-alive1", 0700, true);
    const std::string open = makeFolder("zpexport-open01", 0755, true);
    const std::string noLock = makeFolder("zpexport-nolock", 0700, false);
    const std::string other = makeFolder("zpexport-other1", 0700, true);
    const std::string mine = makeFolder("unrelated-folder", 0700, true);
    // Another user's folder (only root may give one away; CI runs as root).
    if (geteuid() == 0) ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(dir.Path("outside-folder").c_str(), (base + "/zpexport-linked").c_str()), 0);
    // A live process holds the lock of its folder.
    const int held = ::open((alive + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock lasts as long as this descriptor, so it must stay open until the child has run.
    // LOCK_NB makes the call fail at once rather than wait if the lock is taken.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "TMPDIR='" + base + "' ZP_STALE_CHILD_REPORT='" + dir.Path("report") +
                            "' '" + self +
                            "' --gtest_filter=PrivateTempFolder.StaleChildPart >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    close(held);
    const std::string made = ReadBytes(dir.Path("report"));
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the base folder and the prefix.
    EXPECT_EQ(made.rfind(base + "/zpexport-", 0), 0u) << made;
    EXPECT_FALSE(Exists(made)) << "its own folder goes at its exit";

    EXPECT_FALSE(Exists(dead));
    // Kept for a held lock, for mode 0755, for a missing lock file and for a name without the
    // prefix, in that order.
    for (const std::string& kept : {alive, open, noLock, mine})
        EXPECT_TRUE(Exists(kept + "/sub/inner")) << kept;
    // Without root the chown did not take place and the folder still belongs to this user, so
    // nothing is expected of it then.
    if (geteuid() == 0) EXPECT_TRUE(Exists(other + "/sub/inner"));
    EXPECT_TRUE(Exists(base + "/zpexport-linked"));
    EXPECT_EQ(ReadBytes(dir.Path("outside")), "keep");
    EXPECT_EQ(ReadBytes(dir.Path("outside-folder/inner")), "keep");
}
