/*
 * Turns one job event into the text lines the tests compare: either the effects it has on the
 * window, or a single line naming the event. Both functions visit the event with one lambda for
 * each event type, and the small helpers above them build the strings. The sent flag changes the
 * prefix only for item results, counting and status texts, and progress; the other events have
 * fixed prefixes or produce none. No state is kept between calls, so the same event and flag give
 * the same lines, and the order within a list is part of the result.
 */
#include "tests/job/window_effects.h"

std::string Narrow(const XpString& text) {
    return ToUtf8(text.ToView());
}

namespace {
using Effects = std::vector<std::string>;

// The enum's number is printed, not its name: a sent RunOpen with value 1 becomes "send 1 1".
// Renumbering WindowReport therefore changes the expected texts.
std::string Report(bool sent, WindowReport code, int value) {
    return std::string(sent ? "send " : "post ") + std::to_string(static_cast<int>(code)) + " " +
           std::to_string(value);
}
// An empty text still leaves the blank after the code, so clearing the job text reads "send 22 "
// with a trailing space.
std::string Report(bool sent, WindowReport code, const XpString& text) {
    return std::string(sent ? "send " : "post ") + std::to_string(static_cast<int>(code)) + " " +
           Narrow(text);
}
// A position carries the word "pos" in place of a code, so position 5 gives "post pos 5" and
// cannot be mistaken for report 5.
std::string Position(bool sent, int position) {
    return std::string(sent ? "send pos " : "post pos ") + std::to_string(position);
}

// Failed, invalid and already present items count as dealt with and move the bar as written ones
// do; just these two outcomes leave it where it was.
bool MovesTheBar(ItemOutcome outcome) {
    return outcome != ItemOutcome::Skipped && outcome != ItemOutcome::EndsRun;
}

// There is no default case, so a compiler that checks enum switches can point out an outcome added
// without a name. The "?" is reached only by a value outside the listed ones.
const char* OutcomeName(ItemOutcome outcome) {
    switch (outcome) {
    case ItemOutcome::Written:
        return "written";
    case ItemOutcome::AlreadyThere:
        return "already there";
    case ItemOutcome::Invalid:
        return "invalid";
    case ItemOutcome::PreparationFailed:
        return "preparation failed";
    case ItemOutcome::WriteFailed:
        return "write failed";
    case ItemOutcome::Skipped:
        return "skipped";
    case ItemOutcome::EndsRun:
        return "ends run";
    }
    return "?";
}

const char* OutcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::OutOfSpace:
        return "out of space";
    case RunOutcome::PlayerBusy:
        return "player busy";
    case RunOutcome::PlayerLost:
        return "player lost";
    case RunOutcome::Stopped:
        return "stopped";
    case RunOutcome::NothingWritten:
        return "nothing written";
    case RunOutcome::AllWritten:
        return "all written";
    case RunOutcome::SomeFailed:
        return "some failed";
    }
    return "?";
}

// The summary's reports are posted; the run-failed flag of a run that wrote
// nothing is written at once.
Effects SummaryEffects(const Summary& e) {
    using R = WindowReport;
    switch (e.outcome) {
    case RunOutcome::OutOfSpace:
        // Running out of space counts as a failed run only if nothing was written. With written at
        // 0, the summary text is followed by "post 3 1"; with 1 or more, the text stands alone.
        if (e.written > 0) return {Report(false, R::SummaryText, e.text)};
        return {Report(false, R::SummaryText, e.text), Report(false, R::RunFailed, 1)};
    case RunOutcome::PlayerLost:
        // The text goes first, then "post 20 0" marks the player as no longer ready.
        return {Report(false, R::SummaryText, e.text), Report(false, R::PlayerReady, 0)};
    case RunOutcome::Stopped:
        // The reset is posted before the text because the window pauses after a summary text; in
        // the other order the bar would keep its old position during the pause.
        return {Report(false, R::ProgressReset, 0), Report(false, R::SummaryText, e.text)};
    case RunOutcome::NothingWritten:
        return {Report(false, R::SummaryText, e.text), "flag RunFailed 1"};
    // Covers PlayerBusy, AllWritten and SomeFailed, whose summary changes nothing but the text.
    default:
        return {Report(false, R::SummaryText, e.text)};
    }
}
} // namespace

Effects WindowEffectsOf(const JobEvent& event, bool sent) {
    using R = WindowReport;
    return std::visit(
        JobEventVisitor{
            [](const RunOpened&) -> Effects {
                // These reports are written as sent whatever the flag says, because the lambda
                // does not capture it. The same holds for RunStarted and RunContinued.
                return {"timer 2 start", Report(true, R::Writing, 1), Report(true, R::RunOpen, 1)};
            },
            [](const RunStarted& e) -> Effects {
                Effects out = {Report(true, R::StopRequested, 0), Report(true, R::RunFailed, 0),
                               Report(true, R::SettingsDisabled, 0)};
                // The bar's step is set only when there is something to write; with pending at 0
                // the list goes from the settings report straight to the empty job text.
                if (e.pending > 0) out.push_back(Report(true, R::ProgressStep, 0));
                out.push_back(Report(true, R::JobText, XpString()));
                return out;
            },
            [](const RunContinued&) -> Effects {
                // Raises the writing flag again, which WritingEnded lowers, and clears the stop
                // and failure flags. Unlike RunOpened it starts no timer, and unlike RunStarted it
                // leaves the settings button and job text alone.
                return {Report(true, R::Writing, 1), Report(true, R::RunOpen, 1),
                        Report(true, R::StopRequested, 0), Report(true, R::RunFailed, 0)};
            },
            [](const ItemStarted&) -> Effects { return {}; },
            [sent](const ItemFinished& e) -> Effects {
                if (!MovesTheBar(e.outcome)) return {};
                return {Position(sent, e.position)};
            },
            [sent](const CountingText& e) -> Effects {
                Effects out = {Report(sent, R::JobText, e.text)};
                // While the run is stopping, a count updates the job text but leaves the status
                // line as it is.
                if (!e.stopping) out.push_back(Report(sent, R::StatusText, e.text));
                return out;
            },
            [sent](const StatusText& e) -> Effects {
                return {Report(sent, R::StatusText, e.text)};
            },
            [sent](const Progress& e) -> Effects { return {Position(sent, e.position)}; },
            [](const ConversionRequest&) -> Effects { return {"conversion request"}; },
            [](const OutOfSpace& e) -> Effects {
                return {"message " + Narrow(e.text) + " | " + Narrow(e.caption)};
            },
            [](const WritingEnded&) -> Effects {
                // Only the writing flag falls here; the run-open flag stays up until RunEnded
                // lowers it.
                return {"timer 2 stop", "flag Writing 0"};
            },
            [](const Summary& e) -> Effects { return SummaryEffects(e); },
            [](const ResultShown& e) -> Effects {
                // The flags and the call take effect at once, while the two reports are posted.
                // Exactly one written item gives "post 15 0"; 0 or 2 items give "post 14 0".
                return {"flag ShowingResult 1",
                        "flag StopRequested 0",
                        Report(false, R::SettingsEnabled, 0),
                        "flag NoticeDelay 0",
                        "call SettleAnimations",
                        Report(false, e.written == 1 ? R::ChooseFrames : R::Repaint, 0)};
            },
            [](const RunEnded& e) -> Effects {
                // ChooseFrames is a direct call here, whereas ResultShown posts it as a report, so
                // the two produce different lines.
                return {Report(false, R::StatusText, e.idleText),
                        Report(false, R::ProgressReset, 0),
                        "flag RunFailed 0",
                        "flag RunOpen 0",
                        "flag ShowingResult 0",
                        "call ChooseFrames",
                        "call RunPeriodicCheck"};
            },
        },
        event);
}

std::string EventLine(const JobEvent& event) {
    return std::visit(
        JobEventVisitor{
            [](const RunOpened&) -> std::string { return "run opened"; },
            [](const RunStarted& e) -> std::string {
                return "run started " + std::to_string(e.pending) + "/" + std::to_string(e.total);
            },
            [](const RunContinued& e) -> std::string {
                return "run continued " + std::to_string(e.total);
            },
            [](const ItemStarted& e) -> std::string {
                // Any kind other than Video is printed as a photo.
                return "item started " + std::to_string(e.index) + "/" + std::to_string(e.total) +
                       (e.kind == ItemKind::Video ? " video " : " photo ") + Narrow(e.name);
            },
            [](const ItemFinished& e) -> std::string {
                // An item already present at index 2, with one written so far, gives "item
                // finished 2 already there 1".
                return "item finished " + std::to_string(e.index) + " " + OutcomeName(e.outcome) +
                       " " + std::to_string(e.written);
            },
            [](const CountingText& e) -> std::string { return "counting " + Narrow(e.text); },
            [](const StatusText& e) -> std::string { return "status " + Narrow(e.text); },
            [](const Progress& e) -> std::string {
                return "progress " + std::to_string(e.position);
            },
            [](const ConversionRequest&) -> std::string { return "conversion requested"; },
            [](const OutOfSpace& e) -> std::string { return "out of space " + Narrow(e.text); },
            [](const WritingEnded&) -> std::string { return "writing ended"; },
            [](const Summary& e) -> std::string {
                return std::string("summary ") + OutcomeName(e.outcome) + " " +
                       std::to_string(e.written) + "/" + std::to_string(e.total) + " " +
                       Narrow(e.text);
            },
            [](const ResultShown&) -> std::string { return "result shown"; },
            [](const RunEnded&) -> std::string { return "run ended"; },
        },
        event);
}
