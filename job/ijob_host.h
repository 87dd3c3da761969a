// What the export job may ask of whoever shows it: the window, the command
// line or a test. The job knows no window.
//
// Every call reaches the host in the order the job makes it. "Sent" calls
// return once the host has handled them on its own thread (a sent call made on
// the host's thread is handled at once, in place); "posted" calls are queued
// and handled later, in order. A host that is closing (it stops the job next)
// lets sent calls return at once without handling them, so that a worker
// waiting on it can end.
#pragma once

#include <cstdint>

#include "device/transport_factory.h"
#include "platform/xp_string.h"

// Codes of the job's state reports.
enum class JobReport : int {
    Writing = 0,          // value: the window's writing flag
    RunOpen = 1,          // value: the run-open flag
    StopRequested = 2,    // value: the stop-requested flag
    RunFailed = 3,        // value: the run-failed flag
    SettingsDisabled = 4, // settings button off for the run
    SettingsEnabled = 5,
    ProgressStep = 6,  // the progress bar's step becomes 1
    ProgressReset = 7, // the progress bar goes to 0
    StatusText = 9,    // text: the status line
    SummaryText = 10,  // text: the status line, then the host pauses 800 ms
    Repaint = 14,      // repaint the whole window
    ChooseFrames = 15, // choose the animation frames
    PlayerReady = 20,  // value: the player-ready flag
    JobText = 22,      // text: the job's latest progress text
};

struct JobMessage {
    JobReport code = JobReport::StatusText;
    int value = 0;
    XpString text; // a copy: the host may read it whenever it handles the report
};

// Window flags the job writes at the end of a run.
enum class HostFlag : int {
    Writing,
    RunFailed,
    RunOpen,
    ShowingResult,
    StopRequested,
    NoticeDelay, // the first delay of a temporary message
};

// Window operations the job calls at the end of a run.
enum class HostCall : int {
    SettleAnimations, // both animations to a 2000 ms cross-fade, limit 1000 ms
    ChooseFrames,
    RunPeriodicCheck, // with 0
};

// The job's fixed pauses. Hosts keep the defaults for users; a console host or
// a test may shorten them.
struct JobPauses {
    uint32_t runStartMs = 500;
    uint32_t afterSummaryMs = 3000;
};

class IJobHost : public ITransportOwner {
public:
    ~IJobHost() override = default;

    virtual void SendReport(const JobMessage& message) = 0; // sent
    virtual void PostReport(const JobMessage& message) = 0; // posted
    // Sent: the host calls CContentMgr::StartConversionOnUiThread on its thread.
    virtual void SendConversionRequest() = 0;
    // Sent: the progress bar's position (its range is 0 .. total x 100).
    virtual void SendProgressPosition(int position) = 0;
    // Posted: the same from the converter's thread, which must never wait for the host.
    virtual void PostProgressPosition(int position) = 0;
    // Sent: the 750 ms timer that watches the host browser during a run.
    virtual void StartBrowserWatch() = 0;
    virtual void StopBrowserWatch() = 0;
    // Sent: a modal message with an exclamation icon and an OK button.
    virtual void ShowNoSpaceMessage(const XpString& text, const XpString& caption) = 0;
    // Sent: a window flag written at the end of a run.
    virtual void SetHostFlag(HostFlag flag, int value) = 0;
    // Sent: a window operation called at the end of a run.
    virtual void CallHost(HostCall call) = 0;
    // Whether the host browser's process runs (read when the job asks).
    virtual bool IsHostBrowserRunning() { return false; }

    virtual JobPauses Pauses() const { return {}; }
};
