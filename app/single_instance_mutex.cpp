/*
 * Takes a named lock through a non-blocking flock on a file and keeps the descriptor open for as
 * long as the lock is held.
 */
#include "app/single_instance_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/xp_string.h"
#include "platform/xp_window_directory.h"

std::string CSingleInstanceMutex::LockFilePath(const wchar_t* name) {
    // The namespace prefix and separators do not make folders here.
    std::string file = ToUtf8(name);
    for (char& c : file)
        if (c == '\\' || c == '/') c = '-';
    // A temporary folder shared by all users gets one lock per user.
    if (!std::getenv("XDG_RUNTIME_DIR")) file += "-" + std::to_string(getuid());
    return XpRuntimeFolder() + "/" + file + ".lock";
}

bool CSingleInstanceMutex::Acquire(const wchar_t* name) {
    if (!name || !*name || m_owned) return false;
    // Closes the descriptor that an attempt refused by flock left open.
    Release();
    const std::string path = LockFilePath(name);
    // O_CLOEXEC keeps the descriptor out of programs this process starts, which could otherwise
    // hold the lock after it ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return false;
    }
    m_fd = fd;
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    m_owned = r == 0;
    return m_owned;
}

void CSingleInstanceMutex::Release() {
    if (m_fd < 0) return;
    if (m_owned) flock(m_fd, LOCK_UN);
    m_owned = false;
    // The file itself stays: deleting it could let two processes lock different files under one
    // path.
    close(m_fd);
    m_fd = -1;
}
