// A job with a recording host and a player in a temporary folder.
#pragma once

#include <memory>

#include "job/content_mgr.h"
#include "tests/job/fake_transport.h"
#include "tests/job/job_test_support.h"

// Carries a test through a whole run. SetUp makes the two folders, the host and the transport;
// MakeJob ties a job to the host; StartRun hands over the items on the host's thread, and
// WaitForRunEnd blocks the test until the job is idle. Tests then read the player folder, the
// transport's calls or the host's entries. The job holds plain references and pointers to the host
// and transport, so it has to go first.
class JobRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = MakeTempDir("src");
        player = MakeTempDir("player");
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(player.empty());
        host.SetLocation(FromNarrow(player.c_str()));
        host.SetPauses(0, 0);
        transport = std::make_unique<CFakeTransport>(FromNarrow(player.c_str()));
    }
    void TearDown() override {
        // The job must be idle before it is destroyed and before the folders it works on are
        // removed.
        if (job) job->StopAndWait(kInfiniteWait);
        job.reset();
        RemoveTree(source);
        RemoveTree(player);
    }

    void MakeJob(TestServiceOptions options = {}) { MakeJob(TestServices(options)); }
    void MakeJob(JobServices services) {
        job = std::make_unique<CContentMgr>(host, std::move(services));
        host.SetJob(job.get());
    }

    // As the window hands a selection over: items, settings, start.
    void StartRun(const std::vector<ContentItem>& items, ExportSettings settings = VgaByDate()) {
        // A test that wants other services calls MakeJob before this; a job already there is kept.
        if (!job) MakeJob();
        host.RunOnHostThread([&] {
            for (const auto& item : items)
                job->AddContent(item);
            job->SetExportParameters(settings, transport.get());
            job->Start();
        });
    }
    // Waits for the end of the count-th run.
    void WaitForRunEnd(int count = 1) {
        bool ended = host.WaitForEvent("run ended", count);
        if (!ended)
            for (const auto& e : host.Entries())
                ADD_FAILURE() << "entry: " << e;
        ASSERT_TRUE(ended);
        // The "run ended" entry can be seen before IsRunning turns false, so this polls for up to
        // 4000 x 5 ms, about 20 seconds.
        for (int i = 0; i < 4000 && job->IsRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(job->IsRunning());
    }
    void Run(const std::vector<ContentItem>& items, ExportSettings settings = VgaByDate()) {
        StartRun(items, settings);
        WaitForRunEnd();
    }

    static ExportSettings VgaByDate() {
        ExportSettings s;
        s.photoWidth = 640;
        s.photoHeight = 480;
        return s;
    }

    // A stand-in photo in the source folder.
    ContentItem Photo(const std::string& relative, const std::string& date = "2008:05:01 10:00:00",
                      const std::string& model = "Z1", int key = 0) {
        WriteText(source + relative, PhotoContent(date, model));
        return PhotoItem(source + relative, key);
    }

    // The entries between the run's end and the result being shown.
    std::vector<std::string> Summary() const {
        auto e = host.Entries();
        std::vector<std::string> out;
        bool in = false;
        for (const auto& s : e) {
            if (s == "timer 2 stop") {
                in = true;
                // Each stop of timer 2 starts over, so only the last run's entries remain. From
                // "timer 2 stop", "a", "flag ShowingResult 1", "b" the result is just "a".
                out.clear();
                continue;
            }
            if (s == "flag ShowingResult 1") in = false;
            if (in) out.push_back(s);
        }
        return out;
    }

    std::string source;
    std::string player;
    CRecordingHost host;
    std::unique_ptr<CFakeTransport> transport;
    // Declared last so that it is destroyed first, while host and transport still exist.
    std::unique_ptr<CContentMgr> job;
};
