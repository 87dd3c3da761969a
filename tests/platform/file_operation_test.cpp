/*
 * Exercises the file operations on real files in scratch folders: copying, moving, deleting, the
 * trash, unique names, folder creation and simple queries. The tests look at the disk afterwards
 * as well as at the returned code, so a failed or cancelled call must also leave the right files
 * behind. RecordingObserver collects the progress reports and can ask for a stop, while ScopedEnv
 * redirects the trash for one test. Some cases need two file systems or a switch to an ordinary
 * user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/xp_file_operation.h"
#include "tests/platform/ordinary_user.h"
#include "tests/platform/scratch_dir.h"

namespace {

// Keeps each reported percentage and checks that the base class's m_percent already holds the same
// value when the call arrives. stopAfter is the number of notifications let through before asking
// for a stop; the default -1 lets them all through.
class RecordingObserver : public IXpFileOpProgressObserver {
public:
    explicit RecordingObserver(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    int OnProgress(double percent) override {
        m_seen.push_back(percent);
        EXPECT_EQ(percent, m_percent);
        // Nonzero asks for cancellation. The current report is already counted, so with
        // m_stopAfter 1 the first call compares 1 > 1 and goes on, and the second compares 2 > 1
        // and stops.
        return m_stopAfter >= 0 && static_cast<int>(m_seen.size()) > m_stopAfter;
    }
    std::vector<double> m_seen;

private:
    int m_stopAfter;
};

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The same size gives the same bytes, so a test can call this again for the expected content. The
// values start 0, 16, 32, 49, and because of the shift the sequence repeats after 2048 bytes
// instead of 256.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131) >> 3);
    return data;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv runs, because setenv may invalidate the string
        // that getenv returned. m_had keeps a variable that was set but empty apart from one that
        // was not set at all.
        if (const char* old = getenv(name)) m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive this object; a string literal does.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(CopyFile, AnEmptyFileReportsExactlyZeroAndHundred) {
    ScratchDir dir;
    WriteBytes(dir.Path("empty"), "");
    RecordingObserver observer;
    ASSERT_EQ(XpFileOperation::CopyFile(dir.XpPath("empty"), dir.XpPath("copy"), false, &observer),
              XpOk);
    // The whole sequence is compared, so a repeated 0 or 100 would fail as well as a missing one.
    EXPECT_EQ(observer.m_seen, (std::vector<double>{0.0, 100.0}));
    EXPECT_TRUE(Exists(dir.Path("copy")));
}

TEST(CopyFile, CopiesContentTimesAndOverwrites) {
    ScratchDir dir;
    const std::string data = Pattern(9u << 20); // more than one piece
    WriteBytes(dir.Path("src"), data);
    WriteBytes(dir.Path("dst"), "an older, longer file that must be replaced entirely......");
    // Access time first, then modification time. Both lie far in the past, so the check of
    // st_mtime below cannot pass by chance with the time at which the copy was written.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("src").c_str(), times, 0), 0);
    RecordingObserver observer;
    ASSERT_EQ(XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath("dst"), false, &observer),
              XpOk);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 9 MiB of data.
    EXPECT_TRUE(ReadBytes(dir.Path("dst")) == data);
    // Three reports mean at least one between the first 0 and the last 100. Equal neighbours are
    // allowed below, but the percentage must not go back.
    ASSERT_GE(observer.m_seen.size(), 3u);
    EXPECT_EQ(observer.m_seen.front(), 0.0);
    EXPECT_EQ(observer.m_seen.back(), 100.0);
    for (size_t i = 1; i < observer.m_seen.size(); ++i)
        EXPECT_LE(observer.m_seen[i - 1], observer.m_seen[i]);
    struct stat st {};
    ASSERT_EQ(stat(dir.Path("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // Without an observer, too.
    ASSERT_EQ(XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath("dst2"), false, nullptr),
              XpOk);
    EXPECT_EQ(std::filesystem::file_size(dir.Path("dst2")), data.size());
}

namespace {
// Every name in a folder, hidden ones included.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(CopyFile, CancellationRemovesOnlyWhatItWrote) {
    ScratchDir dir;
    WriteBytes(dir.Path("src"), Pattern(9u << 20));
    WriteBytes(dir.Path("existing"), "old");
    struct Case {
        const char* target;
        bool existsAfter;
    };
    for (const Case& c : {Case{"new", false}, Case{"existing", true}}) {
        // The first report passes and the second stops the copy. For a source of this size the
        // test above wants at least three reports, so the stop comes before the final 100.
        RecordingObserver observer(1); // stops at its second notification
        EXPECT_EQ(
            XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath(c.target), false, &observer),
            XpErr_OperationCancelled)
            << c.target;
        EXPECT_EQ(Exists(dir.Path(c.target)), c.existsAfter) << c.target;
        // The observer's own code does not set m_cancel, so a nonzero value shows that its answer
        // from OnProgress was stored there.
        EXPECT_NE(observer.m_cancel, 0);
    }
    // The old content must survive a cancelled overwrite, so the target may not be truncated or
    // written in place before the copy is complete.
    EXPECT_EQ(ReadBytes(dir.Path("existing")), "old");
    // The listing includes hidden names, so a temporary file left behind by either cancelled copy
    // would show up here.
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"existing", "src"}));
}

TEST(CopyFile, ALinkAtTheDestinationIsNeitherFollowedNorReplaced) {
    ScratchDir dir;
    WriteBytes(dir.Path("src"), "new data");
    WriteBytes(dir.Path("target"), "the user's file");
    ASSERT_EQ(symlink(dir.Path("target").c_str(), dir.Path("link").c_str()), 0);
    // This link points to a name that does not exist. Opening it with O_CREAT would create
    // "nowhere" through the link, which the check after the loop rules out.
    ASSERT_EQ(symlink(dir.Path("nowhere").c_str(), dir.Path("dangling").c_str()), 0);
    for (const char* link : {"link", "dangling"}) {
        EXPECT_EQ(XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath(link), false, nullptr),
                  XpErr_AccessDenied)
            << link;
        struct stat st {};
        // lstat examines the link itself; stat would follow it, and would fail on the dangling
        // one.
        ASSERT_EQ(lstat(dir.Path(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(ReadBytes(dir.Path("target")), "the user's file");
    EXPECT_FALSE(Exists(dir.Path("nowhere")));
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"dangling", "link", "src", "target"}));
}

TEST(CopyFile, TemporaryNamesAreHiddenShortAndRecognised) {
    const std::string a = XpFileOperation::HiddenTemporaryName();
    const std::string b = XpFileOperation::HiddenTemporaryName();
    EXPECT_NE(a, b);
    EXPECT_EQ(a[0], '.');
    EXPECT_LT(a.size(), 40u);
    EXPECT_TRUE(XpFileOperation::IsHiddenTemporaryName(a.c_str()));
    // Near misses, each wrong in one way: no digits, no leading dot, a "g" that is not a hex
    // digit, capital hex digits and an extra character at the end. The last is an ordinary file
    // name. Accepted below is the fixed prefix, sixteen lower-case hex digits and ".part".
    for (const char* other :
         {".zpexport-.part", "zpexport-0123456789abcdef.part", ".zpexport-0123456789abcdeg.part",
          ".zpexport-0123456789ABCDEF.part", ".zpexport-0123456789abcdef.partx", "IMG_0001.JPG"})
        EXPECT_FALSE(XpFileOperation::IsHiddenTemporaryName(other)) << other;
    EXPECT_TRUE(XpFileOperation::IsHiddenTemporaryName(".zpexport-0123456789abcdef.part"));
}

TEST(CopyFile, ACancelRequestFromElsewhereIsNotUndone) {
    ScratchDir dir;
    WriteBytes(dir.Path("src"), Pattern(1000));
    RecordingObserver observer;
    // The request is set before the copy starts, so CopyFile must not reset the flag on entry. The
    // observer itself would answer 0 to each report.
    observer.m_cancel = 1;
    EXPECT_EQ(XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath("dst"), false, &observer),
              XpErr_OperationCancelled);
    EXPECT_FALSE(Exists(dir.Path("dst")));
}

TEST(CopyFile, FailuresKeepTheSource) {
    ScratchDir dir;
    WriteBytes(dir.Path("src"), "data");
    EXPECT_EQ(XpFileOperation::CopyFile(dir.XpPath("missing"), dir.XpPath("dst"), false, nullptr),
              XpErr_FileNotFound);
    // Copying a file onto itself must be refused before the destination is opened for truncation,
    // or the content checked below would be lost.
    EXPECT_EQ(XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath("src"), false, nullptr),
              XpErr_AccessDenied);
    EXPECT_EQ(ReadBytes(dir.Path("src")), "data");
    EXPECT_EQ(
        XpFileOperation::CopyFile(dir.XpPath("src"), dir.XpPath("no-dir/dst"), false, nullptr),
        XpErr_FileNotFound);
}

TEST(MoveFile, RenamesAndReplaces) {
    ScratchDir dir;
    WriteBytes(dir.Path("src"), "new");
    WriteBytes(dir.Path("dst"), "old");
    RecordingObserver observer;
    observer.m_cancel = 1; // a finished rename is never undone
    ASSERT_EQ(XpFileOperation::MoveFile(dir.XpPath("src"), dir.XpPath("dst"), false, &observer),
              XpOk);
    EXPECT_FALSE(Exists(dir.Path("src")));
    EXPECT_EQ(ReadBytes(dir.Path("dst")), "new");
    // The first move took "src" away, so this one has no source.
    EXPECT_EQ(XpFileOperation::MoveFile(dir.XpPath("src"), dir.XpPath("x"), false, nullptr),
              XpErr_FileNotFound);
}

TEST(MoveFile, AcrossFileSystemsCopiesThenDeletes) {
    ScratchDir here;
    ScratchDir there("/dev/shm");
    struct stat a {
    }, b{};
    // A plain rename works just within one file system, so the copying path is reached only if the
    // device numbers differ. Both stat calls must succeed before a.st_dev and b.st_dev are
    // compared; the order of the conditions ensures that.
    if (!there.Ok() || stat(here.Path().c_str(), &a) != 0 || stat(there.Path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs two file systems";
    WriteBytes(here.Path("src"), Pattern(3000));
    RecordingObserver observer;
    ASSERT_EQ(XpFileOperation::MoveFile(here.XpPath("src"), there.XpPath("dst"), false, &observer),
              XpOk);
    EXPECT_FALSE(Exists(here.Path("src")));
    EXPECT_EQ(ReadBytes(there.Path("dst")), Pattern(3000));
    EXPECT_EQ(observer.m_seen.back(), 100.0);
}

TEST(DeleteFile, ReadOnlyFilesGoAndTheObserverHearsOfIt) {
    ScratchDir dir;
    WriteBytes(dir.Path("ro"), "x");
    // On Unix, removing a file needs write permission on its folder, not on the file, so mode 0444
    // alone must not stop the delete.
    chmod(dir.Path("ro").c_str(), 0444);
    RecordingObserver observer;
    ASSERT_EQ(XpFileOperation::DeleteFile(dir.XpPath("ro"), false, &observer), XpOk);
    EXPECT_FALSE(Exists(dir.Path("ro")));
    EXPECT_EQ(observer.m_seen, (std::vector<double>{0.0, 100.0}));
    EXPECT_EQ(observer.m_filesFinished, 1u);
    EXPECT_EQ(observer.m_currentSource, dir.XpPath("ro"));
    EXPECT_EQ(XpFileOperation::DeleteFile(dir.XpPath("ro"), false, nullptr), XpErr_FileNotFound);
}

TEST(DeleteFile, AFailedDeleteLeavesTheModeAsItWas) {
    // The file is the user's own, so its mode could be changed; its folder is not writable.
    ScratchDir dir;
    // The ordinary user needs search permission on the scratch folder to reach "locked/f" at all.
    // Without it, access would be denied for the wrong reason.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("locked").c_str(), 0755), 0);
    WriteBytes(dir.Path("locked/f"), "x");
    // Group -1 leaves the group unchanged. Giving the file to another user needs privilege, so
    // this happens before the switch to the ordinary user.
    ASSERT_EQ(chown(dir.Path("locked/f").c_str(), OrdinaryUid(), static_cast<gid_t>(-1)), 0);
    chmod(dir.Path("locked/f").c_str(), 0444);
    // The folder is locked last, because creating the file in it needs write permission.
    chmod(dir.Path("locked").c_str(), 0555);
    const XpString path = dir.XpPath("locked/f");
    // The delete runs as an ordinary user because root ignores the folder's mode and would
    // succeed.
    EXPECT_TRUE(AsOrdinaryUser(
        [&] { return XpFileOperation::DeleteFile(path, false, nullptr) == XpErr_AccessDenied; }));
    EXPECT_TRUE(Exists(dir.Path("locked/f")));
    EXPECT_EQ(ModeOf(dir.Path("locked/f")), 0444u);
    // Gives write permission back, as an ordinary user could not remove the file from the folder
    // otherwise.
    chmod(dir.Path("locked").c_str(), 0755);
}

TEST(DeleteFile, ToTheTrashWithItsInfoFile) {
    ScratchDir dir;
    // Moves the trash into the scratch folder, so the test does not touch the trash of the user
    // running it.
    ScopedEnv dataHome("XDG_DATA_HOME", dir.Path("data"));
    ASSERT_EQ(mkdir(dir.Path("work").c_str(), 0755), 0);
    // The same path is deleted twice, so the second file meets a taken name in the trash. It
    // becomes "my photo.2.jpg", with the counter before the extension and starting at 2, and its
    // info file follows that new name.
    for (int i = 0; i < 2; ++i) {
        WriteBytes(dir.Path("work/my photo.jpg"), "jpeg" + std::to_string(i));
        ASSERT_EQ(XpFileOperation::DeleteFile(dir.XpPath("work/my photo.jpg"), true, nullptr),
                  XpOk);
        EXPECT_FALSE(Exists(dir.Path("work/my photo.jpg")));
    }
    const std::string trash = dir.Path("data/Trash");
    EXPECT_EQ(ReadBytes(trash + "/files/my photo.jpg"), "jpeg0");
    EXPECT_EQ(ReadBytes(trash + "/files/my photo.2.jpg"), "jpeg1");
    const std::string info = ReadBytes(trash + "/info/my photo.jpg.trashinfo");
    // The info file records the resolved path, so the expected one is resolved too, in case the
    // scratch folder is reached through a link.
    const std::string real = std::filesystem::canonical(dir.Path("work")).string();
    // Position 0 means that the info file starts with this text, the space written as %20. The
    // date after it changes with each run and is not compared.
    EXPECT_EQ(info.find("[Trash Info]\nPath=" + real + "/my%20photo.jpg\nDeletionDate="), 0u)
        << info;
    EXPECT_TRUE(Exists(trash + "/info/my photo.2.jpg.trashinfo"));
    EXPECT_EQ(ModeOf(trash + "/files"), 0700u);
    // A missing file gives XpErr_DeleteFailed on the way to the trash, but XpErr_FileNotFound when
    // deleted directly.
    EXPECT_EQ(XpFileOperation::DeleteFile(dir.XpPath("work/missing"), true, nullptr),
              XpErr_DeleteFailed);
}

TEST(MakeUniqueFileName, TakesTheFirstFreeCounter) {
    ScratchDir dir;
    WriteBytes(dir.Path("0.temp"), "");
    WriteBytes(dir.Path("1.temp"), "");
    // No prefix, no suffix and width 0 give "0.temp", "1.temp" and so on. The first two are taken,
    // so the result is "2.temp", which is also created and thereby reserved.
    XpString made = MakeUniqueFileName(dir.XpPath(), nullptr, 0, nullptr, L".temp");
    EXPECT_EQ(made, dir.XpPath("2.temp"));
    EXPECT_TRUE(Exists(dir.Path("2.temp")));
    // Width 4 pads the counter 0 to "0000", and the slash already at the end of the folder is not
    // doubled.
    EXPECT_EQ(MakeUniqueFileName(dir.XpPath() + L"/", L"IMG_", 4, L"_s", L".jpg"),
              dir.XpPath("IMG_0000_s.jpg"));
    // A folder that cannot hold the file gives an empty string, not an endless search for a free
    // counter.
    EXPECT_TRUE(MakeUniqueFileName(dir.XpPath("missing"), nullptr, 0, nullptr, L".temp").IsEmpty());
}

TEST(IsDirectoryWritable, AReadOnlyProbeMakesItTryTheNext) {
    ScratchDir dir;
    WriteBytes(dir.Path(".00000000.tmp"), "");
    chmod(dir.Path(".00000000.tmp").c_str(), 0444);
    EXPECT_TRUE(IsDirectoryWritable(dir.XpPath()));
    // The old probe is left alone and the new one is gone again.
    EXPECT_TRUE(Exists(dir.Path(".00000000.tmp")));
    EXPECT_FALSE(Exists(dir.Path(".00000001.tmp")));
    EXPECT_FALSE(IsDirectoryWritable(dir.XpPath("missing")));
    WriteBytes(dir.Path("file"), "");
    EXPECT_FALSE(IsDirectoryWritable(dir.XpPath("file")));
}

TEST(CreateDirectoryPath, CreatesEveryLevelOfAnAbsolutePath) {
    ScratchDir dir;
    EXPECT_EQ(CreateDirectoryPath(L"relative/path"), XpErr_BadPath);
    EXPECT_EQ(CreateDirectoryPath(L""), XpErr_BadPath);
    EXPECT_EQ(CreateDirectoryPath(dir.XpPath("a/b/c")), XpOk);
    EXPECT_TRUE(IsDirectory(dir.XpPath("a/b/c")));
    // An existing path answers "already exists", which callers take as success.
    EXPECT_EQ(CreateDirectoryPath(dir.XpPath("a/b/c")), XpErr_AlreadyExists);
    // With a slash at the end the answer is XpErr_AlreadyExists although "d" is new; the next
    // check shows that this call did create it.
    EXPECT_EQ(CreateDirectoryPath(dir.XpPath("a/b/d/")), XpErr_AlreadyExists);
    EXPECT_TRUE(IsDirectory(dir.XpPath("a/b/d")));
    WriteBytes(dir.Path("file"), "");
    // A plain file in the middle of the path counts as a missing path.
    EXPECT_EQ(CreateDirectoryPath(dir.XpPath("file/sub")), XpErr_PathNotFound);
}

TEST(FileQueries, TellFilesFoldersAndAttributes) {
    ScratchDir dir;
    WriteBytes(dir.Path(".h"), "");
    WriteBytes(dir.Path("ro"), "");
    chmod(dir.Path("ro").c_str(), 0444);
    EXPECT_TRUE(IsFile(dir.XpPath(".h")));
    EXPECT_FALSE(IsFile(dir.XpPath()));
    EXPECT_FALSE(IsFile(dir.XpPath("missing")));
    EXPECT_TRUE(IsDirectory(dir.XpPath()));
    EXPECT_FALSE(IsDirectory(dir.XpPath(".h")));
    EXPECT_TRUE(IsHidden(dir.XpPath(".h")));
    EXPECT_FALSE(IsHidden(dir.XpPath("ro")));
    // A leading dot is not enough; the file must also exist.
    EXPECT_FALSE(IsHidden(dir.XpPath(".missing")));
    EXPECT_TRUE(IsReadOnly(dir.XpPath("ro")));
    EXPECT_FALSE(IsReadOnly(dir.XpPath(".h")));
}
