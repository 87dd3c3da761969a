// File-system queries on paths.
#include <string>
#include <sys/stat.h>

#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {

// Because stat follows symbolic links, the queries below describe a link's target. An empty path,
// a dangling link or any other stat failure makes each of them answer false.
bool StatPath(const XpString& path, struct stat* st) {
    std::string p = ToUtf8(path.ToView());
    return !p.empty() && stat(p.c_str(), st) == 0;
}

} // namespace

bool IsFile(const XpString& path) {
    struct stat st {};
    return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const XpString& path) {
    struct stat st {};
    return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const XpString& path) {
    struct stat st {};
    return StatPath(path, &st) && (st.st_mode & S_IWUSR) == 0;
}

bool IsHidden(const XpString& path) {
    struct stat st {};
    if (!StatPath(path, &st)) return false;
    std::wstring_view p = path.ToView();
    // Trailing slashes go first, so "/home/.cache/" is judged by ".cache". A lone "/" is kept and
    // leaves an empty name, hence false.
    while (p.size() > 1 && p.back() == L'/')
        p.remove_suffix(1);
    size_t slash = p.rfind(L'/');
    std::wstring_view name = slash == std::wstring_view::npos ? p : p.substr(slash + 1);
    return !name.empty() && name[0] == L'.';
}
