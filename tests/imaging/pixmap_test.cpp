/*
 * Checks in-memory pixmaps, rectangles, turns, crops, colour conversion and YCbCr interleaving on
 * small pictures built in code. The turn and crop tests start from Numbered, which stores a
 * pixel's own coordinates in its first two bytes, and read them back with At, so a moved pixel
 * tells where it came from. The colour tests fill a row by hand, convert it in place and look at
 * the same buffer again. The tests share no state, and a pixmap must be created before its rows
 * are written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/pixmap.h"

namespace {

// A BGR pixmap whose pixel (x, y) holds (x, y, 7).
std::unique_ptr<XpPixmapBGR> Numbered(int w, int h) {
    auto p = std::make_unique<XpPixmapBGR>();
    // EXPECT, because gtest's ASSERT macros return void and do not compile in a function that
    // returns a value.
    EXPECT_EQ(p->Create(w, h), XpOk);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p->Row(y) + 3 * x;
            // Coordinates are cut to one byte, so they identify a pixel up to 256 columns and
            // rows.
            px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = 7;
        }
    return p;
}

// Leaves out the constant third byte. The 3 * x step fits three-byte pixels only.
std::pair<int, int> At(const XpPixmapBase& p, int x, int y) {
    const uint8_t* px = p.Row(y) + 3 * x;
    return {px[0], px[1]};
}

TEST(Pixmap, BgrRowsArePaddedToFourBytes) {
    struct Case {
        int width;
        int64_t stride;
    };
    // Three bytes a pixel, rounded up to a multiple of four: width 5 needs 15 and gets 16, while
    // widths 4 and 640 need no padding.
    for (Case c :
         {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}, Case{640, 1920}}) {
        XpPixmapBGR p;
        ASSERT_EQ(p.Create(c.width, 3), XpOk);
        EXPECT_EQ(p.GetStride(), c.stride) << c.width;
        // The last row carries its padding too: width 1 takes 4 * 3 = 12 bytes.
        EXPECT_EQ(p.GetDataSize(), uint64_t(c.stride) * 3) << c.width;
        EXPECT_EQ(p.BitsPerPixel(0), 24);
        EXPECT_EQ(p.SamplesPerPixel(0), 3);
        EXPECT_EQ(p.PixelKind(0), XpPixelKind_BGR);
        EXPECT_EQ(p.PixelKind(1), XpPixelKind_Null);
    }
}

TEST(Pixmap, RefusesBadAndHugeSizes) {
    XpPixmapBGR p;
    EXPECT_EQ(p.Create(0, 5), XpErr_BadParameter);
    EXPECT_EQ(p.Create(5, -1), XpErr_BadParameter);
    // 400 megapixels: refused before anything is allocated.
    EXPECT_EQ(p.Create(20000, 20000), XpErr_NoMemory);
    // Three bytes for each of nearly 2^62 pixels exceeds the signed 64-bit range, so a wrapped
    // product must not pass as a small size.
    EXPECT_EQ(p.Create(0x7FFFFFFF, 0x7FFFFFFF), XpErr_NoMemory);
    EXPECT_FALSE(p.HasData());
    EXPECT_EQ(p.GetWidth(), 0);
}

TEST(Pixmap, CloneIsADeepCopyOfTheSameType) {
    auto p = Numbered(5, 3);
    auto copy = p->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(dynamic_cast<XpPixmapBGR*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetSize(), (XpSize{5, 3}));
    // Compares whole rows with their padding byte (15 of 16 bytes used at width 5), so Clone has
    // to copy the buffer as it stands.
    EXPECT_EQ(std::memcmp(copy->GetData(), p->GetData(), p->GetDataSize()), 0);
    p->Row(0)[0] = 99;
    EXPECT_EQ(copy->Row(0)[0], 0);
    p->Destroy();
    EXPECT_FALSE(p->HasData());
    EXPECT_EQ(p->GetSize(), (XpSize{0, 0}));
}

TEST(Pixmap, PlanarLayoutHasHalfSizeChroma) {
    XpPixmapPlanarYCbCr p;
    ASSERT_EQ(p.Create(5, 3), XpOk);
    EXPECT_EQ(p.PlaneCount(), 3);
    EXPECT_EQ(p.GetPlane(1).GetWidth(), 3);
    EXPECT_EQ(p.GetPlane(1).GetHeight(), 2);
    // Chroma sides round up, 5x3 to 3x2, and rows are unpadded: 15 + 6 + 6 = 27 bytes.
    EXPECT_EQ(p.GetDataSize(), uint64_t(5 * 3 + 3 * 2 * 2));
}

TEST(Rect, WidthHeightEmptyAndEquality) {
    // Right and bottom are exclusive: 4 - 1 = 3 wide, 8 - 2 = 6 high.
    XpRect r{1, 2, 4, 8};
    EXPECT_EQ(r.Width(), 3);
    EXPECT_EQ(r.Height(), 6);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_TRUE((XpRect{3, 0, 3, 5}).IsEmpty());
    EXPECT_EQ(r, (XpRect{1, 2, 4, 8}));
    EXPECT_NE(r, (XpRect{1, 2, 4, 9}));
}

TEST(Rotate, MovesEveryPixelWhereTheOrientationSays) {
    const int w = 3, h = 2;
    auto src = Numbered(w, h);
    auto half = RotateHalfTurn(*src);
    auto cw = RotateClockwise(*src);
    auto ccw = RotateCounterClockwise(*src);
    ASSERT_TRUE(half && cw && ccw);
    EXPECT_EQ(cw->GetSize(), (XpSize{h, w}));
    EXPECT_EQ(ccw->GetSize(), (XpSize{h, w}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::pair<int, int> v{x, y};
            // With 3x2, the pixel that lands at (0, 0) is (2, 1) after the half turn, (0, 1)
            // clockwise and (2, 0) counter-clockwise.
            EXPECT_EQ(At(*half, w - 1 - x, h - 1 - y), v);
            EXPECT_EQ(At(*cw, h - 1 - y, x), v);
            EXPECT_EQ(At(*ccw, y, w - 1 - x), v);
        }
    // Clockwise: the top row becomes the right column.
    EXPECT_EQ(At(*cw, h - 1, 0), (std::pair<int, int>{0, 0}));
}

TEST(Crop, ClampsTheRectangle) {
    auto src = Numbered(4, 3);
    // Clamped to {0, 1, 2, 3}, which leaves 2x2 pixels starting at source (0, 1).
    auto c = CropToRect(*src, XpRect{-5, 1, 2, 99});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetSize(), (XpSize{2, 2}));
    EXPECT_EQ(At(*c, 0, 0), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(At(*c, 1, 1), (std::pair<int, int>{1, 2}));
    // The left edge lies beyond width 4, so nothing remains and the result is null.
    EXPECT_FALSE(CropToRect(*src, XpRect{5, 0, 9, 3}));
    EXPECT_EQ(CropInPlace(src.get(), XpRect{1, 1, 3, 2}), XpOk);
    EXPECT_EQ(src->GetSize(), (XpSize{2, 1}));
    EXPECT_EQ(At(*src, 1, 0), (std::pair<int, int>{2, 1}));
    EXPECT_EQ(CropInPlace(src.get(), XpRect{0, 0, 0, 0}), XpErr_BadParameter);
}

TEST(ColorConvert, AdobeRgbRoundTripStaysClose) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(216, 1), XpOk);
    int i = 0;
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r, ++i) {
                uint8_t* px = p.Row(0) + 3 * i;
                px[0] = uint8_t(b * 51), px[1] = uint8_t(g * 51), px[2] = uint8_t(r * 51);
            }
    // Taken before the conversions, which overwrite p.
    auto original = p.Clone();
    ConvertSrgbToAdobeRgb(&p);
    ConvertAdobeRgbToSrgb(&p);
    int worst = 0;
    // A flat index works because 216 * 3 = 648 is a multiple of four, so the row has no padding.
    for (uint64_t k = 0; k < 216 * 3; ++k) {
        const int d = std::abs(int(p.GetData()[k]) - int(original->GetData()[k]));
        worst = std::max(worst, d);
    }
    // The 8-bit Adobe RGB step costs a few levels; most near black beside a
    // saturated channel (sRGB's steep toe), e.g. green 204 gives red 0 -> 4.
    EXPECT_LE(worst, 4);
}

TEST(ColorConvert, GreysStayGreyAndWhiteStaysWhite) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(3, 1), XpOk);
    const uint8_t levels[3] = {0, 128, 255};
    for (int x = 0; x < 3; ++x)
        std::memset(p.Row(0) + 3 * x, levels[x], 3);
    ConvertAdobeRgbToSrgb(&p);
    for (int x = 0; x < 3; ++x) {
        const uint8_t* px = p.Row(0) + 3 * x;
        EXPECT_EQ(px[0], px[1]) << x;
        EXPECT_EQ(px[2], px[1]) << x;
    }
    EXPECT_EQ(p.Row(0)[0], 0);
    EXPECT_EQ(p.Row(0)[6], 255);
    // Adobe RGB's mid grey (gamma 2.2) is close to sRGB's.
    EXPECT_NEAR(p.Row(0)[3], 128, 3);
}

TEST(ColorConvert, SaturatedAdobeRedIsClippedToSrgbRed) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(1, 1), XpOk);
    uint8_t* px = p.Row(0);
    px[0] = 0, px[1] = 0, px[2] = 255;
    ConvertAdobeRgbToSrgb(&p);
    // Full Adobe red exceeds the sRGB range in red and must be limited to 255, not wrapped.
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[0], 0);
}

TEST(PlanarYCbCr, ChromaCoversTwoByTwoAndRepeatsAtOddSizes) {
    XpPixmapPlanarYCbCr planar;
    ASSERT_EQ(planar.Create(3, 3), XpOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            planar.GetPlane(0).Row(y)[x] = uint8_t(10 * y + x);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            planar.GetPlane(1).Row(y)[x] = uint8_t(100 + 10 * y + x);
            planar.GetPlane(2).Row(y)[x] = uint8_t(200 + 10 * y + x);
        }
    XpPixmapYCbCr out;
    ASSERT_EQ(PlanarToInterleavedYCbCr(planar, &out), XpOk);
    const uint8_t* last = out.Row(2) + 3 * 2;
    // Pixel (2, 2) has luma 10 * 2 + 2 = 22 and takes chroma sample (1, 1), which is 111 and 211.
    EXPECT_EQ(last[0], 22);
    EXPECT_EQ(last[1], 111);
    EXPECT_EQ(last[2], 211);
    const uint8_t* second = out.Row(1) + 3 * 1;
    // Pixel (1, 1) still belongs to chroma sample (0, 0); the value is repeated, not interpolated.
    EXPECT_EQ(second[1], 100);
}

} // namespace
