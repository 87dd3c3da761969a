/*
 * Lets processes of one user find a window by its title and exchange 32-bit numbers with it over
 * Unix sockets. The title is hashed into a socket name inside a private directory, so both sides
 * work out the same path on their own. A window calls Register, then Accept for a connection, and
 * Reply; XpSendWindowMessage connects, sends one decimal line and waits for one line back. A
 * connection carries a single request and its answer, and both ends check that the peer runs as
 * this user.
 */
#include "platform/xp_window_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* kDirectoryName = "tolm-windows";
constexpr size_t kMaxLine = 32;

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left of a wait that ends at deadline (-1: none).
int Remaining(int64_t deadline) {
    if (deadline < 0) return -1;
    const int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The window names: one per title, a hash of its UTF-8 text.
std::string NameOf(const XpString& title) {
    // Window and sender must compute the same hash, so a change here cuts contact with processes
    // that still run the old code. The product wraps modulo 2^64.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : ToUtf8(title.ToView())) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[24];
    std::snprintf(name, sizeof name, "w%016llx", static_cast<unsigned long long>(hash));
    return name;
}

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The path and its final zero must fit sun_path; a longer one is refused rather than cut to a
    // different name. An empty path is how XpWindowSocketPath reports failure.
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One line of at most kMaxLine bytes within the deadline, without its line break.
bool ReadLine(int fd, std::string* line, int64_t deadline) {
    line->clear();
    // The line break must be among the first 32 bytes. The time left is worked out anew for each
    // poll, so the deadline bounds the whole line, not each byte.
    while (line->size() < kMaxLine) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
    return false;
}

bool WriteLine(int fd, uint32_t value) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u\n", value);
    const char* at = text;
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
        // end the process.
        const ssize_t w = send(fd, at, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
    // Ten digits cannot overflow v, so the range check below is exact: 4294967295 passes,
    // 4294967296 does not.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// A connected socket to the window's path whose peer is this user; -1 otherwise.
int Connect(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    if (r != 0 || !PeerIsThisUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Holds the lock that keeps two windows from taking one name at once.
class NameLock {
public:
    // The lock file is left on disk: if it were removed, one window could hold the old file while
    // a newcomer locks a new one of the same name.
    explicit NameLock(const std::string& path)
        : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (m_fd >= 0) {
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~NameLock() {
        if (m_fd >= 0) close(m_fd); // releases the lock
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};
} // namespace

std::string XpRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    const char* temp = std::getenv("TMPDIR");
    if (temp && temp[0] == '/') return temp;
    return "/tmp";
}

std::string XpWindowDirectory() {
    std::string folder = XpRuntimeFolder() + "/" + kDirectoryName;
    // A shared temporary folder gets one directory per user.
    if (!std::getenv("XDG_RUNTIME_DIR")) folder += "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st {};
    // mkdir may have met an existing entry, so it is judged here: a link, another owner or any
    // group or other permission is refused, as with mode 0750, where 0750 & 077 is 050.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return folder;
}

std::string XpWindowSocketPath(const XpString& title) {
    const std::string folder = XpWindowDirectory();
    if (folder.empty()) return std::string();
    return folder + "/" + NameOf(title);
}

XpWindowRequest::XpWindowRequest(XpWindowRequest&& other) noexcept
    : m_fd(other.m_fd), m_message(other.m_message) {
    other.m_fd = -1;
}

XpWindowRequest& XpWindowRequest::operator=(XpWindowRequest&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = other.m_fd;
        m_message = other.m_message;
        other.m_fd = -1;
    }
    return *this;
}

XpWindowRequest::~XpWindowRequest() {
    // A request dropped without Reply closes the connection, and the waiting sender then fails
    // instead of receiving a result.
    if (m_fd >= 0) close(m_fd);
}

void XpWindowRequest::Reply(uint32_t result) {
    if (m_fd < 0) return;
    WriteLine(m_fd, result);
    close(m_fd);
    m_fd = -1;
}

XpWindowRegistration::~XpWindowRegistration() {
    Unregister();
}

bool XpWindowRegistration::Register(const XpString& title) {
    // The old name is given up first, even if the new one cannot be taken.
    Unregister();
    const std::string path = XpWindowSocketPath(title);
    sockaddr_un address;
    if (!FillAddress(path, &address)) return false;
    // Held past listen: between bind and listen the socket refuses connections, and another window
    // registering the title would take it for left over and unlink it.
    NameLock lock(path + ".lock");
    if (!lock.Held()) return false;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto bindIt = [&] {
        return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    bool bound = bindIt();
    // bind fails on an existing file even when its process is gone, so a connection attempt tells
    // the two apart. A live window's Accept sees that connection close without a line and returns
    // false.
    if (!bound && errno == EADDRINUSE) {
        // A live window keeps its name; a socket nobody listens on is left over.
        const int live = Connect(path);
        if (live >= 0) {
            close(live);
        } else {
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
            bound = bindIt();
        }
    }
    if (!bound || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_inode = st.st_ino;
    return true;
}

void XpWindowRegistration::Unregister() {
    if (m_fd < 0) return;
    // Only the socket file this registration made is removed.
    struct stat st {};
    if (lstat(m_path.c_str(), &st) == 0 && st.st_ino == m_inode) unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_inode = 0;
}

// The listening socket is non-blocking, so this returns false at once when no connection is
// waiting. The time-out covers only reading the line. A foreign peer or a malformed line also
// gives false, and its connection is closed.
bool XpWindowRegistration::Accept(XpWindowRequest* request, int timeoutMs) {
    if (m_fd < 0) return false;
    int fd;
    do {
        fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    if (!PeerIsThisUser(fd)) {
        close(fd);
        return false;
    }
    std::string line;
    uint32_t message = 0;
    if (!ReadLine(fd, &line, timeoutMs < 0 ? -1 : NowMs() + timeoutMs) ||
        !ParseNumber(line, &message)) {
        close(fd);
        return false;
    }
    *request = XpWindowRequest(fd, message);
    return true;
}

// The time-out starts once connected and bounds the wait for the answer. *result is written only
// on success, and result may be null.
bool XpSendWindowMessage(const XpString& title, uint32_t message, uint32_t* result, int timeoutMs) {
    const int fd = Connect(XpWindowSocketPath(title));
    if (fd < 0) return false;
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    std::string line;
    uint32_t answer = 0;
    const bool ok =
        WriteLine(fd, message) && ReadLine(fd, &line, deadline) && ParseNumber(line, &answer);
    close(fd);
    if (ok && result) *result = answer;
    return ok;
}

// A window counts as found only if it answers, with whatever value: one that does not reach Reply
// in time is reported as missing.
bool XpFindWindow(const XpString& title, int timeoutMs) {
    return XpSendWindowMessage(title, kWindowMessagePing, nullptr, timeoutMs);
}
