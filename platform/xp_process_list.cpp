/*
 * Walks the numeric folders of /proc and reduces each one's exe link to a bare file name. Both
 * public functions share that walk through a visitor whose true result ends it: the listing
 * returns false to go on, the search stops at its first match. A process whose link cannot be read
 * is skipped silently, so a missing name does not prove that the program is not running.
 */
#include "platform/xp_process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>

namespace {
constexpr const char* kDeletedSuffix = " (deleted)";

bool IsPid(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// The executable's file name of one process; empty when it cannot be read.
std::string ExecutableNameOf(const char* pid) {
    const std::string link = std::string("/proc/") + pid + "/exe";
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the path is built from the returned length. With "/opt/t/app
    // (deleted)" the suffix is cut first, then everything up to the last slash, which leaves
    // "app".
    if (n <= 0) return std::string();
    std::string path(target, static_cast<size_t>(n));
    // An executable replaced on disk while it runs (a reinstall) is still the same program.
    const size_t suffix = std::strlen(kDeletedSuffix);
    if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDeletedSuffix) == 0)
        path.resize(path.size() - suffix);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

template <typename Visit> void ForEachExecutable(Visit visit) {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (dirent* entry = readdir(proc)) {
        if (!IsPid(entry->d_name)) continue;
        const std::string name = ExecutableNameOf(entry->d_name);
        if (!name.empty() && visit(name)) break;
    }
    // Reached after an early stop too, so the directory handle is released either way.
    closedir(proc);
}
} // namespace

std::vector<std::string> XpRunningExecutableNames() {
    std::vector<std::string> names;
    ForEachExecutable([&](const std::string& name) {
        names.push_back(name);
        return false;
    });
    return names;
}

bool XpIsProcessRunning(const std::string& name) {
    if (name.empty()) return false;
    bool found = false;
    ForEachExecutable([&](const std::string& running) {
        found = running == name;
        return found;
    });
    return found;
}
