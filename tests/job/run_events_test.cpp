// The events a run tells its host, and how the summary follows the run.
// Covers job/run_summary.cpp and the events of job/content_mgr_run.cpp.
#include <algorithm>

#include "job/run_summary.h"
#include "tests/job/job_run_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The event lines without the texts that come and go while an item works.
Lines Milestones(const Lines& events) {
    Lines out;
    // rfind with position 0 only looks at the beginning, so this drops lines by their prefix and
    // keeps one that merely contains "progress " further on.
    for (const auto& e : events)
        if (e.rfind("counting ", 0) != 0 && e.rfind("progress ", 0) != 0) out.push_back(e);
    return out;
}

TEST_F(JobRunTest, ARunTellsItsEventsInOrder) {
    // Same date and model as the first item, so the run finds that photo already there and sends
    // nothing for it.
    WriteText(player + "DCIM/2008-05-01/same.JPG", PhotoContent("2008:05:01 10:00:00", "Z1"));
    ContentItem invalid = Photo("a/bad.JPG", "2008:05:01 09:00:00", "Z1", 1);
    invalid.invalid = 1;
    // Counts from zero: same.JPG is already there and bad.JPG is invalid, so new.JPG is send 0 and
    // succeeds, and fails.JPG is send 1.
    transport->failSendNumber = 1;
    Run({Photo("a/same.JPG", "2008:05:01 10:00:00", "Z1", 0), invalid,
         Photo("a/new.JPG", "2008:05:01 11:00:00", "Z1", 2),
         Photo("a/fails.JPG", "2008:05:01 12:00:00", "Z1", 3)});
    // The number at the end of each finished line is the count so far. It rises for the photo
    // already there and for new.JPG, but not for the invalid or the failed one, so the summary has
    // 2 of 4 and 2 failed.
    EXPECT_EQ(
        Milestones(host.Events()),
        (Lines{"run opened", "run started 4/4", "item started 1/4 photo same.JPG",
               "item finished 1 already there 1", "item started 2/4 photo bad.JPG",
               "status MainTypeErr", "item finished 2 invalid 1", "item started 3/4 photo new.JPG",
               "item finished 3 written 2", "item started 4/4 photo fails.JPG",
               "status MainCanntWrite", "item finished 4 write failed 2", "writing ended",
               "summary some failed 2/4 Written 2, failed 2", "result shown", "run ended"}));
}

TEST_F(JobRunTest, AVideoAsksForItsConversionAndCountsFromTheConverter) {
    WriteText(source + "v/clip.mpg", "duration=5\n");
    Run({VideoItem(source + "v/clip.mpg")});
    const Lines events = host.Events();
    auto request = std::find(events.begin(), events.end(), "conversion requested");
    ASSERT_NE(request, events.end());
    // The line just before the request still shows 0%, so the counting starts before the converter
    // does.
    EXPECT_EQ(*(request - 1), "counting C 0% 1/1");
    EXPECT_NE(std::find(request, events.end(), "progress 50"), events.end());
    EXPECT_EQ(host.CountEvents("item finished 1 written 1"), 1);
}

TEST_F(JobRunTest, AFullPlayerIsToldOnceBeforeTheSummary) {
    // The player takes one photo and is full for the second, which gives 1/2 in the summary. That
    // item ends the run, and the message about the space comes directly before its finished line.
    transport->fullAfterSends = 1;
    Run({Photo("a/one.JPG", "2008:05:01 10:00:00", "Z1", 0),
         Photo("a/two.JPG", "2008:05:01 10:00:01", "Z1", 1)});
    const Lines m = Milestones(host.Events());
    auto full = std::find(m.begin(), m.end(), "out of space DiaNoSpace");
    ASSERT_NE(full, m.end());
    EXPECT_EQ(*(full + 1), "item finished 2 ends run 1");
    EXPECT_EQ(host.CountEvents("summary out of space 1/2 Written 1"), 1);
}

struct SummaryRuleCase {
    const char* name;
    RunFacts facts;
    RunOutcome outcome;
    const char* text;
};

// The flags stand in the order in which the rules are tried: full, busy, lost, stopped.
RunFacts Facts(bool full, bool busy, bool lost, bool stopped, int written, int total) {
    RunFacts f;
    f.outOfSpace = full;
    f.playerBusy = busy;
    f.playerLost = lost;
    f.stopped = stopped;
    f.written = written;
    f.total = total;
    return f;
}

// Rows about precedence also set the flags that come later. "busy before lost" has lost and
// stopped set as well, so it fails if the order changes. A full player gives the count when
// something was written and its own message at zero. In the last row 1 of 3 written leaves 2
// failed.
const SummaryRuleCase kSummaryRules[] = {
    {"full after some", Facts(true, true, true, true, 2, 3), RunOutcome::OutOfSpace, "Written 2"},
    {"full at once", Facts(true, false, false, false, 0, 3), RunOutcome::OutOfSpace,
     "MainNotSpace"},
    {"busy before lost", Facts(false, true, true, true, 1, 3), RunOutcome::PlayerBusy,
     "DiaDeviceBusy"},
    {"lost before stopped", Facts(false, false, true, true, 1, 3), RunOutcome::PlayerLost,
     "MainNotFindZUMAPOD"},
    {"stopped", Facts(false, false, false, true, 0, 3), RunOutcome::Stopped, "MainWrittingStoped"},
    {"nothing", Facts(false, false, false, false, 0, 2), RunOutcome::NothingWritten,
     "MainCanntWrite"},
    {"all", Facts(false, false, false, false, 3, 3), RunOutcome::AllWritten, "Written 3"},
    {"some", Facts(false, false, false, false, 1, 3), RunOutcome::SomeFailed,
     "Written 1, failed 2"},
};

TEST(RunSummary, TheFirstConditionThatHoldsDecides) {
    for (const auto& c : kSummaryRules) {
        const Summary s = RunSummaryOf(c.facts, TestText);
        EXPECT_EQ(s.outcome, c.outcome) << c.name;
        EXPECT_EQ(Narrow(s.text), c.text) << c.name;
        EXPECT_EQ(s.written, c.facts.written) << c.name;
        EXPECT_EQ(s.total, c.facts.total) << c.name;
    }
}

} // namespace
