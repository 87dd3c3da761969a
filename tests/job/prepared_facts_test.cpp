// The facts a prepared photo will carry, read from its source before it is
// prepared, against those read from the photo once it is prepared.
#include "imaging/photo_preparation.h"
#include "job/duplicate_check.h"
#include "job/photo_facts_reader.h"
#include "tests/job/job_test_support.h"

namespace {

struct FactsCase {
    const char* name;
    const char* exif; // exiftool arguments, or "" for a photo without Exif
    int width;        // 0: original size
};

// The cases cover what can make a foretold value differ from a real one: missing tags, a date of
// zeros, a photo without Exif, and original-size photos that are either rewritten upright or sent
// as they are.
const FactsCase kFacts[] = {
    {"every compared value",
     "-Make=Tolm -Model=Z1 -DateTimeOriginal='2008:05:01 10:00:07' -ISO=200 -Flash=16 "
     "-FocalLength=35 -FNumber=2.8 -ExposureTime=0.01 -ShutterSpeedValue=0.01",
     640},
    {"no capture date: the file's time", "-Make=Tolm -Model=Z1 -ISO=400", 640},
    {"a zero capture date", "-DateTimeOriginal='0000:00:00 00:00:00' -Model=Z3", 320},
    {"no make or model", "-DateTimeOriginal='2009:01:02 03:04:05' -FNumber=4", 640},
    {"no Exif at all", "", 640},
    {"original size, turned", "-Orientation#=6 -DateTimeOriginal='2008:05:01 10:00:00'", 0},
    {"original size, upright", "-Model=Z1 -DateTimeOriginal='2008:05:01 10:00:00'", 0},
    // Mirrored photos are rewritten upright too, dated by their file's time.
    {"original size, mirrored", "-Orientation#=2 -Model=Z2", 0},
    {"original size, transposed", "-Orientation#=5 -ISO=100", 0},
};

class PreparedFactsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("prepared"); }
    void TearDown() override { RemoveTree(dir); }
    std::string dir;
};

// Compares value by value first, so that a failure names the field and the case. IsSamePhoto comes
// last, as the two sets of facts must also agree under the job's own rule.
void ExpectSameFacts(const PhotoFacts& a, const PhotoFacts& b, const char* name) {
    EXPECT_EQ(a.hasOriginalDate, b.hasOriginalDate) << name;
    EXPECT_EQ(Narrow(a.originalDateText), Narrow(b.originalDateText)) << name;
    EXPECT_EQ(a.originalSecond, b.originalSecond) << name;
    EXPECT_EQ(a.hasTags, b.hasTags) << name;
    EXPECT_EQ(a.isoSpeed, b.isoSpeed) << name;
    EXPECT_EQ(a.shutter, b.shutter) << name;
    EXPECT_EQ(a.flash, b.flash) << name;
    EXPECT_EQ(a.focalLength, b.focalLength) << name;
    EXPECT_EQ(a.fNumber, b.fNumber) << name;
    EXPECT_EQ(a.make, b.make) << name;
    EXPECT_EQ(a.model, b.model) << name;
    EXPECT_TRUE(IsSamePhoto(a, b)) << name;
}

TEST_F(PreparedFactsTest, TheSourcesTagsTellWhatThePreparedPhotoCarries) {
    const XpString software(L"Exporter");
    int n = 0;
    for (const auto& c : kFacts) {
        const std::string source = dir + "src" + std::to_string(++n) + ".jpg";
        std::string make = "convert -size 800x600 plasma:fractal -quality 90 '" + source + "'";
        // Exif is added by a second command only where the case has arguments. With "" the picture
        // stays just as convert wrote it.
        if (*c.exif)
            make += std::string(" && exiftool -q -q -overwrite_original ") + c.exif + " '" +
                    source + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // Photos without a usable capture date are dated by their file's time, so that time is
        // fixed. It must be set after exiftool has run, because rewriting the file would change it
        // again.
        ASSERT_EQ(std::system(("touch -d '2011-02-03 04:05:07' '" + source + "'").c_str()), 0);

        // Read while only the source exists, as the job does it, so nothing can be taken from the
        // prepared file.
        PhotoFacts predicted;
        ASSERT_TRUE(
            ReadPreparedPhotoFacts(FromNarrow(source.c_str()), c.width, software, predicted))
            << c.name;
        // Follows the file that would go to the player: the source at first, and the prepared one
        // once something has been written there.
        XpString sent = FromNarrow(source.c_str());
        const XpString prepared =
            FromNarrow((dir + "prepared" + std::to_string(n) + ".jpg").c_str());
        if (c.width > 0) {
            ASSERT_EQ(ResizePhotoToJpeg(sent, prepared, c.width, software), XpOk) << c.name;
            sent = prepared;
        } else {
            // At original size a new file is only used when the photo had to be turned. An upright
            // one is sent as it is, and its facts are then read from the source itself.
            bool turned = false;
            ASSERT_EQ(PrepareOriginalPhoto(sent, prepared, software, &turned), XpOk) << c.name;
            if (turned) sent = prepared;
        }
        PhotoFacts read;
        ASSERT_TRUE(ReadPhotoFacts(sent, read)) << c.name;
        ExpectSameFacts(predicted, read, c.name);
    }
}

TEST_F(PreparedFactsTest, WhatCannotBeKnownBeforeIsNotGuessed) {
    WriteText(dir + "not.jpg", "no photo");
    PhotoFacts facts;
    // A file that is no photo and one that does not exist both give false, so a caller can tell
    // "not known" from facts that are merely empty.
    EXPECT_FALSE(ReadPreparedPhotoFacts(FromNarrow((dir + "not.jpg").c_str()), 640, L"E", facts));
    EXPECT_FALSE(
        ReadPreparedPhotoFacts(FromNarrow((dir + "missing.jpg").c_str()), 640, L"E", facts));
}

} // namespace
