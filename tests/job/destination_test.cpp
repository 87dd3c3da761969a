// Destination folders and names, and the duplicate rule, alone and in runs.
// Covers job/destination_folder.cpp, destination_name.cpp and duplicate_check.cpp.
#include <algorithm>
#include <stdlib.h>
#include <time.h>

#include "job/destination_folder.h"
#include "job/destination_name.h"
#include "job/duplicate_check.h"
#include "tests/job/job_run_fixture.h"

namespace {

// A source file name, what it is sent as, and the name the player should get.
struct NameCase {
    const wchar_t* source;
    SendKind kind;
    const wchar_t* sent;
};
// An extension that already fits keeps its case (.jpg, .wmv), others become .JPG or .WMV. A name
// of 22 characters with its extension stays whole; a longer one is cut to 16 characters plus the
// extension, 20 in all. Cleaning comes before the cut: twenty question marks and "abc" give
// abc.jpg, where cutting first would leave nothing but question marks. A stem with nothing left
// becomes an underscore.
const NameCase kNames[] = {
    {L"IMG_0001.jpeg", SendKind::Photo, L"IMG_0001.JPG"},
    {L"IMG_0001.jpg", SendKind::Photo, L"IMG_0001.jpg"},
    {L"shot.Jpe", SendKind::Photo, L"shot.JPG"},
    {L"clip.mpg", SendKind::Video, L"clip.WMV"},
    {L"clip.wmv", SendKind::Video, L"clip.wmv"},
    {L"abcdefghijklmnopqrstuvwxyz1234.JPG", SendKind::Photo, L"abcdefghijklmnop.JPG"},
    {L"abcdefghijklmnopqr.JPG", SendKind::Photo, L"abcdefghijklmnopqr.JPG"}, // exactly 22
    {L"a long holiday video clip.mp4", SendKind::Video, L"a long holiday v.WMV"},
    // What a FAT player refuses is left out, as in folder names.
    {L"a:b*c?d\"e<f>g|h\\i.jpg", SendKind::Photo, L"abcdefghi.jpg"},
    {L"esc\x1b]0;x\x07.jpg", SendKind::Photo, L"esc]0;x.jpg"},
    {L"tab\there\n.mov", SendKind::Video, L"tabhere.WMV"},
    {L" ..hidden .jpg", SendKind::Photo, L"hidden.jpg"},
    {L"::.jpeg", SendKind::Photo, L"_.JPG"},
    {L"M\xDCE4rz.jpg", SendKind::Photo, L"M\xDCE4rz.jpg"}, // a byte that is no UTF-8 stays
    {L"????????????????????abc.jpg", SendKind::Photo, L"abc.jpg"},
};

TEST(DestinationName, FollowsThePlayerRules) {
    for (const auto& c : kNames)
        EXPECT_EQ(PlayerFileName(c.source, c.kind), XpString(c.sent)) << Narrow(c.source);
}

// Counters run from 1 to 10000, both included. 0 and 10001 are refused, and so is an empty text,
// even with a valid counter.
TEST(DestinationName, CountersStayWithinTheCandidates) {
    XpString text(L"img");
    EXPECT_TRUE(AppendCounter(text, 1));
    EXPECT_EQ(text, XpString(L"img(1)"));
    XpString last(L"img");
    EXPECT_TRUE(AppendCounter(last, 10000));
    XpString none;
    for (int n : {0, 10001})
        EXPECT_FALSE(AppendCounter(last, n)) << n;
    EXPECT_FALSE(AppendCounter(none, 1));
}

// Works in a temporary folder and puts the process's time zone back afterwards, since TZ is shared
// with the tests that run later.
class FolderRuleTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("folders"); }
    void TearDown() override {
        RemoveTree(dir);
        // An empty savedTz means TZ was not set. It is then removed, because setting it to an
        // empty text would select UTC instead of the system's zone.
        if (savedTz.empty())
            unsetenv("TZ");
        else
            setenv("TZ", savedTz.c_str(), 1);
        // The C library takes over a changed TZ here; without the call it could go on using the
        // test's zone.
        tzset();
    }
    std::string dir;
    // Read while the fixture is constructed, which is before the test body can change TZ.
    std::string savedTz = getenv("TZ") ? getenv("TZ") : "";
};

TEST_F(FolderRuleTest, ModesGiveDateSourceFolderOrTheUsersName) {
    WriteText(dir + "Holiday 2008/img.jpg", "x");
    FolderRuleInput in;
    in.sourcePath = FromNarrow((dir + "Holiday 2008/img.jpg").c_str());
    in.parentName = L"Holiday 2008";
    // Gives a fixed Exif date that differs from the date of the file just written, so mode 0 shows
    // which of the two was used.
    in.readExifDate = [](const XpString&, XpDateTime& d) { return d.Set(2008, 5, 1, 10, 0, 0); };
    in.mode = 1;
    EXPECT_EQ(PhotoFolderName(in), XpString(L"Holiday 2008"));
    in.mode = 0;
    EXPECT_EQ(PhotoFolderName(in), XpString(L"2008-05-01"));
    in.mode = 2;
    in.userName = L"Trip";
    EXPECT_EQ(PhotoFolderName(in), XpString(L"Trip"));
}

TEST_F(FolderRuleTest, FileDateIsTakenInLocalTime) {
    const std::string path = dir + "img.jpg";
    WriteText(path, "x");
    // 23:30 UTC is already the next day east of Greenwich, where the photo's
    // Exif date, taken from the same file time, says the 18th too.
    ASSERT_EQ(std::system(("touch -d '2008-05-17T23:30:00Z' '" + path + "'").c_str()), 0);
    // In POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC. 23:30 on the 17th
    // becomes 08:30 on the 18th. No Exif reader is set, so the folder is named from the file's
    // date.
    setenv("TZ", "JST-9", 1);
    tzset();
    FolderRuleInput in;
    in.mode = 0;
    in.sourcePath = FromNarrow(path.c_str());
    EXPECT_EQ(PhotoFolderName(in), XpString(L"2008-05-18"));
    // The same untouched file gives the 17th in UTC, so the difference comes from the zone alone.
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(PhotoFolderName(in), XpString(L"2008-05-17"));
}

TEST_F(FolderRuleTest, EmptyUserNameIsTodayAndASpace) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char today[32];
    // The format ends with a space, which is part of the expected folder name.
    strftime(today, sizeof today, "%Y-%m-%d ", &local);
    FolderRuleInput in;
    in.mode = 2;
    EXPECT_EQ(Narrow(PhotoFolderName(in)), std::string(today));
    in.emptyNameDate = L"2008-05-17 "; // fixed at first use for the job's life
    EXPECT_EQ(PhotoFolderName(in), XpString(L"2008-05-17 "));
}

// Characters a folder name cannot hold are dropped. If nothing usable is left, as with ".." or " .
// ", the photo's date names the folder.
TEST_F(FolderRuleTest, SourceFolderNamesAreCleanedAndFallBackToTheDate) {
    FolderRuleInput in;
    in.mode = 1;
    in.readExifDate = [](const XpString&, XpDateTime& d) { return d.Set(2008, 5, 1, 10, 0, 0); };
    struct Case {
        const wchar_t* parent;
        const wchar_t* folder;
    } cases[] = {{L"a:b?c", L"abc"}, {L"..", L"2008-05-01"}, {L" . ", L"2008-05-01"}};
    for (const auto& c : cases) {
        in.parentName = c.parent;
        EXPECT_EQ(PhotoFolderName(in), XpString(c.folder)) << Narrow(c.parent);
    }
    // 150 characters are cut to 100, not refused.
    in.parentName = XpString(std::wstring(150, L'x'));
    EXPECT_EQ(PhotoFolderName(in).Length(), 100);
}

// Two sets of missing facts are equal as values, but must not count as the same file: a photo
// skipped on that ground would not reach the player.
TEST(DuplicateRules, UnreadableFilesAreNeverTheSame) {
    EXPECT_FALSE(IsSameVideo({}, {}));
    VideoFacts clip{uint64_t{5000}, std::make_pair(320, 240)};
    EXPECT_TRUE(IsSameVideo(clip, clip));
    // The duration is known and equal here, but without a picture size even a clip compared with
    // itself is not the same.
    VideoFacts noSize{uint64_t{5000}, std::nullopt};
    EXPECT_FALSE(IsSameVideo(noSize, noSize));
    EXPECT_FALSE(IsSamePhoto(PhotoFacts{}, PhotoFacts{}));
}

// Starts from facts that match themselves. Each copy then changes a single value, so every one of
// the four has to be enough on its own to tell photos apart.
TEST(DuplicateRules, PhotosDifferInAnyComparedValue) {
    PhotoFacts a;
    a.hasOriginalDate = true;
    a.originalDateText = L"2008:05:01 10:00:00";
    a.hasTags = true;
    a.make = "Tolm";
    a.model = "Z1";
    a.isoSpeed = 100u;
    a.fNumber = 2.8;
    EXPECT_TRUE(IsSamePhoto(a, a));
    PhotoFacts model = a;
    model.model = "Z2";
    PhotoFacts iso = a;
    // A speed missing on one side, against 100 on the other, is also a difference.
    iso.isoSpeed.reset();
    PhotoFacts fnum = a;
    fnum.fNumber = 4.0;
    PhotoFacts seconds = a;
    seconds.originalSecond = 1;
    for (const PhotoFacts* other : {&model, &iso, &fnum, &seconds})
        EXPECT_FALSE(IsSamePhoto(a, *other));
}

using DestinationRunTest = JobRunTest;

// The name and its first number are taken by photos with other model texts, so the new one must
// become img(2).
TEST_F(DestinationRunTest, DifferentPhotosOfOneNameGetNumberedNames) {
    WriteText(player + "DCIM/2008-05-01/img.JPG", PhotoContent("2008:05:01 10:00:00", "other"));
    WriteText(player + "DCIM/2008-05-01/img(1).JPG",
              PhotoContent("2008:05:01 10:00:00", "another"));
    Run({Photo("a/img.JPG")});
    EXPECT_EQ(ReadText(player + "DCIM/2008-05-01/img(2).JPG"),
              PhotoContent("2008:05:01 10:00:00", "Z1"));
    // The photo that was there first must keep its content.
    EXPECT_EQ(ReadText(player + "DCIM/2008-05-01/img.JPG"),
              PhotoContent("2008:05:01 10:00:00", "other"));
}

// The player already holds the same content. Nothing is sent and no numbered copy appears, yet the
// summary says "Written 1", because a skipped duplicate counts as done.
TEST_F(DestinationRunTest, IdenticalPhotoIsSkippedAndCounted) {
    WriteText(player + "DCIM/2008-05-01/img.JPG", PhotoContent("2008:05:01 10:00:00", "Z1"));
    Run({Photo("a/img.JPG")});
    EXPECT_EQ(transport->Sends(), 0);
    EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/img(1).JPG"));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"flag Writing 0", "post 10 Written 1"}));
}

// The player starts empty, so the clash arises within the run: the second photo meets the first
// one just written. Dates and names are equal and the model alone differs.
TEST_F(DestinationRunTest, PhotosEqualButForTheModelAreBothWritten) {
    Run({Photo("a/img.JPG", "2008:05:01 10:00:00", "Z1"),
         Photo("b/img.JPG", "2008:05:01 10:00:00", "Z2")});
    EXPECT_EQ(ReadText(player + "DCIM/2008-05-01/img.JPG"),
              PhotoContent("2008:05:01 10:00:00", "Z1"));
    EXPECT_EQ(ReadText(player + "DCIM/2008-05-01/img(1).JPG"),
              PhotoContent("2008:05:01 10:00:00", "Z2"));
}

TEST_F(DestinationRunTest, SourceFolderModeUsesTheFoldersName) {
    ExportSettings settings = VgaByDate();
    settings.folderMode = 1;
    Run({Photo("Holiday 2008/img.JPG")}, settings);
    EXPECT_TRUE(FileThere(player + "DCIM/Holiday 2008/img.JPG"));
}

TEST_F(DestinationRunTest, ANameTakenUnseenIsLeftAloneAndTheNextNameTaken) {
    // A look at the player finds nothing where the user's photo lies (a
    // flaky cable); the send then finds the name taken.
    const std::string users = player + "DCIM/2008-05-01/img.JPG";
    WriteText(users, PhotoContent("2008:05:01 10:00:00", "users"));
    transport->existsLies = 1;
    Run({Photo("a/img.JPG")});
    EXPECT_EQ(ReadText(users), PhotoContent("2008:05:01 10:00:00", "users"));
    EXPECT_EQ(ReadText(player + "DCIM/2008-05-01/img(1).JPG"),
              PhotoContent("2008:05:01 10:00:00", "Z1"));
    // Searching back from position 0 with rfind tests only the start of the text, so this checks
    // that no recorded call is a delete. The user's photo must not be removed to make room.
    for (const auto& call : transport->Calls())
        EXPECT_EQ(call.rfind("delete", 0), std::string::npos) << call;
    EXPECT_EQ(Summary(), (std::vector<std::string>{"flag Writing 0", "post 10 Written 1"}));
}

// The first name is taken by a different photo, which forces a search for a numbered one. Losing
// the player during it must end the run with the not-found message, not with a failed item or a
// new file.
TEST_F(DestinationRunTest, APlayerThatGoesDuringTheNameSearchEndsTheRunAsLost) {
    WriteText(player + "DCIM/2008-05-01/img.JPG", PhotoContent("2008:05:01 10:00:00", "other"));
    transport->unavailableInNameSearch = true;
    Run({Photo("a/img.JPG")});
    EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/img(1).JPG"));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"flag Writing 0", "post 10 MainNotFindZUMAPOD",
                                                   "post 20 0"}));
}

TEST_F(DestinationRunTest, WhyANameCannotBeHadDecidesTheOutcome) {
    struct Case {
        PlayerName failure;
        std::vector<std::string> summary;
    };
    // A lost player ends the whole run, so no count is posted. An unreadable name costs just its
    // own photo: the second is still written, which gives one written and one failed.
    const Case cases[] = {
        {PlayerName::PlayerLost, {"flag Writing 0", "post 10 MainNotFindZUMAPOD", "post 20 0"}},
        {PlayerName::Unreadable, {"flag Writing 0", "post 10 Written 1, failed 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        // The fixture is taken down and set up by hand, so each case starts with an empty player
        // folder and a fresh record. The transport has to be replaced after SetUp for the run to
        // use this one.
        TearDown();
        SetUp();
        auto files = std::make_unique<CFakeFileSystemTransport>(FromNarrow(player.c_str()));
        files->lookUpFailsAt = 0;
        files->lookUpFailure = c.failure;
        transport = std::move(files);
        Run({Photo("a/img.JPG", "2008:05:01 10:00:00", "Z1", 0),
             Photo("b/other.JPG", "2008:05:01 10:00:01", "Z1", 1)});
        EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/img.JPG"));
        EXPECT_EQ(Summary(), c.summary);
    }
}

TEST_F(DestinationRunTest, AStillIsReplacedByARenameAndThePlayerLetGoAtTheEnd) {
    auto files = std::make_unique<CFakeFileSystemTransport>(FromNarrow(player.c_str()));
    // The object stays in place when its owner moves into the fixture, so this reference can still
    // be used after the run.
    CFakeFileSystemTransport& fs = *files;
    transport = std::move(files);
    WriteText(player + "VIDEO/QZB/clip.JPG", "older still");
    WriteText(source + "v/clip.mpg", "duration=5\nwidth=320\nheight=240\n");
    Run({VideoItem(source + "v/clip.mpg")});
    EXPECT_EQ(ReadText(player + "VIDEO/QZB/clip.JPG"), "still of clip.mpg");
    const auto calls = fs.Calls();
    // Room is checked for the video and its still together, under both names.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "room clip.wmv clip.JPG"), calls.end());
    // The old still must not be deleted first; it is replaced in one step, so the player is not
    // left without a still in between.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "delete clip.JPG"), calls.end());
    auto replace =
        std::find(calls.begin(), calls.end(), "replace " + player + "VIDEO/QZB/clip.JPG");
    ASSERT_NE(replace, calls.end());
    // Letting the player go has to be the very last call, after all writing.
    EXPECT_EQ(calls.back(), "release");
}

// The file on the player has the same content as the photo sent, but it cannot be fetched for
// comparison. In doubt the photo is written under the next name, which costs a copy but loses
// nothing.
TEST_F(DestinationRunTest, PortablePlayerFileThatCannotBeFetchedIsNotTakenAsTheSame) {
    transport->portable = true;
    transport->fetchFails = true;
    WriteText(player + "DCIM/2008-05-01/img.JPG", PhotoContent("2008:05:01 10:00:00", "Z1"));
    Run({Photo("a/img.JPG")});
    EXPECT_TRUE(FileThere(player + "DCIM/2008-05-01/img(1).JPG"));
    auto calls = transport->Calls();
    EXPECT_EQ(calls.front(), "prepare DCIM/2008-05-01/"); // relative to the device's storage
}

// The same setup with fetching left working: the content can now be compared, so nothing is sent.
TEST_F(DestinationRunTest, PortablePlayerDuplicateIsRecognisedFromAFetchedCopy) {
    transport->portable = true;
    WriteText(player + "DCIM/2008-05-01/img.JPG", PhotoContent("2008:05:01 10:00:00", "Z1"));
    Run({Photo("a/img.JPG")});
    EXPECT_EQ(transport->Sends(), 0);
    EXPECT_FALSE(FileThere(player + "DCIM/2008-05-01/img(1).JPG"));
}

} // namespace
