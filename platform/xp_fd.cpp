// Whole-buffer reads and writes on descriptors (pipes to helper programs, files).
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

#include "platform/xp_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for `events`; false on time-out or error.
bool WaitReady(int fd, short events, int timeoutMs, Clock::time_point deadline) {
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, wait);
        if (rc > 0) return true; // readable, or hung up: the read itself tells which
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

} // namespace

// A read of 0 bytes is the end of the stream: the peer is gone and no more
// data can come, so waiting on would never end.
bool ReadExactly(int fd, void* buffer, size_t n, int timeoutMs) {
    if (fd < 0 || (!buffer && n > 0)) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        if (timeoutMs >= 0 && !WaitReady(fd, POLLIN, timeoutMs, deadline)) return false;
        ssize_t got = read(fd, out + done, n - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLIN, timeoutMs, deadline)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t n) {
    if (fd < 0 || (!buffer && n > 0)) return false;
    constexpr size_t kPiece = 32768;
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        size_t piece = n - done < kPiece ? n - done : kPiece;
        ssize_t put = write(fd, in + done, piece);
        if (put > 0) {
            // A pipe may take part of a piece; the rest goes with the next write.
            done += static_cast<size_t>(put);
        } else if (put == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLOUT, -1, Clock::now())) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}
