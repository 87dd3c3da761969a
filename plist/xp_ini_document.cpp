// Loading and saving a dictionary as a property-list document.
#include <cerrno>
#include <fcntl.h>
#include <string>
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

// Replaces the file at once: a reader never sees half a document. Failures
// read as an open for writing would report them (a missing folder is 0x8111).
XpResult WriteFileAtomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return XpMapOpenForWritingErrno(errno);
    struct stat st {};
    fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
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
    return XpReadPlistBytes(bytes.data(), bytes.size(), this);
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
