// A file on disk behind the abstract file interface.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xp_error_map.h"
#include "platform/xp_file.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {

// Seconds between 1601-01-01 (file time origin) and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
// File times count in steps of 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000LL;

std::string NativePath(const XpString& path) {
    return ToUtf8(path.ToView());
}

// A path without a slash lies in the working folder and one like "/a" in the root, so neither
// counts as having a missing parent.
bool ParentIsMissing(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return stat(p.substr(0, slash).c_str(), &st) != 0;
}

// ENOENT alone does not tell a missing file from a missing folder, so the parent is looked up
// after the failed open. The general failure code becomes XpErr_OpenFailed, which at least names
// the step that failed.
XpResult MapOpenForReading(int err, const std::string& path) {
    if (err == ENOENT && ParentIsMissing(path)) return XpErr_PathNotFound;
    if (err == EISDIR) return XpErr_NotOpen;
    XpResult r = XpMapErrno(err);
    return r == XpErr_Failed || r == XpErr_FileFailed ? XpErr_OpenFailed : r;
}

// The reverse of the arithmetic in ToDateTime: 116444736000000000 ticks are 11644473600 seconds,
// which gives tv_sec 0. A time before 1970 gets negative seconds, while the nanoseconds stay
// between 0 and 999999900, as utimensat requires.
bool ToTimespec(const XpDateTime& d, struct timespec* ts) {
    if (!d.IsValid()) return false;
    uint64_t ft = d.ToFileTime();
    ts->tv_sec = static_cast<time_t>(static_cast<int64_t>(ft / kTicksPerSecond) - kEpochDelta);
    ts->tv_nsec = static_cast<long>((ft % kTicksPerSecond) * 100);
    return true;
}

// An open descriptor is preferred, so the answer is about the file that was opened even if its
// path now names another. Returns 0 or the errno, not -1.
int StatxOf(int fd, const std::string& path, struct statx* st) {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    int rc = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, mask, st)
                     : statx(AT_FDCWD, path.c_str(), 0, mask, st);
    return rc == 0 ? 0 : errno;
}

struct timespec FromStatx(const struct statx_timestamp& t) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return ts;
}

} // namespace

XpFile::XpFile() {
    SetHostByteOrder();
}

XpFile::XpFile(const XpString& path) {
    SetHostByteOrder();
    m_path = path;
}

XpFile::XpFile(const XpString& path, int order) : XpAbstractFile(order) {
    SetHostByteOrder();
    m_path = path;
}

XpFile::XpFile(int order) : XpAbstractFile(order) {
    SetHostByteOrder();
}

// Closing here also applies times still waiting from SetTimes, but the result is lost; call Close
// directly to learn of an error.
XpFile::~XpFile() {
    if (m_fd >= 0) Close();
}

XpString XpFile::GetDisplayName() const {
    return GetBaseName(m_path);
}

int64_t XpFile::GetSize() {
    struct stat st {};
    int rc = m_fd >= 0 ? fstat(m_fd, &st) : stat(NativePath(m_path).c_str(), &st);
    return rc == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Writes to *date only on success, so a caller's old value survives an out-of-range time.
XpResult XpFile::ToDateTime(const struct timespec& t, XpDateTime* date) {
    if (!date) return XpErr_InvalidArgument;
    int64_t sec = static_cast<int64_t>(t.tv_sec);
    // The limit is 1833029933769 seconds. The final - 1 leaves room for the fraction of a second
    // added below, so the tick count cannot overflow 64 bits.
    constexpr int64_t kLimit = static_cast<int64_t>(UINT64_MAX / kTicksPerSecond) - kEpochDelta - 1;
    if (sec < -kEpochDelta || sec > kLimit || t.tv_nsec < 0 || t.tv_nsec >= 1000000000L)
        return XpErr_FileInvalid;
    // Anything finer than 100 nanoseconds is cut off: 250 ns becomes 2 ticks.
    uint64_t ft = static_cast<uint64_t>(sec + kEpochDelta) * kTicksPerSecond +
                  static_cast<uint64_t>(t.tv_nsec / 100);
    XpDateTime d = XpDateTime::FromFileTime(ft);
    if (!d.IsValid()) return XpErr_FileInvalid;
    *date = d;
    return XpOk;
}

// One statx call serves all four outputs, so they describe the same moment; a null pointer skips
// that output.
XpResult XpFile::GetInfo(XpDateTime* creation, XpDateTime* modification, XpDateTime* access,
                         int64_t* size) {
    struct statx st {};
    int err = StatxOf(m_fd, NativePath(m_path), &st);
    if (err != 0) return XpMapErrno(err);
    if (size) *size = static_cast<int64_t>(st.stx_size);
    // Linux keeps no settable creation time: the birth time where the file
    // system records one, else the change time.
    const struct statx_timestamp& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    XpResult result = XpOk;
    auto convert = [&](const struct statx_timestamp& t, XpDateTime* out) {
        if (!out) return;
        XpResult r = ToDateTime(FromStatx(t), out);
        // The first failure is kept, yet the remaining times are still converted, so some outputs
        // can be filled when the result is an error.
        if (result == XpOk) result = r;
    };
    convert(born, creation);
    convert(st.stx_mtime, modification);
    convert(st.stx_atime, access);
    return result;
}

XpResult XpFile::GetTimes(XpDateTime* creation, XpDateTime* modification, XpDateTime* access) {
    return GetInfo(creation, modification, access, nullptr);
}

// On an open file this only stores copies and returns XpOk; a bad date or a refused change shows
// up in the result of Close. A null argument leaves a time stored by an earlier call in place.
XpResult XpFile::SetTimes(const XpDateTime* creation, const XpDateTime* modification,
                          const XpDateTime* access) {
    if (m_fd < 0) return ApplyTimes(creation, modification, access);
    // Writes through the open descriptor would move the modification time
    // again, so the times wait for Close.
    if (creation) m_pendingCreation = std::make_shared<XpDateTime>(*creation);
    if (modification) m_pendingModification = std::make_shared<XpDateTime>(*modification);
    if (access) m_pendingAccess = std::make_shared<XpDateTime>(*access);
    return XpOk;
}

XpResult XpFile::ApplyTimes(const XpDateTime*, const XpDateTime* modification,
                            const XpDateTime* access) {
    // The creation time cannot be set on Linux; it is ignored.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 0;
    // UTIME_OMIT tells utimensat to leave that time alone, so a null argument changes nothing on
    // disk.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if (access && !ToTimespec(*access, &times[0])) return XpErr_InvalidArgument;
    if (modification && !ToTimespec(*modification, &times[1])) return XpErr_InvalidArgument;
    // Works by path, not descriptor, because Close calls it after the descriptor is gone.
    if (utimensat(AT_FDCWD, NativePath(m_path).c_str(), times, 0) != 0) return XpMapErrno(errno);
    return XpOk;
}

bool XpFile::IsReadOnly() {
    // The :: reaches the free function, which the member of the same name would otherwise hide.
    return ::IsReadOnly(m_path);
}

bool XpFile::IsHidden() {
    return ::IsHidden(m_path);
}

// Members change only at the very end, so a failed Open leaves the object closed with its former
// m_openMode.
XpResult XpFile::Open(uint32_t mode) {
    if (m_fd >= 0) return XpErr_AlreadyOpen;
    const uint32_t access = mode & XpOpen_ReadWrite;
    if (access == 0) return XpErr_InvalidArgument;
    std::string path = NativePath(m_path);
    if (path.empty()) return XpErr_InvalidArgument;

    // Non-blocking only for the open itself, so that a FIFO cannot hang it.
    int flags = O_CLOEXEC | O_NONBLOCK;
    // Read and write together keep existing contents, write alone empties the file, and both
    // create a missing one. Read alone creates nothing.
    if (access == XpOpen_ReadWrite)
        flags |= O_RDWR | O_CREAT;
    else if (access == XpOpen_Read)
        flags |= O_RDONLY;
    else
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        return access == XpOpen_Read ? MapOpenForReading(err, path) : XpMapOpenForWritingErrno(err);
    }
    // Read only from files: a FIFO or a device could hold the reader for ever.
    struct stat st {};
    // The check uses the descriptor, not the path, so it judges exactly what was opened. A device
    // or FIFO passes only when write access was asked for.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (access == XpOpen_Read && !S_ISREG(st.st_mode))) {
        close(fd);
        return XpErr_NotOpen;
    }
    // Without this, Read and Write on a FIFO could get EAGAIN, which they report as a failure
    // instead of waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // These are hints to the kernel's read-ahead; their failure does not matter and is ignored.
    if (mode & XpOpen_Sequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (mode & XpOpen_Random) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_fd = fd;
    m_openMode = mode;
    return XpOk;
}

// Since SetPathName closes an open file first, this form does not fail with XpErr_AlreadyOpen.
XpResult XpFile::Open(const XpString& path, uint32_t mode) {
    SetPathName(path);
    return Open(mode);
}

XpResult XpFile::SetPathName(const XpString& path) {
    // Must come before the path changes: Close applies waiting times through m_path, and they
    // would otherwise land on the new file.
    if (m_fd >= 0) Close();
    return XpAbstractFSObj::SetPathName(path);
}

XpResult XpFile::GetPathName(XpString* path) const {
    if (!path) return XpErr_InvalidArgument;
    *path = GetPathName();
    return XpOk;
}

// The descriptor is closed first and the waiting times are set afterwards, so that no later write
// can move them. An error from close outranks one from ApplyTimes, and the waiting times are
// dropped either way.
XpResult XpFile::Close() {
    if (m_fd < 0) return XpErr_CloseNotOpen;
    // Linux releases the descriptor even when close reports an error.
    XpResult result = close(m_fd) == 0 ? XpOk : XpMapErrno(errno);
    m_fd = -1;
    if (m_pendingCreation || m_pendingModification || m_pendingAccess) {
        XpResult r =
            ApplyTimes(m_pendingCreation.get(), m_pendingModification.get(), m_pendingAccess.get());
        if (result == XpOk) result = r;
        m_pendingCreation.reset();
        m_pendingModification.reset();
        m_pendingAccess.reset();
    }
    return result;
}

// A short read is an error with data: asking for 100 bytes when 60 are left gives XpErr_EndOfFile
// and a count of 60. After a read error the count stays 0.
XpResult XpFile::Read(void* buffer, uint64_t size, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer || size == 0) return XpErr_InvalidArgument;
    if (m_fd < 0) return XpErr_NotOpen;
    auto* out = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        // One call moves at most 1 GiB, since Linux transfers less than 2 GiB at a time; the loop
        // gathers the rest.
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        ssize_t n = read(m_fd, out + done, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EISDIR ? XpErr_NotOpen : XpMapErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    if (count) *count = done;
    return done == size ? XpOk : XpErr_EndOfFile;
}

// Unlike Read, this reports the bytes already written even when it ends in an error, so the caller
// knows how far the file got.
XpResult XpFile::Write(const void* buffer, uint64_t size, uint64_t* count) {
    if (count) *count = 0;
    if (!buffer || size == 0) return XpErr_InvalidArgument;
    if (m_fd < 0) return XpErr_NotOpen;
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint64_t done = 0;
    XpResult result = XpOk;
    while (done < size) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        ssize_t n = write(m_fd, in + done, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = XpMapErrno(errno);
            break;
        }
        // A write that takes nothing would repeat for ever, so it is treated as a full disk.
        if (n == 0) {
            result = XpErr_DiskFull;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (count) *count = done;
    return result;
}

XpResult XpFile::Seek(int64_t offset, int origin) {
    if (m_fd < 0) return XpErr_NotOpen;
    int whence = origin == XpSeek_Begin     ? SEEK_SET
                 : origin == XpSeek_Current ? SEEK_CUR
                 : origin == XpSeek_End     ? SEEK_END
                                            : -1;
    // No SEEK_ constant used here is negative, so -1 can mark an unknown origin.
    if (whence < 0) return XpErr_InvalidArgument;
    // A position before the start fails with EINVAL, while one past the end is allowed and does
    // not lengthen the file until something is written there.
    if (lseek(m_fd, static_cast<off_t>(offset), whence) < 0)
        return errno == EINVAL ? XpErr_InvalidArgument : XpMapErrno(errno);
    return XpOk;
}

// Moving by 0 from the current place only reports it; the result is -1 for a closed file or one
// that cannot seek, such as a pipe.
int64_t XpFile::GetPosition() {
    if (m_fd < 0) return -1;
    return static_cast<int64_t>(lseek(m_fd, 0, SEEK_CUR));
}

XpResult XpFile::SetSize(int64_t size) {
    if (m_fd < 0) return XpErr_NotOpen;
    if (size < 0) return XpErr_InvalidArgument;
    // ftruncate does not move the position. With the position at 500 and a new size of 200, the
    // next write would leave a gap of zeros, so the position is set to 200; at 100 it would stay.
    off_t position = lseek(m_fd, 0, SEEK_CUR);
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) return XpMapErrno(errno);
    // The position stays where it was when that is inside the file, else at the new end.
    lseek(m_fd, position >= 0 && position < size ? position : static_cast<off_t>(size), SEEK_SET);
    return XpOk;
}
