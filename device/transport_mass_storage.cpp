#include "device/transport_mass_storage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

extern char** environ;

namespace {
bool StatPath(const XpString& path, struct stat* st) {
    XpStringA narrow = ToNarrow(path);
    return ::stat(narrow.Data(), st) == 0;
}

// Flushes a file's data and then its folder entry, so a file reported as
// written is on the player.
bool FlushToDisk(const XpString& file) {
    XpStringA narrow = ToNarrow(file);
    int fd = ::open(narrow.Data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    XpStringA folder = ToNarrow(GetDirectory(file));
    int dirFd = ::open(folder.IsEmpty() ? "." : folder.Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    ok = ::fsync(dirFd) == 0 && ok;
    ::close(dirFd);
    return ok;
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// Whether path, made or not, lies inside root: its deepest existing part is
// resolved, so a folder or file on the player that leads elsewhere through a
// symbolic link does not count.
bool InsideFolder(const XpString& path, const XpString& root) {
    const std::string rootReal = RealPath(ToNarrow(root).Data());
    if (rootReal.empty()) return false;
    std::string p = ToNarrow(path).Data();
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(at, end - at);
        if (part == "." || part == "..") return false;
        at = end + 1;
    }
    struct stat st;
    while (!p.empty() && ::lstat(p.c_str(), &st) != 0) {
        size_t slash = p.find_last_of('/');
        p = slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    const std::string real = RealPath(p.empty() ? "." : p);
    if (real.empty()) return false;
    if (rootReal == "/") return true;
    return real == rootReal || real.compare(0, rootReal.size() + 1, rootReal + "/") == 0;
}

// Flushes the entries of folders just made, up to the player's root.
void FlushNewFolders(const XpString& folder, const XpString& root) {
    std::string p = ToNarrow(folder).Data();
    const std::string top = RealPath(ToNarrow(root).Data());
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    while (!p.empty()) {
        size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) break;
        std::string parent = p.substr(0, slash);
        int fd = ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        if (parent.empty() || RealPath(parent) == top) break;
        p = parent;
    }
}

XpString WithTrailingSeparator(const XpString& path) {
    if (!path.IsEmpty() && path[path.Length() - 1] != L'/') return path + L"/";
    return path;
}
} // namespace

CTransportMassStorage::CTransportMassStorage(ITransportOwner* owner) : m_owner(owner) {
    SameFileSystem(); // records the file system the mount folder holds now
}

bool CTransportMassStorage::SameFileSystem() const {
    const XpString location = Location();
    struct stat st;
    if (location.IsEmpty() || !StatPath(location, &st)) return false;
    std::lock_guard<std::mutex> lock(m_mountLock);
    if (!m_mountKnown || location != m_mountFolder) {
        // A folder met for the first time: what it holds now is the player.
        m_mountFolder = location;
        m_mountDevice = st.st_dev;
        m_mountKnown = true;
        return true;
    }
    return st.st_dev == m_mountDevice;
}

// The mount folder exists and still holds the player's file system.
int CTransportMassStorage::IsAvailable() {
    return SameFileSystem() ? 1 : 0;
}

int CTransportMassStorage::HasFreeSpaceFor(const XpString& localFile) {
    XpStringA root = ToNarrow(Location());
    struct statvfs vfs;
    if (root.IsEmpty() || ::statvfs(root.Data(), &vfs) != 0) return 1;
    // The volume's total free bytes, not the part the calling user may use.
    const unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bfree) *
                                         static_cast<unsigned long long>(vfs.f_frsize);

    XpStringA file = ToNarrow(localFile);
    int fd = ::open(file.Data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known || st.st_size < 0) return 1;
    const unsigned long long size = static_cast<unsigned long long>(st.st_size);
    return HasRoomFor(freeBytes, size) ? 1 : 0;
}

HRESULT CTransportMassStorage::PrepareFolder(const XpString& folder, XpString& display) {
    if (folder.IsEmpty()) return E_FAIL;
    if (!SameFileSystem()) return E_FAIL;
    const XpString root = Location();
    if (!InsideFolder(folder, root)) return E_FAIL;
    if (!Exists(folder)) {
        XpResult r = CreateDirectoryPath(WithTrailingSeparator(folder));
        if (r != XpOk && r != XpErr_AlreadyExists) return E_FAIL;
        if (!IsDirectory(folder)) return E_FAIL;
        FlushNewFolders(folder, root);
    }
    display = folder;
    m_currentFolder = folder;
    return S_OK;
}

HRESULT CTransportMassStorage::SendFile(const XpString& destination, const XpString& source) {
    if (destination.IsEmpty() || source.IsEmpty()) return E_FAIL;
    if (!SameFileSystem()) return E_FAIL;
    // Never onto a file already there (a different file is never overwritten),
    // nor through a link out of the player.
    struct stat st;
    if (::lstat(ToNarrow(destination).Data(), &st) == 0) return E_FAIL;
    if (!InsideFolder(GetDirectory(destination), Location())) return E_FAIL;
    XpResult r = XpFileOperation::CopyFile(source, destination, false, m_observer);
    if (r == XpOk && FlushToDisk(destination)) return S_OK;
    // Nothing half-written stays on the player.
    XpFileOperation::DeleteFile(destination, false, nullptr);
    return E_FAIL;
}

int CTransportMassStorage::ExploreFolder(FolderKind kind) {
    const XpString location = Location();
    XpString path;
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

int CTransportMassStorage::SetProgressObserver(IXpFileOpProgressObserver* observer) {
    m_observer = observer;
    return 1;
}

int CTransportMassStorage::Release() {
    delete this;
    return 1;
}

int CTransportMassStorage::GetCapabilityFile(XpString& path) {
    path.Clear();
    const XpString location = Location();
    for (int n = 255; n >= 0; --n) {
        XpString candidate;
        candidate.Format(L"%scapability_%02x.xml", location.Data(), n);
        if (Exists(candidate)) {
            path = candidate;
            return 1;
        }
    }
    return 0;
}

int CTransportMassStorage::Exists(const XpString& path) {
    struct stat st;
    // lstat: a link that leads nowhere still takes the name.
    return !path.IsEmpty() && ::lstat(ToNarrow(path).Data(), &st) == 0 ? 1 : 0;
}

int CTransportMassStorage::DeleteFromFolder(const XpString& name) {
    if (name.IsEmpty() || m_currentFolder.IsEmpty()) return 0;
    if (!IsDirectory(m_currentFolder) || !IsDirectoryWritable(m_currentFolder)) return 0;
    XpString target = JoinPath(m_currentFolder, name);
    if (!Exists(target)) return 1;
    return XpFileOperation::DeleteFile(target, false, nullptr) == XpOk ? 1 : 0;
}

XpString RemovableMediaFolder() {
    const char* user = std::getenv("USER");
    XpString name = FromNarrow(user ? user : "");
    const XpString candidates[] = {XpString(L"/run/media/") + name, XpString(L"/media/") + name};
    for (const auto& c : candidates)
        if (!name.IsEmpty() && IsDirectory(c)) return c;
    return XpString(L"/media");
}

bool OpenInFileManager(const XpString& folder) {
    XpStringA path = ToNarrow(folder);
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(path.Data()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reap the child without holding up the caller.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}
