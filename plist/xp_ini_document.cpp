// Loading and saving a dictionary as a property-list document.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xp_error_map.h"
#include "platform/xp_file.h"
#include "plist/xp_ini_dict.h"
#include "plist/xp_plist_reader.h"
#include "plist/xp_plist_writer.h"

namespace {

// The whole file, at most one byte more than a document may have.
XpResult ReadWholeFile(const wchar_t* path, std::string* bytes) {
    XpFile file;
    XpResult r = file.Open(XpString(path), XpOpen_Read);
    if (r != XpOk) return r;
    // Room for it at once: growing by doubling would hold two copies.
    const int64_t size = file.GetSize();
    if (size > 0) bytes->reserve(std::min<size_t>(static_cast<size_t>(size), kXpPlistMaxBytes) + 1);
    char chunk[65536];
    for (;;) {
        uint64_t got = 0;
        r = file.Read(chunk, sizeof(chunk), &got);
        if (r != XpOk && r != XpErr_EndOfFile) return r;
        if (got == 0) break;
        bytes->append(chunk, static_cast<size_t>(got));
        if (bytes->size() > kXpPlistMaxBytes) break;
    }
    return XpOk;
}

// The file a path names: links followed to their end, a dangling one to where
// it points. The path itself when it is no link (or the links loop).
std::string FinalTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') {
            const size_t slash = path.find_last_of('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    return path;
}

// A new file beside path, made with the mode a new file gets (the umask
// applies) or with the mode of the file it replaces.
int CreateTemporaryBeside(const std::string& path, std::string* temp) {
    struct stat st {};
    const bool replacing = stat(path.c_str(), &st) == 0;
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint32_t value = 0;
        if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            value = static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", value);
        *temp = folder + "." + name.substr(0, 200) + "." + suffix;
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            replacing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && replacing) fchmod(fd, st.st_mode & 07777);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Replaces the file at once: a reader never sees half a document. A document
// reached through a link is replaced where the link points, the link stays.
// Failures read as an open for writing would report them (a missing folder is 0x8111).
XpResult WriteFileAtomically(const std::string& givenPath, const std::string& bytes) {
    const std::string path = FinalTarget(givenPath);
    std::string temp;
    const int fd = CreateTemporaryBeside(path, &temp);
    if (fd < 0) return XpMapOpenForWritingErrno(errno);
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    const int writeErrno = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return written ? XpErr_CannotWrite : XpMapErrno(writeErrno);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return XpMapOpenForWritingErrno(err);
    }
    return XpOk;
}

} // namespace

XpResult XpIniDict::Load(const wchar_t* path) {
    Clear();
    if (!path || *path == L'\0') return XpErr_InvalidArgument;
    std::string bytes;
    XpResult r = ReadWholeFile(path, &bytes);
    if (r != XpOk) return r;
    return XpReadPlistBuffer(bytes, this);
}

XpResult XpIniDict::Save(const wchar_t* path) {
    if (!path || *path == L'\0') return XpErr_InvalidArgument;
    std::string xml;
    XpResult r = SaveToUtf8(&xml);
    if (r != XpOk) return r;
    return WriteFileAtomically(ToUtf8(path), xml);
}

XpResult XpIniDict::LoadFromBuffer(const void* data, size_t size) {
    Clear();
    return XpReadPlistBytes(data, size, this);
}

XpResult XpIniDict::LoadFromText(const wchar_t* xml) {
    Clear();
    if (!xml) return XpErr_InvalidArgument;
    const std::string utf8 = ToUtf8(xml);
    return XpReadPlistUtf8(utf8.data(), utf8.size(), this);
}

XpResult XpIniDict::SaveToUtf8(std::string* xml) {
    return XpWritePlistUtf8(*this, xml);
}

XpResult XpIniDict::SaveToText(XpString* xml) {
    if (!xml) return XpErr_InvalidArgument;
    std::string utf8;
    XpResult r = SaveToUtf8(&utf8);
    if (r != XpOk) return r;
    *xml = XpString(FromUtf8(utf8));
    return XpOk;
}
