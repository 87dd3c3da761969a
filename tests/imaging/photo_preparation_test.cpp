// Photos prepared for the player, checked by identify and exiftool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "icc_test_util.h"
#include "image_test_support.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/photo_preparation.h"
#include "imaging/tiff_tag_manager.h"

using namespace imgtest;

namespace {

TEST(PhotoPreparation, OutputSizes) {
    // The expected sizes fit a 4:3 box, 640 x 480 for target 640, which stands upright for
    // portrait photos. Fractions are dropped: 1000 x 900 is limited by its height, and 1000 * 480
    // / 900 = 533.3 gives 533. Small photos are enlarged, as 400 x 300 shows, and a square one is
    // bounded by the short side of the box.
    const struct {
        int w, h, t;
        XpSize out;
    } cases[] = {
        {4000, 3000, 640, {640, 480}}, {4000, 3000, 320, {320, 240}}, {3000, 4000, 640, {480, 640}},
        {1920, 1080, 640, {640, 360}}, {1000, 900, 640, {533, 480}},  {400, 300, 640, {640, 480}},
        {1000, 1000, 640, {480, 480}}, {900, 1000, 640, {480, 533}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreparedPhotoSize(c.w, c.h, c.t), c.out) << c.w << "x" << c.h << " " << c.t;
}

TEST(PhotoPreparation, DecodesAtTheLargestReductionThatKeepsTheOutputSize) {
    const struct {
        int w, h, t, scale;
    } cases[] = {
        {4000, 3000, 640, 4},                       // 1000 x 750; 1/8 would give 500 x 375
        {4000, 3000, 320, 8},                       // 500 x 375
        {3000, 4000, 640, 4}, {2560, 1920, 640, 4}, // exactly 640 x 480
        {2557, 1917, 640, 4},                       // 1/4 rounds up to 640 x 480
        {2552, 1912, 640, 2},                       // 1/4 would give 638 x 478
        {1280, 720, 640, 2},  {1000, 750, 640, 1},  {320, 240, 640, 1}, {8000, 600, 640, 8},
    };
    for (const auto& c : cases) {
        // The output size comes from PreparedPhotoSize and not from the table, so the two
        // functions are tested as a pair. For 8000 x 600 it is 640 x 48, and 1/8 still leaves 1000
        // x 75. For 1000 x 750 even 1/2 would give 500 x 375, too small for 640 x 480, so it is
        // decoded in full.
        const XpSize out = PreparedPhotoSize(c.w, c.h, c.t);
        EXPECT_EQ(PreparedDecodeScale({c.w, c.h}, out), c.scale) << c.w << "x" << c.h << " " << c.t;
    }
}

TEST(PhotoPreparation, ResizesUprightWithExifKept) {
    ScratchFolder dir;
    const std::string src = dir / "IMG.jpg";
    ASSERT_TRUE(MakeJpeg(src, "1600x1200",
                         {"-Orientation#=6", "-Make=Tolm", "-DateTimeOriginal=2008:05:01 10:11:12"},
                         {"plasma:", "-seed", "4"}));
    // The source is stored as 1600 x 1200 with orientation 6, so upright it is a portrait of 1200
    // x 1600, and the expected sizes have their long side vertical.
    const struct {
        int target;
        const char* size;
    } cases[] = {{kPhotoTargetVga, "480x640"}, {kPhotoTargetQvga, "240x320"}};
    for (const auto& c : cases) {
        const std::string out = dir / ("out" + std::to_string(c.target) + ".jpg");
        ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), c.target, L"Exporter"), XpOk);
        EXPECT_EQ(Output({"identify", "-format", "%wx%h %Q", out}), std::string(c.size) + " 90");
        const TagMap t = Tags(out);
        // The pixels have been turned, so the tag must go back to 1. Were the 6 carried over with
        // the other tags, a viewer would turn the picture a second time.
        EXPECT_EQ(t.at("IFD0:Orientation"), "1");
        EXPECT_EQ(t.at("IFD0:Make"), "Tolm");
        EXPECT_EQ(t.at("DateTimeOriginal"), "2008:05:01 10:11:12");
        EXPECT_EQ(t.at("Software"), "Exporter");
    }
}

// A photo whose camera left no date keeps everything it carries and is dated
// by its file's modification time, in local time.
TEST(PhotoPreparation, APhotoWithoutDateKeepsItsTagsAndTakesItsFileTime) {
    ScratchFolder dir;
    // A date can be missing in two ways, with no tag at all or with a tag full of zeros as from a
    // camera whose clock was not set. Both must lead to the file's time.
    const struct {
        const char* name;
        std::vector<std::string> date;
    } cases[] = {
        {"absent", {}},
        {"zero", {"-DateTimeOriginal=0000:00:00 00:00:00", "-CreateDate=0000:00:00 00:00:00"}},
    };
    for (const auto& c : cases) {
        const std::string src = dir / (std::string(c.name) + ".jpg");
        std::vector<std::string> tags = {"-all=",
                                         "-Model=Cam",
                                         "-Artist=Ann",
                                         "-GPSLatitude=48.5",
                                         "-GPSLatitudeRef=N",
                                         "-XMP-dc:Creator=Ann"};
        tags.insert(tags.end(), c.date.begin(), c.date.end());
        ASSERT_TRUE(MakeJpeg(src, "300x200", tags)) << c.name;
        // This has to follow MakeJpeg, because writing the file sets its modification time anew.
        ASSERT_EQ(RunTool({"touch", "-d", "2009-07-04 15:16:17", src}), 0);
        const std::string out = dir / (std::string(c.name) + "-out.jpg");
        ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetVga, L"Exporter"), XpOk) << c.name;
        // 200 * 640 / 300 = 426.7, rounded down to 426.
        EXPECT_EQ(Output({"identify", "-format", "%wx%h", out}), "640x426");
        const TagMap t = Tags(out);
        // The tags given to the source name no make, so it is filled in, while the model that is
        // present stays. The bare photo below has no model either and gets the exporter's name
        // there.
        EXPECT_EQ(t.at("Make"), "TOLM") << c.name;
        EXPECT_EQ(t.at("Model"), "Cam") << c.name;
        EXPECT_EQ(t.at("Artist"), "Ann") << c.name;
        EXPECT_EQ(t.at("GPSLatitude"), "48.5") << c.name;
        EXPECT_EQ(t.at("XMP-dc:Creator"), "Ann") << c.name;
        // The file was stamped 15:16:17 and the date is expected one second lower, at 15:16:16, so
        // comparing with the touched time itself would fail.
        EXPECT_EQ(t.at("DateTimeOriginal"), "2009:07:04 15:16:16") << c.name;
        EXPECT_EQ(t.at("CreateDate"), "2009:07:04 15:16:16") << c.name;
        // The tag describes the new picture, not the 300 pixels of the source.
        EXPECT_EQ(t.at("ExifImageWidth"), "640");
    }
    // No Exif at all: a new segment, dated all the same.
    const std::string bare = dir / "bare.jpg";
    ASSERT_TRUE(MakeJpeg(bare, "300x200", {"-all="}));
    ASSERT_EQ(RunTool({"touch", "-d", "2009-07-04 15:16:17", bare}), 0);
    ASSERT_EQ(ResizePhotoToJpeg(X(bare), X(dir / "bare-out.jpg"), kPhotoTargetVga, L"Exporter"),
              XpOk);
    const TagMap t = Tags(dir / "bare-out.jpg");
    EXPECT_EQ(t.at("Model"), "Exporter");
    EXPECT_EQ(t.at("DateTimeOriginal"), "2009:07:04 15:16:16");
}

// Photos as cameras, phones and editors mark their colours: read with colour
// conversion only when they are Adobe RGB, written marked as what they hold.
TEST(PhotoPreparation, ColourMarkingCases) {
    ScratchFolder dir;
    const std::string adobeIcc = dir / "adobe.icc", p3Icc = dir / "p3.icc";
    WriteBytes(adobeIcc, icctest::DescribedProfile("Adobe RGB (1998)"));
    WriteBytes(p3Icc, icctest::DescribedProfile("Display P3"));
    // The flag converted serves two checks: whether the reader reports Adobe RGB, and whether a
    // read that asks for sRGB gives other pixels than a plain one. The last three columns are the
    // tags of the prepared photo. ColorSpace 65535 alone is not enough for a conversion; it takes
    // the R03 index or the Adobe profile with it.
    const struct {
        const char* name;
        std::vector<std::string> tags;
        bool converted;
        const char* colorSpace;
        const char* index;
        const char* profile;
    } cases[] = {
        {"uncalibrated-alone", {"-ColorSpace#=65535"}, false, "1", "R98", ""},
        {"uncalibrated-r03", {"-ColorSpace#=65535", "-InteropIndex=R03"}, true, "1", "R98", ""},
        {"adobe-profile",
         {"-ColorSpace#=65535", "-ICC_Profile<=" + adobeIcc},
         true,
         "1",
         "R98",
         ""},
        {"p3-profile",
         {"-ColorSpace#=65535", "-ICC_Profile<=" + p3Icc},
         false,
         "65535",
         "",
         "Display P3"},
        {"srgb", {"-ColorSpace#=1"}, false, "1", "R98", ""},
    };
    for (const auto& c : cases) {
        const std::string src = dir / (std::string(c.name) + ".jpg");
        std::vector<std::string> tags = c.tags;
        // With a date of its own the photo does not fall back on its file's time, so colour is all
        // that varies between the cases.
        tags.push_back("-DateTimeOriginal=2008:05:01 10:11:12");
        ASSERT_TRUE(MakeJpeg(src, "64x48", tags, {"xc:#20c040"})) << c.name;
        // The same file is read twice, first as stored and then with conversion to sRGB asked for.
        // IsAdobeRgb is queried after both reads.
        XpImageIoJpeg jpeg;
        XpPixmapPtr plain = jpeg.ReadImageByPathname(X(src), 1, nullptr, XpColour_AsStored,
                                                     XpTurn_AsStored, nullptr);
        XpPixmapPtr asked =
            jpeg.ReadImageByPathname(X(src), 1, nullptr, XpColour_ToSrgb, XpTurn_AsStored, nullptr);
        ASSERT_TRUE(plain && asked) << c.name;
        EXPECT_EQ(jpeg.IsAdobeRgb(), c.converted) << c.name;
        // Offset 24 in row 8 is pixel (8, 8) at three bytes each. The picture is a single flat
        // colour, so one pixel away from the edge speaks for the whole.
        EXPECT_EQ(std::memcmp(plain->Row(8) + 24, asked->Row(8) + 24, 3) != 0, c.converted)
            << c.name;

        const std::string out = dir / (std::string(c.name) + "-out.jpg");
        ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetQvga, L"Exporter"), XpOk) << c.name;
        const TagMap t = Tags(out);
        // A converted photo must be marked sRGB (1 with R98) and lose its Adobe profile, or a
        // viewer would convert it again. The Display P3 photo is not converted, so it keeps 65535
        // and its profile.
        EXPECT_EQ(t.at("ColorSpace"), c.colorSpace) << c.name;
        EXPECT_EQ(t.at("InteropIndex"), c.index) << c.name;
        EXPECT_EQ(t.at("ProfileDescription"), c.profile) << c.name;
        EXPECT_EQ(t.at("Gamma"), "") << c.name;
        EXPECT_EQ(t.at("PrimaryChromaticities"), "") << c.name;
        EXPECT_EQ(t.at("WhitePoint"), "") << c.name;
    }
}

// A phone's photo with a Display P3 profile and XMP but no Exif: the profile
// and the packet travel, and the new Exif does not call the pixels sRGB.
TEST(PhotoPreparation, APhotoWithoutExifKeepsItsProfileAndXmp) {
    ScratchFolder dir;
    const std::string icc = dir / "p3.icc", src = dir / "phone.jpg";
    WriteBytes(icc, icctest::DescribedProfile("Display P3"));
    ASSERT_TRUE(
        MakeJpeg(src, "64x48", {"-ICC_Profile<=" + icc, "-XMP-dc:Creator=Ann"}, {"xc:#20c040"}));
    // Proves that the source carries no Exif before it is used. Otherwise the test would follow
    // the path that copies existing tags and say nothing about a new segment.
    ASSERT_EQ(Output({"exiftool", "-s3", "-EXIF:all", src}), "");
    const std::string out = dir / "out.jpg";
    ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetQvga, L"Exporter"), XpOk);
    const TagMap t = Tags(out);
    EXPECT_EQ(t.at("ProfileDescription"), "Display P3");
    EXPECT_EQ(t.at("ColorSpace"), "65535");
    EXPECT_EQ(t.at("InteropIndex"), "");
    EXPECT_EQ(t.at("XMP-dc:Creator"), "Ann");
    EXPECT_EQ(t.at("Make"), "TOLM");
}

TEST(PhotoPreparation, OriginalSizeTurnsOnlyWhenNeeded) {
    ScratchFolder dir;
    const std::string upright = dir / "upright.jpg";
    ASSERT_TRUE(MakeJpeg(upright, "120x80", {"-Orientation#=1"}));
    // Starts as the opposite of the expected result, so a call that leaves the flag alone fails
    // the check. The next call finds it false for the same reason.
    bool turned = true;
    ASSERT_EQ(PrepareOriginalPhoto(X(upright), X(dir / "u.jpg"), L"Exporter", &turned), XpOk);
    EXPECT_FALSE(turned);
    // An upright photo needs no new file, so nothing is written and the caller goes on with the
    // source. The test of every orientation below relies on this and copies the source itself.
    EXPECT_TRUE(ReadBytes(dir / "u.jpg").empty());

    const std::string sideways = dir / "sideways.jpg";
    ASSERT_TRUE(
        MakeJpeg(sideways, "120x80", {"-Orientation#=6", "-DateTimeOriginal=2008:05:01 10:11:12"}));
    ASSERT_EQ(PrepareOriginalPhoto(X(sideways), X(dir / "s.jpg"), L"Exporter", &turned), XpOk);
    EXPECT_TRUE(turned);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h %Q", dir / "s.jpg"}), "80x120 90");
    EXPECT_EQ(Tags(dir / "s.jpg").at("IFD0:Orientation"), "1");
}

// Every Exif orientation at every size: what a viewer shows of the prepared
// photo is what it shows of the source, and Orientation 1 lies only over
// upright pixels.
TEST(PhotoPreparation, EveryOrientationComesOutUprightAtEverySize) {
    ScratchFolder dir;
    const std::string picture = dir / "picture.jpg";
    // Smooth enough that resampling and re-encoding keep it well above 35 dB,
    // and no mirror or turn of it comes near.
    ASSERT_EQ(RunTool({"convert", "-seed", "7", "-size", "120x80", "plasma:", "-resize",
                       "1200x800!", "-quality", "92", picture}),
              0);
    // The last field has a default of 0, so a row that leaves it out sets no limit of its own. The
    // row for bands allows 200,000 bytes, while the decoded picture takes 1200 * 800 * 3 =
    // 2,880,000.
    const struct {
        int32_t target;
        const char* name;
        const char* landscape; // the upright size for orientations 1-4
        const char* portrait;  // and for 5-8
        int64_t wholePictureBytes = 0;
    } sizes[] = {
        {kPhotoTargetQvga, "qvga", "320x213", "213x320"},
        {kPhotoTargetVga, "vga", "640x426", "426x640"},
        {kPhotoTargetOriginal, "original", "1200x800", "800x1200"},
        // Decoded a band at a time behind the encoder, 64 rows or more each.
        {kPhotoTargetOriginal, "original-in-bands", "1200x800", "800x1200", 200000},
    };
    for (int o = 1; o <= 8; ++o) {
        const std::string src = dir / ("o" + std::to_string(o) + ".jpg");
        // All eight files hold the same compressed pixels and differ in their tags, so each
        // orientation shows another turn or mirror of one picture. The ColorSpace tag of 1 keeps
        // colour conversion out of the comparison.
        std::filesystem::copy_file(picture, src);
        ASSERT_TRUE(RunTool({"exiftool", "-q", "-q", "-overwrite_original",
                             "-Orientation#=" + std::to_string(o),
                             "-DateTimeOriginal=2008:05:01 10:11:12", "-ColorSpace#=1", src}) == 0);
        for (const auto& size : sizes) {
            const std::string what = "orientation " + std::to_string(o) + " at " + size.name;
            const std::string out = dir / ("out-" + std::to_string(o) + size.name + ".jpg");
            bool turned = false;
            if (size.target == kPhotoTargetOriginal) {
                // The limit outlives the call, so it is put back to 0 right after it and before
                // the result is asserted: a failing ASSERT leaves the test at once and would hand
                // the small limit to the tests that follow.
                SetPreparedWholePictureBytes(size.wholePictureBytes);
                const XpResult r = PrepareOriginalPhoto(X(src), X(out), L"Exporter", &turned);
                SetPreparedWholePictureBytes(0);
                ASSERT_EQ(r, XpOk) << what;
                EXPECT_EQ(turned, o != 1) << what;
                // No file was written, so the source takes its place and goes through the same
                // checks. copy_file refuses to overwrite, which is why the name of the size is
                // part of the output path: orientation 1 comes here once for each of the two
                // original-size rows.
                if (!turned) std::filesystem::copy_file(src, out);
            } else {
                ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), size.target, L"Exporter"), XpOk)
                    << what;
            }
            // Orientations 5 to 8 exchange width and height, 1 to 4 do not.
            const std::string shown = o >= 5 ? size.portrait : size.landscape;
            EXPECT_EQ(Output({"identify", "-format", "%wx%h", out}), shown) << what;
            if (o != 1 || size.target != kPhotoTargetOriginal) {
                EXPECT_EQ(Tag(out, "IFD0:Orientation"), "1") << what;
            }
            const std::string reference = dir / "reference.ppm", seen = dir / "seen.ppm";
            // The source is made upright and scaled to the expected size, while the output is made
            // upright at its own size. A wrong turn, or a tag that does not match the pixels,
            // therefore shows up as a low PSNR.
            ASSERT_TRUE(UprightReference(src, reference, shown)) << what;
            ASSERT_TRUE(UprightReference(out, seen)) << what;
            EXPECT_GE(Psnr(seen, reference), 35.0) << what;
            // ResizePhotoToJpeg does not touch the flag, which starts as false for each size, so
            // the thumbnail is checked only for originals that were turned.
            if (!turned) continue;
            // The new thumbnail is upright too.
            XpImageIoJpeg reader;
            XpPixmapPtr thumbnail = reader.ReadThumbnailByPathname(X(out), nullptr);
            ASSERT_TRUE(thumbnail) << what;
            const std::string thumbSize = std::to_string(thumbnail->GetWidth()) + "x" +
                                          std::to_string(thumbnail->GetHeight());
            // The thumbnail fits 160 x 120 with fractions dropped: 800 * 160 / 1200 = 106.7 gives
            // 106. For a portrait the height of 120 is the limit, and 800 * 120 / 1200 = 80.
            EXPECT_EQ(thumbSize, o >= 5 ? "80x120" : "160x106") << what;
            ASSERT_TRUE(UprightReference(src, reference, thumbSize)) << what;
            EXPECT_GE(Psnr(*thumbnail, reference), 28.0) << what;
        }
    }
}

// A photo the player cannot show is refused at every size, the original one
// included, where it would otherwise go as it is.
// Decoded in bands or whole, a turned photo comes out the same, pixel for
// pixel, whatever its chroma sampling.
TEST(PhotoPreparation, BandsGiveThePixelsOfAWholeDecode) {
    ScratchFolder dir;
    for (const char* sampling : {"2x2", "2x1", "1x1"}) {
        const std::string src = dir / "src.jpg";
        ASSERT_EQ(RunTool({"convert", "-seed", "4", "-size", "80x60", "plasma:", "-resize",
                           "640x480!", "-sampling-factor", sampling, "-quality", "90", src}),
                  0);
        // Begins at 2 because an upright photo is not rewritten, which would leave no output to
        // compare. Each pass replaces only the tags of the same source, so its compressed pixels
        // stay as they are.
        for (int o = 2; o <= 8; ++o) {
            const std::string what = std::string(sampling) + " orientation " + std::to_string(o);
            ASSERT_EQ(RunTool({"exiftool", "-q", "-q", "-overwrite_original",
                               "-Orientation#=" + std::to_string(o), "-ColorSpace#=1", src}),
                      0);
            bool turned = false;
            // The whole picture takes 640 * 480 * 3 = 921,600 bytes, far above this limit, so the
            // first call works in bands. The limit is lifted before the second call, which gives
            // the whole decode to compare with.
            SetPreparedWholePictureBytes(50000);
            const XpResult banded =
                PrepareOriginalPhoto(X(src), X(dir / "bands.jpg"), L"Exporter", &turned);
            SetPreparedWholePictureBytes(0);
            ASSERT_EQ(banded, XpOk) << what;
            ASSERT_EQ(PrepareOriginalPhoto(X(src), X(dir / "whole.jpg"), L"Exporter", &turned),
                      XpOk)
                << what;
            XpImageIoJpeg a, b;
            // Both results are read as stored, so neither a colour conversion nor a turn in the
            // reader can hide or add a difference.
            XpPixmapPtr p = a.ReadImageByPathname(X(dir / "bands.jpg"), 1, nullptr,
                                                  XpColour_AsStored, XpTurn_AsStored, nullptr);
            XpPixmapPtr q = b.ReadImageByPathname(X(dir / "whole.jpg"), 1, nullptr,
                                                  XpColour_AsStored, XpTurn_AsStored, nullptr);
            ASSERT_TRUE(p && q) << what;
            ASSERT_EQ(p->GetSize(), q->GetSize()) << what;
            // Counts the rows that differ instead of stopping at the first, so a failure tells a
            // single bad seam from a picture that is wrong throughout.
            int rows = 0;
            for (int y = 0; y < p->GetHeight(); ++y)
                rows += std::memcmp(p->Row(y), q->Row(y), size_t(p->GetWidth()) * 3) != 0;
            EXPECT_EQ(rows, 0) << what;
        }
    }
}

// A progressive photo is read whole however large: every decode of it reads
// all its scans.
TEST(PhotoPreparation, TurnsAProgressivePhotoWhole) {
    ScratchFolder dir;
    const std::string src = dir / "progressive.jpg";
    ASSERT_EQ(RunTool({"convert", "-seed", "9", "-size", "64x48", "plasma:", "-resize", "640x480!",
                       "-interlace", "JPEG", "-quality", "92", src}),
              0);
    ASSERT_EQ(RunTool({"exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=7",
                       "-ColorSpace#=1", src}),
              0);
    // The limit is again far below the 921,600 bytes of the picture, but here the photo is read
    // whole in spite of it.
    SetPreparedWholePictureBytes(10000);
    bool turned = false;
    const XpResult r = PrepareOriginalPhoto(X(src), X(dir / "out.jpg"), L"Exporter", &turned);
    SetPreparedWholePictureBytes(0);
    ASSERT_EQ(r, XpOk);
    EXPECT_TRUE(turned);
    ASSERT_TRUE(UprightReference(src, dir / "reference.ppm"));
    ASSERT_TRUE(UprightReference(dir / "out.jpg", dir / "seen.ppm"));
    // Orientation 7 mirrors the picture across a diagonal, so 640 x 480 comes out as 480 x 640.
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", dir / "out.jpg"}), "480x640");
    EXPECT_GE(Psnr(dir / "seen.ppm", dir / "reference.ppm"), 35.0);
}

TEST(PhotoPreparation, RefusesWhatThePlayerCannotShowAtEverySize) {
    ScratchFolder dir;
    // A header declaring 60000 x 60000 over the data of 16 x 16 pixels.
    const std::string small = dir / "small.jpg";
    ASSERT_TRUE(MakeJpeg(small, "16x16", {}, {"xc:orange", "-sampling-factor", "2x2"}));
    std::vector<uint8_t> declared = ReadBytes(small);
    // Only the size in the frame header changes; the compressed data still covers 16 x 16 pixels.
    // The assertion makes sure that the header was found and patched.
    ASSERT_TRUE(SetFrameSize(declared, 60000, 60000));
    WriteBytes(dir / "declared.jpg", declared);
    // A cut inside the first row of blocks of a wide photo.
    const std::string wide = dir / "wide.jpg";
    ASSERT_TRUE(MakeJpeg(wide, "4000x64", {}, {"plasma:", "-sampling-factor", "2x2"}));
    std::vector<uint8_t> cut = ReadBytes(wide);
    // With 2x2 sampling a row of blocks is 16 pixels high, so 64 rows make four of them. Each
    // takes roughly a quarter of the data, and a tenth of the file ends within the first.
    cut.resize(cut.size() / 10); // of four rows of blocks
    WriteBytes(dir / "cut-early.jpg", cut);
    ASSERT_TRUE(MakeJpeg(dir / "cmyk.jpg", "64x48", {}, {"xc:orange", "-colorspace", "CMYK"}));
    // The same data marked as YCCK by its Adobe segment's transform byte.
    std::vector<uint8_t> ycck = ReadBytes(dir / "cmyk.jpg");
    bool marked = false;
    // Walks the JPEG segments from the one after the two-byte start marker. The big-endian length
    // at p + 2 counts itself but not the marker, hence the extra 2 in each step. Requiring 16
    // bytes from p on keeps the transform byte at p + 15 within the buffer.
    for (size_t p = 2; p + 16 <= ycck.size() && ycck[p] == 0xFF && !marked;
         p += 2 + (size_t(ycck[p + 2]) << 8 | ycck[p + 3]))
        if (ycck[p + 1] == 0xEE && std::memcmp(&ycck[p + 4], "Adobe", 5) == 0)
            ycck[p + 15] = 2, marked = true;
    // Without the Adobe segment the file would still be the plain CMYK one, and the YCCK case
    // would pass without being tested.
    ASSERT_TRUE(marked);
    WriteBytes(dir / "ycck.jpg", ycck);

    for (const char* name : {"declared.jpg", "cut-early.jpg", "cmyk.jpg", "ycck.jpg"}) {
        const XpString src = X(dir / name);
        for (const int32_t target : {kPhotoTargetQvga, kPhotoTargetVga}) {
            EXPECT_EQ(ResizePhotoToJpeg(src, X(dir / "out.jpg"), target, L"Exporter"),
                      XpErr_BadFormat)
                << name << " " << target;
            // A refusal must leave no partial file behind. The name out.jpg is shared by all the
            // cases, so a file left by one of them would also fail the later checks.
            EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << name;
        }
        bool turned = true;
        EXPECT_EQ(PrepareOriginalPhoto(src, X(dir / "out.jpg"), L"Exporter", &turned),
                  XpErr_BadFormat)
            << name;
        EXPECT_FALSE(turned) << name;
        // Turned or not.
        const std::string sideways = dir / (std::string("six-") + name);
        std::filesystem::copy_file(dir / name, sideways);
        ASSERT_EQ(
            RunTool({"exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=6", sideways}),
            0)
            << name;
        EXPECT_EQ(PrepareOriginalPhoto(X(sideways), X(dir / "out.jpg"), L"Exporter", &turned),
                  XpErr_BadFormat)
            << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << name;
    }
}

// A photo cut after its first rows still goes, its missing rows filled in by
// the decoder, at every size.
TEST(PhotoPreparation, KeepsAPhotoCutAfterItsFirstRows) {
    ScratchFolder dir;
    const std::string whole = dir / "whole.jpg";
    ASSERT_TRUE(MakeJpeg(whole, "320x240", {}, {"plasma:"}));
    std::vector<uint8_t> bytes = ReadBytes(whole);
    // Three fifths of the file leaves complete rows at the top, unlike the cut within the first
    // row of blocks, which is refused above.
    bytes.resize(bytes.size() * 3 / 5);
    const std::string cut = dir / "cut.jpg";
    WriteBytes(cut, bytes);
    for (const int32_t target : {kPhotoTargetQvga, kPhotoTargetVga}) {
        ASSERT_EQ(ResizePhotoToJpeg(X(cut), X(dir / "out.jpg"), target, L"Exporter"), XpOk)
            << target;
        // The photo is 4:3 landscape, so the output is as wide as the target. The 640 case also
        // enlarges it from 320.
        EXPECT_EQ(Output({"identify", "-format", "%w", dir / "out.jpg"}), std::to_string(target));
    }
    bool turned = true;
    // With no turn to make, the cut photo is accepted as it stands and the flag must change from
    // true to false. Once it is tagged with orientation 6 it has to be decoded, and comes out at
    // 240 x 320.
    EXPECT_EQ(PrepareOriginalPhoto(X(cut), X(dir / "o.jpg"), L"Exporter", &turned), XpOk);
    EXPECT_FALSE(turned);
    ASSERT_EQ(RunTool({"exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=6", cut}), 0);
    EXPECT_EQ(PrepareOriginalPhoto(X(cut), X(dir / "o.jpg"), L"Exporter", &turned), XpOk);
    EXPECT_TRUE(turned);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", dir / "o.jpg"}), "240x320");
}

TEST(PhotoPreparation, ReportsUnreadableSources) {
    ScratchFolder dir;
    WriteBytes(dir / "bad.jpg", {'x', 'y', 'z'});
    EXPECT_EQ(ResizePhotoToJpeg(X(dir / "bad.jpg"), X(dir / "o.jpg"), 640, L"x"), XpErr_BadFormat);
    // Only success is ruled out for a missing source, so the exact error is left open, while data
    // that is no JPEG must give XpErr_BadFormat.
    EXPECT_NE(ResizePhotoToJpeg(X(dir / "none.jpg"), X(dir / "o.jpg"), 640, L"x"), XpOk);
    // Both calls name the same output, so one check covers the two failures: neither may leave any
    // bytes in it.
    EXPECT_TRUE(ReadBytes(dir / "o.jpg").empty());
}

} // namespace
