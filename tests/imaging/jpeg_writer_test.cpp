// Writing re-encoded photos, checked by exiftool and identify.
#include <gtest/gtest.h>

#include <filesystem>

#include "icc_test_util.h"
#include "image_test_support.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"

using namespace imgtest;

namespace {

// Builds a picture whose first channel climbs from left to right and second from top to bottom, so
// a shifted, mirrored or turned copy would differ from it. The ramps stop short of 255: at w = 320
// the last column holds 319 * 255 / 320 = 254. The checks here are EXPECT because gtest's ASSERT
// macros return without a value and do not compile in a function that returns a pointer.
std::unique_ptr<XpPixmapBGR> Gradient(int w, int h) {
    auto p = std::make_unique<XpPixmapBGR>();
    EXPECT_EQ(p->Create(w, h), XpOk);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = p->Row(y) + 3 * x;
            q[0] = uint8_t(x * 255 / w);
            q[1] = uint8_t(y * 255 / h);
            q[2] = 200;
        }
    return p;
}

// Makes IFD 0 in advance, because some tests go straight through GetIFD(0) without checking what
// it returns.
XpTiffTagManagerPtr EmptyStore() {
    auto tags = std::make_shared<XpTiffTagManager>();
    tags->Create();
    tags->EnsureIFD(0);
    return tags;
}

// Writes with no tag store at all, so each value checked below is one the writer supplied itself
// or took from the pixmap and its constructor arguments. The L"Photo Exporter" name has to turn up
// in both Model and Software, and the {} rectangle stands for the whole picture.
TEST(JpegWriter, FreshExifSegmentCarriesTheDefaults) {
    ScratchFolder dir;
    const std::string path = dir / "fresh.jpg";
    XpImageIoJpeg writer(90, L"Photo Exporter");
    ASSERT_EQ(writer.WriteByPathname(*Gradient(320, 240), nullptr, X(path), nullptr, {},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    const TagMap t = Tags(path);
    // Fetched by itself with -b, which prints the raw value, so the exact count of 31 spaces is
    // compared.
    EXPECT_EQ(Output({"exiftool", "-b", "-ImageDescription", path}), std::string(31, ' '));
    EXPECT_EQ(t.at("Make"), "TOLM");
    EXPECT_EQ(t.at("Model"), "Photo Exporter");
    EXPECT_EQ(t.at("Software"), "Photo Exporter");
    EXPECT_EQ(t.at("IFD0:Orientation"), "1");
    EXPECT_EQ(t.at("XResolution"), "72");
    EXPECT_EQ(t.at("ResolutionUnit"), "2");
    EXPECT_EQ(t.at("YCbCrPositioning"), "2");
    EXPECT_EQ(t.at("ExifVersion"), "0221");
    EXPECT_EQ(t.at("ColorSpace"), "1");
    EXPECT_EQ(t.at("InteropIndex"), "R98");
    EXPECT_EQ(t.at("InteropVersion"), "0100");
    EXPECT_EQ(t.at("ExifImageWidth"), "320");
    EXPECT_EQ(t.at("ExifImageHeight"), "240");
    EXPECT_EQ(t.at("FlashpixVersion"), "0100");
    EXPECT_FALSE(t.at("DateTimeOriginal").empty());

    // Baseline, 2x1 luma sampling, no JFIF or Adobe marker.
    EXPECT_EQ(t.at("EncodingProcess"), "0");
    EXPECT_EQ(t.at("YCbCrSubSampling"), "2 1");
    EXPECT_EQ(Output({"identify", "-format", "%[jpeg:sampling-factor]", path}), "2x1,1x1,1x1");
    // The Exif segment must be the very first one after the start of the image. 0xE0 is APP0,
    // where JFIF lives, and 0xEE is APP14, which carries the Adobe marker; neither may appear
    // anywhere among the segments.
    const auto segments = Segments(ReadBytes(path));
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments[0].marker, 0xE1);
    for (const auto& s : segments) {
        EXPECT_NE(s.marker, 0xE0);
        EXPECT_NE(s.marker, 0xEE);
    }

    // The thumbnail: 160x120, right behind the TIFF structure.
    const std::string exifData(segments[0].data.begin(), segments[0].data.end());
    const long offset = std::stol(t.at("ThumbnailOffset"));
    const long length = std::stol(t.at("ThumbnailLength"));
    // exiftool counts the offset from the start of the file; the TIFF header is at 12.
    EXPECT_EQ(offset - 12 + length, long(exifData.size()) - 6);
    std::string thumb;
    imgtest::RunTool({"exiftool", "-b", "-ThumbnailImage", path}, &thumb);
    WriteBytes(dir / "thumb.jpg", std::vector<uint8_t>(thumb.begin(), thumb.end()));
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", dir / "thumb.jpg"}), "160x120");
    // This reads the main picture, not the thumbnail: identify estimates the quality from the
    // quantization tables, and it must match the 90 given to the constructor.
    EXPECT_EQ(Output({"identify", "-format", "%Q", path}), "90");
}

// Here the write mode alone decides, as there are neither tags nor a profile. Exif has no number
// of its own for Adobe RGB: ColorSpace becomes 65535 (uncalibrated), and the R03 interoperability
// index together with gamma, white point and coefficients tells a reader which space is meant.
TEST(JpegWriter, MarksAdobeRgbWhenAsked) {
    ScratchFolder dir;
    const std::string path = dir / "adobe.jpg";
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Gradient(64, 48), nullptr, X(path), nullptr, {},
                                     XpWrite_ToAdobeRgb, XpWrite_Upright),
              XpOk);
    const TagMap t = Tags(path);
    EXPECT_EQ(t.at("ColorSpace"), "65535");
    EXPECT_EQ(t.at("InteropIndex"), "R03");
    EXPECT_EQ(t.at("Gamma"), "2.2");
    EXPECT_EQ(t.at("WhitePoint"), "0.313 0.329");
    EXPECT_EQ(t.at("YCbCrCoefficients"), "0.299 0.587 0.114");
}

TEST(JpegWriter, AnEmbeddedProfileMarksAdobeRgbOnlyWhereTheTagsSaySo) {
    ScratchFolder dir;
    // Each row pairs a profile with a source ColorSpace tag. R03 needs both an Adobe RGB
    // description and the tag 0xFFFF; 0xFFFF with an sRGB profile, or with none, is written as 1
    // and R98. A Display P3 profile gives 65535 whatever the tag said, since neither index
    // describes it. In each row that has a profile, the profile itself is carried over.
    const struct {
        const char* name;
        std::string description; // empty: no profile
        uint16_t colorSpace;
        const char* writtenColorSpace;
        const char* interop;
        bool profileKept;
    } cases[] = {
        {"adobe", "Adobe RGB 1998 (Tolm Corporation)", 0xFFFF, "65535", "R03", true},
        {"srgb-profile", "sRGB IEC61966-2.1", 1, "1", "R98", true},
        {"vetoed", "sRGB IEC61966-2.1", 0xFFFF, "1", "R98", true},
        {"no-profile", "", 0xFFFF, "1", "R98", false},
        {"p3-profile", "Display P3", 0xFFFF, "65535", "", true},
        {"p3-profile-srgb-tag", "Display P3", 1, "65535", "", true},
    };
    for (const auto& c : cases) {
        // A new store for each row, so that no profile or tag from the row before can affect the
        // result.
        XpTiffTagManagerPtr tags = EmptyStore();
        XpTiffTagIFD* ifd0 = tags->EnsureIFD(0);
        if (!c.description.empty()) {
            const auto profile = icctest::DescribedProfile(c.description);
            ifd0->SetUndefined(XpTiffTag_IccProfile, profile.data(), uint32_t(profile.size()));
        }
        ifd0->EnsureSubIFD(XpTiffTag_ExifIFD)->SetShort(XpTiffTag_ColorSpace, c.colorSpace);
        const std::string path = dir / (std::string(c.name) + ".jpg");
        XpImageIoJpeg writer(90, L"x");
        ASSERT_EQ(writer.WriteByPathname(*Gradient(64, 48), tags, X(path), nullptr, {},
                                         XpWrite_AsSrgb, XpWrite_Upright),
                  XpOk)
            << c.name;
        const TagMap t = Tags(path);
        EXPECT_EQ(t.at("ColorSpace"), c.writtenColorSpace) << c.name;
        EXPECT_EQ(t.at("InteropIndex"), c.interop) << c.name;
        EXPECT_EQ(t.at("ProfileDescription"), c.profileKept ? c.description : "") << c.name;
        // Gamma and primaries must go with R03 and not with 65535 alone: the P3 rows are
        // uncalibrated too, yet must carry neither.
        const bool adobe = std::string(c.interop) == "R03";
        EXPECT_EQ(t.at("Gamma"), adobe ? "2.2" : "") << c.name;
        EXPECT_EQ(t.at("PrimaryChromaticities").empty(), !adobe) << c.name;
    }
}

// Profile chunks are numbered in one byte, so a JPEG can hold 255 of them at most.
TEST(JpegWriter, LeavesOutAProfileOfMoreThan255Chunks) {
    ScratchFolder dir;
    XpTiffTagManagerPtr tags = EmptyStore();
    std::vector<uint8_t> profile = icctest::DescribedProfile("Adobe RGB 1998 (Tolm Corporation)");
    // A chunk has room for 65533 bytes less the 14 of its "ICC_PROFILE" header and numbering,
    // which is 65519. 255 * 65519 + 1 = 16707346 bytes therefore need a 256th chunk for a single
    // byte. The zeros are appended, so the description at the front stays as it was.
    profile.resize(255 * 65519 + 1, 0);
    tags->EnsureIFD(0)->SetUndefined(XpTiffTag_IccProfile, profile.data(),
                                     uint32_t(profile.size()));
    const std::string path = dir / "huge.jpg";
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Gradient(64, 48), tags, X(path), nullptr, {}, XpWrite_AsSrgb,
                                     XpWrite_Upright),
              XpOk);
    // Leaving the profile out is not an error for the write, which returned XpOk. It shows only on
    // reading back, where no profile comes out, while the picture is there at full size.
    XpImageIoJpeg reader;
    EXPECT_FALSE(reader.GetIccProfileByPathname(X(path)));
    EXPECT_EQ(reader.lastResult, XpErr_NoData);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", path}), "64x48");
}

TEST(JpegWriter, ChecksTheRectangleAndTheSoftwareName) {
    ScratchFolder dir;
    auto picture = Gradient(64, 48);
    XpImageIoJpeg writer(90, L"x");
    // The rectangle is left, top, right, bottom. With its right edge 5 before its left edge 10 it
    // is refused, not swapped round.
    EXPECT_EQ(writer.WriteByPathname(*picture, nullptr, X(dir / "a.jpg"), nullptr, {10, 10, 5, 20},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpErr_BadParameter);
    // An all-zero rectangle is not taken as empty: it selects the whole picture.
    ASSERT_EQ(writer.WriteByPathname(*picture, nullptr, X(dir / "b.jpg"), nullptr, {0, 0, 0, 0},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", dir / "b.jpg"}), "64x48");
    // Edges outside the 64x48 picture are clipped. Left -5 becomes 0 and bottom 100 becomes 48,
    // which leaves 40 - 0 = 40 by 48 - 8 = 40, and the Exif size has to follow the clipped
    // rectangle.
    ASSERT_EQ(writer.WriteByPathname(*picture, nullptr, X(dir / "c.jpg"), nullptr, {-5, 8, 40, 100},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", dir / "c.jpg"}), "40x40");
    EXPECT_EQ(Tag(dir / "c.jpg", "ExifImageWidth"), "40");

    // An object made without a name can still read, as the reader in the test above does, but it
    // cannot write.
    XpImageIoJpeg nameless;
    EXPECT_EQ(nameless.WriteByPathname(*picture, nullptr, X(dir / "d.jpg"), nullptr, {},
                                       XpWrite_AsSrgb, XpWrite_Upright),
              XpErr_NoSoftwareName);
}

TEST(JpegWriter, AFailedWriteLeavesTheTargetAlone) {
    ScratchFolder dir;
    const std::string path = dir / "keep.jpg";
    // Three bytes that are no JPEG: they show any change to the target, and the later successful
    // write has to replace them without needing a readable picture there.
    WriteBytes(path, {'o', 'l', 'd'});
    XpImageIoJpeg nameless;
    EXPECT_NE(nameless.WriteByPathname(*Gradient(8, 8), nullptr, X(path), nullptr, {},
                                       XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Gradient(8, 8), nullptr, X(path), nullptr, {}, XpWrite_AsSrgb,
                                     XpWrite_Upright),
              XpOk);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", path}), "8x8");
    size_t files = 0;
    // Counted after both the failed and the successful write, so a leftover from either would push
    // the number above one.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u); // no temporary file left
}

// The source version is raised to 0221, the one a fresh segment gets, but not lowered to it: 0230
// stays, 0210 becomes 0221.
TEST(JpegWriter, KeepsANewerExifVersion) {
    ScratchFolder dir;
    const struct {
        const char* source;
        const char* written;
    } cases[] = {{"0230", "0230"}, {"0210", "0221"}};
    for (const auto& c : cases) {
        XpTiffTagManagerPtr tags = EmptyStore();
        // ExifVersion is four characters of undefined type with no closing zero, hence the
        // explicit length 4.
        tags->GetIFD(0)
            ->EnsureSubIFD(XpTiffTag_ExifIFD)
            ->SetUndefined(XpTiffTag_ExifVersion, c.source, 4);
        const std::string path = dir / (std::string(c.source) + ".jpg");
        XpImageIoJpeg writer(90, L"x");
        ASSERT_EQ(writer.WriteByPathname(*Gradient(16, 16), tags, X(path), nullptr, {},
                                         XpWrite_AsSrgb, XpWrite_Upright),
                  XpOk);
        EXPECT_EQ(Tag(path, "ExifVersion"), c.written) << c.source;
    }
}

// Tags that describe the photo survive the trip, while those that describe the old file or its
// pixels are replaced or dropped. Orientation 6 is applied when the 640x480 source is read
// upright, so the pixmap is 480x640. The new file must then say 1, or viewers would turn it a
// second time.
TEST(JpegWriter, CarriesTheSourceTagsAndXmp) {
    ScratchFolder dir;
    const std::string source = dir / "camera.jpg";
    ASSERT_TRUE(MakeJpeg(source, "640x480",
                         {"-Make=Tolm", "-Model=DSC-1", "-Orientation#=6", "-ISO=200",
                          "-DateTimeOriginal=2008:05:01 10:11:12", "-XMP-dc:Title=Pier",
                          "-ImageWidth=640", "-Software=camera firmware"}));
    XpImageIoJpeg jpeg(90, L"Exporter");
    XpTiffTagManagerPtr tags = jpeg.GetTiffTagManagerByPathname(X(source));
    ASSERT_TRUE(tags);
    XpPixmapPtr p =
        jpeg.ReadImageByPathname(X(source), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr);
    ASSERT_TRUE(p);
    const std::string path = dir / "out.jpg";
    ASSERT_EQ(jpeg.WriteByPathname(*p, tags, X(path), nullptr, {}, XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    const TagMap t = Tags(path);
    EXPECT_EQ(t.at("Make"), "Tolm");
    EXPECT_EQ(t.at("Model"), "DSC-1");
    EXPECT_EQ(t.at("ISO"), "200");
    EXPECT_EQ(t.at("IFD0:Orientation"), "1");
    EXPECT_EQ(t.at("Software"), "Exporter");
    EXPECT_EQ(t.at("DateTimeOriginal"), "2008:05:01 10:11:12");
    EXPECT_EQ(t.at("ExifImageWidth"), "480");
    EXPECT_EQ(t.at("ExifImageHeight"), "640");
    EXPECT_EQ(t.at("XMP-dc:Title"), "Pier");
    EXPECT_TRUE(t.at("IFD0:ImageWidth").empty());
    // The Exif segment comes first and XMP second. Both use marker 0xE1, so only the text at the
    // start of the data tells them apart: "Exif", or the 28 characters of the XMP namespace.
    const auto segments = Segments(ReadBytes(path));
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].marker, 0xE1);
    EXPECT_EQ(std::string(segments[0].data.begin(), segments[0].data.begin() + 4), "Exif");
    EXPECT_EQ(segments[1].marker, 0xE1);
    EXPECT_EQ(std::string(segments[1].data.begin(), segments[1].data.begin() + 28),
              "http://ns.adobe.com/xap/1.0/");
}

TEST(JpegWriter, LeavesOutMetadataTheLibraryRefuses) {
    ScratchFolder dir;
    XpTiffTagManagerPtr tags = EmptyStore();
    // A segment's length field has two bytes and counts itself, which leaves 65533 bytes of data.
    // At 70000 bytes, neither the Exif block holding this tag nor the XMP packet fits.
    std::vector<uint8_t> big(70000, 'z');
    tags->GetIFD(0)->SetUndefined(0xC000, big.data(), uint32_t(big.size()));
    tags->GetIFD(0)->SetAscii(XpTiffTag_Make, "BigMaker");
    uint64_t n = 0;
    tags->GetXmp().Write(big.data(), big.size(), &n);
    const std::string path = dir / "big.jpg";
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Gradient(32, 32), tags, X(path), nullptr, {}, XpWrite_AsSrgb,
                                     XpWrite_Upright),
              XpOk);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", path}), "32x32");
    // 0xE0 to 0xEF are APP0 to APP15. None may be present, so the small Make tag goes together
    // with the Exif block it belonged to, and the write still succeeds.
    for (const auto& s : Segments(ReadBytes(path)))
        EXPECT_FALSE(s.marker >= 0xE0 && s.marker <= 0xEF) << int(s.marker);
}

TEST(JpegWriter, RotatesLosslessly) {
    ScratchFolder dir;
    const std::string path = dir / "turn.jpg";
    // Both sides are multiples of 16, so the picture consists of whole coding blocks and can be
    // turned without re-encoding. The red rectangle covers the stored top left corner, 32 wide and
    // 16 high.
    ASSERT_TRUE(MakeJpeg(path, "320x240",
                         {"-Orientation#=6", "-DateTimeOriginal=2008:05:01 10:11:12",
                          "-XMP-dc:Title=Turned", "-Comment=kept"},
                         {"xc:blue", "-fill", "red", "-draw", "rectangle 0,0 31,15"}));
    XpImageIoJpeg jpeg(90, L"Exporter");
    ASSERT_EQ(jpeg.RotateByPathname(X(path), 3), XpOk);
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", path}), "240x320");
    const TagMap t = Tags(path);
    EXPECT_EQ(t.at("IFD0:Orientation"), "1");
    EXPECT_EQ(t.at("ExifImageWidth"), "240");
    EXPECT_EQ(t.at("DateTimeOriginal"), "2008:05:01 10:11:12");
    EXPECT_EQ(t.at("XMP-dc:Title"), "Turned");
    EXPECT_EQ(t.at("Comment"), "kept");
    XpPixmapPtr p =
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_AsStored, XpTurn_Upright, nullptr);
    ASSERT_TRUE(p);
    // A clockwise quarter turn takes stored (x, y) to (239 - y, x), so the red area lands on
    // columns 224 to 239 and rows 0 to 31. Pixel (235, 5) was (5, 4) before.
    EXPECT_GT(PixelAt(*p, 235, 5).r, 200); // the red corner is now top right

    // Every rotation code, each on the orientation it makes upright.
    for (int code = 1; code <= 7; ++code) {
        const int o = XpOrientationForRotation(code);
        const std::string what = "code " + std::to_string(code);
        const std::string photo = dir / ("code" + std::to_string(code) + ".jpg");
        ASSERT_TRUE(MakeJpeg(photo, "320x240",
                             {"-Orientation#=" + std::to_string(o), "-ColorSpace#=1",
                              "-DateTimeOriginal=2008:05:01 10:11:12"},
                             {"-seed", "3", "plasma:"}));
        const std::string reference = dir / "reference.ppm", seen = dir / "seen.ppm";
        // The reference must be made before the rotation, which rewrites the photo in place.
        ASSERT_TRUE(UprightReference(photo, reference));
        ASSERT_EQ(jpeg.RotateByPathname(X(photo), code), XpOk) << what;
        EXPECT_EQ(Tag(photo, "IFD0:Orientation"), "1") << what;
        // Orientations 5 to 8 swap width and height; those below 5 keep them.
        EXPECT_EQ(Output({"identify", "-format", "%wx%h", photo}), o >= 5 ? "240x320" : "320x240")
            << what;
        ASSERT_TRUE(UprightReference(photo, seen));
        // The upright view must look the same before and after. A high PSNR is asked for instead
        // of equal pixels, because decoding the rearranged blocks can round a little differently.
        EXPECT_GE(Psnr(seen, reference), 45.0) << what;
    }
    EXPECT_EQ(jpeg.RotateByPathname(X(path), 8), XpErr_BadParameter);

    // A width of 321 leaves a partial block at the right edge, which a lossless turn cannot move
    // to the other side. The call refuses, and the file must keep its bytes exactly.
    const std::string odd = dir / "odd.jpg";
    ASSERT_TRUE(MakeJpeg(odd, "321x240"));
    const auto before = ReadBytes(odd);
    EXPECT_EQ(jpeg.RotateByPathname(X(odd), 3), XpErr_NotSupported);
    EXPECT_EQ(ReadBytes(odd), before);
}

} // namespace
