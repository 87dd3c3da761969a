// The TIFF reader on files made by ImageMagick, with ImageMagick's own
// upright rendering as the oracle, and on hand-built files for the odd tags.
// Covers imaging/xp_image_io_tiff.cpp and xp_image_io_tiff_client.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/capture_date.h"
#include "imaging/xp_image_io_tiff.h"
#include "tests/imaging/image_test_support.h"

namespace {

using imgtest::RunTool;
using imgtest::ScratchFolder;

XpString W(const std::string& s) {
    return FromNarrow(s.c_str());
}

// Four colour quadrants: red, green / blue, white.
bool MakeQuadrants(const std::string& path, int w, int h, std::vector<std::string> extra = {}) {
    // Halves are whole numbers, so w and h must be even for the picture to come out at the full
    // size.
    const std::string q = std::to_string(w / 2) + "x" + std::to_string(h / 2);
    std::vector<std::string> args = {"convert", "(",        "-size",   q,         "xc:red",
                                     "-size",   q,          "xc:lime", "+append", ")",
                                     "(",       "-size",    q,         "xc:blue", "-size",
                                     q,         "xc:white", "+append", ")",       "-append"};
    // The extra options stand after the picture and before the output path, so they act on the
    // finished quadrants as they are written.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    return RunTool(args) == 0;
}

// ImageMagick's upright picture as RGB bytes.
std::string Upright(const std::string& path, int* w, int* h) {
    // The size is asked for separately because raw rgb output has no header.
    std::string size;
    RunTool({"convert", path, "-auto-orient", "-format", "%w %h", "info:"}, &size);
    // Leaves *w and *h alone when there is no text to parse, so callers set them to 0 first.
    std::sscanf(size.c_str(), "%d %d", w, h);
    std::string rgb;
    // One byte per sample even for the 16-bit file, which Difference relies on.
    RunTool({"convert", path, "-auto-orient", "-depth", "8", "rgb:-"}, &rgb);
    return rgb;
}

// Mean absolute difference between a BGR pixmap and RGB bytes of the same size.
double Difference(const XpPixmapBase& p, const std::string& rgb) {
    // The index 2 - c pairs BGR with RGB: blue, c = 0, is compared with byte 2. The RGB bytes have
    // no row padding, so they are indexed by width, while Row takes care of the pixmap's stride.
    double sum = 0;
    for (int y = 0; y < p.GetHeight(); ++y)
        for (int x = 0; x < p.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(p.Row(y)[3 * x + c] -
                                static_cast<uint8_t>(
                                    rgb[(static_cast<size_t>(y) * p.GetWidth() + x) * 3 + 2 - c]));
    return sum / (3.0 * p.GetWidth() * p.GetHeight());
}

TEST(TiffReader, MatchesImageMagickUpright) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Limit for the mean difference in levels of 255. JPEG cases get 6.0 because their loss is
        // real; the lossless 8-bit ones have to agree almost exactly.
        double tolerance;
        // ImageMagick turns JPEG-compressed TIFFs twice (libtiff's RGBA read
        // already flips them); their oracle is the uncompressed twin.
        const char* oracle = nullptr;
    };
    // Order matters: orient6.tif and orient8.tif have to be made by their own cases before the
    // JPEG variants use them as oracles.
    const Case cases[] = {
        {"rgb.tif", {"-compress", "None"}, 0.5},
        {"lzw.tif", {"-compress", "LZW"}, 0.5},
        // JPEG inside TIFF: true colours, not red and blue swapped.
        {"jpeg.tif", {"-compress", "JPEG", "-quality", "95"}, 6.0},
        {"orient2.tif", {"-orient", "TopRight"}, 0.5},
        {"orient3.tif", {"-orient", "BottomRight"}, 0.5},
        {"orient4.tif", {"-orient", "BottomLeft"}, 0.5},
        {"orient6.tif", {"-orient", "RightTop"}, 0.5},
        {"orient8.tif", {"-orient", "LeftBottom"}, 0.5},
        {"orient5.tif", {"-orient", "LeftTop"}, 0.5},
        {"orient7.tif", {"-orient", "RightBottom"}, 0.5},
        {"orient6-jpeg.tif", {"-orient", "RightTop", "-compress", "JPEG"}, 6.0, "orient6.tif"},
        {"orient8-jpeg.tif", {"-orient", "LeftBottom", "-compress", "JPEG"}, 6.0, "orient8.tif"},
        {"planar.tif", {"-interlace", "Plane"}, 0.5},
        {"sixteen.tif", {"-depth", "16"}, 1.0},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(MakeQuadrants(path, 48, 32, c.args)) << c.name;
        int w = 0, h = 0;
        const std::string expected = Upright(c.oracle ? dir / c.oracle : path, &w, &h);
        XpImageIoTiff reader;
        XpPixmapPtr p = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_ToSrgb,
                                                   XpTurn_Upright, nullptr);
        ASSERT_TRUE(p) << c.name << " " << std::hex << reader.lastResult;
        // Must stop the test on a mismatch, since Difference indexes the expected bytes by the
        // pixmap's size.
        ASSERT_EQ(p->GetSize(), (XpSize{w, h})) << c.name;
        EXPECT_LT(Difference(*p, expected), c.tolerance) << c.name;
        XpSize size;
        EXPECT_EQ(reader.GetImageSizeByPathname(W(path), &size), XpOk);
        // The size query gives upright dimensions too, so a quarter turn makes 48x32 into 32x48.
        EXPECT_EQ(size, (XpSize{w, h})) << c.name;
    }
}

TEST(TiffReader, QuarterTurnsAndRotationCode) {
    ScratchFolder dir;
    const std::string path = dir / "six.tif";
    ASSERT_TRUE(MakeQuadrants(path, 48, 32, {"-orient", "RightTop"}));
    XpImageIoTiff reader;
    int rotation = -1;
    XpPixmapPtr kept = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_AsStored,
                                                  XpTurn_AsStored, &rotation);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetSize(), (XpSize{48, 32}));
    // The code tells which turn the reader made, not what the file's tag says, so a read as stored
    // gives none.
    EXPECT_EQ(rotation, XpRotation_None);
    XpPixmapPtr turned = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_AsStored,
                                                    XpTurn_Upright, &rotation);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->GetSize(), (XpSize{32, 48}));
    EXPECT_EQ(rotation, XpRotation_Clockwise);
    XpSize stored;
    // Ignores the orientation, unlike GetImageSizeByPathname.
    EXPECT_EQ(reader.GetStoredImageSizeByPathname(W(path), &stored), XpOk);
    EXPECT_EQ(stored, (XpSize{48, 32}));
}

TEST(TiffReader, ScaledReads) {
    ScratchFolder dir;
    const std::string path = dir / "big.tif";
    ASSERT_TRUE(MakeQuadrants(path, 800, 600, {"-compress", "LZW"}));
    XpImageIoTiff reader;
    struct Case {
        int scale;
        XpSize size;
    };
    // Sizes that do not divide evenly round up: 600 / 32 = 18.75 gives 19 rows.
    for (const Case c : {Case{1, {800, 600}}, Case{2, {400, 300}}, Case{4, {200, 150}},
                         Case{8, {100, 75}}, Case{32, {25, 19}}}) {
        XpPixmapPtr p = reader.ReadImageByPathname(W(path), c.scale, nullptr, XpColour_AsStored,
                                                   XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.scale;
        EXPECT_EQ(p->GetSize(), c.size) << c.scale;
    }
    // Not a power of two, or outside the range 1 to 32.
    for (int bad : {0, 3, 64, -1}) {
        EXPECT_FALSE(reader.ReadImageByPathname(W(path), bad, nullptr, XpColour_AsStored,
                                                XpTurn_AsStored, nullptr));
        EXPECT_EQ(reader.lastResult, XpErr_BadParameter) << bad;
    }
    // The fitted read picks the scale from the size and fits the box.
    XpPixmapPtr fitted = reader.ReadImageFittedByPathname(
        W(path), XpSize{160, 120}, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(fitted);
    // Both sides shrink by exactly 5, so the result fills the box.
    EXPECT_EQ(fitted->GetSize(), (XpSize{160, 120}));
}

// Records each reported percentage and asks for a stop, by returning 1, once the limit is reached.
class Progress : public XpProgressCallback {
public:
    explicit Progress(int stopAt) : m_stopAt(stopAt) {}
    int OnProgress(int percent) override {
        // Stored before the decision, so the value that cancels is in the list as well.
        seen.push_back(percent);
        return percent >= m_stopAt ? 1 : 0;
    }
    std::vector<int> seen;

private:
    int m_stopAt;
};

TEST(TiffReader, ProgressAndCancel) {
    ScratchFolder dir;
    const std::string path = dir / "tall.tif";
    ASSERT_TRUE(MakeQuadrants(path, 8, 600));
    XpImageIoTiff reader;
    // A limit above 100 percent is not reached, so this read runs to the end.
    Progress all(1000);
    ASSERT_TRUE(
        reader.ReadImageByPathname(W(path), 1, &all, XpColour_AsStored, XpTurn_AsStored, nullptr));
    // The values match reports at rows 0, 256, 512 and 600 of 600: 25600 / 600 = 42 and 51200 /
    // 600 = 85, rounded down.
    EXPECT_EQ(all.seen, (std::vector<int>{0, 42, 85, 100}));
    // 0 lets the read go on; 42 is the first report at or above 40 and cancels it.
    Progress stop(40);
    EXPECT_FALSE(
        reader.ReadImageByPathname(W(path), 1, &stop, XpColour_AsStored, XpTurn_AsStored, nullptr));
    EXPECT_EQ(reader.lastResult, XpErr_Cancelled);
}

// A little-endian RGB TIFF of w×h pixels of one colour, with optional DotRange.
std::vector<uint8_t> HandMadeTiff(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b,
                                  int dotLo = -1, int dotHi = -1) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // The tags a plain RGB TIFF needs, in rising order: size, 8 bits per sample, no compression,
    // three samples, and one strip that holds all the rows. The strip offset, tag 273, stays 0
    // until the number of entries is known.
    std::vector<Entry> entries = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1},         {262, 3, 1, 2},
        {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 4, 1, h}, {279, 4, 1, w * h * 3},
    };
    // Two 16-bit values share the field, low in the first half and high in the second. Tag 336
    // comes after 279, so the order still holds. A negative dotLo leaves the tag out.
    if (dotLo >= 0) entries.push_back({336, 3, 2, static_cast<uint32_t>(dotLo | dotHi << 16)});
    // The last four bytes say that the directory starts at offset 8, right after this header.
    std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint16_t v) { f.push_back(v & 0xFF), f.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            f.push_back(static_cast<uint8_t>(v >> s));
    };
    // Header, entry count, entries and next-IFD offset: 8 + 2 + 108 + 4 = 122 with nine entries,
    // 134 with DotRange.
    const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    u16(static_cast<uint16_t>(entries.size()));
    for (auto e : entries) {
        if (e.tag == 273) e.value = dataAt;
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u32(e.value);
    }
    u32(0);
    const size_t pixels = static_cast<size_t>(w) * h;
    // Larger pictures get their header and directory alone, so a test can claim an enormous size
    // without building it.
    if (pixels < 1000000)
        for (size_t i = 0; i < pixels; ++i)
            f.insert(f.end(), {r, g, b});
    return f;
}

// Reads at full size with colours and turn as stored, so DotRange is the only thing that changes
// the samples. The memory file is gone when this returns, and callers still use the pixmap.
XpPixmapPtr ReadBytes(XpImageIoTiff& reader, std::vector<uint8_t>& bytes) {
    XpMemoryFile m(bytes.data(), bytes.size(), false);
    m.Open(XpOpen_Read);
    return reader.ReadImage(&m, 0, 1, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
}

TEST(TiffReader, DotRangeAndHostileHeaders) {
    XpImageIoTiff reader;
    struct Case {
        int lo, hi;
        uint8_t out;
        const char* what;
    };
    // v = 100: ((100 + lo - 255) * 255) / (hi - lo) + 255, clamped.
    const Case cases[] = {
        {-1, -1, 100, "no DotRange"},
        {0, 255, 100, "full range"},
        {100, 200, 115, "narrow range"},
        {0, 10, 0, "clamped low"},
        {50, 50, 100, "hi equal to lo is ignored"},
        {200, 100, 141, "reversed range, truncated toward zero"},
    };
    // Traced for 100 to 200: (100 + 100 - 255) * 255 = -14025, divided by 100 is -140, plus 255 is
    // 115. Reversed, 45 * 255 / -100 = -114.75 becomes -114 and gives 141; rounding down would
    // give 140. Equal ends would divide by zero, so that range has to be skipped.
    for (const auto& c : cases) {
        auto bytes = HandMadeTiff(4, 3, 100, 100, 100, c.lo, c.hi);
        XpPixmapPtr p = ReadBytes(reader, bytes);
        ASSERT_TRUE(p) << c.what;
        // The colour is a grey, so one sample stands for all three channels.
        EXPECT_EQ(p->Row(1)[0], c.out) << c.what;
    }
    // 100000 x 100000 pixels: refused before any allocation.
    auto huge = HandMadeTiff(100000, 100000, 1, 2, 3);
    EXPECT_FALSE(ReadBytes(reader, huge));
    EXPECT_EQ(reader.lastResult, XpErr_NoMemory);
    // The header promises more pixels than the file holds.
    auto cut = HandMadeTiff(40, 30, 1, 2, 3);
    // The pixels come last, so header and directory stay whole and 1600 of 3600 pixel bytes
    // remain. The file opens, and the failure comes while reading rows.
    cut.resize(cut.size() - 2000);
    EXPECT_FALSE(ReadBytes(reader, cut));
    std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};
    EXPECT_FALSE(ReadBytes(reader, text));
    // Text that is no TIFF at all is reported with this code, not with XpErr_BadFormat as in the
    // raw readers.
    EXPECT_EQ(reader.lastResult, XpErr_EncodeFailed);
}

TEST(TiffReader, CaptureDateFromExif) {
    ScratchFolder dir;
    const std::string path = dir / "dated.tif";
    ASSERT_TRUE(MakeQuadrants(path, 16, 16));
    // Without -overwrite_original, exiftool would keep a backup copy beside the file.
    ASSERT_EQ(RunTool({"exiftool", "-q", "-q", "-overwrite_original",
                       "-DateTimeOriginal=2011:03:04 05:06:07", path}),
              0);
    XpDateTime d;
    ASSERT_TRUE(GetCaptureDate(W(path), &d));
    EXPECT_EQ(d, XpDateTime(2011, 3, 4, 5, 6, 7));
    XpImageIoTiff reader;
    // The picture must still decode after exiftool has rewritten the file.
    EXPECT_TRUE(
        reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr));
}

TEST(TiffReader, ConvertsOnlyWhatIsMarkedAdobeRgb) {
    ScratchFolder dir;
    // The # makes exiftool write the number as given. Colour space 65535 means uncalibrated and is
    // not enough by itself; the interoperability index R03 has to be there as well.
    const struct {
        const char* name;
        std::vector<std::string> tags;
        bool converted;
    } cases[] = {
        {"srgb.tif", {"-ColorSpace#=1"}, false},
        {"uncalibrated.tif", {"-ColorSpace#=65535"}, false},
        {"r03.tif", {"-ColorSpace#=65535", "-InteropIndex=R03"}, true},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        // A green that Adobe RGB holds and sRGB does not quite.
        ASSERT_EQ(RunTool({"convert", "-size", "16x16", "xc:#20c040", path}), 0);
        std::vector<std::string> args = {"exiftool", "-q", "-q", "-overwrite_original"};
        args.insert(args.end(), c.tags.begin(), c.tags.end());
        args.push_back(path);
        ASSERT_EQ(RunTool(args), 0) << c.name;
        XpImageIoTiff reader;
        // Read without conversion as the reference, so the comparison does not depend on exact
        // converted values.
        XpPixmapPtr plain = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_AsStored,
                                                       XpTurn_AsStored, nullptr);
        XpPixmapPtr asked = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_ToSrgb,
                                                       XpTurn_AsStored, nullptr);
        ASSERT_TRUE(plain && asked) << c.name;
        // Compares the three bytes of pixel (2, 2); the picture is one flat colour, so one pixel
        // is enough.
        const bool differs = std::memcmp(plain->Row(2) + 6, asked->Row(2) + 6, 3) != 0;
        // Works both ways: unmarked files must come back unchanged even though sRGB was asked for.
        EXPECT_EQ(differs, c.converted) << c.name;
    }
}

} // namespace
