// Copy, move and delete of single files with progress and cancellation.
#include "platform/xp_file_operation.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/xp_error_map.h"
#include "platform/xp_trash.h"

namespace {

constexpr char kTemporaryPrefix[] = ".zpexport-";
constexpr char kTemporarySuffix[] = ".part";

// Large pieces keep the copy close to what cp achieves; progress comes per piece.
constexpr size_t kChunk = 8u << 20;

std::string NativePath(const XpString& path) {
    return ToUtf8(path.ToView());
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Close() {
        int rc = 0;
        if (m_fd >= 0) rc = close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Reports the percent of bytes done; answers true when the caller asked to stop.
class Progress {
public:
    Progress(IXpFileOpProgressObserver* observer, uint64_t total)
        : m_observer(observer), m_total(total) {}

    bool Report(uint64_t done) {
        if (!m_observer) return false;
        if (m_total > 0) {
            double percent = static_cast<double>(done) / static_cast<double>(m_total) * 100.0;
            if (percent > 100.0) percent = 100.0;
            m_observer->m_percent = percent;
            // A stop asked for from another thread is never undone by a zero answer.
            if (m_observer->OnProgress(percent) & 0xFF) m_observer->m_cancel = 1;
        }
        return Cancelled();
    }
    bool Cancelled() const { return m_observer && m_observer->m_cancel != 0; }

private:
    IXpFileOpProgressObserver* m_observer;
    uint64_t m_total;
};

// Moves the bytes, in kernel where the file systems allow it. Answers 0 or an errno.
int CopyData(int in, int out, uint64_t size, Progress& progress, bool* cancelled) {
    uint64_t done = 0;
    bool kernelCopy = true;
    std::unique_ptr<unsigned char[]> buffer;
    for (;;) {
        if (progress.Cancelled()) {
            *cancelled = true;
            return 0;
        }
        ssize_t n;
        if (kernelCopy) {
            n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false;
                continue;
            }
            // Some file systems answer 0 before the end; read() tells the truth.
            if (n == 0 && done < size) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (!buffer) buffer.reset(new (std::nothrow) unsigned char[kChunk]);
            if (!buffer) return ENOMEM;
            n = read(in, buffer.get(), kChunk);
            if (n > 0) {
                ssize_t put = 0;
                while (put < n) {
                    ssize_t w = write(out, buffer.get() + put, static_cast<size_t>(n - put));
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) return errno;
                    if (w == 0) return ENOSPC;
                    put += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        done += static_cast<uint64_t>(n);
        if (progress.Report(done)) {
            *cancelled = true;
            return 0;
        }
    }
}

XpResult MapCopyErrno(int err, bool cancelled) {
    if (cancelled) return XpErr_OperationCancelled;
    if (err == ENXIO) return XpErr_FileNotFound; // the device is not ready
    if (err == EISDIR) return XpErr_AccessDenied;
    return XpMapErrno(err);
}

// Splits a path into its folder (or "." when it names none) and its last component.
void SplitNative(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// Creates a new hidden temporary in the folder; -1 with errno when none could be made.
int CreateTemporaryIn(int folderFd, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = XpFileOperation::HiddenTemporaryName();
        int fd = openat(folderFd, name->c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

XpResult CopyOne(const XpString& source, const XpString& destination,
                 IXpFileOpProgressObserver* observer) {
    const std::string dst = NativePath(destination);
    std::string folder, name;
    SplitNative(dst, &folder, &name);
    if (name.empty() || name == "." || name == "..") return XpErr_InvalidArgument;
    // A link at the destination is never written through, nor replaced.
    struct stat existing {};
    if (lstat(dst.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) return XpErr_AccessDenied;
    Fd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0) return MapCopyErrno(errno, false);

    const std::string src = NativePath(source);
    Fd in(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.Get() < 0) return MapCopyErrno(errno, false);
    struct stat st {};
    if (fstat(in.Get(), &st) != 0) return MapCopyErrno(errno, false);
    if (!S_ISREG(st.st_mode)) return XpErr_AccessDenied;
    // Copying a file onto itself would replace the source by its copy.
    if (fstatat(folderFd.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
        return XpErr_AccessDenied;

    // The copy takes the destination's name only once it is whole.
    std::string temporary;
    Fd out(CreateTemporaryIn(folderFd.Get(), st.st_mode & 0777, &temporary));
    if (out.Get() < 0) return MapCopyErrno(errno, false);
    int err = 0;
    XpResult r = XpFileOperation::CopyInto(source, out.Get(), observer, &err);
    if (r == XpOk && out.Close() != 0) r = MapCopyErrno(errno, false);
    if (r == XpOk && renameat(folderFd.Get(), temporary.c_str(), folderFd.Get(), name.c_str()) != 0)
        r = MapCopyErrno(errno, false);
    if (r != XpOk) unlinkat(folderFd.Get(), temporary.c_str(), 0);
    return r;
}

} // namespace

std::string XpFileOperation::HiddenTemporaryName() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<uint64_t> counter{0};
        bits = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(time(nullptr)) ^
               (counter.fetch_add(1) << 48);
    }
    char name[40];
    std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                  static_cast<unsigned long long>(bits), kTemporarySuffix);
    return name;
}

bool XpFileOperation::IsHiddenTemporaryName(const char* name) {
    const size_t prefix = std::strlen(kTemporaryPrefix), suffix = std::strlen(kTemporarySuffix);
    if (!name || std::strlen(name) != prefix + 16 + suffix) return false;
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + 16, kTemporarySuffix) != 0) return false;
    for (size_t i = prefix; i < prefix + 16; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(name[i]))
            return false;
    return true;
}

XpResult XpFileOperation::CopyInto(const XpString& source, int out,
                                   IXpFileOpProgressObserver* observer, int* systemError) {
    if (systemError) *systemError = 0;
    const std::string src = NativePath(source);
    Fd in(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.Get() < 0) {
        if (systemError) *systemError = errno;
        return MapCopyErrno(errno, false);
    }
    struct stat st {};
    if (fstat(in.Get(), &st) != 0) return MapCopyErrno(errno, false);
    if (!S_ISREG(st.st_mode)) return XpErr_AccessDenied;
    fcntl(in.Get(), F_SETFL, fcntl(in.Get(), F_GETFL) & ~O_NONBLOCK);

    const uint64_t size = static_cast<uint64_t>(st.st_size);
    Progress progress(observer, size);
    if (observer && size == 0) {
        observer->m_percent = 0.0;
        observer->OnProgress(0.0);
    }
    if (progress.Cancelled()) return XpErr_OperationCancelled;
    posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    progress.Report(0);

    bool cancelled = false;
    int err = CopyData(in.Get(), out, size, progress, &cancelled);
    if (err == 0 && !cancelled) {
        // The copy keeps the source's access and modification times: the file's
        // time stands for when the photo was taken when nothing else says so.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    if (observer && size == 0) {
        observer->m_percent = 100.0;
        observer->OnProgress(100.0);
    }
    if (err == 0 && progress.Cancelled()) cancelled = true;
    if (systemError) *systemError = err;
    if (err != 0 || cancelled) return MapCopyErrno(err, cancelled);
    return XpOk;
}

XpResult XpFileOperation::CopyFile(const XpString& source, const XpString& destination, bool,
                                   IXpFileOpProgressObserver* observer) {
    return CopyOne(source, destination, observer);
}

XpResult XpFileOperation::MoveFile(const XpString& source, const XpString& destination, bool,
                                   IXpFileOpProgressObserver* observer) {
    const std::string src = NativePath(source);
    struct stat st {};
    if (lstat(src.c_str(), &st) != 0) return MapCopyErrno(errno, false);
    // A rename is complete the moment it succeeds; a later stop request must
    // not delete the only copy left.
    if (rename(src.c_str(), NativePath(destination).c_str()) == 0) {
        if (observer && S_ISREG(st.st_mode) && st.st_size == 0) {
            for (double percent : {0.0, 100.0}) {
                observer->m_percent = percent;
                observer->OnProgress(percent);
            }
        }
        return XpOk;
    }
    if (errno != EXDEV) return MapCopyErrno(errno, false);
    XpResult r = CopyOne(source, destination, observer);
    if (r != XpOk) return r;
    // The copy is complete; a source that cannot be removed stays behind.
    unlink(src.c_str());
    return XpOk;
}

XpResult XpFileOperation::DeleteFile(const XpString& path, bool toRecycleBin,
                                     IXpFileOpProgressObserver* observer) {
    if (observer) {
        observer->m_currentSource = path;
        observer->m_percent = 0.0;
        observer->OnProgress(0.0);
    }
    XpResult result;
    if (toRecycleBin) {
        result = XpMoveToTrash(path);
    } else {
        // unlink needs only the folder's permission: a read-only file goes
        // without touching its mode, so a failure leaves the mode as it was.
        result = unlink(NativePath(path).c_str()) == 0 ? XpOk : XpMapErrno(errno);
        if (result == XpErr_Failed || result == XpErr_FileFailed) result = XpErr_DeleteFailed;
    }
    if (observer) {
        observer->m_percent = 100.0;
        observer->OnProgress(100.0);
        observer->m_filesFinished += 1;
    }
    return result;
}
