/*
 * Runs each step in a forked child, since a signal left to its default action would end the test
 * program itself. The table places the signal before, during and after the life of a
 * CStopSignalsDuringRun, and the parent compares how each child ended.
 */
#include "cli/stop_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// How a child that does `step` ends: the signal that ended it, or 0 when it exited.
int EndOf(void (*step)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        step();
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}
} // namespace

TEST(StopSignals, EndTheProgramOutsideTheRunAndAreReadDuringIt) {
    struct Case {
        const char* name;
        void (*step)();
        int end;
    };
    const Case cases[] = {
        {"before", [] { raise(SIGTERM); }, SIGTERM},
        {"during",
         [] {
             CStopSignalsDuringRun signals;
             raise(SIGINT);
             char number = 0;
             if (read(signals.Descriptor(), &number, 1) != 1 || number != SIGINT) _exit(3);
         },
         0},
        {"unread at the end",
         [] {
             // Nobody reads this signal, yet the child must still die of SIGHUP once the object is
             // gone.
             CStopSignalsDuringRun signals;
             raise(SIGHUP);
         },
         SIGHUP},
        {"after",
         [] {
             { CStopSignalsDuringRun signals; }
             raise(SIGTERM);
         },
         SIGTERM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndOf(c.step), c.end) << c.name;
}
