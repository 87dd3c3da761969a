// Photos prepared ahead on several threads: the same run as with one, and
// nothing left behind when it is stopped.
#include <atomic>
#include <dirent.h>
#include <regex>

#include "imaging/photo_preparation.h"
#include "job/photo_facts_reader.h"
#include "job/preparation_pool.h"
#include "platform/xp_temp.h"
#include "tests/job/job_run_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const XpString kSoftware(L"Exporter");

// The real preparation, counted; the rest as the other job tests have it.
JobServices RealPhotoServices(int threads, std::shared_ptr<std::atomic<int>> prepared) {
    // Only the photo steps and the memory figure come from the real services; the rest stays as
    // TestServices makes it, so nothing but the preparation of photos differs from the other job
    // tests.
    JobServices real = DefaultJobServices();
    JobServices s = TestServices();
    // Runs on whichever thread prepares the photo, hence the atomic counter. It counts before the
    // outcome is known, so a photo that cannot be decoded is counted as well. The path is set in
    // the item itself, which is how the caller learns which file to send and later to remove.
    s.resizePhoto = [prepared](ContentItem& item, int width) {
        ++*prepared;
        item.preparedPath = XpMakeTempFile(GetBaseName(item.sourcePath), XpString(L".JPG"));
        return !item.preparedPath.IsEmpty() &&
               ResizePhotoToJpeg(item.sourcePath, item.preparedPath, width, kSoftware) == XpOk;
    };
    s.readExifDate = real.readExifDate;
    s.readPhotoFacts = real.readPhotoFacts;
    // Uses the same software name as the resizing above, so that the facts foretold from the
    // source are those of the file that resizing would write.
    s.readPreparedPhotoFacts = [](const XpString& source, int width, PhotoFacts& facts) {
        return ReadPreparedPhotoFacts(source, width, kSoftware, facts);
    };
    s.preparationMemory = real.preparationMemory;
    s.preparationThreads = threads;
    return s;
}

// Remaining times depend on the clock.
Lines WithoutTimes(const Lines& lines) {
    // Matches a number with s or m after a space, and only at the end of a line: "left 12s"
    // becomes "left <time>", while a number in the middle of a line is still compared.
    static const std::regex time(" [0-9]+[sm]$");
    Lines out;
    for (const auto& l : lines)
        out.push_back(std::regex_replace(l, time, " <time>"));
    return out;
}

// Lists the files sorted and relative to root, each starting with "./", so that the lists of two
// different players can be compared directly. Empty if the command cannot be started.
std::vector<std::string> FilesUnder(const std::string& root) {
    std::string out;
    FILE* p = popen(("cd '" + root + "' && find . -type f | sort").c_str(), "r");
    char buffer[4096];
    // The pieces are joined before they are split into lines, so a path longer than the buffer
    // still comes out as one entry.
    while (p && fgets(buffer, sizeof buffer, p))
        out += buffer;
    if (p) pclose(p);
    std::vector<std::string> files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        files.push_back(line);
    return files;
}

// Tells whether the 19 characters from `at` have the form of an Exif date. Only the form is
// checked, not the ranges: "2008:99:99 10:00:00" passes. A position too near the end gives false
// before anything is read.
bool IsDateAt(const std::string& s, size_t at) {
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    if (at + 19 > s.size()) return false;
    for (size_t i = 0; i < 19; ++i) {
        const char c = s[at + i];
        if (kShape[i] == 'd' ? !isdigit(static_cast<unsigned char>(c)) : c != kShape[i])
            return false;
    }
    return true;
}

// Equal but for the dates of writing (the rebuilt Exif's DateTime).
bool SameButForDates(const std::string& a, const std::string& b) {
    // The comparison goes by offset, so a different length can never be put down to a date.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        bool inDate = false;
        // The differing byte may be any of the 19 characters of a date, so each start that could
        // cover it is tried: for i = 30 these are 12 to 30. Both files must have a date at that
        // same start. Near the beginning the range is cut off at 0, as size_t cannot go below it.
        for (size_t start = i >= 18 ? i - 18 : 0; start <= i && !inDate; ++start)
            inDate = IsDateAt(a, start) && IsDateAt(b, start);
        if (!inDate) return false;
    }
    return true;
}

// The names left in the private temp folder, without the lock file, which is expected to be there.
// A folder that cannot be opened gives an empty list, just like one with nothing left in it.
std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> left;
    DIR* d = opendir(Narrow(XpGetPrivateTempFolder()).c_str());
    if (!d) return left;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." &&
            std::string(e->d_name) != kXpPrivateTempLockName)
            left.push_back(e->d_name);
    closedir(d);
    return left;
}

class PreparedAheadTest : public JobRunTest {
protected:
    // count real photos, each with a capture date of its own.
    std::vector<ContentItem> Photos(int count, const std::string& folder = "p/") {
        const std::string base = source + "base.jpg";
        // The picture is made once for each source folder and then copied, as making it is the
        // slow part. The copies have the same pixels and differ in their capture dates.
        if (!FileThere(base))
            EXPECT_EQ(
                std::system(
                    ("convert -size 1600x1200 plasma:fractal -quality 90 '" + base + "'").c_str()),
                0);
        std::vector<ContentItem> items;
        std::string tag = "exiftool -q -q -overwrite_original -Make=Tolm -Model=Z1";
        for (int i = 0; i < count; ++i) {
            const std::string path = source + folder + "img" + std::to_string(i) + ".JPG";
            std::system(
                ("mkdir -p '" + source + folder + "' && cp '" + base + "' '" + path + "'").c_str());
            // The index becomes the seconds, padded to two digits: i = 7 gives 10:00:07. This
            // keeps the dates distinct for counts up to 60, and all photos fall on 2008-05-01, the
            // one folder the tests look in.
            EXPECT_EQ(std::system((tag + " '-DateTimeOriginal=2008:05:01 10:00:" +
                                   (i < 10 ? "0" : "") + std::to_string(i) + "' '" + path + "'")
                                      .c_str()),
                      0);
            items.push_back(PhotoItem(path, i));
        }
        return items;
    }
    // Shared with the resize function inside the job's services, which keeps its own reference.
    // Each test has a new fixture and so starts from zero.
    std::shared_ptr<std::atomic<int>> prepared = std::make_shared<std::atomic<int>>(0);
};

TEST_F(PreparedAheadTest, ManyThreadsGiveTheRunOfOne) {
    std::vector<ContentItem> items = Photos(8);
    WriteText(Narrow(items[3].sourcePath), "not a photo"); // fails to prepare
    // One already on the player, as an earlier export wrote it.
    const std::string there = player + "DCIM/2008-05-01/img5.JPG";
    std::system(("mkdir -p '" + player + "DCIM/2008-05-01'").c_str());
    // Made with the same width and software name as the job's own photos, so that the run
    // recognises it as the photo it would have sent.
    ASSERT_EQ(ResizePhotoToJpeg(items[5].sourcePath, FromNarrow(there.c_str()), 640, kSoftware),
              XpOk);
    const std::string thereBytes = ReadText(there);

    struct Outcome {
        Lines entries, events;
        std::vector<std::string> files;
        std::map<std::string, std::string> contents;
    };
    int runs = 0;
    // One complete run on a fresh player with a new job. The host is shared by both runs and keeps
    // recording, so the wait is for the end number `runs`, and not for the first end it finds.
    auto runWith = [&](int threads) {
        // A player of its own for each run, as it was before the first.
        const std::string root = MakeTempDir("player");
        std::system(("mkdir -p '" + root + "DCIM/2008-05-01'").c_str());
        WriteText(root + "DCIM/2008-05-01/img5.JPG", thereBytes);
        host.SetLocation(FromNarrow(root.c_str()));
        transport = std::make_unique<CFakeTransport>(FromNarrow(root.c_str()));
        if (job) job->StopAndWait(kInfiniteWait);
        job.reset();
        MakeJob(RealPhotoServices(threads, prepared));
        // The host's lists only grow, so these sizes mark where the lines of this run begin.
        const size_t entriesBefore = host.Entries().size();
        const size_t eventsBefore = host.Events().size();
        StartRun(items);
        WaitForRunEnd(++runs);
        const Lines entries = host.Entries(), events = host.Events();
        Outcome o{
            WithoutTimes(Lines(entries.begin() + static_cast<long>(entriesBefore), entries.end())),
            WithoutTimes(Lines(events.begin() + static_cast<long>(eventsBefore), events.end())),
            FilesUnder(root),
            {}};
        for (const auto& f : o.files)
            o.contents[f] = ReadText(root + f);
        EXPECT_TRUE(TemporaryFiles().empty()) << threads << " threads";
        RemoveTree(root);
        return o;
    };
    const Outcome one = runWith(1);
    // Reads the count and sets it back to zero in one step, so that the second run is counted by
    // itself.
    const int preparedByOne = prepared->exchange(0);
    const Outcome four = runWith(4);
    // Eight photos less img5, which is already there. The unreadable img3 is among the seven,
    // because the counter rises before the decoding fails.
    EXPECT_EQ(preparedByOne, 7) << "the one already there is not prepared";
    EXPECT_EQ(prepared->load(), 7);
    EXPECT_EQ(one.entries, four.entries);
    EXPECT_EQ(one.events, four.events);
    // Must stop the test on a difference: the loop below looks up each file of the first run in
    // the second and would throw on a missing one.
    ASSERT_EQ(one.files, four.files);
    EXPECT_EQ(one.files.size(), 7u); // six written and the one that was there
    for (const auto& [file, bytes] : one.contents)
        EXPECT_TRUE(SameButForDates(bytes, four.contents.at(file))) << file;
    // img5 has index 5 and is therefore item 6. The last number is the count so far: img0, img1,
    // img2 and img4 were written, img3 failed, and the one already there counts too, which makes
    // 5.
    EXPECT_NE(std::find(one.events.begin(), one.events.end(), "item finished 6 already there 5"),
              one.events.end());
    EXPECT_NE(std::find(one.events.begin(), one.events.end(), "status MainConvertErr"),
              one.events.end());
}

TEST_F(PreparedAheadTest, AStopLeavesNothingPreparedAheadBehind) {
    std::vector<ContentItem> items = Photos(10);
    MakeJob(RealPhotoServices(4, prepared));
    // Fires once, on the host's thread, when the first photo reaches the end of its sending. The
    // stop thus arrives while later photos are prepared or still waiting.
    host.OnEntry("send pos 100", [&] { job->RequestStop(1); });
    Run(items);
    EXPECT_EQ(Summary(), (Lines{"flag Writing 0", "post 7 0", "post 10 MainWrittingStoped"}));
    // Without this the check for leftovers would prove nothing: a count of 1 would mean that only
    // the photo being sent had ever been prepared.
    EXPECT_GT(prepared->load(), 1) << "nothing was prepared ahead: " << prepared->load();
    EXPECT_EQ(FilesUnder(player), (std::vector<std::string>{"./DCIM/2008-05-01/img0.JPG"}));
    const auto left = TemporaryFiles();
    EXPECT_TRUE(left.empty()) << left.size() << " left, " << (left.empty() ? "" : left.front());
}

TEST_F(PreparedAheadTest, PhotosAlreadyThereAreNotPreparedAgain) {
    const std::vector<ContentItem> items = Photos(6);
    MakeJob(RealPhotoServices(3, prepared));
    Run(items);
    ASSERT_EQ(prepared->exchange(0), 6);
    const auto before = FilesUnder(player);
    StartRun(items);
    WaitForRunEnd(2);
    EXPECT_EQ(prepared->load(), 0) << "a photo on the player costs a tag read, not a decode";
    EXPECT_EQ(FilesUnder(player), before);
    // Both runs give the same summary line, since photos found on the player count as written.
    // Hence 2 and not 1.
    EXPECT_EQ(host.CountEvents("summary all written 6/6 Written 6"), 2);
}

TEST_F(PreparedAheadTest, PhotosAfterAVideoArePreparedWhileItConverts) {
    TestServiceOptions options;
    options.conversion.hangUntilStopped = true;
    JobServices services = TestServices(options);
    // The former function is copied into the capture before the member is replaced; calling it
    // through services would make the new function call itself.
    services.resizePhoto = [resize = services.resizePhoto, this](ContentItem& item, int width) {
        ++*prepared;
        return resize(item, width);
    };
    services.preparationThreads = 3;
    MakeJob(std::move(services));
    WriteText(source + "v/clip.mpg", "duration=5\n");
    StartRun({VideoItem(source + "v/clip.mpg", 0), Photo("a/one.JPG", "2008:05:01 10:00:01"),
              Photo("a/two.JPG", "2008:05:01 10:00:02"),
              Photo("a/three.JPG", "2008:05:01 10:00:03")});
    ASSERT_TRUE(host.WaitFor("post 22 C 50% 1/4"));
    // The converter hangs until it is stopped: whatever is prepared now was
    // prepared during the conversion.
    for (int i = 0; i < 2000 && prepared->load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // All three photos after the video are ready although its conversion has not ended. Nothing
    // has been sent, because the items still go to the player in their order and the video is
    // first.
    EXPECT_EQ(prepared->load(), 3);
    EXPECT_EQ(transport->Sends(), 0);
    // The stop comes before the cancelling, within one task of the host, so that it is already
    // requested when the converter is let go.
    host.RunOnHostThread([&] {
        job->RequestStop(1);
        job->CancelCurrent();
    });
    WaitForRunEnd();
    EXPECT_EQ(Summary(), (Lines{"flag Writing 0", "post 7 0", "post 10 MainWrittingStoped"}));
    const auto left = TemporaryFiles();
    EXPECT_TRUE(left.empty()) << left.size() << " left";
}

TEST(PreparationPool, ThePhotosUnderWayStayWithinTheBudget) {
    CPreparationPool pool(4, 100, [](const ContentItem&) {});
    std::atomic<int> bytes{0}, peak{0};
    auto task = [&](int size) {
        // The size is copied, as the parameter is gone once the outer function has returned. The
        // two counters are shared by reference between all tasks.
        return [&, size](ContentItem&) {
            const int now = bytes += size;
            int seen = peak;
            // Raises the peak without a lock. A failed exchange loads the current peak into seen,
            // so the loop ends either when this value is stored or when another thread has stored
            // one at least as large.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Holds the bytes for a while, so that tasks allowed to run together really overlap
            // and show up in the peak.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bytes -= size;
            return true;
        };
    };
    // With a budget of 100, two of the 40s may run together (80) but not three (120). The 150 fits
    // beside nothing: even the smallest neighbour would bring the peak to 160, so a peak of
    // exactly 150 shows that it ran alone.
    const int sizes[] = {40, 40, 40, 150, 10, 10, 60, 60};
    for (uint64_t i = 0; i < 8; ++i)
        pool.Submit(i, ContentItem(), static_cast<uint64_t>(sizes[i]), task(sizes[i]));
    for (uint64_t i = 0; i < 8; ++i) {
        ContentItem item;
        EXPECT_TRUE(pool.Take(i, item, nullptr)) << i;
    }
    // The one larger than the budget runs alone; the others fit beside each other.
    EXPECT_EQ(peak.load(), 150);
    // Measured again without an oversized task, as the peak of 150 would hide an overrun among the
    // small ones. Three 40s at once would give 120 and fail the check below.
    bytes = 0;
    peak = 0;
    for (uint64_t i = 10; i < 14; ++i)
        pool.Submit(i, ContentItem(), 40, task(40));
    for (uint64_t i = 10; i < 14; ++i) {
        ContentItem item;
        EXPECT_TRUE(pool.Take(i, item, nullptr));
    }
    EXPECT_LE(peak.load(), 100);
}

TEST(PreparationPool, DroppedPreparationsAreDiscardedAndOneThreadPreparesNothingAhead) {
    std::atomic<int> discarded{0};
    {
        CPreparationPool pool(2, 1000, [&](const ContentItem&) { ++discarded; });
        for (uint64_t i = 0; i < 6; ++i)
            pool.Submit(i, ContentItem(), 1, [](ContentItem&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return true;
            });
        ContentItem item;
        EXPECT_TRUE(pool.Take(0, item, nullptr));
        // Dropping does not wait for a task already running, so WaitIdle follows before the queue
        // is looked at.
        pool.DropAll();
        pool.WaitIdle();
        EXPECT_FALSE(pool.IsQueued(1));
    }
    // Checked after the pool is gone, so that anything discarded during its destruction is counted
    // too. Number 0 was taken and now belongs to the caller, which leaves at most 5 of the 6.
    EXPECT_LE(discarded.load(), 5); // those that had run; the queued ones never ran
    CPreparationPool single(1, 1000, {});
    EXPECT_FALSE(single.PreparesAhead());
    // With a single thread the submitted task is not kept, so the Take below has to run the
    // function it is given. The pools above kept theirs and could be passed nullptr.
    single.Submit(1, ContentItem(), 1, [](ContentItem&) { return true; });
    EXPECT_FALSE(single.IsQueued(1));
    bool ran = false;
    ContentItem item;
    EXPECT_TRUE(single.Take(1, item, [&](ContentItem&) { return ran = true; }));
    EXPECT_TRUE(ran);
}

} // namespace
