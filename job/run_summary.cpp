/*
 * Reduces the facts of a run to one outcome and the text shown for it. The causes that cut a run
 * short are tested before the counts, and the first that holds wins. Without a text lookup the
 * text comes out empty, but outcome and counts are still set.
 */
#include "job/run_summary.h"

namespace {
RunOutcome OutcomeOf(const RunFacts& f) {
    if (f.outOfSpace) return RunOutcome::OutOfSpace;
    if (f.playerBusy) return RunOutcome::PlayerBusy;
    if (f.playerLost) return RunOutcome::PlayerLost;
    if (f.stopped) return RunOutcome::Stopped;
    // Tested before the comparison with total, so a run of 0 out of 0 is NothingWritten, not
    // AllWritten.
    if (f.written == 0) return RunOutcome::NothingWritten;
    return f.written == f.total ? RunOutcome::AllWritten : RunOutcome::SomeFailed;
}
} // namespace

Summary RunSummaryOf(const RunFacts& facts, const JobTextLookup& texts) {
    auto text = [&](const char* key) { return texts ? texts(key) : XpString(); };
    Summary summary;
    summary.outcome = OutcomeOf(facts);
    summary.written = facts.written;
    summary.total = facts.total;
    const int written = facts.written;
    switch (summary.outcome) {
    case RunOutcome::OutOfSpace:
        // Once something was written the text is the one AllWritten uses; the outcome tells the
        // two apart.
        summary.text = written > 0 ? FormatJobText(text("Main screen/MainWritedCount"), {written})
                                   : text("Main screen/MainNotSpace");
        break;
    case RunOutcome::PlayerBusy:
        summary.text = text("Dialog/DiaDeviceBusy");
        break;
    case RunOutcome::PlayerLost:
        summary.text = text("Main screen/MainNotFindZUMAPOD");
        break;
    case RunOutcome::Stopped:
        summary.text = text("Main screen/MainWrittingStoped");
        break;
    case RunOutcome::NothingWritten:
        summary.text = text("Main screen/MainCanntWrite");
        break;
    case RunOutcome::AllWritten:
        summary.text = FormatJobText(text("Main screen/MainWritedCount"), {written});
        break;
    case RunOutcome::SomeFailed:
        // With 7 of 10 written the arguments are 7 and 3.
        summary.text =
            FormatJobText(text("Main screen/MainTotalErr"), {written, facts.total - written});
        break;
    }
    return summary;
}
