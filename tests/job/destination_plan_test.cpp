// The destination planner and the name choice, each on its own.
#include "job/destination_folder.h"
#include "job/destination_plan.h"
#include "job/duplicate_resolver.h"
#include "tests/job/job_run_fixture.h"

namespace {

// One call of Plan: the source, what is sent, the folder mode with the user's name for it, and the
// full path expected on the player.
struct PlanCase {
    const char* name;
    const wchar_t* source;
    SendKind kind;
    int mode;
    const wchar_t* userName;
    const wchar_t* path; // empty: no plan
};

// Modes 0, 1 and 2 name a photo's folder by date, by source folder (Trip) and by the user's name
// (Sea). The video row has mode 2 and the name Sea as well, but still goes to VIDEO/QZB. The
// extensions change too: .jpeg to .JPG and .mp4 to .WMV.
const PlanCase kPlans[] = {
    {"photo by date", L"/pics/Trip/IMG_1.jpeg", SendKind::Photo, 0, L"",
     L"/p/DCIM/2008-05-01/IMG_1.JPG"},
    {"photo by folder", L"/pics/Trip/IMG_1.JPG", SendKind::Photo, 1, L"",
     L"/p/DCIM/Trip/IMG_1.JPG"},
    {"photo by name", L"/pics/Trip/IMG_1.JPG", SendKind::Photo, 2, L"Sea",
     L"/p/DCIM/Sea/IMG_1.JPG"},
    {"video", L"/pics/Trip/clip.mp4", SendKind::Video, 2, L"Sea", L"/p/VIDEO/QZB/clip.WMV"},
    {"no folder part", L"IMG_1.JPG", SendKind::Photo, 0, L"", L""},
};

TEST(DestinationPlan, FolderAndNameFollowTheKindAndTheFolderRule) {
    for (const auto& c : kPlans) {
        // The date reader gives 1 May 2008 for whatever path it gets, so the sources in the table
        // need not exist on disk.
        CDestinationPlanner planner(
            [](const XpString&, XpDateTime& d) { return d.Set(2008, 5, 1, 10, 0, 0); });
        planner.SetFolderMode(c.mode);
        planner.SetFolderName(c.userName);
        PlayerDestination out;
        const bool planned = planner.Plan(c.source, c.kind, L"/p/", out);
        // An empty expected path stands for a refusal, so its first character tells whether Plan
        // should succeed.
        EXPECT_EQ(planned, *c.path != 0) << c.name;
        if (planned) EXPECT_EQ(Narrow(out.path), Narrow(c.path)) << c.name;
    }
}

// Both plans come from one planner, whose folder for an empty user name must not change between
// items.
TEST(DestinationPlan, AnEmptyUserNameKeepsOneDateAndAFolderTooLongIsRefused) {
    CDestinationPlanner planner;
    planner.SetFolderMode(2);
    PlayerDestination first, second;
    ASSERT_TRUE(planner.Plan(L"/a/one.JPG", SendKind::Photo, L"/p/", first));
    ASSERT_TRUE(planner.Plan(L"/a/two.JPG", SendKind::Photo, L"/p/", second));
    EXPECT_EQ(first.folder, second.folder);
    EXPECT_EQ(first.folder, L"/p/DCIM/" + TodayFolderName() + L"/");

    // A root of 160 characters and a folder name of 100 already make 260, before DCIM, the
    // separators and the file name are added.
    planner.SetFolderName(XpString(std::wstring(100, L'n')));
    PlayerDestination out;
    EXPECT_FALSE(
        planner.Plan(L"/a/one.JPG", SendKind::Photo, XpString(std::wstring(160, L'r')), out));
}

// Gives each test an empty folder as the player. The paths below are appended to it directly, so
// it has to end with a separator.
class NameChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { player = MakeTempDir("names"); }
    void TearDown() override { RemoveTree(player); }
    std::string player;
};

TEST_F(NameChoiceTest, TheFirstFreeOrTheSameContentDecides) {
    CFakeTransport transport(FromNarrow(player.c_str()));
    // The plain name and the first numbered one are both taken, with different content, so the
    // search has to go past the first name to find a match or a gap.
    WriteText(player + "DCIM/d/img.JPG", "other");
    WriteText(player + "DCIM/d/img(1).JPG", "same");
    // Builds a content test that compares the text of an existing file with the given one. The
    // lambda keeps just the pointer, which is fine for the string literals passed here.
    auto sameAs = [](const char* content) -> SameContentTest {
        return
            [content](const XpString& existing) { return ReadText(Narrow(existing)) == content; };
    };
    const XpString plain = FromNarrow((player + "DCIM/d/img.JPG").c_str());

    XpString path = plain;
    EXPECT_EQ(ChooseDestinationName(transport, path, false, nullptr, sameAs("same")),
              NameChoice::AlreadyThere);
    EXPECT_EQ(Narrow(path), player + "DCIM/d/img.JPG") << "the name is left alone";

    // The path is both input and result, so it is set back before each search. Neither file holds
    // "new", so the search passes img and img(1) and returns the first gap, img(2).
    path = plain;
    EXPECT_EQ(ChooseDestinationName(transport, path, false, nullptr, sameAs("new")),
              NameChoice::Free);
    EXPECT_EQ(Narrow(path), player + "DCIM/d/img(2).JPG");

    // The look before preparing sees the same, and stops at the first missing name.
    EXPECT_TRUE(HoldsSameContent(transport, plain, sameAs("same")));
    EXPECT_FALSE(HoldsSameContent(transport, plain, sameAs("new")));
    // img(3) does hold "far", but img(2) is missing, so the look ends before reaching it.
    WriteText(player + "DCIM/d/img(3).JPG", "far");
    EXPECT_FALSE(HoldsSameContent(transport, plain, sameAs("far")));

    // An empty path and an empty content test are both refused with Failed, not treated as a free
    // name.
    path = XpString();
    EXPECT_EQ(ChooseDestinationName(transport, path, false, nullptr, sameAs("new")),
              NameChoice::Failed);
    path = plain;
    EXPECT_EQ(ChooseDestinationName(transport, path, false, nullptr, SameContentTest()),
              NameChoice::Failed);
}

} // namespace
