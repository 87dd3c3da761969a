// The second stop that cuts a copy short, and the run's diagnostic lines.
// Covers the stop and log steps of job/content_mgr*.cpp.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/transport_factory.h"
#include "platform/clogger.h"
#include "platform/xp_registry.h"
#include "platform/xp_temp.h"
#include "tests/job/job_run_fixture.h"

namespace {

using Entries = std::vector<std::string>;

ExportSettings OriginalSize() {
    ExportSettings s;
    s.photoWidth = 0;
    return s;
}

TEST_F(JobRunTest, SecondStopCutsTheCopyUnderWayAndRemovesItsPart) {
    // Large enough for the copy to report between its pieces.
    const std::string big = PhotoContent("2008:05:01 10:00:00", "Z1") + std::string(20 << 20, 'x');
    WriteText(source + "a/big.JPG", big);
    MakeJob();
    // The third writing text comes from inside the copy (after the one before
    // it and the copy's 0 %): both stop commands arrive there.
    int seen = 0;
    std::function<void()> hook = [&] {
        if (++seen < 3) {
            host.OnEntry("send 22 W 1/1", hook);
            return;
        }
        job->RequestStop(1);
        static_cast<IXpFileOpProgressObserver&>(*job).m_cancel = 1;
        job->CancelCurrent();
    };
    host.OnEntry("send 22 W 1/1", hook);
    Run({PhotoItem(source + "a/big.JPG", 0)}, OriginalSize());
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 7 0", "post 10 MainWrittingStoped"}));
    EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/big.JPG")) << "part of the copy left";
    EXPECT_EQ(host.Count("post 9 MainCanntWrite"), 0);
    EXPECT_EQ(ReadText(source + "a/big.JPG"), big);

    // The cut belongs to that run: the next one copies again.
    const int before = host.CountEvents("run ended");
    StartRun({Photo("b/small.JPG")});
    WaitForRunEnd(before + 1);
    EXPECT_TRUE(FileThere(player + "DCIM/2008-05-01/small.JPG"));
}

TEST_F(JobRunTest, AMountedPlayerThatGoesAwayEndsTheRunAsLost) {
    ITransport* made = nullptr;
    ASSERT_EQ(CreateTransport(made, TransportKind_MassStorage, &host), 1);
    std::unique_ptr<ITransport, void (*)(ITransport*)> real(made,
                                                            [](ITransport* t) { t->Release(); });
    MakeJob();
    // Gone after the first item; what is left of the mount folder is not the player.
    host.OnEntry("send pos 100", [&] { RemoveTree(player); });
    const std::vector<ContentItem> items = {Photo("a/one.JPG"), Photo("a/two.JPG"),
                                            Photo("a/three.JPG")};
    host.RunOnHostThread([&] {
        for (const auto& item : items)
            job->AddContent(item);
        job->SetExportParameters(VgaByDate(), real.get());
        job->Start();
    });
    WaitForRunEnd();
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 MainNotFindZUMAPOD", "post 20 0"}));
    EXPECT_EQ(host.Count("post 9 MainConectToPC"), 1);
    EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/two.JPG"));
    const std::string temp = Narrow(XpGetPrivateTempFolder());
    for (const auto& e : std::filesystem::directory_iterator(temp))
        EXPECT_EQ(e.path().filename(), kXpPrivateTempLockName) << "temporary files left";
    for (const auto& item : items)
        EXPECT_TRUE(FileThere(Narrow(item.sourcePath)));
}

class JobLogTest : public JobRunTest {
protected:
    void SetUp() override {
        JobRunTest::SetUp();
        logDir = MakeTempDir("log");
        SetEnv("TOLM_USER_REGISTRY", logDir + "user.ini");
        SetEnv("TOLM_MACHINE_REGISTRY", logDir + "machine.ini");
        SetEnv("XDG_STATE_HOME", logDir + "state");
        XpRegistry r;
        ASSERT_EQ(r.Open(L"Software\\Tolm Corporation\\Tolmview", 0, kXpRegistryReadWrite), XpOk);
        ASSERT_EQ(r.SetDWord(L"LogFlag", kLogOn | kLogFunction), XpOk);
        CLogger::ResetForTesting();
        ASSERT_TRUE(CLogger::Instance()->IsWriting());
    }
    void TearDown() override {
        JobRunTest::TearDown();
        CLogger::ResetForTesting();
        RemoveTree(logDir);
        for (const auto& [name, value] : saved)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        CLogger::ResetForTesting();
    }
    void SetEnv(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        saved.emplace_back(name, old ? old : "");
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string LogText() {
        const std::string path = CLogger::Instance()->FilePath();
        CLogger::ResetForTesting();
        return ReadText(path);
    }
    std::string logDir;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(JobLogTest, TheRunWritesItsDiagnosticLines) {
    // One photo already on the player, one new, with the new estimate.
    WriteText(player + "DCIM/2008-05-01/same.JPG", PhotoContent("2008:05:01 10:00:00", "Z1"));
    ContentItem same = Photo("a/same.JPG");
    ContentItem fresh = Photo("a/new.JPG", "2008:05:01 11:00:00");
    MakeJob();
    job->SetUseNewEstimate(1);
    Run({same, fresh});
    EXPECT_EQ(Summary(), (Entries{"flag Writing 0", "post 10 Written 2"}));
    const std::string log = LogText();
    for (const char* line :
         {"HandleContent", "Current Extra Time = ", "CalcRemainingTimeNew",
          "m_iTimeRemain = ", "CopyContent", "before rename", "after rename",
          "before copy this content", "after copy this content", "GetOriginalDateTime",
          "strSrcDateTime = 2008:05:01 10:00:00", "strDstDateTime = 2008:05:01 10:00:00",
          "FindTagData(TiffTag_Model)", "Output:pBaseSrc = 0x1"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The duplicate is recognised before anything is copied for it: one copy in all.
    size_t copies = 0;
    for (size_t at = log.find("after copy this content"); at != std::string::npos;
         at = log.find("after copy this content", at + 1))
        ++copies;
    EXPECT_EQ(copies, 1u);
}

} // namespace
