// What the export job tells whoever shows it — the window, the command line or
// a test: events of the run. The job knows no window; each host turns the
// events into effects of its own (flags, timers, repaints, console lines).
//
// Delivery. Every event reaches the host in the order the job makes it. A
// *sent* event returns once the host has handled it on its own thread (one
// sent on the host's thread is handled at once, in place; a host whose thread
// keeps nothing of its own, as the console's, may handle one in place on the
// sender's thread when nothing waits before it); a *posted* one is
// queued and handled later, in order with the sent ones. A host that is
// closing (it stops the job next) lets sent events return at once without
// handling them, so that a worker waiting on it can end. Each event says below
// how it comes; a host must keep that order, since the job's next steps rely
// on it (a sent event is handled before anything the job does after it).
//
// One run, in order:
//   RunOpened                  sent; then the job pauses JobPauses::runStartMs
//   RunStarted                 sent
//   for each item, in list order:
//     ItemStarted              sent
//     CountingText, StatusText, Progress     any number, sent or posted
//     ConversionRequest        sent, for a video (the host starts the conversion)
//     OutOfSpace               sent, at most once in a run
//     ItemFinished             sent
//   WritingEnded               sent
//   Summary                    posted
//   ResultShown                sent; then the job pauses JobPauses::afterSummaryMs
//   RunEnded                   sent; the worker ends after it
// Items added after WritingEnded, Summary or ResultShown continue the run:
// it starts over at RunOpened, counters reset, and the events in between are
// left out. RunContinued comes on the host's own thread when the host starts
// the job again while its worker still runs. The converter's thread posts
// CountingText and Progress while a video converts: they never wait.
#pragma once

#include <cstdint>
#include <variant>

#include "device/transport_factory.h"
#include "platform/xp_string.h"

// Sent: the run is open and writing; the job keeps the system awake. A host
// that watches the host browser during a run starts doing so here.
struct RunOpened {};

// Sent, after the start pause: the run's counters start at nothing. total is
// the number of items handed over, pending how many of them wait.
struct RunStarted {
    int total = 0;
    int pending = 0;
};

// Sent on the host's thread: Start while the worker runs. The run goes on with
// the items added; a stop asked for before is forgotten.
struct RunContinued {
    int total = 0;
};

enum class ItemKind { Photo, Video };

// Sent: an item is taken from the list. index counts from 1 to total.
struct ItemStarted {
    int index = 0;
    int total = 0;
    ItemKind kind = ItemKind::Photo;
    XpString name; // the source file's name
};

// What became of an item.
enum class ItemOutcome {
    Written,           // sent to the player
    AlreadyThere,      // the player has the same content: not sent, counts as written
    Invalid,           // unusable since intake ("Main screen/MainTypeErr" came before)
    PreparationFailed, // not resized, turned or converted (its text came before)
    WriteFailed,       // not written ("Main screen/MainCanntWrite" came before)
    Skipped,           // given up on because of a stop: no text, not counted
    EndsRun,           // a stop, the player lost, full or busy: no further item
};

// Sent. position is where the progress bar stands after the item.
struct ItemFinished {
    int index = 0;
    ItemOutcome outcome = ItemOutcome::Written;
    int written = 0; // items written so far in this run
    int position = 0;
};

// Sent from the worker, posted from the converter's thread: the counting text
// (items done, total, a percentage, the remaining time). While stopping is set
// a stop is under way and the host's status line keeps the stop's own text.
struct CountingText {
    XpString text;
    bool stopping = false;
};

// Sent or posted: a text for the status line (an item's error).
struct StatusText {
    XpString text;
};

// Sent or posted: the position of the run's progress, in hundredths of an
// item: (items done) x 100 + the current item's percentage, out of total x 100.
struct Progress {
    int position = 0;
};

// Sent: the host calls CContentMgr::StartConversionOnUiThread on its thread
// before it returns. The converter is always started on the host's thread.
struct ConversionRequest {};

// Sent: the player is full after some items were written; the host shows the
// text as a modal message (with its caption) before the job goes on.
struct OutOfSpace {
    XpString text;
    XpString caption;
};

// Sent: the list ran empty; the run stops writing. A host watching the host
// browser stops here.
struct WritingEnded {};

// How a run ended, by the first that holds.
enum class RunOutcome {
    OutOfSpace,     // the player was full
    PlayerBusy,     // the player refused as busy
    PlayerLost,     // the player went away
    Stopped,        // the user stopped the run
    NothingWritten, // every item failed or was invalid
    AllWritten,
    SomeFailed,
};

// Posted: the run's summary text. written and total are the run's counts.
struct Summary {
    RunOutcome outcome = RunOutcome::AllWritten;
    int written = 0;
    int total = 0;
    XpString text;
};

// Sent: the summary is up; the run's settings may change again. The job waits
// afterSummaryMs before RunEnded.
struct ResultShown {
    int written = 0;
};

// Sent: the run is over. idleText is what the status line shows until the
// next run ("Main screen/MainDandD", or "Main screen/MainConectToPC" after the
// player was lost).
struct RunEnded {
    XpString idleText;
    bool playerLost = false;
};

using JobEvent = std::variant<RunOpened, RunStarted, RunContinued, ItemStarted, ItemFinished,
                              CountingText, StatusText, Progress, ConversionRequest, OutOfSpace,
                              WritingEnded, Summary, ResultShown, RunEnded>;

// For std::visit with one lambda per event.
template <class... Handlers> struct JobEventVisitor : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers> JobEventVisitor(Handlers...) -> JobEventVisitor<Handlers...>;

// The job's fixed pauses. Hosts keep the defaults for users; a console host or
// a test may shorten them.
struct JobPauses {
    uint32_t runStartMs = 500;
    uint32_t afterSummaryMs = 3000;
};

class IJobHost : public ITransportOwner {
public:
    ~IJobHost() override = default;

    virtual void SendEvent(const JobEvent& event) = 0; // sent: returns once handled
    virtual void PostEvent(const JobEvent& event) = 0; // posted: queued
    // Whether the host browser's process runs (read when the job asks).
    virtual bool IsHostBrowserRunning() { return false; }

    virtual JobPauses Pauses() const { return {}; }
};
