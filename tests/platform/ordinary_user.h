// Runs a check as an ordinary user: CI runs the tests as root, who may
// write anywhere, so a permission rule is checked in a child that drops to
// nobody first.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// The user the body runs as: nobody when the tests run as root, else the caller.
inline uid_t OrdinaryUid() {
    return geteuid() == 0 ? kNobodyUid : geteuid();
}

// Runs body in a child process (as nobody when the tests run as root); true
// when body returned true there.
template <typename F> bool AsOrdinaryUser(F body) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(kNobodyGid, kNobodyGid, kNobodyGid) != 0 ||
             setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0))
            _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
