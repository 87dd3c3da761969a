#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/pixmap.h"

namespace {

// A one-row (or one-column) pixmap whose blue samples are `values`; green and
// red carry fixed values so that channels stay apart.
std::unique_ptr<XpPixmapBGR> Line(const std::vector<int>& values, bool column = false) {
    auto p = std::make_unique<XpPixmapBGR>();
    const int n = int(values.size());
    EXPECT_EQ(p->Create(column ? 1 : n, column ? n : 1), XpOk);
    for (int i = 0; i < n; ++i) {
        uint8_t* px = column ? p->Row(i) : p->Row(0) + 3 * i;
        px[0] = uint8_t(values[size_t(i)]), px[1] = 50, px[2] = 250;
    }
    return p;
}

std::vector<int> Blue(const XpPixmapBase& p, bool column = false) {
    std::vector<int> out;
    const int n = column ? p.GetHeight() : p.GetWidth();
    for (int i = 0; i < n; ++i)
        out.push_back(column ? p.Row(i)[0] : p.Row(0)[3 * i]);
    return out;
}

TEST(FitSize, KeepsTheAspectRatio) {
    struct Case {
        int w, h, bw, bh;
        XpSize fit;
    };
    const Case cases[] = {
        {4000, 3000, 640, 480, {640, 480}}, {3000, 4000, 640, 480, {360, 480}},
        {1920, 1080, 160, 120, {160, 90}},  {320, 240, 640, 480, {640, 480}},
        {0, 100, 640, 480, {0, 480}},       {100, 0, 640, 480, {0, 0}},
        {100, 100, 640, 0, {0, 0}},         {0, 10, 0, 10, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitSize(c.w, c.h, c.bw, c.bh), c.fit) << c.w << "x" << c.h;
}

TEST(Resample, TwoByTwoBoxRoundsDown) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(640, 480), XpOk);
    std::memset(p.GetData(), 0, p.GetDataSize());
    p.Row(0)[0] = 10, p.Row(0)[3] = 11, p.Row(1)[0] = 12, p.Row(1)[3] = 13;
    ASSERT_EQ(Resample(&p, 320, 240), XpOk);
    EXPECT_EQ(p.GetSize(), (XpSize{320, 240}));
    EXPECT_EQ(p.Row(0)[0], 11);
}

TEST(Resample, ThreeByThreeBoxRoundsDown) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(300, 300), XpOk);
    std::memset(p.GetData(), 0, p.GetDataSize());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            p.Row(y)[3 * x] = uint8_t(y * 3 + x + 1); // sum 45
    p.Row(0)[3 * 3] = 8;                              // the next box: 8 / 9 rounds down to 0
    ASSERT_EQ(Resample(&p, 100, 100), XpOk);
    EXPECT_EQ(p.Row(0)[0], 5);
    EXPECT_EQ(p.Row(0)[3], 0);
}

TEST(Resample, AreaAverageUsesTheTruncatingReciprocal) {
    // 1000 -> 640: one input is 16 units of a common grid, one output 25.
    // The reciprocal multiply gives floor(sum / 25), one less when the sum is
    // a whole multiple of 25.
    for (bool column : {false, true}) {
        auto constant = Line(std::vector<int>(1000, 200), column);
        ASSERT_EQ(Resample(constant.get(), column ? 1 : 640, column ? 640 : 1), XpOk);
        for (int v : Blue(*constant, column))
            ASSERT_EQ(v, 199);
        EXPECT_EQ(constant->Row(0)[1], 49); // green 50 -> 49 as well
        auto zero = Line(std::vector<int>(1000, 0), column);
        ASSERT_EQ(Resample(zero.get(), column ? 1 : 640, column ? 640 : 1), XpOk);
        for (int v : Blue(*zero, column))
            ASSERT_EQ(v, 0);

        std::vector<int> ramp(1000);
        for (int i = 0; i < 1000; ++i)
            ramp[size_t(i)] = i % 256;
        auto p = Line(ramp, column);
        ASSERT_EQ(Resample(p.get(), column ? 1 : 640, column ? 640 : 1), XpOk);
        const auto out = Blue(*p, column);
        EXPECT_EQ(out[0], 0);     // 16*0 + 9*1 = 9; 9/25
        EXPECT_EQ(out[1], 1);     // 7*1 + 16*2 + 2*3 = 45; 45/25
        EXPECT_EQ(out[2], 3);     // 14*3 + 11*4 = 86; 86/25
        EXPECT_EQ(out[100], 156); // inputs 156.25 .. 157.8125: 12*156 + 13*157 = 3913
        EXPECT_EQ(out[163], 213); // 5*254 + 16*255 + 4*0 = 5350 = 25*214, one less
    }
}

TEST(Resample, PairAverageOnOneAxis) {
    auto p = Line({10, 13, 200, 201});
    ASSERT_EQ(Resample(p.get(), 2, 1), XpOk);
    EXPECT_EQ(Blue(*p), (std::vector<int>{11, 200}));
}

TEST(Resample, TwoToFiveIsLinearAndEndsOnTheLastInput) {
    auto p = Line({0, 100});
    ASSERT_EQ(Resample(p.get(), 5, 1), XpOk);
    EXPECT_EQ(Blue(*p), (std::vector<int>{0, 25, 50, 75, 100}));
    auto q = Line({0, 100}, true);
    ASSERT_EQ(Resample(q.get(), 1, 5), XpOk);
    EXPECT_EQ(Blue(*q, true), (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(Resample, CubicInTheInteriorLinearAtTheEnds) {
    // 4 -> 7: positions 0, .5, 1, 1.5, 2, 2.5, 3. Only 1 and 1.5 are cubic;
    // at 1.5 the weights are -4095, 36864, 36864, -4095 (16.16).
    for (bool column : {false, true}) {
        auto p = Line({0, 100, 200, 50}, column);
        ASSERT_EQ(Resample(p.get(), column ? 1 : 7, column ? 7 : 1), XpOk);
        EXPECT_EQ(Blue(*p, column), (std::vector<int>{0, 50, 100, 166, 200, 125, 50}));
    }
}

TEST(Resample, EnlargingKeepsAConstantImageAndClampsOvershoot) {
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(320, 240), XpOk);
    std::memset(p.GetData(), 77, p.GetDataSize());
    ASSERT_EQ(Resample(&p, 640, 480), XpOk);
    for (int y = 0; y < 480; ++y)
        for (int k = 0; k < 640 * 3; ++k)
            ASSERT_EQ(p.Row(y)[k], 77) << y << "," << k;

    // A sharp step overshoots on both sides; the overshoot is clamped, not wrapped.
    auto step = Line({0, 0, 0, 0, 255, 255, 255, 255});
    ASSERT_EQ(Resample(step.get(), 29, 1), XpOk);
    const auto out = Blue(*step);
    for (int x = 0; x < 12; ++x)
        EXPECT_LT(out[size_t(x)], 20) << x;
    for (int x = 17; x < 29; ++x)
        EXPECT_GT(out[size_t(x)], 235) << x;
    EXPECT_EQ(out[11], 0);   // the dip before the edge
    EXPECT_EQ(out[17], 255); // the peak after it
}

TEST(Resample, OnePixelWideIsRepeated) {
    auto p = Line({42});
    ASSERT_EQ(Resample(p.get(), 10, 3), XpOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(p->Row(y)[3 * x], 42);
            EXPECT_EQ(p->Row(y)[3 * x + 2], 250);
        }
}

TEST(Resample, GeneralReductionTakesBothAreaPasses) {
    // 7x5 -> 3x2: across, 7 -> 3 (an input 3 units, an output 7), into 3x5;
    // then down, 5 -> 2 (an input 2 units, an output 5). Sample k of row y
    // holds 10k + y.
    XpPixmapBGR p;
    ASSERT_EQ(p.Create(7, 5), XpOk);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x)
            p.Row(y)[x] = uint8_t(x * 10 + y);
    ASSERT_EQ(Resample(&p, 3, 2), XpOk);
    ASSERT_EQ(p.GetSize(), (XpSize{3, 2}));
    // Blue of (0,0): across 3*(0+y) + 3*(30+y) + (60+y) = 150 + 7y -> 21 + y;
    // down 2*21 + 2*22 + 23 = 109 -> 21.
    EXPECT_EQ(p.Row(0)[0], 21);
    // Green of (1,1): across 2*(70+y) + 3*(100+y) + 2*(130+y) = 7*(100+y),
    // a whole multiple -> 99 + y; down 101 + 2*102 + 2*103 = 511 -> 102.
    EXPECT_EQ(p.Row(1)[3 + 1], 102);
    // Red of (2,1): across (140+y) + 3*(170+y) + 3*(200+y) = 1250 + 7y ->
    // 178 + y; down 180 + 2*181 + 2*182 = 906 -> 181.
    EXPECT_EQ(p.Row(1)[6 + 2], 181);
}

TEST(Resample, RefusesEmptyPixmapsAndSmallSizes) {
    XpPixmapBGR empty;
    EXPECT_EQ(Resample(&empty, 10, 10), XpErr_Failed);
    auto p = Line({1, 2, 3});
    EXPECT_EQ(Resample(p.get(), 0, 100), XpErr_Failed);
    EXPECT_EQ(Resample(p.get(), 3, 0), XpErr_Failed);
    EXPECT_EQ(Resample(p.get(), 3, 1), XpOk);
    EXPECT_EQ(Blue(*p), (std::vector<int>{1, 2, 3}));
    // Too large a target: nothing is allocated and the pixmap is left alone.
    EXPECT_EQ(Resample(p.get(), 30000, 30000), XpErr_NoMemory);
    EXPECT_EQ(Blue(*p), (std::vector<int>{1, 2, 3}));
}

TEST(ResampleTo, CopiesEqualSizesAndFillsOthers) {
    auto src = Line({9, 8, 7, 6});
    XpPixmapBGR same;
    ASSERT_EQ(same.Create(4, 1), XpOk);
    ASSERT_EQ(ResampleTo(&same, *src), XpOk);
    EXPECT_EQ(Blue(same), (std::vector<int>{9, 8, 7, 6}));
    XpPixmapBGR half;
    ASSERT_EQ(half.Create(2, 1), XpOk);
    ASSERT_EQ(ResampleTo(&half, *src), XpOk);
    EXPECT_EQ(Blue(half), (std::vector<int>{8, 6}));
    XpPixmapBGR none;
    EXPECT_EQ(ResampleTo(&none, *src), XpErr_Failed);
    XpPixmapBGR emptySource;
    EXPECT_EQ(ResampleTo(&half, emptySource), XpErr_Failed);
}

} // namespace
