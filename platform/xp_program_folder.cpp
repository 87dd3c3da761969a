/*
 * Finds the program's folder by cutting the last segment off the target of /proc/self/exe.
 */
#include "platform/xp_program_folder.h"

#include <unistd.h>

#include <climits>

std::string XpProgramFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink shortens a long target without an error, so a completely filled buffer counts as a
    // failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
    const std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
