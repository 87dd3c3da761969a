/*
 * Tests the reader that turns a content list, given as text or as a file, into items keyed by
 * consecutive numbers. Tests describe contents as ListContent values, ListText renders them to
 * plist XML, and Read passes the text on and returns the result code. The code is 1 for a list
 * that was read, even if some or all of its items are invalid, and 0 for one refused as a whole;
 * tooMany tells whether size was the reason. The files named in the lists are made with real tools
 * or left missing on purpose.
 */
#include "job/content_list_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/format_checker.h"
#include "imaging/xp_image_io_movie.h"
#include "plist/content_info_xml.h"
#include "tests/components/media_fixture.h"

namespace {
using media_fixture::TempDir;

// The defaults describe an ordinary selected JPEG, so a test sets only what it is about. Switching
// off withFiles or withType leaves the key out altogether, which differs from an empty files
// vector: that still writes an empty array.
struct ListContent {
    std::vector<std::string> files;
    uint32_t type = XpFormat_JpegFile;
    bool withType = true;
    bool withFiles = true;
    bool selected = true;
    // Days counted from 1899-12-30, with the time of day as the fraction, so .5 is noon.
    double date = 39569.5; // 2008-05-01 12:00
};

// Works on one character at a time, so the ampersand that a replacement brings in is not escaped
// again. Only the two characters that can break element text are handled, so it does not suit
// attribute values.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

// The list text as the host browser writes it, one group per entry of groups.
std::string ListText(const std::vector<std::vector<ListContent>>& groups) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?><plist version=\"1.0\"><dict>"
                    "<key>XMLFileType</key><string>ContentInfoXML</string>"
                    "<key>ContentsGroupList</key><array>";
    for (const auto& group : groups) {
        x += "<dict><key>GroupName</key><string>g</string><key>ContentsList</key><array>";
        for (const ListContent& c : group) {
            x += "<dict><key>Selected</key>";
            x += c.selected ? "<true/>" : "<false/>";
            if (c.withFiles) {
                x += "<key>Files</key><array>";
                for (const auto& f : c.files)
                    x += "<string>" + Escape(f) + "</string>";
                x += "</array>";
            }
            // std::to_string writes six decimals, so the default date appears as 39569.500000.
            x += "<key>DateTimeOriginal</key><real>" + std::to_string(c.date) + "</real>";
            // The type is unsigned here but written as a signed 32-bit number, so a value with the
            // top bit set appears in the list as a negative integer.
            if (c.withType)
                x += "<key>ContentType</key><integer>" +
                     std::to_string(static_cast<int32_t>(c.type)) + "</integer>";
            x += "</dict>";
        }
        x += "</array></dict>";
    }
    return x + "</array></dict></plist>";
}

// The empty first argument says there is no list file, so the reader takes the text. The wide
// string is a local because the reader gets a pointer into it.
int Read(const std::string& text, int firstKey, ContentItems& items, int* tooMany,
         ContentListOptions options = {}) {
    const XpString wide = FromNarrow(text.c_str());
    return ReadContentList(XpString(), wide.Data(), firstKey, options, items, tooMany);
}

class ContentListReaderTest : public ::testing::Test {
protected:
    // The thumbnail is a byte-for-byte copy of the photo under another extension, so nothing in
    // the content can tell them apart. Checking the detected format here keeps a broken test
    // picture from looking like a reader fault later.
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        photo = dir / "IMG_0001.JPG";
        ASSERT_EQ(media_fixture::Run({"convert", "-size", "64x48", "xc:red", photo}), 0);
        thumb = dir / "IMG_0001.THM";
        std::filesystem::copy_file(photo, thumb);
        ASSERT_EQ(XpFormatChecker::DetectFormat(FromNarrow(photo.c_str())), XpFormat_JpegFile);
    }
    TempDir dir;
    std::string photo, thumb;
};
} // namespace

TEST_F(ContentListReaderTest, ChoosesTheFileOfTheContentsKind) {
    ContentItems items;
    // Starts at a value the reader never reports, so the check for 0 below proves that the flag is
    // written on success too.
    int tooMany = 7;
    ListContent c;
    // The thumbnail comes first, so simply taking the first file that exists would fail the
    // sourcePath check.
    c.files = {thumb, photo};
    c.selected = false; // the writer's mark excludes nothing
    ASSERT_EQ(Read(ListText({{c}}), 5, items, &tooMany), 1);
    EXPECT_EQ(tooMany, 0);
    ASSERT_EQ(items.size(), 1u);
    const ContentItem& item = items.at(5);
    EXPECT_EQ(item.key, 5);
    EXPECT_EQ(item.invalid, 0);
    EXPECT_EQ(item.sourcePath, FromNarrow(photo.c_str()));
    EXPECT_EQ(item.stem, L"IMG_0001");
    EXPECT_EQ(item.isVideo, 0);
    EXPECT_EQ(item.usePrepared, 1);
    EXPECT_EQ(item.fileSize, static_cast<int64_t>(std::filesystem::file_size(photo)));
    EXPECT_TRUE(item.dateTaken.IsValid());
    EXPECT_EQ(item.dateTaken.GetYear(), 2008);
}

// An unusable content still takes up a key. The keys run on across groups, and the empty middle
// group uses none: 0 and 1 come from the first group, 2 to 4 from the third.
TEST_F(ContentListReaderTest, UnusableContentsBecomeInvalidItemsWithTheirKeys) {
    const std::string tiff = dir / "scan.tif";
    ASSERT_EQ(media_fixture::Run({"convert", "-size", "8x8", "xc:blue", tiff}), 0);
    ListContent missing;
    missing.files = {dir / "gone.jpg"};
    ListContent wrongKind; // a TIFF is listed, the content claims a JPEG
    wrongKind.files = {tiff};
    ListContent notSendable; // of its own kind, but no photo or video of the player
    notSendable.files = {tiff};
    notSendable.type = XpFormat_Tiff;
    ListContent noFiles;
    noFiles.files = {};
    ListContent good;
    good.files = {photo};
    good.date = 9e9; // out of range: no date, still taken

    ContentItems items;
    int tooMany = 0;
    ASSERT_EQ(Read(ListText({{missing, wrongKind}, {}, {notSendable, noFiles, good}}), 0, items,
                   &tooMany),
              1);
    ASSERT_EQ(items.size(), 5u);
    // Invalid items carry no source path, so nothing later can open a file that was turned down.
    for (int key = 0; key < 4; ++key) {
        EXPECT_EQ(items.at(key).key, key);
        EXPECT_EQ(items.at(key).invalid, 1) << key;
        EXPECT_TRUE(items.at(key).sourcePath.IsEmpty()) << key;
    }
    EXPECT_EQ(items.at(4).invalid, 0);
    EXPECT_FALSE(items.at(4).dateTaken.IsValid());
}

TEST_F(ContentListReaderTest, KeysContinueOverTwoHandOvers) {
    ListContent c;
    c.files = {photo};
    ContentItems first, second;
    int tooMany = 0;
    ASSERT_EQ(Read(ListText({{c, c}}), 0, first, &tooMany), 1);
    // The first list took keys 0 and 1, so its size, 2, is the first free key for the second.
    ASSERT_EQ(Read(ListText({{c, c, c}}), static_cast<int>(first.size()), second, &tooMany), 1);
    std::vector<int> keys;
    for (const auto& [key, item] : second)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int>{2, 3, 4}));
}

// A missing key is a fault of the list, not of one content, so the whole list is refused. The good
// content stands first, which shows that items already read are thrown away too. tooMany stays 0
// to keep this apart from the size limit.
TEST_F(ContentListReaderTest, AContentWithoutFilesOrTypeDropsTheList) {
    ListContent good;
    good.files = {photo};
    ListContent noFiles = good;
    noFiles.withFiles = false;
    ListContent noType = good;
    noType.withType = false;
    for (const ListContent& bad : {noFiles, noType}) {
        ContentItems items;
        int tooMany = 0;
        EXPECT_EQ(Read(ListText({{good, bad}}), 0, items, &tooMany), 0);
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(tooMany, 0);
    }
}

TEST_F(ContentListReaderTest, NothingToReadOrUnloadable) {
    ContentItems items;
    // A leftover entry, so that the empty check further down proves the reader clears the map even
    // when it fails.
    items[3] = ContentItem();
    int tooMany = 0;
    EXPECT_EQ(ReadContentList(XpString(), nullptr, 0, {}, items, &tooMany), 0);
    EXPECT_EQ(Read("<plist><array/></plist>", 0, items, &tooMany), 0);
    EXPECT_TRUE(items.empty());
    // A path that cannot be loaded gives the same 0 as having neither path nor text.
    EXPECT_EQ(
        ReadContentList(FromNarrow((dir / "none.xml").c_str()), nullptr, 0, {}, items, &tooMany),
        0);
    // No groups at all is read, with nothing in it.
    EXPECT_EQ(Read("<plist><dict/></plist>", 0, items, &tooMany), 1);
    EXPECT_TRUE(items.empty());
}

TEST_F(ContentListReaderTest, TenThousandAreTakenOneMoreIsTooMany) {
    ListContent c;
    c.files = {dir / "gone.jpg"}; // keeps the test fast: nothing to look into
    std::vector<ListContent> half(5000, c);
    ContentItems items;
    int tooMany = 0;
    // The limit counts over all groups together: 5000 + 5000 = 10000 is just accepted, with keys 0
    // to 9999. Neither group would come near it alone.
    ASSERT_EQ(Read(ListText({half, half}), 0, items, &tooMany), 1);
    EXPECT_EQ(tooMany, 0);
    EXPECT_EQ(items.size(), 10000u);
    EXPECT_EQ(items.rbegin()->first, 9999);

    std::vector<ListContent> more(5001, c);
    // 5000 + 5001 = 10001 is one over. The map still holds the 10000 items of the previous read,
    // so finding it empty afterwards shows that they were removed and that no partial list is
    // handed out.
    EXPECT_EQ(Read(ListText({half, more}), 0, items, &tooMany), 0);
    EXPECT_EQ(tooMany, 1);
    EXPECT_TRUE(items.empty());
}

TEST_F(ContentListReaderTest, ThePlayersKindsAndThePhotoSizeDecide) {
    const std::string video = dir / "clip.mp4";
    ASSERT_TRUE(media_fixture::MakeVideo(video, {.width = 64, .height = 36, .seconds = 0.2}));
    ListContent p;
    p.files = {photo};
    ListContent v;
    v.files = {video};
    // The type is taken from the file itself, so that the content's claim and the detected format
    // agree; otherwise the item would be invalid for a reason this test is not about.
    v.type = XpFormatChecker::DetectFormat(FromNarrow(video.c_str()));
    ASSERT_TRUE(XpFormatIsMovie(v.type));

    struct Case {
        int photoSize;
        bool photos, videos;
        int photoInvalid, photoPrepared, videoInvalid;
    };
    // A kind the player does not support makes its item invalid, but the list is still read. For
    // photos, sizes 0 and 1 use a prepared file and size 2 does not. Videos use one regardless of
    // the photo size, as the check for usePrepared below shows with size 2.
    const Case cases[] = {
        {0, true, true, 0, 1, 0},
        {1, true, false, 0, 1, 1},
        {2, true, true, 0, 0, 0},
        {7, false, true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        ContentListOptions options;
        options.photoSize = c.photoSize;
        options.photoSupported = c.photos;
        options.videoSupported = c.videos;
        // Reports a fixed 16:9 size whatever the clip's real one of 64x36, so an accepted video
        // must come out as wide.
        options.videoPictureSize = [](const XpString&, int& w, int& h) {
            w = 1920;
            h = 1080;
            return true;
        };
        ContentItems items;
        int tooMany = 0;
        ASSERT_EQ(Read(ListText({{p, v}}), 0, items, &tooMany, options), 1);
        EXPECT_EQ(items.at(0).invalid, c.photoInvalid) << c.photoSize;
        EXPECT_EQ(items.at(0).usePrepared, c.photoPrepared) << c.photoSize;
        EXPECT_EQ(items.at(1).invalid, c.videoInvalid) << c.photoSize;
        if (!c.videoInvalid) {
            EXPECT_EQ(items.at(1).isVideo, 1);
            EXPECT_EQ(items.at(1).usePrepared, 1);
            EXPECT_EQ(items.at(1).wide, 1);
            EXPECT_EQ(items.at(1).stem, L"clip");
        }
    }
}

TEST(WidePicture, OnlyExactlySixteenByNine) {
    struct Case {
        int w, h;
        bool wide;
    };
    // The ratio must match exactly: 1920 * 9 and 1080 * 16 are both 17280, while 1921 * 9 is
    // 17289. 0x0 would pass a bare cross-multiplication, since both products are 0, so it needs
    // its own check.
    const Case cases[] = {{1920, 1080, true}, {1440, 1080, false}, {640, 360, true},
                          {320, 240, false},  {0, 0, false},       {1921, 1080, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsWidePicture(c.w, c.h), c.wide) << c.w << "x" << c.h;
}

TEST_F(ContentListReaderTest, FoldersAreResolvedAndNamesKeptAsListed) {
    // A listed path through "..", a link to the photo, a link to a folder and
    // a link named as a photo whose target has no photo extension.
    namespace fs = std::filesystem;
    fs::create_directories(dir / "sub/deeper");
    fs::create_directories(dir / "store");
    fs::create_symlink(photo, dir / "sub/link.jpg");
    // This link leads back to the folder above, so a path can pass through it any number of times
    // and still reach the photo.
    fs::create_directory_symlink(dir.Path(), dir / "sub/up");
    fs::create_symlink(dir / "nowhere.jpg", dir / "sub/dangling.jpg");
    fs::copy_file(photo, dir / "store/IMG_9");
    // A relative link target counts from the folder that holds the link, so this one leads from
    // sub to store.
    fs::create_symlink("../store/IMG_9", dir / "sub/beach.jpg");
    // The expected paths are made canonical because the temporary folder may itself lie behind a
    // link.
    const std::string real = fs::canonical(photo).string();
    const std::string sub = fs::canonical(dir / "sub").string();
    // Links and dots in the folder part are resolved, but the last name is kept even when it is a
    // link. So sub/deeper/../link.jpg becomes sub/link.jpg with the stem "link", although the data
    // is that of IMG_0001.JPG. With the link followed, beach.jpg would turn into IMG_9 and lose
    // its photo extension.
    const struct {
        std::string listed, source;
        const wchar_t* stem;
    } cases[] = {
        {dir / "sub/deeper/../link.jpg", sub + "/link.jpg", L"link"},
        {dir / "sub/up/./IMG_0001.JPG", real, L"IMG_0001"},
        {dir / "sub/up/sub/up/IMG_0001.JPG", real, L"IMG_0001"},
        {dir / "sub/beach.jpg", sub + "/beach.jpg", L"beach"},
    };
    for (const auto& c : cases) {
        ListContent content;
        // The dangling link and the folder come first and must both be passed over before the file
        // under test is taken.
        content.files = {dir / "sub/dangling.jpg", dir / "sub", c.listed};
        ContentItems items;
        int tooMany = 0;
        ASSERT_EQ(Read(ListText({{content}}), 0, items, &tooMany), 1);
        ASSERT_EQ(items.at(0).invalid, 0) << c.listed;
        EXPECT_EQ(items.at(0).sourcePath, FromNarrow(c.source.c_str())) << c.listed;
        EXPECT_EQ(items.at(0).stem, c.stem) << c.listed;
        // The size is that of the data behind a link, not of the link itself. One size fits all
        // cases, since store/IMG_9 is a copy of the photo.
        EXPECT_EQ(items.at(0).fileSize, static_cast<int64_t>(fs::file_size(photo))) << c.listed;
    }
    // A folder, a link without a target and paths ending in dots name no regular file, so each
    // gives an empty path.
    for (const char* none : {"sub", "sub/dangling.jpg", "sub/..", "sub/."})
        EXPECT_TRUE(RealFilePath(FromNarrow((dir / none).c_str())).IsEmpty()) << none;
}

TEST_F(ContentListReaderTest, ReadsAListFile) {
    ListContent c;
    c.files = {photo};
    const std::string path = dir / "list.xml";
    {
        // The file is closed before the reader opens it, as the text could otherwise still sit in
        // the stream's buffer.
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string text = ListText({{c}});
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ContentItems items;
    int tooMany = 0;
    // With a path and no text, the list comes from the file. The single content gets the first key
    // passed in, 3.
    ASSERT_EQ(ReadContentList(FromNarrow(path.c_str()), nullptr, 3, {}, items, &tooMany), 1);
    EXPECT_EQ(items.at(3).invalid, 0);
}

TEST_F(ContentListReaderTest, TheMovieReaderTellsWidePictures) {
    const std::string extractor = ZP_MOVIE_EXTRACTOR;
    // Reading a movie's size needs the external extractor, so without it the test is skipped
    // rather than failed.
    if (!media_fixture::Exists(extractor)) GTEST_SKIP() << "no extractor at " << extractor;
    XpImageIoMovie::SetExtractorPath(FromNarrow(extractor.c_str()));

    struct Case {
        int width, height;
        const char* sar;
        int wide;
    };
    // The shape on screen decides, not the stored pixels. 1440x1080 with square pixels is 4:3, but
    // with a sample ratio of 4/3 it shows 1440 * 4 / 3 = 1920 columns and counts as wide.
    const Case cases[] = {{1920, 1080, nullptr, 1},
                          {1440, 1080, nullptr, 0},
                          {1440, 1080, "4/3", 1},
                          {320, 240, nullptr, 0}};
    std::vector<ListContent> contents;
    for (const Case& c : cases) {
        // The "s" keeps the two 1440x1080 clips apart; with equal names the second would overwrite
        // the first.
        const std::string path = dir / (std::to_string(c.width) + "x" + std::to_string(c.height) +
                                        (c.sar ? "s" : "") + ".mp4");
        ASSERT_TRUE(media_fixture::MakeVideo(
            path, {.width = c.width, .height = c.height, .rate = 5, .seconds = 0.2, .sar = c.sar}));
        ListContent v;
        v.files = {path};
        v.type = XpFormatChecker::DetectFormat(FromNarrow(path.c_str()));
        contents.push_back(v);
    }
    // videoPictureSize is left at its default here, so the sizes are not supplied by the test as
    // they are in the photo size test.
    ContentListOptions options;
    options.videoSupported = true;
    ContentItems items;
    int tooMany = 0;
    ASSERT_EQ(Read(ListText({contents}), 0, items, &tooMany, options), 1);
    // The path is static and would carry over into later tests. The items already hold their
    // results, so it can be emptied before they are checked.
    XpImageIoMovie::SetExtractorPath(XpString());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ContentItem& item = items.at(static_cast<int>(i));
        EXPECT_EQ(item.invalid, 0) << i;
        EXPECT_EQ(item.wide, cases[i].wide) << cases[i].width << "x" << cases[i].height;
    }
}
