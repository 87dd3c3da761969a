/*
 * Launches child processes with posix_spawn and records their ids in a list guarded by g_lock. An
 * ended child stays a zombie until XpReapStartedPrograms runs, so that has to be called from time
 * to time.
 */
#include "platform/xp_spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

extern char** environ;

namespace {
std::mutex g_lock;
std::vector<pid_t> g_children;
} // namespace

bool XpStartProgram(const std::string& path, const std::vector<std::string>& args) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    // Whatever this process blocks or ignores, the program starts with the defaults.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and, unlike posix_spawnp, does not search PATH.
    const int r = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (r != 0) return false;
    std::lock_guard lock(g_lock);
    g_children.push_back(pid);
    return true;
}

void XpReapStartedPrograms() {
    std::lock_guard lock(g_lock);
    for (auto it = g_children.begin(); it != g_children.end();) {
        // WNOHANG returns 0 at once while the child still runs, and its id stays listed for a
        // later call.
        if (waitpid(*it, nullptr, WNOHANG) == *it)
            it = g_children.erase(it);
        else
            ++it;
    }
}
