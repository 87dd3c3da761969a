// The job writing to a mass-storage player folder while the folder is taken
// away, swapped for a link, or written by a second job at the same time.
// Covers job/transfer.cpp with device/transport_mass_storage.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "device/transport_factory.h"
#include "tests/job/job_run_fixture.h"

namespace fs = std::filesystem;

namespace {
constexpr int kPhotos = 40;
const std::string kDate = "2008:05:01 10:00:00";

struct TransportRelease {
    void operator()(ITransport* t) const {
        if (t) t->Release();
    }
};
using TransportPtr = std::unique_ptr<ITransport, TransportRelease>;

TransportPtr MassStorage(ITransportOwner& owner) {
    ITransport* t = nullptr;
    CreateTransport(t, TransportKind_MassStorage, &owner);
    return TransportPtr(t);
}

class PlayerRaceTest : public JobRunTest {
protected:
    void SetUp() override {
        JobRunTest::SetUp();
        folder = player + "DCIM/2008-05-01";
        fs::create_directories(folder);
        // The user's photos, under the names the run's photos will want.
        for (int i = 0; i < 5; ++i) {
            const std::string content = PhotoContent(kDate, "users " + std::to_string(i));
            users[folder + "/img" + std::to_string(i) + ".JPG"] = content;
            WriteText(folder + "/img" + std::to_string(i) + ".JPG", content);
        }
        for (int i = 0; i < kPhotos; ++i) {
            const std::string model = "run " + std::to_string(i);
            items.push_back(Photo("p" + std::to_string(i) + "/img" + std::to_string(i % 5) + ".JPG",
                                  kDate, model, i));
            sent.insert(PhotoContent(kDate, model));
        }
    }

    // Runs the items on the real transport while `meddle` runs on a thread of its own.
    void RunWhile(const std::function<void(const std::atomic<bool>&)>& meddle) {
        TransportPtr real = MassStorage(host);
        ASSERT_TRUE(real);
        MakeJob();
        std::atomic<bool> done{false};
        std::thread helper([&] { meddle(done); });
        host.RunOnHostThread([&] {
            for (const auto& item : items)
                job->AddContent(item);
            job->SetExportParameters(VgaByDate(), real.get());
            job->Start();
        });
        WaitForRunEnd();
        done = true;
        helper.join();
        job->StopAndWait(kInfiniteWait);
        job.reset();
    }

    // No photo of the user's lost or changed, every other file on the player
    // whole (one of the photos sent), no temporary left.
    void ExpectNothingLostOrPartial(const std::string& tree) {
        for (const auto& [path, content] : users)
            EXPECT_EQ(ReadText(path), content) << path;
        for (const auto& e : fs::recursive_directory_iterator(tree)) {
            if (!e.is_regular_file() || e.is_symlink()) continue;
            const std::string name = e.path().filename().string();
            EXPECT_NE(name[0], '.') << e.path();
            if (users.count(e.path().string())) continue;
            EXPECT_EQ(sent.count(ReadText(e.path().string())), 1u) << e.path();
        }
    }

    std::string folder;
    std::map<std::string, std::string> users;
    std::set<std::string> sent;
    std::vector<ContentItem> items;
};

// Swaps two entries of a folder in one step.
bool Exchange(const std::string& a, const std::string& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}
} // namespace

TEST_F(PlayerRaceTest, AFolderThatComesAndGoesLosesNoPhotoAndKeepsNoPart) {
    // Now and then an empty folder stands in for the photo folder, or the
    // whole photo tree is gone for a moment, as when the player drops off.
    const std::string spare = player + "DCIM/spare", tree = player + "DCIM";
    std::vector<std::string> aways;
    RunWhile([&](const std::atomic<bool>& done) {
        fs::create_directories(spare);
        for (int i = 0; !done; ++i) {
            if (i % 2 == 0) {
                Exchange(folder, spare);
                std::this_thread::yield();
                Exchange(folder, spare);
                continue;
            }
            const std::string away = source + "away" + std::to_string(i);
            if (::rename(tree.c_str(), away.c_str()) != 0) continue;
            std::this_thread::yield();
            // A tree the run made meanwhile goes away in its place.
            if (::rename(away.c_str(), tree.c_str()) != 0 && Exchange(away, tree))
                aways.push_back(away);
        }
    });
    ASSERT_TRUE(fs::is_directory(folder));
    ExpectNothingLostOrPartial(player);
    for (const std::string& away : aways)
        ExpectNothingLostOrPartial(away);
}

TEST_F(PlayerRaceTest, AFolderSwappedForALinkIsNeverWrittenThrough) {
    const std::string outside = source + "outside";
    fs::create_directories(outside);
    const std::string link = player + "DCIM/link";
    fs::create_directory_symlink(outside, link);
    RunWhile([&](const std::atomic<bool>& done) {
        while (!done) {
            Exchange(folder, link);
            std::this_thread::yield();
            Exchange(folder, link);
        }
    });
    ASSERT_TRUE(fs::is_directory(folder) && !fs::is_symlink(folder));
    EXPECT_TRUE(fs::is_empty(outside));
    ExpectNothingLostOrPartial(player);
}

TEST_F(PlayerRaceTest, ASecondJobOnThePlayerIsBusyAndNothingIsMixed) {
    // The first job holds the player, halted after its first photo until the
    // second has tried.
    std::promise<void> secondTried;
    std::shared_future<void> tried = secondTried.get_future().share();
    host.OnEntry("send pos 100", [tried] { tried.wait(); });

    CRecordingHost otherHost;
    otherHost.SetLocation(FromNarrow(player.c_str()));
    otherHost.SetPauses(0, 0);
    TransportPtr first = MassStorage(host), second = MassStorage(otherHost);
    MakeJob();
    auto otherJob = std::make_unique<CContentMgr>(otherHost, TestServices());
    otherHost.SetJob(otherJob.get());

    host.RunOnHostThread([&] {
        for (const auto& item : items)
            job->AddContent(item);
        job->SetExportParameters(VgaByDate(), first.get());
        job->Start();
    });
    ASSERT_TRUE(host.WaitFor("send pos 100"));
    otherHost.RunOnHostThread([&] {
        for (const auto& item : items)
            otherJob->AddContent(item);
        otherJob->SetExportParameters(VgaByDate(), second.get());
        otherJob->Start();
    });
    ASSERT_TRUE(otherHost.WaitFor("call RunPeriodicCheck"));
    secondTried.set_value();
    WaitForRunEnd();
    otherJob->StopAndWait(kInfiniteWait);

    EXPECT_EQ(otherJob->WrittenCount(), 0);
    const auto others = otherHost.Entries();
    EXPECT_NE(std::find(others.begin(), others.end(), "post 10 DiaDeviceBusy"), others.end());
    EXPECT_EQ(job->WrittenCount(), kPhotos);
    ExpectNothingLostOrPartial(player);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, users.size() + kPhotos);
}
