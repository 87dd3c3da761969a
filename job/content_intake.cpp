/*
 * Reads a content list, judges the result in DecideIntake and then either gives the items to the
 * host or has it show one notice. Dropped text, browser commands and lists in memory share
 * TakeRead and differ in the reader they pass to it. With no job running, the settings are
 * disabled before the read and enabled again here only if no export starts; during a job they are
 * left alone.
 */
#include "job/content_intake.h"

#include <unistd.h>

#include "platform/xp_file_operation.h"
#include "plist/xp_ini_dict.h"

namespace {
constexpr int kMaxCommandPath = 260;
constexpr const char* kTypeError = "Main screen/MainTypeErr";

// Only a property list is the host browser's hand-over; anything else the
// command names (a user's own file) stays where it is.
bool IsPropertyList(const XpString& path) {
    XpIniDict doc;
    return doc.Load(path) == XpOk;
}
} // namespace

IntakeDecision DecideIntake(int read, size_t newItems, int tooMany, int total, bool jobRunning) {
    const char* countOver =
        jobRunning ? "Main screen/MainAddFileCountOver" : "Main screen/MainFileCountOver";
    if (read && newItems == 0) return {IntakeOutcome::NothingUsable, kTypeError, false};
    // The sum is taken in 64 bits. With 9990 items in the run, 10 more make exactly 10000 and
    // start; 11 more fall through to TooMany.
    if (read && static_cast<int64_t>(total) + static_cast<int64_t>(newItems) <= kMaxContentsPerRun)
        return {IntakeOutcome::Started, nullptr, false};
    // A nonzero read here means the run's total would pass the limit; tooMany means the list alone
    // did, in which case the reader returned 0.
    if (read || tooMany) return {IntakeOutcome::TooMany, countOver, true};
    return {IntakeOutcome::Unreadable, kTypeError, false};
}

namespace {
// Reads the list with read(firstKey, options, items, tooMany) and acts on it.
template <typename Reader> IntakeOutcome TakeRead(IContentIntakeHost& host, Reader read) {
    const bool running = host.IsJobRunning();
    if (!running) host.SetSettingsEnabled(false);

    ContentItems items;
    int tooMany = 0;
    // The total also serves as the first key, so that new items are numbered on from the count of
    // the current run.
    const int total = host.TotalCount();
    const int wasRead = read(total, host.ListOptions(), items, &tooMany);
    const IntakeDecision d = DecideIntake(wasRead, items.size(), tooMany, total, running);
    if (d.outcome == IntakeOutcome::Started) {
        host.StartExport(items);
        return d.outcome;
    }
    host.ShowNotice(d.noticeKey, d.formatWithLimit);
    if (!running) host.SetSettingsEnabled(true);
    return d.outcome;
}
} // namespace

IntakeOutcome TakeContentList(IContentIntakeHost& host, const XpString& listPath,
                              const wchar_t* listText) {
    return TakeRead(host, [&](int firstKey, const ContentListOptions& options, ContentItems& items,
                              int* tooMany) {
        // Text takes precedence: given both, ReadContentList would load the file as well.
        return ReadContentList(listText ? XpString() : listPath, listText, firstKey, options, items,
                               tooMany);
    });
}

IntakeOutcome TakeContentDocument(IContentIntakeHost& host, ContentInfoXml& list) {
    return TakeRead(host, [&](int firstKey, const ContentListOptions& options, ContentItems& items,
                              int* tooMany) {
        return ReadContentDocument(list, firstKey, options, items, tooMany);
    });
}

void OnContentDropped(IContentIntakeHost& host, const wchar_t* text) {
    if (!text || !host.IsReadyForInput()) return;
    TakeContentList(host, XpString(), text);
}

XpString BrowserInputListPath(const XpString& command) {
    const int quote = command.Find(L'"');
    if (quote < 0) return XpString();
    XpString path = command.Mid(quote + 1);
    // Cutting comes before the quote check: a path of 260 characters loses its closing quote here,
    // one of 259 on the next line.
    if (path.Length() > kMaxCommandPath) path = path.Left(kMaxCommandPath);
    if (!path.IsEmpty() && path[path.Length() - 1] == L'"') path = path.Left(path.Length() - 1);
    return path;
}

bool TakeBrowserInputCommand(IContentIntakeHost& host, const XpString& command) {
    if (command.Find(L'"') < 0) return false;
    const XpString path = BrowserInputListPath(command);
    if (path.IsEmpty() || !IsFile(path) || !host.IsReadyForInput()) return false;
    const IntakeOutcome outcome = TakeContentList(host, path, nullptr);
    // Any outcome but Unreadable shows that the list loaded, so the file is parsed again only
    // after that one: a property list with unusable contents is still deleted, a user's photo is
    // kept.
    if (outcome != IntakeOutcome::Unreadable || IsPropertyList(path))
        ::unlink(ToNarrow(path).Data());
    return true;
}
