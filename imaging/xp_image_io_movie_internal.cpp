// Starting, watching and ending the extractor process.
#include "imaging/xp_image_io_movie_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/xp_file.h"

extern char** environ;

namespace {

// Descriptors 0-2 may be free in a daemonised process; pipe ends there would
// be overwritten by the child's own standard handles.
int AboveStandard(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = AboveStandard(ends[0]);
    ends[1] = AboveStandard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return false;
}

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// A write to an extractor that died must fail, not end this process.
void IgnoreSigpipe() {
    static const bool once = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
        return true;
    }();
    (void)once;
}

} // namespace

bool XpImageIoMovieInternal::Start(const std::string& program, bool lowPriority,
                                   const std::string& folder) {
    Stop();
    IgnoreSigpipe();
    int in[2], out[2];
    if (!MakePipe(in)) return false;
    if (!MakePipe(out)) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> args = {program, "/extract"};
    if (lowPriority) args.push_back("/lowpri");
    if (!folder.empty()) args.push_back(folder);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Whatever a library left open without close-on-exec stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    m_pid = pid;
    m_toChild = in[1];
    m_fromChild = out[0];
    return true;
}

void XpImageIoMovieInternal::Stop() {
    CloseFd(&m_toChild);
    CloseFd(&m_fromChild);
    if (m_pid <= 0) return;
    // With its input closed an idle extractor ends by itself; a busy one is killed.
    for (int i = 0; i < 10; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool XpImageIoMovieInternal::IsRunning() {
    if (m_pid <= 0) return false;
    const pid_t r = waitpid(m_pid, nullptr, WNOHANG);
    if (r == 0) return true;
    m_pid = -1; // ended and reaped (or not ours any more)
    CloseFd(&m_toChild);
    CloseFd(&m_fromChild);
    return false;
}

bool XpImageIoMovieInternal::Send(const void* data, size_t size) {
    return m_toChild >= 0 && WriteAll(m_toChild, data, size);
}

bool XpImageIoMovieInternal::Receive(void* data, size_t size, int timeoutMs) {
    return m_fromChild >= 0 && ReadExactly(m_fromChild, data, size, timeoutMs);
}
