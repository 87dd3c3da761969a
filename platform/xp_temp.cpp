#include "platform/xp_temp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct PrivateFolder {
    std::string path; // with the trailing "/", empty when it could not be made
    pid_t owner = 0;
};

PrivateFolder g_folder;

// Removes what is inside the directory open as fd; links are removed, never followed.
void EmptyDirectory(int fd) {
    int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return;
    }
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                EmptyDirectory(sub);
                close(sub);
            }
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

void RemoveFolderAtExit() {
    // A forked child that exits must not take the parent's files with it.
    if (g_folder.path.empty() || g_folder.owner != getpid()) return;
    std::string dir = g_folder.path.substr(0, g_folder.path.size() - 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyDirectory(fd);
    close(fd);
    rmdir(dir.c_str());
}

std::string TempBase() {
    const char* tmp = getenv("TMPDIR");
    struct stat st {};
    if (tmp && tmp[0] == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string base = tmp;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        return base;
    }
    return "/tmp";
}

constexpr char kFolderPrefix[] = "zpexport-";

// The lock file of a private folder is held (flock) for the life of the
// process that made it. It is made under another name, locked, then renamed
// into place, so that no other process finds it unlocked while its owner lives.
int HoldLock(const std::string& folder) {
    const std::string made = folder + kXpPrivateTempLockName + "-new";
    const int fd = open(made.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        rename(made.c_str(), (folder + kXpPrivateTempLockName).c_str()) != 0) {
        close(fd);
        unlink(made.c_str());
        return -1;
    }
    return fd;
}

// Private folders left by processes that are gone (killed, say): only this
// user's, of mode 0700, whose lock file is there and held by no one. Nothing
// is followed: a link in their place or inside them is removed or left, never entered.
void RemoveStaleFolders(const std::string& base) {
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return;
    const int listFd = fcntl(baseFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        close(baseFd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) == 0)
            names.push_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const int fd =
            openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
            close(fd);
            continue;
        }
        const int lock = openat(fd, kXpPrivateTempLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat lst {};
        if (lock >= 0 && fstat(lock, &lst) == 0 && S_ISREG(lst.st_mode) &&
            flock(lock, LOCK_EX | LOCK_NB) == 0) {
            EmptyDirectory(fd);
            unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
        }
        if (lock >= 0) close(lock);
        close(fd);
    }
    close(baseFd);
}

const std::string& Folder() {
    static const bool made = [] {
        const std::string base = TempBase();
        RemoveStaleFolders(base);
        std::string pattern = base;
        if (pattern != "/") pattern += '/';
        pattern += kFolderPrefix;
        pattern += "XXXXXX";
        if (mkdtemp(pattern.data())) { // mkdtemp makes it with mode 0700
            const std::string folder = pattern + "/";
            if (HoldLock(folder) < 0) {
                rmdir(pattern.c_str());
                return true;
            }
            g_folder.path = folder;
            g_folder.owner = getpid();
            atexit(RemoveFolderAtExit);
        }
        return true;
    }();
    (void)made;
    return g_folder.path;
}

std::wstring RandomPart() {
    static const wchar_t kChars[] =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        unsigned v = ++counter ^ static_cast<unsigned>(getpid());
        for (auto& b : bytes)
            b = static_cast<unsigned char>(v), v = v * 2654435761u + 1;
    }
    std::wstring out;
    for (unsigned char b : bytes)
        out += kChars[b % 62];
    return out;
}

// A name part must stay a name: separators cannot lead out of the folder.
std::wstring NamePart(const XpString& s) {
    std::wstring out(s.ToView());
    for (auto& c : out)
        if (c == L'/' || c == 0) c = L'_';
    return out;
}

// Temporary names stay far below NAME_MAX, so that a name made from one of
// them (a temporary beside it, say) still fits: the prefix is cut, whole
// characters at a time.
constexpr size_t kMaxTempNameBytes = 128;

std::wstring CutToBytes(std::wstring text, size_t bytes) {
    while (!text.empty() && ToUtf8(text).size() > bytes)
        text.pop_back();
    return text;
}

} // namespace

XpString XpGetPrivateTempFolder() {
    return FromNarrow(Folder());
}

XpString XpMakeTempFile(const XpString& prefix, const XpString& suffix) {
    const std::string& folder = Folder();
    if (folder.empty()) return XpString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring random = RandomPart(), tail = NamePart(suffix);
        const size_t fixed = ToUtf8(random + tail).size();
        if (fixed > kMaxTempNameBytes) return XpString();
        std::wstring name = CutToBytes(NamePart(prefix), kMaxTempNameBytes - fixed) + random + tail;
        std::string path = folder + ToUtf8(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return FromNarrow(path);
        }
        if (errno != EEXIST) return XpString();
    }
    return XpString();
}
