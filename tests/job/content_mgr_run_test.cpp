/*
 * Runs whole export jobs against a fake transport and a recording host, then compares the host's
 * text entries, the transport's calls and the files under the player folder with exact
 * expectations. Items go in through Run, or through StartRun followed by a wait. The host's entry
 * list is the shared record, and Between and Summary cut out the stretch a test cares about. Hooks
 * set with host.OnEntry act at an exact point of a run, such as a stop after the first photo.
 * Tests that need special services or pauses set them up before the run starts.
 */
#include <algorithm>
#include <dirent.h>

#include "platform/xp_temp.h"
#include "tests/job/job_run_fixture.h"

namespace {

using Entries = std::vector<std::string>;

// Gives the entries from the first match of first up to and including the next match of last. The
// second search begins at b, so an earlier last is ignored. If either mark is missing the result
// is empty, which an exact comparison then reports as a failure.
Entries Between(const Entries& all, const std::string& first, const std::string& last) {
    auto b = std::find(all.begin(), all.end(), first);
    auto e = std::find(b, all.end(), last);
    if (b == all.end() || e == all.end()) return {};
    return Entries(b, e + 1);
}

TEST_F(JobRunTest, RunStartAndEndReportInTheirOrder) {
    Run({Photo("a/img.JPG")});
    const Entries all = host.Entries();
    // The limit keeps a recording of fewer than eight entries from being read past its end; the
    // comparison then simply fails.
    const Entries start(all.begin(), all.begin() + std::min<size_t>(all.size(), 8));
    EXPECT_EQ(start, (Entries{"timer 2 start", "send 0 1", "send 1 1", "send 2 0", "send 3 0",
                              "send 4 0", "send 6 0", "send 22 "}));
    EXPECT_EQ(
        Between(all, "timer 2 stop", "call RunPeriodicCheck"),
        (Entries{"timer 2 stop", "flag Writing 0", "post 10 Written 1", "flag ShowingResult 1",
                 "flag StopRequested 0", "post 5 0", "flag NoticeDelay 0", "call SettleAnimations",
                 "post 15 0", "post 9 MainDandD", "post 7 0", "flag RunFailed 0", "flag RunOpen 0",
                 "flag ShowingResult 0", "call ChooseFrames", "call RunPeriodicCheck"}));
    EXPECT_TRUE(FileThere(player + "DCIM/2008-05-01/img.JPG"));
}

TEST_F(JobRunTest, PhotoStepsReportCountingTextsAndTheBar) {
    Run({Photo("a/img.JPG")});
    const Entries all = host.Entries();
    const Entries item = Between(all, "send 22 C 1/1", "send pos 100");
    // Must stop the test here, because item[1] is read next. A slice that is not empty has at
    // least two entries, as its two marks differ.
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(item[1], "send 9 C 1/1");
    EXPECT_NE(std::find(item.begin(), item.end(), "send 22 W 1/1"), item.end());
    EXPECT_EQ(transport->Calls().front(), "prepare " + player + "DCIM/2008-05-01/");
}

// One way a run can end. The arrange step is called on the finished job before it starts. The
// summary must match exactly and in order, while alsoSeen entries may stand anywhere in that
// case's part of the record.
struct SummaryCase {
    const char* name;
    int photos;
    std::function<void(CFakeTransport&, CRecordingHost&, CContentMgr&)> arrange;
    Entries summary;
    std::vector<std::string> alsoSeen;
};

// Send numbers count from 0: with three photos, failSendNumber = 1 makes img1.JPG fail and leaves
// "Written 2, failed 1".
const SummaryCase kSummaries[] = {
    {"all written",
     3,
     [](CFakeTransport&, CRecordingHost&, CContentMgr&) {},
     {"flag Writing 0", "post 10 Written 3"},
     {"post 14 0"}},
    {"second fails",
     3,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.failSendNumber = 1; },
     {"flag Writing 0", "post 10 Written 2, failed 1"},
     {"post 9 MainCanntWrite", "post 14 0"}},
    {"stopped",
     3,
     [](CFakeTransport&, CRecordingHost& h, CContentMgr& j) {
         // The bar gains 100 per item, so this stop arrives when the first of three photos is
         // done. The reference j names the job itself, so the hook may still use it after arrange
         // has returned.
         h.OnEntry("send pos 100", [&j] { j.RequestStop(1); });
     },
     {"flag Writing 0", "post 7 0", "post 10 MainWrittingStoped"},
     {"post 15 0"}},
    {"player lost",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.lostAfterSends = 1; },
     {"flag Writing 0", "post 10 MainNotFindZUMAPOD", "post 20 0"},
     {"post 9 MainConectToPC"}},
    {"full at once",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.fullAfterSends = 0; },
     {"flag Writing 0", "post 10 MainNotSpace", "post 3 1"},
     {}},
    {"full later",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.fullAfterSends = 1; },
     {"flag Writing 0", "post 10 Written 1"},
     {"message DiaNoSpace | MainTitle"}},
    {"disk full while sending",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) {
         // A full disk reported by the send itself must end like "full later": one photo is
         // written, so the count is the summary and the lack of space comes as a message.
         t.failSendNumber = 1;
         t.failSendResult = E_DISK_FULL;
     },
     {"flag Writing 0", "post 10 Written 1"},
     {"message DiaNoSpace | MainTitle"}},
    {"disk full at the first send",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) {
         t.failSendNumber = 0;
         t.failSendResult = E_DISK_FULL;
     },
     {"flag Writing 0", "post 10 MainNotSpace", "post 3 1"},
     {}},
    {"lost while sending",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) {
         // The error code alone must lead to the same ending as "player lost", not to an ordinary
         // failed item.
         t.failSendNumber = 1;
         t.failSendResult = E_DEVICE_NOT_CONNECTED;
     },
     {"flag Writing 0", "post 10 MainNotFindZUMAPOD", "post 20 0"},
     {"post 9 MainConectToPC"}},
    {"busy",
     2,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.busyOnSend = true; },
     {"flag Writing 0", "post 10 DiaDeviceBusy"},
     {}},
    {"busy folder",
     1,
     [](CFakeTransport& t, CRecordingHost&, CContentMgr&) { t.busyOnPrepare = true; },
     {"flag Writing 0", "post 10 DiaDeviceBusy"},
     {}},
};

TEST_F(JobRunTest, SummaryFollowsTheRunsOutcome) {
    for (const auto& c : kSummaries) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once and will call TearDown at the end, so this
        // order keeps the calls paired while giving each row a new fixture.
        TearDown();
        SetUp();
        MakeJob();
        c.arrange(*transport, host, *job);
        std::vector<ContentItem> items;
        // Each photo gets its own second, 10:00:00, 10:00:01 and so on. The number is appended as
        // one digit, so a row can have at most ten photos.
        for (int i = 0; i < c.photos; ++i)
            items.push_back(Photo("p/img" + std::to_string(i) + ".JPG",
                                  "2008:05:01 10:00:0" + std::to_string(i), "Z1", i));
        // Taken before the start, since a quick run could end before a later count and the wait
        // would then look for one event too many.
        const int before = host.CountEvents("run ended");
        const size_t firstEntry = host.Entries().size();
        StartRun(items);
        ASSERT_TRUE(host.WaitForEvent("run ended", before + 1));
        job->StopAndWait(kInfiniteWait);
        EXPECT_EQ(Summary(), c.summary);
        auto all = host.Entries();
        // Drops what was recorded before this run, so that an earlier entry cannot satisfy
        // alsoSeen.
        all.erase(all.begin(), all.begin() + static_cast<long>(firstEntry));
        for (const auto& seen : c.alsoSeen)
            EXPECT_NE(std::find(all.begin(), all.end(), seen), all.end()) << seen;
        // With nothing written, the summary itself tells of the missing space, so the message must
        // not repeat it.
        if (std::string(c.name) == "full at once") {
            EXPECT_EQ(std::count(all.begin(), all.end(), "message DiaNoSpace | MainTitle"), 0);
        }
        if (std::string(c.name) == "second fails") {
            EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/img1.JPG"))
                << "half-written file left";
        }
    }
}

TEST_F(JobRunTest, NothingWrittenMarksTheRunFailed) {
    ContentItem invalid = Photo("x/bad.JPG");
    invalid.invalid = 1;
    // The invalid item uses up no send, so send 0 belongs to img.JPG. Both items thus fail in
    // different ways and nothing is written.
    transport->failSendNumber = 0;
    Run({invalid, Photo("x/img.JPG")});
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 MainCanntWrite", "flag RunFailed 1"}));
}

TEST_F(JobRunTest, InvalidItemIsReportedAndAdvancesTheBar) {
    ContentItem invalid = Photo("x/bad.JPG");
    invalid.invalid = 1;
    Run({invalid, Photo("x/img.JPG")});
    const Entries all = host.Entries();
    auto it = std::find(all.begin(), all.end(), "send 9 MainTypeErr");
    ASSERT_NE(it, all.end());
    EXPECT_EQ(*(it + 1), "send pos 100");
    // The invalid item takes its full 100 on the bar, so the good one after it ends at 200.
    EXPECT_EQ(host.Count("send pos 200"), 1);
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 Written 1, failed 1"}));
}

TEST_F(JobRunTest, ItemAddedDuringTheSummaryPauseRestartsTheRun) {
    host.SetPauses(0, 1000);
    MakeJob();
    ContentItem second = Photo("b/late.JPG");
    // This entry follows the summary, so the late item finds the run finished but still pausing.
    // The job must start over, yet run the periodic check only once, at the real end.
    host.OnEntry("post 15 0", [&] {
        job->AddContent(second);
        host.SetPauses(0, 0); // the restarted run need not pause as long
    });
    StartRun({Photo("a/img.JPG")});
    WaitForRunEnd();
    EXPECT_EQ(host.Count("send 0 1"), 2);
    EXPECT_EQ(host.Count("post 10 Written 1"), 2); // the restarted run counts afresh
    EXPECT_EQ(host.Count("call RunPeriodicCheck"), 1);
    EXPECT_TRUE(FileThere(player + "DCIM/2008-05-01/late.JPG"));
}

TEST_F(JobRunTest, FailedResizeIsAConversionErrorAndNothingIsSent) {
    TestServiceOptions options;
    options.resizeFails = true;
    MakeJob(options);
    Run({Photo("a/img.JPG")});
    EXPECT_EQ(host.Count("post 9 MainConvertErr"), 1);
    EXPECT_EQ(transport->Sends(), 0);
}

TEST_F(JobRunTest, ASourceIsNeverDeletedAsATemporaryFile) {
    JobServices services = TestServices();
    // A step that hands the source back as its "prepared" file.
    services.resizePhoto = [](ContentItem& item, int) {
        // With both paths equal, a cleanup that deletes the prepared file without comparing it to
        // the source would destroy the user's photo.
        item.preparedPath = item.sourcePath;
        return true;
    };
    MakeJob(std::move(services));
    ContentItem photo = Photo("img.JPG");
    Run({photo});
    EXPECT_TRUE(FileThere(Narrow(photo.sourcePath)));
    EXPECT_TRUE(FileThere(player + "DCIM/2008-05-01/img.JPG"));
}

TEST_F(JobRunTest, TemporaryFilesAreGoneAfterEveryItem) {
    transport->failSendNumber = 1;
    WriteText(source + "v/clip.mpg", "duration=5\nwidth=320\nheight=240\n");
    // Covers three ways an item can leave temporary files: a photo that is sent, one whose send
    // fails (send 1) and a converted video.
    Run({Photo("a/one.JPG"), Photo("a/two.JPG"), VideoItem(source + "v/clip.mpg")});
    std::string temp = Narrow(XpGetPrivateTempFolder());
    DIR* d = opendir(temp.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> left;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." &&
            std::string(e->d_name) != kXpPrivateTempLockName)
            left.push_back(e->d_name);
    closedir(d);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(JobRunTest, VideoIsConvertedAndItsStillReplacesAnOlderOne) {
    WriteText(player + "VIDEO/QZB/clip.JPG", "older still");
    WriteText(source + "v/clip.mpg", "duration=5\nwidth=320\nheight=240\n");
    ContentItem video = VideoItem(source + "v/clip.mpg");
    // Wide selects 16:9, so a width of 320 gives 320 * 9 / 16 = 180 lines.
    video.wide = 1;
    Run({video});
    EXPECT_EQ(ReadText(player + "VIDEO/QZB/clip.WMV"), "duration=5\nwidth=320\nheight=240\n");
    EXPECT_EQ(ReadText(player + "VIDEO/QZB/clip.JPG"), "still of clip.mpg");
    EXPECT_EQ(CFakeConverter::s_lastProperty.height, 180);
    EXPECT_EQ(CFakeConverter::s_lastProperty.width, 320);
    auto calls = transport->Calls();
    auto del = std::find(calls.begin(), calls.end(), "delete clip.JPG");
    ASSERT_NE(del, calls.end());
    // The old still is deleted only after the video has been sent and directly before its
    // replacement.
    EXPECT_EQ(*(del - 1), "send " + player + "VIDEO/QZB/clip.WMV");
    EXPECT_EQ(*(del + 1), "send " + player + "VIDEO/QZB/clip.JPG");
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 Written 1"}));
}

TEST_F(JobRunTest, RepeatedConverterPercentageChangesNothing) {
    WriteText(source + "v/clip.mpg", "duration=5\n");
    Run({VideoItem(source + "v/clip.mpg")});
    // Needs an exact count, as a search would also accept a repeated entry.
    EXPECT_EQ(host.Count("post pos 50"), 1);
    EXPECT_EQ(host.Count("post 22 C 50% 1/1"), 1);
    EXPECT_EQ(host.Count("post pos 100"), 2); // the 100 percent report and the conversion's end
}

TEST_F(JobRunTest, StopDuringAConversionStopsTheConverterQuietly) {
    TestServiceOptions options;
    // The conversion ends only when it is stopped, so Run returns only if the hook's stop reaches
    // the converter. The photo behind it must then not be sent.
    options.conversion.hangUntilStopped = true;
    MakeJob(options);
    host.OnEntry("post 22 C 50% 1/2", [&] {
        job->RequestStop(1);
        job->CancelCurrent();
    });
    WriteText(source + "v/clip.mpg", "duration=5\n");
    Run({VideoItem(source + "v/clip.mpg"), Photo("a/img.JPG")});
    EXPECT_EQ(host.Count("post 9 MainConvertErr"), 0);
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 7 0", "post 10 MainWrittingStoped"}));
    EXPECT_EQ(transport->Sends(), 0);
}

TEST_F(JobRunTest, WithoutAConverterVideosAreConversionErrors) {
    TestServiceOptions options;
    options.withConverter = false;
    MakeJob(options);
    // The job can still be made and run without a converter; the lack shows up as an error on the
    // video.
    EXPECT_EQ(job->IsConverterReady(), 0);
    WriteText(source + "v/clip.mpg", "duration=5\n");
    Run({VideoItem(source + "v/clip.mpg")});
    EXPECT_EQ(host.Count("post 9 MainConvertErr"), 1);
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 MainCanntWrite", "flag RunFailed 1"}));
}

TEST_F(JobRunTest, AClosingHostLetsTheJobEndWithoutWaiting) {
    // The pause is far longer than the stop's limit, so the job can be over in time only if
    // closing the host frees it from waiting.
    host.SetPauses(0, 60000);
    MakeJob();
    StartRun({Photo("a/img.JPG")});
    ASSERT_TRUE(host.WaitFor("post 15 0"));
    host.Close();
    // The worker is in the long pause: the stop gives up on it after 500 ms.
    job->StopAndWait(500);
    EXPECT_FALSE(job->IsRunning());
    job.reset();
}

} // namespace
