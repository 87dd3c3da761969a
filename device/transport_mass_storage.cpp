/*
 * Copies files to a player mounted as a folder and answers whether it is present, has room or
 * already holds a name. Work on the player's folders starts with RelativePath, which cuts the
 * mount folder off a path, and OpenMount, which opens that folder and checks its device number;
 * the rest is reached from that descriptor. PrepareFolder and Send then take an exclusive lock
 * through Claim, which stays held between calls until ReleasePlayer or the destructor.
 * DeleteFromFolder works in the folder last prepared, so PrepareFolder has to succeed first.
 */
#include "device/transport_mass_storage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "device/player_folder.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

extern char** environ;

namespace {
bool StatPath(const XpString& path, struct stat* st) {
    XpStringA narrow = ToNarrow(path);
    return ::stat(narrow.Data(), st) == 0;
}

// Closes a descriptor when it goes out of scope.
class ScopedFd {
public:
    // Takes -1 as well, so the result of a failed open can be wrapped first and tested afterwards.
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ~ScopedFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return m_fd; }
    // For callers that need the result of close. The member is set to -1 so the destructor does
    // not close the same number again, which another thread may have been given meanwhile.
    int Close() {
        int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// A relative player path split into its folder and its last name.
void SplitRelative(std::string relative, std::string* folder, std::string* name) {
    // Trailing slashes go first: "DCIM/QZB/" splits into "DCIM" and "QZB". A path without a slash
    // gets an empty folder, meaning the mount folder itself.
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();
    const size_t slash = relative.rfind('/');
    *folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// Send and DeleteFromFolder accept a single plain name only. Names in the form of a send's own
// temporaries are refused, so they cannot be taken for a finished file.
bool UsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !XpFileOperation::IsHiddenTemporaryName(name.c_str());
}

// The size of a local file; false when it cannot be learned.
bool LocalFileSize(const XpString& path, unsigned long long* size) {
    XpStringA file = ToNarrow(path);
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    int fd = ::open(file.Data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0 && st.st_size >= 0;
    ::close(fd);
    if (known) *size = static_cast<unsigned long long>(st.st_size);
    return known;
}

// A new hidden temporary in the folder; -1 with errno when none could be made.
int CreateTemporary(int folderFd, std::string* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = XpFileOperation::HiddenTemporaryName();
        int fd = ::openat(folderFd, name->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        // Just a name that is already taken leads to another try. Other errors return at once with
        // errno untouched for the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

CTransportMassStorage::CTransportMassStorage(ITransportOwner* owner) : m_owner(owner) {
    SameFileSystem(); // records the file system the mount folder holds now
}

CTransportMassStorage::~CTransportMassStorage() {
    ReleasePlayer();
}

// Detects a player that left its folder behind. If "/m/p/" was recorded with device 50 and later
// shows device 49, perhaps that of the file system beneath, the answer is false. A different
// location is recorded afresh and accepted. The lock is needed because even const callers write
// these members.
bool CTransportMassStorage::IsPlayerDevice(const XpString& location, dev_t device) const {
    std::lock_guard<std::mutex> lock(m_mountLock);
    if (!m_mountKnown || location != m_mountFolder) {
        // A folder met for the first time: what it holds now is the player.
        m_mountFolder = location;
        m_mountDevice = device;
        m_mountKnown = true;
        return true;
    }
    return device == m_mountDevice;
}

bool CTransportMassStorage::SameFileSystem() const {
    const XpString location = Location();
    struct stat st;
    if (location.IsEmpty() || !StatPath(location, &st)) return false;
    return IsPlayerDevice(location, st.st_dev);
}

int CTransportMassStorage::OpenMount() const {
    const XpString location = Location();
    if (location.IsEmpty()) return -1;
    int fd = ::open(ToNarrow(location).Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // The device is read from the open descriptor, not from the path again, so the folder that was
    // checked is the one the caller goes on to use.
    if (::fstat(fd, &st) != 0 || !IsPlayerDevice(location, st.st_dev)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A comparison of text alone. With the location "/m/p/", "/m/p/DCIM/a.jpg" gives "DCIM/a.jpg", and
// "/m/p" gives an empty result through the second test. "/m/pq" is refused, since the location
// ends in a slash.
bool CTransportMassStorage::RelativePath(const XpString& path, std::string* relative) const {
    const XpString location = Location();
    if (location.IsEmpty() || path.Left(location.Length()) != location) {
        if (path + L"/" != location) return false;
        relative->clear();
        return true;
    }
    *relative = ToNarrow(path.Mid(location.Length())).Data();
    return true;
}

HRESULT CTransportMassStorage::Claim(int mountFd) {
    std::lock_guard<std::mutex> lock(m_claimLock);
    struct stat mount, held;
    if (m_claimFd >= 0) {
        // Still the same mount folder: the hold stands.
        if (::fstat(mountFd, &mount) == 0 && ::fstat(m_claimFd, &held) == 0 &&
            mount.st_dev == held.st_dev && mount.st_ino == held.st_ino)
            return S_OK;
        ::close(m_claimFd);
        // Cleared at once: if taking the new lock fails below, no closed number remains for
        // ReleasePlayer to close again.
        m_claimFd = -1;
    }
    // A descriptor of its own: the lock belongs to this open of the folder.
    int fd = ::openat(mountFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return E_DEVICE_NOT_CONNECTED;
    int rc;
    do {
        // LOCK_NB makes the call return instead of waiting for another holder, which is then
        // reported as E_DEVICE_BUSY. A call interrupted by a signal is repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first because close may change errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? E_DEVICE_BUSY : E_FAIL;
    }
    m_claimFd = fd;
    return S_OK;
}

// May be called repeatedly; without a claim it does nothing. The next PrepareFolder or Send takes
// the lock again.
void CTransportMassStorage::ReleasePlayer() {
    std::lock_guard<std::mutex> lock(m_claimLock);
    if (m_claimFd >= 0) ::close(m_claimFd); // closing drops the lock
    m_claimFd = -1;
}

// The mount folder exists and still holds the player's file system.
int CTransportMassStorage::IsAvailable() {
    return SameFileSystem() ? 1 : 0;
}

int CTransportMassStorage::HasRoomForBytes(unsigned long long bytes) {
    XpStringA root = ToNarrow(Location());
    struct statvfs vfs;
    // Free space that cannot be learned counts as enough, so the copy is tried and reports the
    // real error.
    if (root.IsEmpty() || ::statvfs(root.Data(), &vfs) != 0) return 1;
    // What an ordinary user may really fill: the blocks kept for root do not count.
    const unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bavail) *
                                         static_cast<unsigned long long>(vfs.f_frsize);
    return HasRoomFor(freeBytes, bytes) ? 1 : 0;
}

int CTransportMassStorage::HasFreeSpaceFor(const XpString& localFile) {
    unsigned long long size = 0;
    if (!LocalFileSize(localFile, &size)) return 1;
    return HasRoomForBytes(size);
}

// Asks for the sum in one question: 700 and 20 bytes might each fit alone where 720 do not. A
// companion of unknown size counts as 0, while an unknown main file answers 1 without looking at
// the space.
int CTransportMassStorage::HasFreeSpaceForBoth(const XpString& localFile,
                                               const XpString& companion) {
    unsigned long long size = 0, companionSize = 0;
    if (!LocalFileSize(localFile, &size)) return 1;
    if (!companion.IsEmpty() && !LocalFileSize(companion, &companionSize)) companionSize = 0;
    return HasRoomForBytes(size + companionSize);
}

HRESULT CTransportMassStorage::PrepareFolder(const XpString& folder, XpString& display) {
    if (folder.IsEmpty()) return E_FAIL;
    std::string relative;
    if (!RelativePath(folder, &relative)) return E_FAIL;
    ScopedFd mount(OpenMount());
    if (mount.Get() < 0) return E_DEVICE_NOT_CONNECTED;
    // The claim comes before the folder is opened and swept, so a player held by another export is
    // left untouched.
    HRESULT hr = Claim(mount.Get());
    if (Failed(hr)) return hr;
    ScopedFd dir(OpenFolderBeneath(mount.Get(), relative, true));
    if (dir.Get() < 0) return SendFailureOfErrno(errno);
    // Only while this export holds the player: no other export writes here now.
    RemoveStaleTemporaries(dir.Get());
    display = folder;
    // Reached on success only; after a failure DeleteFromFolder still refers to the folder
    // prepared before.
    m_currentFolder = folder;
    return S_OK;
}

HRESULT CTransportMassStorage::SendFile(const XpString& destination, const XpString& source) {
    return Send(destination, source, false);
}

HRESULT CTransportMassStorage::SendReplacing(const XpString& destination, const XpString& source) {
    return Send(destination, source, true);
}

// The file goes under a hidden temporary name, is flushed, and only then
// takes its name: no partial file ever carries a final name, and nothing is
// removed but the temporary this send made.
HRESULT CTransportMassStorage::Send(const XpString& destination, const XpString& source,
                                    bool replace) {
    if (destination.IsEmpty() || source.IsEmpty()) return E_FAIL;
    std::string relative, folderPart, name;
    if (!RelativePath(destination, &relative)) return E_FAIL;
    SplitRelative(relative, &folderPart, &name);
    if (!UsableName(name)) return E_FAIL;
    ScopedFd mount(OpenMount());
    if (mount.Get() < 0) return E_DEVICE_NOT_CONNECTED;
    // Claimed here too, so a send without a preceding PrepareFolder also holds the player. If the
    // claim already stands, this returns S_OK without locking again.
    HRESULT hr = Claim(mount.Get());
    if (Failed(hr)) return hr;
    ScopedFd dir(OpenFolderBeneath(mount.Get(), folderPart, false));
    if (dir.Get() < 0) return SendFailureOfErrno(errno);

    std::string temporary;
    ScopedFd out(CreateTemporary(dir.Get(), &temporary));
    if (out.Get() < 0) return SendFailureOfErrno(errno);
    int err = 0;
    XpResult r = XpFileOperation::CopyInto(source, out.Get(), m_observer, &err);
    // Write errors may show up only at the flush or the close, so both must succeed before the
    // file gets its name. The second is skipped when the first fails, which leaves errno belonging
    // to the failed call.
    if (r == XpOk && (::fdatasync(out.Get()) != 0 || out.Close() != 0)) {
        err = errno;
        r = XpErr_Failed;
    }
    if (r == XpOk) {
        // The rename puts the new file over an old one of that name in a single step; whoever
        // opens the name finds either the old file or the new one, whole.
        if (replace)
            err =
                ::renameat(dir.Get(), temporary.c_str(), dir.Get(), name.c_str()) == 0 ? 0 : errno;
        else
            err = PublishTemporary(dir.Get(), temporary.c_str(), name.c_str());
        if (err != 0) r = XpErr_Failed;
    }
    // The error was stored in err beforehand, so removing the temporary cannot overwrite it. A
    // cancelled copy gives plain E_FAIL, as there is no system error to translate.
    if (r != XpOk) {
        ::unlinkat(dir.Get(), temporary.c_str(), 0);
        return r == XpErr_OperationCancelled ? E_FAIL : SendFailureOfErrno(err);
    }
    // The file is whole under its name; its entry is made to last.
    if (::fsync(dir.Get()) != 0) return SendFailureOfErrno(errno);
    // Success also means the folder was flushed. If that flush fails, an error is returned
    // although the file already stands under its name.
    return S_OK;
}

int CTransportMassStorage::ExploreFolder(FolderKind kind) {
    const XpString location = Location();
    XpString path;
    // The location brings its own trailing slash: "/m/p/" becomes "/m/p/DCIM". Other kinds leave
    // the path empty and so reach the fallback below.
    if (kind == FolderKind_Photos)
        path.Format(L"%sDCIM", location.Data());
    else if (kind == FolderKind_Videos)
        path.Format(L"%sVIDEO/QZB", location.Data());
    if (path.IsEmpty() || !Exists(path)) path = RemovableMediaFolder();
    return OpenInFileManager(path) ? 1 : 0;
}

int CTransportMassStorage::IsPortableDevice(int& flag) {
    flag = 0;
    return 1;
}

// The pointer is kept, not owned, and handed to the copy in every later Send, so the observer has
// to outlive those sends or be replaced first.
int CTransportMassStorage::SetProgressObserver(IXpFileOpProgressObserver* observer) {
    m_observer = observer;
    return 1;
}

// Requires an object made with new, as CreateTransport does. The destructor gives up the claim,
// and the pointer must not be used afterwards.
int CTransportMassStorage::Release() {
    delete this;
    return 1;
}

int CTransportMassStorage::GetCapabilityFile(XpString& path) {
    path.Clear();
    const XpString location = Location();
    // Counts down so that the highest number wins: with capability_03.xml and capability_0a.xml
    // present, the second is returned. The digits are lower-case hexadecimal, two wide.
    for (int n = 255; n >= 0; --n) {
        XpString candidate;
        candidate.Format(L"%scapability_%02x.xml", location.Data(), n);
        // Only a regular file is a description: a FIFO or a device is passed over.
        struct stat st;
        // lstat does not follow links, so a symbolic link is passed over as well, even one to a
        // regular file.
        if (::lstat(ToNarrow(candidate).Data(), &st) == 0 && S_ISREG(st.st_mode)) {
            path = candidate;
            return 1;
        }
    }
    return 0;
}

// Separates a lost player from a name that is free, so that a missing mount is not mistaken for an
// empty place to write to.
PlayerName CTransportMassStorage::LookUpName(const XpString& path) {
    std::string relative, folderPart, name;
    if (path.IsEmpty() || !RelativePath(path, &relative)) return PlayerName::Unreadable;
    ScopedFd mount(OpenMount());
    if (mount.Get() < 0) return PlayerName::PlayerLost;
    SplitRelative(relative, &folderPart, &name);
    if (name.empty()) return PlayerName::Taken; // the mount folder itself
    ScopedFd dir(OpenFolderBeneath(mount.Get(), folderPart, false));
    if (dir.Get() < 0) return NameStateOfErrno(errno);
    struct stat st;
    // Not followed: a link that leads nowhere still takes the name.
    if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return PlayerName::Taken;
    return NameStateOfErrno(errno);
}

// Anything but a name known to be free counts as there.
int CTransportMassStorage::Exists(const XpString& path) {
    // The empty path is tested first and answers 0; LookUpName alone would call it Unreadable,
    // which would count as there.
    return !path.IsEmpty() && LookUpName(path) != PlayerName::Free ? 1 : 0;
}

int CTransportMassStorage::DeleteFromFolder(const XpString& name) {
    if (name.IsEmpty() || m_currentFolder.IsEmpty()) return 0;
    std::string relative;
    const std::string leaf = ToNarrow(name).Data();
    // The name must be a bare one, so the deletion stays within the prepared folder and cannot
    // step out through "..".
    if (!RelativePath(m_currentFolder, &relative) || !UsableName(leaf)) return 0;
    ScopedFd mount(OpenMount());
    if (mount.Get() < 0) return 0;
    ScopedFd dir(OpenFolderBeneath(mount.Get(), relative, false));
    if (dir.Get() < 0 || !IsFolderWritable(dir.Get())) return 0;
    if (::unlinkat(dir.Get(), leaf.c_str(), 0) == 0) return 1;
    // A file that is already gone counts as deleted. Without flags unlinkat does not remove
    // folders, so such a name gives 0.
    return errno == ENOENT ? 1 : 0;
}

XpString RemovableMediaFolder() {
    const char* user = std::getenv("USER");
    XpString name = FromNarrow(user ? user : "");
    const XpString candidates[] = {XpString(L"/run/media/") + name, XpString(L"/media/") + name};
    // Without a user name both candidates would be just the parent folders, so they are skipped
    // and "/media" is returned.
    for (const auto& c : candidates)
        if (!name.IsEmpty() && IsDirectory(c)) return c;
    return XpString(L"/media");
}

bool OpenInFileManager(const XpString& folder) {
    XpStringA path = ToNarrow(folder);
    char program[] = "xdg-open";
    // The path travels as an argument of its own with no shell between, so blanks and quotes in it
    // need no escaping.
    char* argv[] = {program, const_cast<char*>(path.Data()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Tells only whether the program could be started; a failure of xdg-open afterwards does not
    // reach the caller.
    if (rc != 0) return false;
    // Reap the child without holding up the caller.
    std::thread([pid] {
        // Without this wait the ended child would remain as a zombie. The pid is captured by value
        // because the function has usually returned by then.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
