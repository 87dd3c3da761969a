/*
 * Locates the hive files and reads or rewrites them as a whole. A read yields an empty hive
 * whenever the file is missing, damaged or unreadable. An update holds an exclusive lock on a
 * separate lock file while it reads the hive, lets the callback edit it and renames a finished
 * temporary file over the old one. The lock has a file of its own because the rename puts a new
 * file in the hive's place, and a lock on the hive itself would stay with the old one.
 */
#include "platform/xp_registry_hive.h"
#include "platform/xp_make_folders.h"
#include "platform/xp_program_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kMaxHiveBytes = 16 * 1024 * 1024;

std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ParentDir(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The install prefix of the running program, from <prefix>/bin/<exe> or
// <prefix>/lib/tolmview/zpexporter/<exe>; empty when it is neither.
std::string InstallPrefix() {
    const std::string dir = XpProgramFolder();
    for (std::string_view tail :
         {std::string_view("/lib/tolmview/zpexporter"), std::string_view("/bin")}) {
        // "/opt/x/bin" gives "/opt/x". The leading slash in each tail makes it match whole folder
        // names, so "/opt/sbin" does not count.
        if (EndsWith(dir, tail)) return dir.substr(0, dir.size() - tail.size());
    }
    return std::string();
}

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool LockFd(int fd, int operation) {
    int r;
    do
        r = ::flock(fd, operation);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// write may take only part of the data, so the loop advances by what was accepted and retries
// after a signal.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An update treats these differently: Missing starts from an empty hive, Damaged does too but
// keeps a copy of the old file, and Failed stops it before anything is written.
enum class ReadState { Ok, Missing, Damaged, Failed };

ReadState ReadHiveFile(const std::string& path, XpHive& hive) {
    hive.keys.clear();
    Fd fd(OpenRetrying(path.c_str(), O_RDONLY));
    if (fd.Get() < 0) return errno == ENOENT ? ReadState::Missing : ReadState::Failed;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return ReadState::Failed;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes) return ReadState::Damaged;
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadState::Failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Checked again while reading, since the file may grow after fstat reported its size.
        if (text.size() > static_cast<size_t>(kMaxHiveBytes)) return ReadState::Damaged;
    }
    return XpParseHive(text, hive) ? ReadState::Ok : ReadState::Damaged;
}

// The lock file beside the hive serialises writers of every process.
int OpenLockFile(const std::string& hivePath, bool create) {
    std::string lockPath = hivePath + ".lock";
    // flock works on a read-only descriptor, so a user who may read but not write an existing lock
    // file can still take the lock. Plain readers pass create as false and leave no file behind.
    int fd = OpenRetrying(lockPath.c_str(), O_RDONLY);
    if (fd < 0 && create) fd = OpenRetrying(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
    return fd;
}

// Flushes the folder entry so that the rename itself outlasts a crash; failure is ignored because
// the new file is already in place.
void SyncDirectory(const std::string& dir) {
    Fd fd(OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.Get() >= 0) ::fsync(fd.Get());
}

// Keeps a damaged hive under a new name before it is replaced.
bool KeepDamagedCopy(const std::string& path) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string copy = path + ".damaged-" + stamp;
        if (attempt > 0) copy += "-" + std::to_string(attempt);
        // The link gives the damaged file a second name. The later rename replaces only the first
        // name, so the old contents live on under this one.
        if (::link(path.c_str(), copy.c_str()) == 0) return true;
        // Another copy was kept within the same second; the next try appends "-1", then "-2" and
        // so on.
        if (errno == EEXIST) continue;
        // No hard links here: copy the bytes.
        Fd in(OpenRetrying(path.c_str(), O_RDONLY));
        if (in.Get() < 0) return false;
        // O_EXCL makes the open fail on an existing name, so an earlier copy is not overwritten.
        Fd out(OpenRetrying(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (out.Get() < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            if (!WriteAll(out.Get(), buffer, static_cast<size_t>(n))) return false;
        }
        return ::fsync(out.Get()) == 0;
    }
    return false;
}

// Writes text as the new hive file: a temporary file in the same folder,
// flushed, then renamed over the old one.
bool ReplaceHiveFile(const std::string& path, const std::string& text, mode_t newMode) {
    std::string dir = ParentDir(path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string pattern = dir + "/." + name + ".tmp-XXXXXX";
    // mkostemp writes the chosen name into its argument, so it needs a mutable, terminated buffer.
    // The file lies in the hive's own folder because rename cannot cross file systems.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat st;
    // mkostemp creates the file with mode 0600, so the permissions of the hive being replaced are
    // carried over; newMode applies only when there is none yet.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), text.data(), text.size()) &&
              ::fsync(fd.Get()) == 0;
    // close comes first in the expression so that it runs even after a failed write, and its own
    // error also prevents the rename.
    ok = ::close(fd.Release()) == 0 && ok;
    if (ok) ok = ::rename(temp.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.data());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

// A hive reached through a symbolic link is written where the link points.
std::string ResolvedHivePath(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

} // namespace

std::string XpUserHivePath() {
    std::string path = EnvPath("TOLM_USER_REGISTRY");
    if (!path.empty()) return path;
    std::string config = EnvPath("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, whereas the variable above is taken exactly as
    // given.
    if (!config.empty() && config[0] == '/') return config + "/tolm/registry.ini";
    std::string home = EnvPath("HOME");
    if (home.empty()) {
        struct passwd pw;
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwuid_r returns 0 even when the user has no entry, so found must be checked as well.
        if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) home = "/";
    return home + "/.config/tolm/registry.ini";
}

std::string XpMachineHivePath() {
    std::string path = EnvPath("TOLM_MACHINE_REGISTRY");
    if (!path.empty()) return path;
    std::string prefix = InstallPrefix();
    if (!prefix.empty()) {
        std::string installed = prefix + "/etc/tolm/registry.ini";
        // The prefix's hive is used only if it already exists; otherwise reads and writes both go
        // to the one under /etc.
        if (FileExists(installed)) return installed;
    }
    return "/etc/tolm/registry.ini";
}

std::string XpHivePath(int root) {
    return root == kXpRegistryMachine ? XpMachineHivePath() : XpUserHivePath();
}

void XpReadHive(const std::string& path, XpHive& hive, bool* damaged) {
    // Readers need no lock against the atomic rename; the shared lock keeps
    // them out of a writer's read-modify-write all the same.
    Fd lock(OpenLockFile(path, false));
    if (lock.Get() >= 0) LockFd(lock.Get(), LOCK_SH);
    ReadState state = ReadHiveFile(path, hive);
    if (damaged) *damaged = state == ReadState::Damaged;
    if (state != ReadState::Ok) hive.keys.clear();
}

bool XpHiveWritable(const std::string& path) {
    std::string target = ResolvedHivePath(path);
    std::string dir = ParentDir(target);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        // A folder still to be made: writable when its nearest existing parent is.
        std::string parent = dir;
        // Climbs until a folder exists: for "/home/u/.config/x/registry.ini" without .config it
        // tests "/home/u". The loop ends at "/" or ".", which ParentDir would return again and
        // again.
        while (::stat(parent.c_str(), &st) != 0 && parent != "/" && parent != ".")
            parent = ParentDir(parent);
        return ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    // The folder's permissions decide, not the file's, because a write creates a new file there
    // and renames it. AT_EACCESS tests the effective user, as the real write would.
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// change runs while the exclusive lock is held and must not read or update the same hive through
// these functions: flock treats a second descriptor as a rival even within one process, so the
// call would wait for itself.
XpResult XpUpdateHive(const std::string& path, int root,
                      const std::function<XpHiveChange(XpHive&)>& change) {
    std::string target = ResolvedHivePath(path);
    bool user = root != kXpRegistryMachine;
    if (!XpMakeFolders(ParentDir(target), user ? 0700 : 0755)) return XpErr_Failed;
    // The lock is released when this object is destroyed, so it covers every step down to the
    // rename on each return path.
    Fd lock(OpenLockFile(target, true));
    if (lock.Get() < 0 || !LockFd(lock.Get(), LOCK_EX)) return XpErr_Failed;
    XpHive hive;
    ReadState state = ReadHiveFile(target, hive);
    if (state == ReadState::Failed) return XpErr_Failed;
    // On a missing or damaged file change gets an empty hive, so a Changed result then writes only
    // what the callback added.
    XpHiveChange result = change(hive);
    if (result == XpHiveChange::Refused) return XpErr_Failed;
    if (result == XpHiveChange::Unchanged) return XpOk;
    // Never replace a file we could not read without keeping it.
    if (state == ReadState::Damaged && !KeepDamagedCopy(target)) return XpErr_Failed;
    if (!ReplaceHiveFile(target, XpSerialiseHive(hive), user ? 0600 : 0644)) return XpErr_Failed;
    return XpOk;
}
