/*
 * Tells whether one entry of a folder, or any entry when no name is set, has changed, by reading
 * inotify records without blocking. When the set-up fails the descriptor is -1 and Drain answers
 * false.
 */
#include "device/inotify_folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

CInotifyFolderWatch::CInotifyFolderWatch(const std::string& folder, const std::string& name)
    : m_name(name) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                          IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    if (::inotify_add_watch(m_fd, folder.empty() ? "." : folder.c_str(), mask) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CInotifyFolderWatch::~CInotifyFolderWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CInotifyFolderWatch::Drain() {
    if (m_fd < 0) return false;
    bool relevant = false;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(struct inotify_event);
            // These concern no single entry: the folder itself went away, or the kernel's queue
            // overflowed and records were lost, so a change has to be assumed.
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                relevant = true;
            else if (m_name.empty() || (event.len > 0 && m_name == name))
                relevant = true;
            // len counts the zero bytes that pad the name: a.txt with len 16 moves on by 16 + 16 =
            // 32.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event.len);
        }
    }
    return relevant;
}
