// The window's effects of the job's events, as the tests write them down.
//
// A window turns each event of the run into its own effects, in this order:
//   "timer 2 start" / "timer 2 stop"   the 750 ms watch of the host browser
//   "send|post <code> <value|text>"    a state report handled by the window
//                                      (codes below; "send" when the window
//                                      handles it before the job goes on)
//   "send|post pos <n>"                the progress bar's position
//   "flag <name> <value>"              a window flag written at once
//   "call <name>"                      a window operation called at once
//   "message <text> | <caption>"       a modal message
//   "conversion request"               the conversion is started on the window's thread
// This adapter stands for the window until the window's own is written
// against the same events; the tests of the job's order check it.
#pragma once

#include <string>
#include <vector>

#include "job/ijob_host.h"

// Codes of the window's state reports.
enum class WindowReport : int {
    Writing = 0,          // value: the writing flag
    RunOpen = 1,          // value: the run-open flag
    StopRequested = 2,    // value: the stop-requested flag
    RunFailed = 3,        // value: the run-failed flag
    SettingsDisabled = 4, // the settings button off for the run
    SettingsEnabled = 5,
    ProgressStep = 6,  // the progress bar's step becomes 1
    ProgressReset = 7, // the progress bar goes to 0
    StatusText = 9,    // text: the status line
    SummaryText = 10,  // text: the status line, then the window pauses 800 ms
    Repaint = 14,      // repaint the whole window
    ChooseFrames = 15, // choose the animation frames
    PlayerReady = 20,  // value: the player-ready flag
    JobText = 22,      // text: the job's latest progress text
};

// sent: how the event came (sent or posted).
std::vector<std::string> WindowEffectsOf(const JobEvent& event, bool sent);

// One line naming the event itself, e.g. "item started 1/3 photo img.JPG".
std::string EventLine(const JobEvent& event);

std::string Narrow(const XpString& text);
