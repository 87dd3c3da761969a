#include "cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Made once and kept: a handler still running on another thread never meets
// a closed descriptor.
int g_pipe[2] = {-1, -1};

void OnStopSignal(int sig) {
    const int saved = errno;
    const char number = static_cast<char>(sig);
    if (g_pipe[1] < 0 || ::write(g_pipe[1], &number, 1) != 1) {
        // Nowhere to say it: the signal does what it would have done.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    errno = saved;
}

// The signals an ignoring parent left ignored stay so.
bool Ignored(int sig) {
    struct sigaction old {};
    return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}
} // namespace

CStopSignalsDuringRun::CStopSignalsDuringRun() {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals)
        if (!Ignored(sig)) ::sigaction(sig, &action, nullptr);
}

CStopSignalsDuringRun::~CStopSignalsDuringRun() {
    for (int sig : kStopSignals)
        if (!Ignored(sig)) ::signal(sig, SIG_DFL);
    char number = 0;
    if (g_pipe[0] >= 0 && ::read(g_pipe[0], &number, 1) == 1) ::raise(number);
}

int CStopSignalsDuringRun::Descriptor() const {
    return g_pipe[0];
}
