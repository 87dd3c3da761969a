/*
 * Opens folders below a root descriptor, gives finished temporaries their final names, clears
 * leftovers, probes for writability and turns errnos into results. OpenFolderBeneath cleans the
 * path, then asks openat2 and falls back to a walk of one openat per level. The other folder
 * functions take a folder descriptor and names relative to it, so a renamed parent does not
 * mislead them. The one shared state is g_noOpenat2, which stays set for the rest of the process.
 */
#include "device/player_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/xp_file_operation.h"

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Set once the kernel said it has no openat2.
std::atomic<bool> g_noOpenat2{false};

int OpenBeneath(int rootFd, const char* path) {
    struct open_how how {};
    how.flags = kFolderFlags;
    // The kernel itself refuses a path that climbs above rootFd or meets a link, in one call with
    // no gap between the levels.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    // EAGAIN means that a lookup kept beneath the root could not be settled just now, so it is
    // tried again like an interrupted call.
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, rootFd, path, &how, sizeof how));
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return fd;
}

// Splits at '/' and drops empty parts and ".": "DCIM//./100/" gives DCIM and 100. A leading '/' or
// a ".." clears ok, and the parts are then not to be used.
std::vector<std::string> Components(const std::string& relative, bool* ok) {
    std::vector<std::string> parts;
    *ok = relative.empty() || relative[0] != '/';
    size_t at = 0;
    while (*ok && at <= relative.size()) {
        size_t end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        std::string part = relative.substr(at, end - at);
        if (part == "..") *ok = false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        at = end + 1;
    }
    return parts;
}

// One level at a time: each step a single name opened without following it.
int WalkComponents(int rootFd, const std::vector<std::string>& parts, bool create) {
    // A descriptor of its own for the root, so the closes in the loop leave the caller's rootFd
    // open. With no parts it is the answer.
    int current = ::openat(rootFd, ".", kFolderFlags);
    for (const std::string& part : parts) {
        if (current < 0) return -1;
        int next = ::openat(current, part.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, part.c_str(), 0777) == 0)
                ::fsync(current); // the new folder's entry
            else if (errno != EEXIST) {
                const int err = errno;
                ::close(current);
                errno = err;
                return -1;
            }
            // After EEXIST somebody else made the level meanwhile; opening it with O_NOFOLLOW
            // still refuses a link put there.
            next = ::openat(current, part.c_str(), kFolderFlags);
        }
        // close may change errno, and the caller needs the one from openat.
        const int err = errno;
        ::close(current);
        errno = err;
        current = next;
    }
    return current;
}
} // namespace

int OpenFolderBeneath(int rootFd, const std::string& relative, bool create, bool withOpenat2) {
    bool ok = false;
    const std::vector<std::string> parts = Components(relative, &ok);
    if (!ok) {
        errno = EXDEV; // what openat2 says of a path that leaves the root
        return -1;
    }
    if (withOpenat2 && !g_noOpenat2) {
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : "/") + part;
        // openat2 refuses an empty path with ENOENT, so the root itself is asked for as ".".
        int fd = OpenBeneath(rootFd, joined.empty() ? "." : joined.c_str());
        if (fd >= 0) return fd;
        // Missing, or refused by a sandbox that does not know it: the walk
        // below is as safe.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG)
            g_noOpenat2 = true;
        else if (errno != ENOENT || !create)
            return -1;
    }
    return WalkComponents(rootFd, parts, create);
}

int PublishTemporary(int folderFd, const char* temporary, const char* name, PublishWay first) {
    if (first == PublishWay::NoReplace) {
        // Test and rename are one step in the kernel, so a name taken at the last moment gives
        // EEXIST and not an overwrite.
        if (::renameat2(folderFd, temporary, folderFd, name, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        first = PublishWay::Link;
    }
    if (first == PublishWay::Link) {
        // linkat fails with EEXIST on a taken name, which keeps the same promise in two steps: for
        // a moment the file has both names.
        if (::linkat(folderFd, temporary, folderFd, name, 0) == 0) {
            ::unlinkat(folderFd, temporary, 0);
            return 0;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return errno;
    }
    // No hard links (vfat): the name is made ours first, then taken over.
    int placeholder =
        ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    // A plain rename replaces its target, here the empty file just made with O_EXCL.
    if (::renameat(folderFd, temporary, folderFd, name) == 0) return 0;
    const int err = errno;
    ::unlinkat(folderFd, name, 0); // the empty placeholder this call made
    return err;
}

int RemoveStaleTemporaries(int folderFd) {
    // Opened anew, not duplicated, because a duplicate would share its read position with
    // folderFd. closedir closes it.
    int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    // Names are gathered first, since removing entries during readdir may disturb the listing.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir))
        if (XpFileOperation::IsHiddenTemporaryName(e->d_name)) stale.emplace_back(e->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    if (removed > 0) ::fsync(folderFd);
    return removed;
}

bool IsFolderWritable(int folderFd) {
    for (unsigned i = 0; i < 10000; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, ".%08x.tmp", i);
        int fd =
            ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folderFd, name, 0);
            return true;
        }
        if (errno != EEXIST) return false;
        // The name is taken, perhaps by an earlier probe. O_NONBLOCK keeps the open from waiting
        // on something that is not a regular file; anything unusable leads to the next number.
        fd = ::openat(folderFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        const bool usable =
            fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
        if (fd >= 0) ::close(fd);
        if (usable) return true;
    }
    return false;
}

PlayerName NameStateOfErrno(int err) {
    switch (err) {
    case 0:
        return PlayerName::Taken;
    case ENOENT:
        return PlayerName::Free;
    case EIO:
    case ENODEV:
    case ENXIO:
        return PlayerName::PlayerLost;
    default:
        // Other errors leave open whether the name exists, so it must not pass for free.
        return PlayerName::Unreadable;
    }
}

HRESULT SendFailureOfErrno(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return E_DISK_FULL;
    case EEXIST:
        return E_FILE_EXISTS;
    case EIO:
    case ENODEV:
    case ENXIO:
        return E_DEVICE_NOT_CONNECTED;
    default:
        return E_FAIL;
    }
}
