/*
 * Moves a file or folder into a trash directory by rename, without copying, so the trash has to
 * lie on the entry's own file system. XpMoveToTrash resolves the parent folder, FindTrash picks or
 * makes a trash for that device, and an exclusively created .trashinfo file then claims a free
 * name before the entry is moved. If the move fails, that info file is removed again and the entry
 * stays where it was.
 */
#include "platform/xp_trash.h"
#include "platform/xp_make_folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TrashDir {
    std::string root;   // holds files/ and info/
    std::string topdir; // empty for the home trash: Path= is then absolute
};

// A directory of ours: a real directory (no link), owned by us.
bool IsOwnDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// The root is checked before anything is made in it; the subfolders are checked afterwards, since
// they may have existed already as links or as another user's.
bool PrepareTrash(const std::string& root) {
    return IsOwnDirectory(root) && XpMakeFolders(root + "/files", 0700) &&
           XpMakeFolders(root + "/info", 0700) && IsOwnDirectory(root + "/files") &&
           IsOwnDirectory(root + "/info");
}

// Relative values are ignored. An empty result makes FindTrash skip the home trash.
std::string HomeTrash() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
    return std::string();
}

// The mount point holding dir: the highest ancestor on the same device.
std::string TopDirOf(const std::string& dir, dev_t dev) {
    // dir must be absolute. With /mnt/usb on its own device, /mnt/usb/a climbs to /mnt/usb and
    // stops there, because /mnt reports another st_dev.
    std::string top = dir;
    while (top != "/") {
        size_t slash = top.rfind('/');
        std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = parent;
    }
    return top;
}

bool FindTrash(const std::string& dir, dev_t dev, TrashDir* out) {
    std::string home = HomeTrash();
    if (!home.empty() && XpMakeFolders(home, 0700) && PrepareTrash(home)) {
        struct stat st {};
        // rename cannot cross file systems, so the home trash serves only entries on its own
        // device.
        if (stat((home + "/files").c_str(), &st) == 0 && st.st_dev == dev) {
            *out = {home, std::string()};
            return true;
        }
    }
    std::string top = TopDirOf(dir, dev);
    std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(getuid());
    // An administrator-made $topdir/.Trash must be a sticky directory, not a link.
    struct stat shared {};
    std::string sharedRoot = base + "/.Trash";
    if (lstat(sharedRoot.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        std::string root = sharedRoot + "/" + uid;
        // The result is ignored because the directory may exist already; PrepareTrash decides
        // whether it is usable.
        mkdir(root.c_str(), 0700);
        if (PrepareTrash(root)) {
            *out = {root, top};
            return true;
        }
    }
    std::string root = base + "/.Trash-" + uid;
    mkdir(root.c_str(), 0700);
    if (PrepareTrash(root)) {
        *out = {root, top};
        return true;
    }
    return false;
}

std::string UrlEncode(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a space becomes %20 and a two-byte é becomes %C3%A9. The unsigned type
    // keeps c >> 4 within 0 to 15.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DeletionDate() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool WriteInfo(int fd, const std::string& pathField) {
    std::string info =
        "[Trash Info]\nPath=" + UrlEncode(pathField) + "\nDeletionDate=" + DeletionDate() + "\n";
    size_t done = 0;
    while (done < info.size()) {
        ssize_t n = write(fd, info.data() + done, info.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// name, then stem.2.ext, stem.3.ext ...
std::string Candidate(const std::string& name, int n) {
    if (n == 1) return name;
    size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: for n = 2, .profile gives .profile.2
    // and a.tar.gz gives a.tar.2.gz.
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

} // namespace

XpResult XpMoveToTrash(const XpString& path) {
    std::string p = ToUtf8(path.ToView());
    // With a trailing slash, lstat would follow a link, and the name cut out below would be empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (p.empty() || lstat(p.c_str(), &st) != 0) return XpErr_DeleteFailed;

    // The folder is resolved, the entry itself is not: a link goes, not its target.
    size_t slash = p.rfind('/');
    std::string dirPart = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return XpErr_DeleteFailed;
    char resolved[PATH_MAX];
    if (!realpath(dirPart.c_str(), resolved)) return XpErr_DeleteFailed;
    std::string dir = resolved;
    std::string absolute = (dir == "/" ? "" : dir) + "/" + name;

    TrashDir trash;
    if (!FindTrash(dir, st.st_dev, &trash)) return XpErr_DeleteFailed;
    // Inside a volume's own trash the path is given relative to the volume.
    std::string pathField = absolute;
    // For topdir /mnt/usb, /mnt/usb/a/b.txt becomes a/b.txt; the + 1 drops the slash. With topdir
    // / the path stays absolute, as the same cut would eat its first letter.
    if (!trash.topdir.empty() && trash.topdir != "/")
        pathField = absolute.substr(trash.topdir.size() + 1);

    for (int n = 1; n < 100000; ++n) {
        std::string entry = Candidate(name, n);
        std::string infoPath = trash.root + "/info/" + entry + ".trashinfo";
        // O_EXCL lets one process claim a name; another one trashing the same name gets EEXIST and
        // tries the next.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return XpErr_DeleteFailed;
        }
        std::string filesPath = trash.root + "/files/" + entry;
        struct stat taken {};
        // rename would silently replace a file already there, so only ENOENT counts as free.
        bool ok = lstat(filesPath.c_str(), &taken) != 0 && errno == ENOENT;
        bool written = ok && WriteInfo(fd, pathField);
        bool closed = close(fd) == 0;
        if (!ok) {
            unlink(infoPath.c_str());
            continue; // an entry without its info file: take the next name
        }
        // The info file is complete before the entry moves; close is checked too, as it may be the
        // call that reports a write error.
        if (written && closed && rename(p.c_str(), filesPath.c_str()) == 0) return XpOk;
        unlink(infoPath.c_str());
        return XpErr_DeleteFailed;
    }
    return XpErr_DeleteFailed;
}
