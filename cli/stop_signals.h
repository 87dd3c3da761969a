// SIGINT, SIGTERM and SIGHUP. Outside a run they end the program at once, as
// their default action does (nothing is blocked, no read can hold them up);
// while the host's loop runs they are read from a descriptor instead, so
// that the loop stops the run the way the window's stop command does.
#pragma once

class CStopSignalsDuringRun {
public:
    CStopSignalsDuringRun();
    // The default action again; a signal still unread ends the program now.
    ~CStopSignalsDuringRun();
    CStopSignalsDuringRun(const CStopSignalsDuringRun&) = delete;
    CStopSignalsDuringRun& operator=(const CStopSignalsDuringRun&) = delete;

    // Readable once a stop signal came: one byte, the signal's number, per signal.
    int Descriptor() const;
};
