// The intake shared by dropped lists, "/browser /input" commands and the
// command line: reads a content-information list, enforces the limit of a
// run and hands the items over or tells what went wrong.
#pragma once

#include <cstdint>

#include "job/content_list_reader.h"
#include "platform/xp_string.h"

// What the window (or a command line) offers the intake.
class IContentIntakeHost {
public:
    virtual ~IContentIntakeHost() = default;

    // A player is ready, the host browser runs, the window takes input.
    virtual bool IsReadyForInput() = 0;
    virtual bool IsJobRunning() = 0;
    // The job's GetTotalCount(): items added in the current run.
    virtual int TotalCount() = 0;
    // The photo size setting and what the player takes.
    virtual ContentListOptions ListOptions() = 0;
    virtual void SetSettingsEnabled(bool enabled) = 0;
    // items is not empty and in key order; the host may take them.
    virtual void StartExport(ContentItems& items) = 0;
    // A temporary message by UI string key; with formatWithLimit its one
    // number field receives 10000.
    virtual void ShowNotice(const char* key, bool formatWithLimit) = 0;
};

enum class IntakeOutcome {
    Started,       // the items went to StartExport
    NothingUsable, // "Main screen/MainTypeErr"
    TooMany,       // "Main screen/MainFileCountOver" or "Main screen/MainAddFileCountOver"
    Unreadable,    // "Main screen/MainTypeErr"
};

struct IntakeDecision {
    IntakeOutcome outcome;
    const char* noticeKey; // null when started
    bool formatWithLimit;
};

// The order of the checks after a read: read is ReadContentList's result.
IntakeDecision DecideIntake(int read, size_t newItems, int tooMany, int total, bool jobRunning);

// Reads the list from a file (listText null) or from text, and acts on it.
IntakeOutcome TakeContentList(IContentIntakeHost& host, const XpString& listPath,
                              const wchar_t* listText);

// The same for a list already in memory.
IntakeOutcome TakeContentDocument(IContentIntakeHost& host, ContentInfoXml& list);

// A dropped list's text; nothing happens for null text or when the host takes no input.
void OnContentDropped(IContentIntakeHost& host, const wchar_t* text);

// The list path of a "/browser /input" command: the text after its first
// double quote, at most 260 characters, one closing quote removed. Empty
// when the command holds no double quote.
XpString BrowserInputListPath(const XpString& command);

// A "/browser /input" command: the list is taken and then deleted, as the
// host browser expects of a hand-over. A file that is not a property list is
// never deleted. False when nothing happened (no quote, no such file, no input taken).
bool TakeBrowserInputCommand(IContentIntakeHost& host, const XpString& command);
