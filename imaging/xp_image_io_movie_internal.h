// The connection to one movie extractor process: its pipes and its lifetime.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/xp_result.h"

class XpImageIoMovieInternal {
public:
    XpImageIoMovieInternal() = default;
    ~XpImageIoMovieInternal() { Stop(); }
    XpImageIoMovieInternal(const XpImageIoMovieInternal&) = delete;
    XpImageIoMovieInternal& operator=(const XpImageIoMovieInternal&) = delete;

    // Starts `program /extract [/lowpri] [folder]` with its standard input and
    // output on pipes; standard error is shared. False when it cannot be started.
    bool Start(const std::string& program, bool lowPriority, const std::string& folder);
    // Ends the process (closing its input, then killing it) and reaps it.
    void Stop();
    // False once the process has ended (it is then reaped).
    bool IsRunning();

    bool Send(const void* data, size_t size);
    // Exactly size bytes within the time-out; false on end of file or time-out.
    bool Receive(void* data, size_t size, int timeoutMs);

    XpResult lastResult = XpOk; // of the last request

private:
    int m_toChild = -1;
    int m_fromChild = -1;
    pid_t m_pid = -1;
};
