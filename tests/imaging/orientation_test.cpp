// Upright pictures for the eight Exif orientations, against the turns of the
// pixmap library and the mirror formulas, and the orientation arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/orientation.h"
#include "imaging/xp_image_io.h"

namespace {

// Each pixel tells where it was stored: blue x, green y, red a check byte.
std::unique_ptr<XpPixmapBGR> Numbered(int32_t w, int32_t h) {
    // The coordinates are kept in single bytes, so a side above 256 would make them repeat; the
    // tests stay at 37 or less. The check byte may wrap: at (36, 20) it is 252 + 20 = 272, stored
    // as 16. The creation is checked with EXPECT because ASSERT needs a function that returns
    // void.
    auto p = std::make_unique<XpPixmapBGR>();
    EXPECT_EQ(p->Create(w, h), XpOk);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = p->Row(y) + 3 * x;
            q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = uint8_t(x * 7 + y);
        }
    return p;
}

// Sizes are compared first, so that no row is read past the end of the smaller picture. Only width
// * 3 bytes of each row count, which leaves out padding a pixmap may have after them.
bool Same(const XpPixmapBase& a, const XpPixmapBase& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.GetWidth()) * 3) != 0) return false;
    return true;
}

TEST(Orientation, TurnsAsThePixmapTurnsDo) {
    // The sides differ, so a result with width and height exchanged fails on its size alone.
    const auto stored = Numbered(37, 21);
    EXPECT_TRUE(Same(*TurnUprightCopy(*stored, 3), *RotateHalfTurn(*stored)));
    EXPECT_TRUE(Same(*TurnUprightCopy(*stored, 6), *RotateClockwise(*stored)));
    EXPECT_TRUE(Same(*TurnUprightCopy(*stored, 8), *RotateCounterClockwise(*stored)));
    EXPECT_TRUE(Same(*TurnUprightCopy(*stored, 1), *stored));
    // 0 is no Exif orientation and is treated like 1: the copy equals the stored picture.
    EXPECT_TRUE(Same(*TurnUprightCopy(*stored, 0), *stored));
}

TEST(Orientation, MirrorsAndTransposes) {
    const int32_t w = 37, h = 21;
    const auto stored = Numbered(w, h);
    // Where the upright pixel (X, Y) was stored.
    const struct {
        uint16_t orientation;
        int32_t (*x)(int32_t X, int32_t Y, int32_t w, int32_t h);
        int32_t (*y)(int32_t X, int32_t Y, int32_t w, int32_t h);
    } cases[] = {
        {2, [](int32_t X, int32_t, int32_t w, int32_t) { return w - 1 - X; },
         [](int32_t, int32_t Y, int32_t, int32_t) { return Y; }},
        {4, [](int32_t X, int32_t, int32_t, int32_t) { return X; },
         [](int32_t, int32_t Y, int32_t, int32_t h) { return h - 1 - Y; }},
        {5, [](int32_t, int32_t Y, int32_t, int32_t) { return Y; },
         [](int32_t X, int32_t, int32_t, int32_t) { return X; }},
        {7, [](int32_t, int32_t Y, int32_t w, int32_t) { return w - 1 - Y; },
         [](int32_t X, int32_t, int32_t, int32_t h) { return h - 1 - X; }},
    };
    for (const auto& c : cases) {
        const auto up = TurnUprightCopy(*stored, c.orientation);
        ASSERT_TRUE(up);
        // Orientations 5 and 7 exchange the sides, 37 x 21 becoming 21 x 37. The size must hold
        // before the pixels are visited, since the loops run over the upright picture while the
        // formulas index the stored one.
        ASSERT_EQ(up->GetSize(), XpUprightSize({w, h}, c.orientation)) << c.orientation;
        for (int32_t Y = 0; Y < up->GetHeight(); ++Y)
            for (int32_t X = 0; X < up->GetWidth(); ++X) {
                const uint8_t* q = up->Row(Y) + 3 * X;
                ASSERT_EQ(q[0], c.x(X, Y, w, h)) << c.orientation << " " << X << "," << Y;
                ASSERT_EQ(q[1], c.y(X, Y, w, h)) << c.orientation << " " << X << "," << Y;
            }
    }
}

TEST(Orientation, RowsOfAnyBandMatchTheWholeCopy) {
    const auto stored = Numbered(29, 18);
    for (uint16_t o = 1; o <= 8; ++o) {
        const auto whole = TurnUprightCopy(*stored, o);
        const int32_t width = whole->GetWidth();
        // Room for five rows packed without padding, which is why width * 3 is passed as the
        // stride below.
        std::vector<uint8_t> band(size_t(width) * 3 * 5);
        for (int32_t first = 0; first < whole->GetHeight(); first += 5) {
            // Neither height is a multiple of five, so the last band is short: 3 rows when the
            // picture is 18 high and 4 when a turn makes it 29.
            const int32_t n = std::min(5, whole->GetHeight() - first);
            CopyUprightRows(*stored, o, first, n, band.data(), int64_t(width) * 3);
            for (int32_t k = 0; k < n; ++k)
                EXPECT_EQ(std::memcmp(band.data() + size_t(k) * width * 3, whole->Row(first + k),
                                      size_t(width) * 3),
                          0)
                    << o << " row " << first + k;
        }
    }
}

// XpOrientationAfter takes the orientation and the turn already made, and gives what is still to
// do; XpOrientationThen joins two turns. Orientation 1 changes nothing in either, and a turn
// already made in full leaves 1.
TEST(Orientation, WhatRemainsAfterATurn) {
    for (uint16_t o = 1; o <= 8; ++o) {
        EXPECT_EQ(XpOrientationAfter(o, o), 1) << o;
        EXPECT_EQ(XpOrientationThen(1, o), o) << o;
        EXPECT_EQ(XpOrientationAfter(o, 1), o) << o;
        EXPECT_EQ(XpOrientationThen(o, 1), o) << o;
        EXPECT_EQ(XpOrientationForRotation(XpRotationForOrientation(o)), o) << o;
    }
    // Turned clockwise twice is a half turn; a mirror undoes itself.
    EXPECT_EQ(XpOrientationThen(6, 6), 3);
    EXPECT_EQ(XpOrientationThen(2, 2), 1);
    // An upright photo turned clockwise on disk is shown turned back.
    EXPECT_EQ(XpOrientationAfter(1, 6), 8);
    // Values on both sides of the range 1 to 8 fall back to no rotation.
    EXPECT_EQ(XpRotationForOrientation(0), XpRotation_None);
    EXPECT_EQ(XpRotationForOrientation(9), XpRotation_None);
}

} // namespace
