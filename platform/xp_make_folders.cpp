/*
 * Calls mkdir on each prefix of the path, shortest first, so "/a/b" tries "/a" and then "/a/b".
 */
#include "platform/xp_make_folders.h"

#include <sys/stat.h>

#include <cerrno>

bool XpMakeFolders(const std::string& path, mode_t mode) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST may also come from a plain file, so only this check proves a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
