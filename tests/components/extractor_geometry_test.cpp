// Display sizes and aspect ratios the extractor reports for stored pictures.
// Covers components/movie_extractor/picture_geometry.cpp.
#include <gtest/gtest.h>

#include "components/movie_extractor/picture_geometry.h"

namespace {

using qzb_extractor::DescribePicture;
using qzb_extractor::FitInto;
using qzb_extractor::TurnBgr;

TEST(ExtractorGeometry, DisplayAspectInLowestTerms) {
    struct Case {
        int w, h, sarNum, sarDen;
        uint32_t x, y, displayWidth;
    };
    // The sample ratio stretches the width only. For 1440x1080 at 4:3 the width is 1440 * 4 / 3 =
    // 1920, and 1920:1080 reduces to 16:9. Widths round to nearest: 720 * 40 / 33 = 872.7 gives
    // 873. Ratios close to 16:9 or 4:3 are reported as these, so 20:11 becomes 16:9 and 15:11
    // becomes 4:3, while 37:20 and 5:4 lie far enough away to stay.
    const Case cases[] = {
        {1920, 1080, 1, 1, 16, 9, 1920}, {1440, 1080, 4, 3, 16, 9, 1920}, // anamorphic HD
        {1440, 1080, 1, 1, 4, 3, 1440},                                   // square samples
        {720, 576, 64, 45, 16, 9, 1024},                                  // widescreen PAL
        {720, 576, 16, 15, 4, 3, 768},   {720, 480, 32, 27, 16, 9, 853},  // widescreen NTSC DV
        {720, 480, 40, 33, 16, 9, 873}, // ITU widescreen: 20:11 exactly
        {720, 480, 10, 11, 4, 3, 655},  // ITU 4:3: 15:11 exactly
        {854, 480, 1, 1, 16, 9, 854},    {720, 576, 1, 1, 5, 4, 720},
        {800, 480, 1, 1, 5, 3, 800},     {1998, 1080, 1, 1, 37, 20, 1998}, // 1.85:1 stays itself
        {640, 480, 0, 0, 4, 3, 640}, // unknown samples count as square
    };
    for (const auto& c : cases) {
        const auto g = DescribePicture(c.w, c.h, c.sarNum, c.sarDen);
        EXPECT_EQ(g.aspectX, c.x) << c.w << "x" << c.h << " " << c.sarNum << ":" << c.sarDen;
        EXPECT_EQ(g.aspectY, c.y) << c.w << "x" << c.h << " " << c.sarNum << ":" << c.sarDen;
        EXPECT_EQ(g.displayWidth, c.displayWidth) << c.w << "x" << c.h;
        EXPECT_EQ(g.displayHeight, static_cast<uint32_t>(c.h));
    }
    EXPECT_EQ(DescribePicture(0, 100, 1, 1).aspectX, 0u);
    // Extreme sample ratios stay in range.
    const auto odd = DescribePicture(65535, 1, 1000000007, 1);
    EXPECT_GT(odd.aspectX, 0u);
    EXPECT_GT(odd.aspectY, 0u);
}

TEST(ExtractorGeometry, FitIntoTheBox) {
    struct Case {
        uint32_t w, h, bw, bh, ow, oh;
    };
    // The picture keeps its shape and may grow: 64x48 fills 160x120. A zero side sets no limit, so
    // 1920x1080 in 33x0 gives 33 * 1080 / 1920 = 18.6, cut to 18. A side never drops below 1 when
    // there is a box (10000x1), and a box of 0x0 gives 0x0.
    const Case cases[] = {
        {1920, 1080, 160, 120, 160, 90}, {640, 480, 160, 120, 160, 120},
        {480, 640, 160, 120, 90, 120},   {64, 48, 160, 120, 160, 120},
        {1920, 1080, 33, 0, 33, 18},     {1920, 1080, 0, 90, 160, 90},
        {10000, 1, 100, 100, 100, 1},    {1, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto o = FitInto(c.w, c.h, c.bw, c.bh);
        EXPECT_EQ(o.width, c.ow) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(o.height, c.oh) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    }
}

// A 3x2 picture of pixels numbered 1..6 (in their blue byte), turned.
TEST(ExtractorGeometry, TurnsPaddedRows) {
    const uint32_t stride = 12; // 3 pixels: 9 bytes padded to 12
    std::vector<uint8_t> src(stride * 2, 0);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            src[y * stride + 3 * x] = static_cast<uint8_t>(1 + y * 3 + x);
    struct Case {
        int turns;
        uint32_t w, h;
        std::vector<uint8_t> order; // blue bytes row by row
    };
    // The source rows are 1 2 3 and 4 5 6. One clockwise turn makes the left column, read upwards,
    // the first row: 4 1, then 5 2, then 6 3.
    const Case cases[] = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {1, 2, 3, {4, 1, 5, 2, 6, 3}}, // clockwise
        {2, 3, 2, {6, 5, 4, 3, 2, 1}},
        {3, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dst;
        TurnBgr(src, 3, 2, c.turns, &dst);
        // Rows are padded to a multiple of four: two pixels take 6 bytes and become 8, three take
        // 9 and become 12.
        const uint32_t outStride = (3 * c.w + 3) & ~3u;
        ASSERT_EQ(dst.size(), outStride * c.h) << c.turns;
        std::vector<uint8_t> order;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x)
                order.push_back(dst[y * outStride + 3 * x]);
        EXPECT_EQ(order, c.order) << c.turns;
    }
}

} // namespace
