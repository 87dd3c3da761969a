// What the duplicate rule reads of a photo.
// Covers job/photo_facts_reader.cpp with job/duplicate_check.cpp.
#include "job/duplicate_check.h"
#include "job/photo_facts_reader.h"
#include "tests/job/job_test_support.h"

namespace {

// Checks photo facts on real JPEGs rather than on the text files other job tests use. Jpeg builds
// a picture with ImageMagick's convert and tags it with exiftool, so both must be installed; Facts
// reads it back, and the comparison functions judge the results. Each test has a folder of its
// own.
class PhotoFactsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("facts"); }
    void TearDown() override { RemoveTree(dir); }

    // A real JPEG with the Exif values the duplicate rule compares.
    std::string Jpeg(const std::string& name, const std::string& model, const std::string& date) {
        const std::string path = dir + name;
        // Everything but model and date is the same for each picture, so a difference between two
        // can only come from those or from the file itself. The && makes a failure of either tool
        // show in the exit status.
        std::string make =
            "convert -size 64x48 xc:steelblue '" + path + "' && exiftool -q -overwrite_original" +
            " -Make=Tolm '-Model=" + model + "' '-DateTimeOriginal=" + date +
            "' -ISO=200 -Flash=16 -FocalLength=35 -FNumber=2.8 -ExposureTime=0.01 '" + path + "'";
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        return path;
    }
    PhotoFacts Facts(const std::string& path) {
        PhotoFacts f;
        EXPECT_TRUE(ReadPhotoFacts(FromNarrow(path.c_str()), f)) << path;
        return f;
    }
    std::string dir;
};

TEST_F(PhotoFactsTest, ExifValuesDecideWhetherTwoPhotosAreTheSame) {
    auto a = Facts(Jpeg("a.jpg", "Z1", "2008:05:01 10:00:00"));
    auto b = Facts(Jpeg("b.jpg", "Z1", "2008:05:01 10:00:00"));
    // Differs from the first only in its model, which alone must make it another photo.
    auto c = Facts(Jpeg("c.jpg", "Z2", "2008:05:01 10:00:00"));
    EXPECT_TRUE(a.hasOriginalDate);
    EXPECT_EQ(Narrow(a.originalDateText), "2008:05:01 10:00:00");
    EXPECT_EQ(a.model, std::optional<std::string>("Z1"));
    EXPECT_EQ(a.isoSpeed, std::optional<uint32_t>(200));
    EXPECT_DOUBLE_EQ(a.fNumber, 2.8);
    EXPECT_TRUE(IsSamePhoto(a, b));
    EXPECT_FALSE(IsSamePhoto(a, c));
}

TEST_F(PhotoFactsTest, APhotoWithoutDateIsKnownByItsFileTime) {
    // An empty value makes exiftool write no date at all; the zero date is a tag that is present
    // but holds no real time.
    for (const char* date : {"", "0000:00:00 00:00:00"}) {
        const std::string path = Jpeg("undated.jpg", "Z1", date);
        // Must follow Jpeg, since writing the picture sets the file time anew.
        ASSERT_EQ(std::system(("touch -d '2009-07-04 15:16:17' '" + path + "'").c_str()), 0);
        const PhotoFacts f = Facts(path);
        EXPECT_TRUE(f.hasOriginalDate) << date;
        // In FAT's 2-second steps: a copy on the player reads the same.
        EXPECT_EQ(Narrow(f.originalDateText), "2009:07:04 15:16:16") << date;
        // The odd second 17 is rounded down to 16.
        EXPECT_EQ(f.originalSecond, 16);
        // 16 is already even and reads as 16, so it matches the facts taken at 17; 18 below is the
        // next step and must not.
        ASSERT_EQ(std::system(("touch -d '2009-07-04 15:16:16' '" + path + "'").c_str()), 0);
        EXPECT_TRUE(IsSamePhoto(f, Facts(path))) << date;
        ASSERT_EQ(std::system(("touch -d '2009-07-04 15:16:18' '" + path + "'").c_str()), 0);
        EXPECT_FALSE(IsSamePhoto(f, Facts(path))) << date;
    }
}

TEST_F(PhotoFactsTest, MissingOrForeignFilesAreNotRead) {
    PhotoFacts f;
    EXPECT_FALSE(ReadPhotoFacts(FromNarrow((dir + "none.jpg").c_str()), f));
    WriteText(dir + "text.jpg", "not a picture");
    PhotoFacts g;
    // The return value is left open here; what counts is that no date is reported.
    ReadPhotoFacts(FromNarrow((dir + "text.jpg").c_str()), g);
    EXPECT_FALSE(g.hasOriginalDate);
    // Without a date a photo does not even match itself, so unreadable files are never taken for
    // duplicates of each other.
    EXPECT_FALSE(IsSamePhoto(g, g));
    EXPECT_FALSE(IsSameVideo(ReadVideoFacts(FromNarrow((dir + "text.jpg").c_str())),
                             ReadVideoFacts(FromNarrow((dir + "text.jpg").c_str()))));
}

} // namespace
