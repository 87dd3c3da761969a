// Creating things that must not exist yet: unique files, writability probes,
// directory paths.
#include <cerrno>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xp_error_map.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {

// 0 when the file was made (and closed at once), else the errno.
int CreateExclusively(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// An earlier probe left behind counts when it is an empty, writable plain file.
bool IsUsableProbe(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) ||
        st.st_size != 0)
        return false;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int MakeDirectory(std::wstring_view path) {
    return mkdir(ToUtf8(path).c_str(), 0777) == 0 ? 0 : errno;
}

} // namespace

XpString MakeUniqueFileName(const XpString& directory, const wchar_t* prefix, unsigned digits,
                            const wchar_t* middle, const wchar_t* suffix) {
    const std::wstring before = prefix ? prefix : L"";
    const std::wstring after = std::wstring(middle ? middle : L"") + (suffix ? suffix : L"");
    if (digits > 64) return XpString(); // no file system takes such a name
    for (int counter = 0; counter < 0x7FFFFFFF; ++counter) {
        wchar_t number[80];
        std::swprintf(number, 80, L"%0*d", static_cast<int>(digits), counter);
        std::wstring path = JoinPath(directory, XpString(before + number + after)).ToStd();
        std::string native = ToUtf8(path);
        int err = CreateExclusively(native);
        if (err == 0) return Exists(native) ? XpString(path) : XpString();
        if (err == EEXIST || Exists(native)) continue;
        return XpString();
    }
    return XpString();
}

bool IsDirectoryWritable(const XpString& directory) {
    if (!IsDirectory(directory)) return false;
    for (uint64_t i = 0; i <= 0xFFFFFFFFu; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L".%08x.tmp", static_cast<unsigned>(i));
        std::string probe = ToUtf8(JoinPath(directory, XpString(name)).ToView());
        int err = CreateExclusively(probe);
        if (err == 0) {
            unlink(probe.c_str());
            return true;
        }
        if (err != EEXIST) return false;
        if (IsUsableProbe(probe)) return true;
    }
    return false;
}

XpResult CreateDirectoryPath(const XpString& path) {
    std::wstring_view p = path.ToView();
    // Only an absolute path names one place; a relative one would depend on the
    // working folder.
    if (p.empty() || p[0] != L'/') return XpErr_BadPath;
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != L'/') continue;
        XpString part(p.substr(0, i));
        int err = MakeDirectory(part.ToView());
        if (err != 0 && err != EEXIST) return XpMapCreateDirectoryErrno(err, part);
    }
    return XpMapCreateDirectoryErrno(MakeDirectory(p), path);
}
