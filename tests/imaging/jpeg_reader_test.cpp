// Decoding real JPEG files made by ImageMagick and tagged by exiftool.
#include <gtest/gtest.h>

#include <cstring>

#include "icc_test_util.h"
#include "image_test_support.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"
#include "platform/xp_file.h"

using namespace imgtest;

namespace {

// A picture whose top-left corner is red on blue, to follow turns.
const std::vector<std::string> kCornerPicture = {"xc:blue", "-fill", "red", "-draw",
                                                 "rectangle 0,0 29,19"};

// One row of the orientation tests. The rotation is the reader's own code and not the EXIF value:
// orientation 6 gives 3, and 8 gives 1. The red point is given in the picture after turning.
struct OrientationCase {
    int orientation;
    int width, height; // as read with auto-rotation
    int rotation;
    int redX, redY; // where the red corner lands
};

// The stored picture is 160x96 with a red block of 30x20 at its top left. For orientation 6 the
// block moves to the top right of a 96x160 picture, covering x 76 to 95 and y 0 to 29, so the
// point (90, 5) is red. For orientation 8 it lands at the bottom left, where (5, 154) is inside
// it.
TEST(JpegReader, TurnsUprightByOrientation) {
    ScratchFolder dir;
    const OrientationCase cases[] = {
        {1, 160, 96, 0, 5, 5},    {2, 160, 96, 4, 154, 5}, {3, 160, 96, 2, 154, 90},
        {4, 160, 96, 5, 5, 90},   {5, 96, 160, 6, 5, 5},   {6, 96, 160, 3, 90, 5},
        {7, 96, 160, 7, 90, 154}, {8, 96, 160, 1, 5, 154},
    };
    for (const auto& c : cases) {
        const std::string path = dir / ("o" + std::to_string(c.orientation) + ".jpg");
        ASSERT_TRUE(MakeJpeg(path, "160x96", {"-Orientation#=" + std::to_string(c.orientation)},
                             kCornerPicture));
        XpImageIoJpeg jpeg;
        // No case expects -1, so a rotation that the reader leaves unset fails the comparison.
        int rotation = -1;
        XpPixmapPtr p = jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_AsStored,
                                                 XpTurn_Upright, &rotation);
        ASSERT_TRUE(p) << c.orientation;
        EXPECT_EQ(p->GetWidth(), c.width) << c.orientation;
        EXPECT_EQ(p->GetHeight(), c.height) << c.orientation;
        EXPECT_EQ(rotation, c.rotation) << c.orientation;
        EXPECT_EQ(jpeg.GetOrientation(), c.orientation);
        const Bgr red = PixelAt(*p, c.redX, c.redY);
        // JPEG is lossy, so the colours are tested with wide limits instead of exact values.
        EXPECT_GT(red.r, 200) << c.orientation;
        EXPECT_LT(red.b, 60) << c.orientation;

        XpSize shown, stored;
        // Orientations 5 to 8 swap width and height in the shown size, while the stored size stays
        // 160x96 for every case.
        EXPECT_EQ(jpeg.GetImageSizeByPathname(X(path), &shown), XpOk);
        EXPECT_EQ(jpeg.GetStoredImageSizeByPathname(X(path), &stored), XpOk);
        EXPECT_EQ(shown, (XpSize{c.width, c.height})) << c.orientation;
        EXPECT_EQ(stored, (XpSize{160, 96})) << c.orientation;
    }
}

TEST(JpegReader, TurnsTheThumbnailUprightByOrientation) {
    ScratchFolder dir;
    const std::string thumb = dir / "thumb.jpg";
    // The thumbnail gets no orientation of its own, so the turn must come from the orientation of
    // the file that holds it. The main picture is plain gray, and red in the result can only come
    // from the thumbnail.
    ASSERT_TRUE(
        MakeJpeg(thumb, "80x48", {}, {"xc:blue", "-fill", "red", "-draw", "rectangle 0,0 14,9"}));
    for (const OrientationCase& c : std::initializer_list<OrientationCase>{
             {1, 80, 48, 0, 3, 3},
             {2, 80, 48, 4, 76, 3},
             {3, 80, 48, 2, 76, 44},
             {4, 80, 48, 5, 3, 44},
             {5, 48, 80, 6, 3, 3},
             {6, 48, 80, 3, 44, 3},
             {7, 48, 80, 7, 44, 76},
             {8, 48, 80, 1, 3, 76},
         }) {
        const std::string path = dir / ("t" + std::to_string(c.orientation) + ".jpg");
        // The "<=" makes exiftool take the tag's value from the named file. It needs no quoting
        // because RunTool passes the arguments without a shell.
        ASSERT_TRUE(MakeJpeg(
            path, "320x192",
            {"-Orientation#=" + std::to_string(c.orientation), "-ThumbnailImage<=" + thumb}));
        XpImageIoJpeg jpeg;
        int rotation = -1;
        XpPixmapPtr p = jpeg.ReadThumbnailByPathname(X(path), &rotation);
        ASSERT_TRUE(p) << c.orientation;
        EXPECT_EQ(p->GetSize(), (XpSize{c.width, c.height})) << c.orientation;
        EXPECT_EQ(rotation, c.rotation) << c.orientation;
        const Bgr red = PixelAt(*p, c.redX, c.redY);
        EXPECT_GT(red.r, 200) << c.orientation;
        EXPECT_LT(red.b, 60) << c.orientation;
    }
}

TEST(JpegReader, DeliversBlueGreenRedOrder) {
    ScratchFolder dir;
    const std::string path = dir / "red.jpg";
    ASSERT_TRUE(MakeJpeg(path, "32x16", {}, {"xc:#ff0000"}));
    XpImageIoJpeg jpeg;
    XpPixmapPtr p =
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(p);
    // A row of 32 pixels takes 32 * 3 = 96 bytes, already a multiple of 4, so this width adds no
    // padding.
    EXPECT_EQ(p->GetStride(), 96); // rows padded to 4 bytes
    const Bgr px = PixelAt(*p, 7, 7);
    EXPECT_LT(px.b, 20);
    EXPECT_LT(px.g, 20);
    EXPECT_GT(px.r, 235);
}

TEST(JpegReader, ReducesInTheDecoder) {
    ScratchFolder dir;
    const std::string path = dir / "odd.jpg";
    ASSERT_TRUE(MakeJpeg(path, "203x101"));
    // Odd sizes show that reduced sizes round up: 203 / 8 = 25.4 gives 26, and 101 / 8 = 12.6
    // gives 13.
    const struct {
        int scale, width, height;
    } cases[] = {{1, 203, 101}, {2, 102, 51}, {4, 51, 26}, {8, 26, 13}};
    XpImageIoJpeg jpeg;
    for (const auto& c : cases) {
        XpPixmapPtr p = jpeg.ReadImageByPathname(X(path), c.scale, nullptr, XpColour_AsStored,
                                                 XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.scale;
        EXPECT_EQ(p->GetSize(), (XpSize{c.width, c.height})) << c.scale;
    }
    // A scale of 3 is refused as a bad parameter, not replaced by a neighbouring scale. The same
    // reader has just decoded this file, so the file itself is not the cause.
    EXPECT_FALSE(
        jpeg.ReadImageByPathname(X(path), 3, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr));
    EXPECT_EQ(jpeg.lastResult, XpErr_BadParameter);
}

TEST(JpegReader, FitsIntoABox) {
    ScratchFolder dir;
    // The picture keeps its proportions and fills the box in at least one direction. For 1280x720
    // the width decides: 720 * 500 / 1280 = 281.25 gives 281. The 320x240 case shows that smaller
    // pictures are enlarged.
    const struct {
        const char* size;
        XpSize fitted;
    } cases[] = {{"2000x1500", {500, 375}}, {"1280x720", {500, 281}}, {"320x240", {500, 375}}};
    for (const auto& c : cases) {
        const std::string path = dir / (std::string(c.size) + ".jpg");
        ASSERT_TRUE(MakeJpeg(path, c.size));
        XpImageIoJpeg jpeg;
        XpPixmapPtr p = jpeg.ReadImageFittedByPathname(X(path), {500, 375}, nullptr,
                                                       XpColour_AsStored, XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.size;
        EXPECT_EQ(p->GetSize(), c.fitted) << c.size;
    }
}

TEST(JpegReader, RefusesWhatIsNotAJpeg) {
    ScratchFolder dir;
    const std::string path = dir / "fake.jpg";
    // The content starts like a PNG although the name ends in .jpg, so the format must be judged
    // by the bytes.
    WriteBytes(path, {0x89, 'P', 'N', 'G', 0, 0, 0, 0});
    XpImageIoJpeg jpeg;
    EXPECT_FALSE(
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr));
    EXPECT_EQ(jpeg.lastResult, XpErr_BadFormat);
    XpSize size;
    EXPECT_EQ(jpeg.GetImageSizeByPathname(X(path), &size), XpErr_BadFormat);
    EXPECT_FALSE(jpeg.ReadImageByPathname(X(dir / "missing.jpg"), 1, nullptr, XpColour_ToSrgb,
                                          XpTurn_Upright, nullptr));
    // A missing file reports its own error, distinct from that of a file with the wrong content.
    EXPECT_EQ(jpeg.lastResult, XpErr_FileNotFound);
}

TEST(JpegReader, RefusesCmyk) {
    ScratchFolder dir;
    const std::string path = dir / "cmyk.jpg";
    ASSERT_TRUE(MakeJpeg(path, "40x30", {}, {"xc:orange", "-colorspace", "CMYK"}));
    // Makes sure that the tool really wrote a CMYK file; otherwise the refusal below would not be
    // a test of the colour space.
    ASSERT_EQ(Output({"identify", "-format", "%[colorspace]", path}), "CMYK");
    XpImageIoJpeg jpeg;
    EXPECT_FALSE(
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr));
    EXPECT_EQ(jpeg.lastResult, XpErr_BadFormat);
}

TEST(JpegReader, DecodesATruncatedScanToTheEnd) {
    ScratchFolder dir;
    const std::string path = dir / "whole.jpg";
    // The plasma picture has enough detail for the scan to make up most of the file, so half of
    // the bytes still include the headers and many rows. The fixed seed keeps the picture
    // repeatable.
    ASSERT_TRUE(MakeJpeg(path, "256x256", {}, {"plasma:", "-seed", "3"}));
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir / "half.jpg", bytes);
    XpImageIoJpeg jpeg;
    XpPixmapPtr p = jpeg.ReadImageByPathname(X(dir / "half.jpg"), 1, nullptr, XpColour_AsStored,
                                             XpTurn_AsStored, nullptr);
    ASSERT_TRUE(p);
    // The pixmap keeps the full declared size even though the data for the lower rows is gone.
    EXPECT_EQ(p->GetSize(), (XpSize{256, 256}));
}

// Where the data of a cut or hollow file ends decides: a file that gives no
// whole row of pixels is refused, before a pixmap of its declared size is
// made; one that gives some rows is read to the end.
TEST(JpegReader, RefusesAFileWithNoRowOfData) {
    ScratchFolder dir;
    ASSERT_TRUE(MakeJpeg(dir / "base.jpg", "512x256", {}, {"plasma:", "-seed", "5"}));
    // The progressive file is made from the baseline one, so both have the same frame size and
    // differ in how the data is spread over scans.
    ASSERT_EQ(RunTool({"convert", dir / "base.jpg", "-interlace", "JPEG", dir / "prog.jpg"}), 0);
    const std::vector<uint8_t> base = ReadBytes(dir / "base.jpg"),
                               prog = ReadBytes(dir / "prog.jpg");
    ASSERT_TRUE(MakeJpeg(dir / "tiny.jpg", "16x16", {}, {"xc:orange"}));
    std::vector<uint8_t> hollow = ReadBytes(dir / "tiny.jpg");
    // The scan still holds only the data of a 16x16 picture, while the frame now claims
    // 60000x60000. At three bytes a pixel that would need a pixmap of 10.8 billion bytes, so the
    // refusal has to come before the allocation.
    ASSERT_TRUE(SetFrameSize(hollow, 60000, 60000));
    auto cut = [](std::vector<uint8_t> b, double part) {
        b.resize(size_t(double(b.size()) * part));
        return b;
    };
    // A few bytes into the data of the first scan.
    auto cutInFirstScan = [](std::vector<uint8_t> b) {
        // Starts after the two-byte start marker and steps from segment to segment. Each step is 2
        // marker bytes plus the stored length, which counts its own two bytes, until FF DA is
        // reached.
        size_t p = 2;
        while (p + 4 <= b.size() && !(b[p] == 0xFF && b[p + 1] == 0xDA))
            p += 2 + (size_t(b[p + 2]) << 8 | b[p + 3]);
        // Keeps the scan's marker and header and 16 bytes of coded data, too few for one row of a
        // picture 512 pixels wide. The min prevents resize from lengthening a short file with
        // zeros.
        b.resize(std::min(b.size(), p + 2 + (size_t(b[p + 2]) << 8 | b[p + 3]) + 16));
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        XpResult result;
    } cases[] = {
        {"hollow", hollow, XpErr_BadFormat},
        {"baseline cut in its first row", cutInFirstScan(base), XpErr_BadFormat},
        {"baseline cut later", cut(base, 0.5), XpOk},
        {"progressive cut in its first scan", cutInFirstScan(prog), XpErr_BadFormat},
        {"progressive cut in a later scan", cut(prog, 0.5), XpOk},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "case.jpg", c.bytes);
        // The verdict must not depend on the reduction, so full size and one eighth are both
        // tried, each with a new reader.
        for (int scale : {1, 8}) {
            XpImageIoJpeg jpeg;
            XpPixmapPtr p = jpeg.ReadImageByPathname(X(dir / "case.jpg"), scale, nullptr,
                                                     XpColour_AsStored, XpTurn_Upright, nullptr);
            EXPECT_EQ(jpeg.lastResult, c.result) << c.name << " at 1/" << scale;
            EXPECT_EQ(p != nullptr, c.result == XpOk) << c.name;
        }
    }
}

TEST(JpegReader, ConvertsAdobeRgbMarkedByColorSpaceAndIndex) {
    ScratchFolder dir;
    const std::string path = dir / "adobe.jpg";
    // No profile is embedded here. In EXIF, 65535 means an uncalibrated colour space and the index
    // R03 marks Adobe RGB, so these two tags together have to be enough.
    ASSERT_TRUE(
        MakeJpeg(path, "32x32", {"-ColorSpace#=65535", "-InteropIndex=R03"}, {"xc:#20c040"}));
    XpImageIoJpeg jpeg;
    XpPixmapPtr plain =
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(plain);
    // The file is recognised as Adobe RGB even though this read asked for the colours as stored.
    // Detection and conversion are separate.
    EXPECT_TRUE(jpeg.IsAdobeRgb());
    XpPixmapPtr converted =
        jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_ToSrgb, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(converted);
    // Adobe RGB green is more saturated than sRGB can show: red drops, green stays.
    EXPECT_LT(PixelAt(*converted, 5, 5).r, PixelAt(*plain, 5, 5).r);
    EXPECT_NEAR(PixelAt(*converted, 5, 5).g, PixelAt(*plain, 5, 5).g, 2);
}

// Writes a JPEG with an embedded profile through our own writer.
std::string WriteWithProfile(const ScratchFolder& dir, const std::string& name,
                             const std::vector<uint8_t>& profile, bool adobeColorSpace) {
    auto tags = std::make_shared<XpTiffTagManager>();
    tags->Create();
    XpTiffTagIFD* ifd0 = tags->EnsureIFD(0);
    // The writer takes the profile from this tag of IFD 0 and stores it in the JPEG as ICC_PROFILE
    // segments; the chunk test below checks their layout.
    ifd0->SetUndefined(XpTiffTag_IccProfile, profile.data(), uint32_t(profile.size()));
    // The value 0xFFFF says only that the space is uncalibrated, and 1 says sRGB. With 0xFFFF the
    // profile has to tell which space it is.
    ifd0->EnsureSubIFD(XpTiffTag_ExifIFD)
        ->SetShort(XpTiffTag_ColorSpace, adobeColorSpace ? 0xFFFF : 1);
    XpPixmapBGR p;
    p.Create(48, 32);
    std::memset(p.GetData(), 128, p.GetDataSize());
    XpImageIoJpeg writer(90, L"test");
    const std::string path = dir / name;
    // An ASSERT cannot be used here because it returns without a value, and this function returns
    // a string. A failed write is recorded and the path is returned all the same.
    EXPECT_EQ(
        writer.WriteByPathname(p, tags, X(path), nullptr, {}, XpWrite_AsSrgb, XpWrite_Upright),
        XpOk);
    return path;
}

TEST(JpegReader, AdobeRgbFollowsTheProfileDescription) {
    ScratchFolder dir;
    // All three files carry the uncalibrated colour space, so the sRGB row proves that the
    // description decides. The row in capitals shows that letter case does not matter.
    const struct {
        const char* description;
        bool adobe;
    } cases[] = {{"Adobe RGB 1998 (Tolm Corporation)", true},
                 {"ADOBE RGB 1998 (TOLM CORPORATION)", true},
                 {"sRGB IEC61966-2.1", false}};
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = WriteWithProfile(dir, "p" + std::to_string(i++) + ".jpg",
                                                  icctest::DescribedProfile(c.description), true);
        XpImageIoJpeg jpeg;
        XpTiffTagManagerPtr tags = jpeg.GetTiffTagManagerByPathname(X(path));
        ASSERT_TRUE(tags);
        // The answer is asked twice: from the tags alone, before any decoding, and further down
        // from the reader after it has decoded the picture.
        EXPECT_EQ(tags->IsAdobeRgb(), c.adobe) << c.description;
        ASSERT_TRUE(jpeg.ReadImageByPathname(X(path), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright,
                                             nullptr));
        EXPECT_EQ(jpeg.IsAdobeRgb(), c.adobe) << c.description;
        std::unique_ptr<icc_profile> profile = jpeg.GetIccProfileByPathname(X(path));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->GetDescription(), c.description);
    }
}

TEST(JpegReader, ReadsAProfileSpreadOverChunks) {
    ScratchFolder dir;
    std::vector<uint8_t> profile = icctest::DescribedProfile("Adobe RGB 1998 (Tolm Corporation)");
    // One JPEG segment holds at most 65535 bytes including its length, so 140000 bytes must be
    // split. The described profile ends at byte 384, which leaves its tags untouched by the
    // filling from 400 on.
    profile.resize(140000);
    // The pattern repeats every 256 bytes, and a full chunk of 65519 is no multiple of that, so
    // chunks joined in the wrong order would show in the final comparison.
    for (size_t i = 400; i < profile.size(); ++i)
        profile[i] = uint8_t(i * 7);
    const std::string path = WriteWithProfile(dir, "big.jpg", profile, true);

    std::vector<size_t> chunks;
    // Each chunk begins with 14 bytes: "ICC_PROFILE" with its zero, which is why 12 bytes are
    // compared, then the chunk's number and the number of chunks.
    for (const Segment& s : Segments(ReadBytes(path)))
        if (s.marker == 0xE2 && s.data.size() > 14 &&
            !std::memcmp(s.data.data(), "ICC_PROFILE", 12)) {
            chunks.push_back(s.data.size() - 14);
            // Chunk numbers start at 1. The size is read after the push, so it equals the number
            // expected for this chunk.
            EXPECT_EQ(s.data[12], chunks.size());
            EXPECT_EQ(s.data[13], 3);
        }
    // A full chunk is 65535 - 2 - 14 = 65519 bytes, and the rest is 140000 - 2 * 65519 = 8962.
    EXPECT_EQ(chunks, (std::vector<size_t>{65519, 65519, 8962}));
    // Exiftool joins the chunks independently of our reader, so a mistake shared by our writer and
    // reader would not go unnoticed here.
    EXPECT_EQ(Tag(path, "ICC_Profile:ProfileDescription"), "Adobe RGB 1998 (Tolm Corporation)");

    XpImageIoJpeg jpeg;
    XpFile file;
    ASSERT_EQ(file.Open(X(path), XpOpen_Read), XpOk);
    XpMemoryFile bytes;
    ASSERT_EQ(jpeg.ReadIccProfileBytes(&file, 0, &bytes), XpOk);
    ASSERT_EQ(bytes.GetSize(), 140000);
    EXPECT_EQ(std::memcmp(bytes.GetBuffer(), profile.data(), profile.size()), 0);
}

TEST(JpegReader, KeepsTheXmpPacketWithTheTags) {
    ScratchFolder dir;
    const std::string path = dir / "xmp.jpg";
    ASSERT_TRUE(MakeJpeg(path, "32x32", {"-XMP-dc:Title=Harbour at dawn", "-Make=Tolm"}));
    XpImageIoJpeg jpeg;
    XpTiffTagManagerPtr tags = jpeg.GetTiffTagManagerByPathname(X(path));
    ASSERT_TRUE(tags);
    XpMemoryFile& xmp = tags->GetXmp();
    // The buffer keeps the segment's identifier in front of the packet: 28 characters and a zero
    // byte. More than 29 bytes therefore means that there is some packet after it.
    ASSERT_GT(xmp.GetSize(), 29);
    EXPECT_EQ(std::memcmp(xmp.GetBuffer(), "http://ns.adobe.com/xap/1.0/\0", 29), 0);
    const std::string text(reinterpret_cast<const char*>(xmp.GetBuffer()), size_t(xmp.GetSize()));
    EXPECT_NE(text.find("Harbour at dawn"), std::string::npos);
}

TEST(JpegReader, FindsNoExifWhereThereIsNone) {
    ScratchFolder dir;
    const std::string path = dir / "plain.jpg";
    // The argument "-all=" makes exiftool remove the metadata, leaving a valid JPEG without EXIF.
    ASSERT_TRUE(MakeJpeg(path, "16x16", {"-all="}));
    XpImageIoJpeg jpeg;
    XpFile file;
    ASSERT_EQ(file.Open(X(path), XpOpen_Read), XpOk);
    // Absent EXIF is reported as no data and not as a bad format, since the file itself is a
    // proper JPEG.
    EXPECT_EQ(jpeg.SeekToTiffHeader(&file, 0), XpErr_NoData);
    EXPECT_FALSE(jpeg.GetTiffTagManager(&file, 0));
    EXPECT_FALSE(jpeg.ReadThumbnail(&file, 0, nullptr));
}

TEST(JpegReader, ReadsThePhotoshopThumbnail) {
    ScratchFolder dir;
    const std::string thumbPath = dir / "t.jpg";
    ASSERT_TRUE(MakeJpeg(thumbPath, "40x30", {}, {"xc:#00ff00"}));
    std::vector<uint8_t> thumb = ReadBytes(thumbPath);
    const std::string mainPath = dir / "m.jpg";
    ASSERT_TRUE(MakeJpeg(mainPath, "64x48"));
    std::vector<uint8_t> main = ReadBytes(mainPath);

    // APP13: "Photoshop 3.0", a dummy resource, then 0x040C with the JPEG.
    std::vector<uint8_t> app = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    // Appends one resource: the 8BIM mark, the id, a name with its length byte, the data size in
    // big-endian order and the data. The length byte and "abc" make four bytes, so the name needs
    // no padding.
    auto resource = [&](uint16_t id, const std::vector<uint8_t>& data) {
        app.insert(app.end(),
                   {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), 3, 'a', 'b', 'c'});
        const uint32_t n = uint32_t(data.size());
        app.insert(app.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        app.insert(app.end(), data.begin(), data.end());
        // Data of odd length is followed by a zero byte that the size does not count. The
        // three-byte dummy below makes the reader step over such a byte to find the next resource.
        if (n & 1) app.push_back(0);
    };
    resource(0x0404, {1, 2, 3});
    // The thumbnail resource has a 28-byte header before its JPEG data. Its first field is a
    // big-endian 32-bit format, so the value 1 goes into byte 3.
    std::vector<uint8_t> data(28, 0);
    data[3] = 1; // JFIF format
    data.insert(data.end(), thumb.begin(), thumb.end());
    resource(0x040C, data);
    // The segment length counts its own two bytes but not the marker. It has only 16 bits, so the
    // thumbnail must stay small.
    const size_t n = app.size() + 2;
    std::vector<uint8_t> file = {0xFF, 0xD8, 0xFF, 0xED, uint8_t(n >> 8), uint8_t(n)};
    file.insert(file.end(), app.begin(), app.end());
    // The start marker has already been written before the new segment, so that of the main
    // picture is left out.
    file.insert(file.end(), main.begin() + 2, main.end());
    WriteBytes(dir / "ps.jpg", file);

    XpImageIoJpeg jpeg;
    XpPixmapPtr p = jpeg.ReadThumbnailByPathname(X(dir / "ps.jpg"), nullptr);
    ASSERT_TRUE(p);
    // The main picture is 64x48 and gray, so a size of 40x30 and a strong green show that the
    // pixels came from the thumbnail resource.
    EXPECT_EQ(p->GetSize(), (XpSize{40, 30}));
    EXPECT_GT(PixelAt(*p, 20, 15).g, 230);
}

} // namespace
