/*
 * Works out how a stored picture is to be shown, how large it becomes in a requested box, and what
 * a quarter turn does to its geometry and its pixels. The functions share no state, and sizes are
 * multiplied in 64 bits so that 32-bit sides cannot overflow. Turned and TurnBgr belong together:
 * one exchanges the described sides, the other moves the pixels to match.
 */
#include "components/movie_extractor/picture_geometry.h"

#include <cmath>
#include <initializer_list>
#include <numeric>

namespace qzb_extractor {

PictureGeometry DescribePicture(int width, int height, int sarNum, int sarDen) {
    PictureGeometry g;
    // A picture without area gives the all-zero geometry; past this point no divisor below can be
    // zero.
    if (width <= 0 || height <= 0) return g;
    if (sarNum <= 0 || sarDen <= 0) sarNum = sarDen = 1;
    g.width = static_cast<uint32_t>(width);
    g.height = static_cast<uint32_t>(height);

    // The display keeps the stored height and stretches the width.
    const uint64_t shownWidth = (static_cast<uint64_t>(width) * static_cast<uint64_t>(sarNum) +
                                 static_cast<uint64_t>(sarDen) / 2) /
                                static_cast<uint64_t>(sarDen);
    // For 720 columns with 16:15 samples the sum is (11520 + 7) / 15 = 768. The result is held
    // between 1 and UINT32_MAX, so a very narrow sample shape never yields a width of 0.
    g.displayWidth = shownWidth == 0           ? 1
                     : shownWidth > UINT32_MAX ? UINT32_MAX
                                               : static_cast<uint32_t>(shownWidth);
    g.displayHeight = g.height;

    uint64_t x = static_cast<uint64_t>(width) * static_cast<uint64_t>(sarNum);
    uint64_t y = static_cast<uint64_t>(height) * static_cast<uint64_t>(sarDen);
    const uint64_t d = std::gcd(x, y);
    x /= d;
    y /= d;
    const double ratio = static_cast<double>(x) / static_cast<double>(y);
    struct Nominal {
        uint32_t x, y;
    };
    for (const Nominal n : {Nominal{16, 9}, Nominal{4, 3}}) {
        // The test is relative to the nominal ratio. 720x576 with 12:11 samples reduces to 15:11 =
        // 1.364, which is 2.3 % above 4:3, so 4:3 is reported.
        if (std::fabs(ratio / (static_cast<double>(n.x) / n.y) - 1.0) < 0.025) {
            g.aspectX = n.x;
            g.aspectY = n.y;
            return g;
        }
    }
    // Reduced terms too large for the record mean an odd ratio; keep its shape.
    while (x > UINT32_MAX || y > UINT32_MAX) {
        // Rounding up keeps the smaller term at 1 or more, however often both are halved.
        x = (x + 1) / 2;
        y = (y + 1) / 2;
    }
    g.aspectX = static_cast<uint32_t>(x);
    g.aspectY = static_cast<uint32_t>(y);
    return g;
}

OutputSize FitInto(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight) {
    OutputSize o;
    if (width == 0 || height == 0 || (boxWidth == 0 && boxHeight == 0)) return o;
    const uint64_t w = width, h = height;
    uint64_t ow, oh;
    // Cross-multiplying compares the shapes without fractions. 1920x1080 in a 160x160 box gives
    // 307200 >= 172800, so the width binds and the height is 1080 * 160 / 1920 = 90.
    if (boxHeight == 0 || (boxWidth != 0 && w * boxHeight >= h * boxWidth)) {
        ow = boxWidth;
        oh = h * boxWidth / w;
    } else {
        ow = w * boxHeight / h;
        oh = boxHeight;
    }
    o.width = static_cast<uint32_t>(ow < 1 ? 1 : ow > UINT32_MAX ? UINT32_MAX : ow);
    o.height = static_cast<uint32_t>(oh < 1 ? 1 : oh > UINT32_MAX ? UINT32_MAX : oh);
    return o;
}

PictureGeometry Turned(const PictureGeometry& g, int quarterTurns) {
    if ((quarterTurns & 1) == 0) return g;
    PictureGeometry t = g;
    t.width = g.height;
    t.height = g.width;
    t.displayWidth = g.displayHeight;
    t.displayHeight = g.displayWidth;
    t.aspectX = g.aspectY;
    t.aspectY = g.aspectX;
    return t;
}

void TurnBgr(const std::vector<uint8_t>& src, uint32_t width, uint32_t height, int quarterTurns,
             std::vector<uint8_t>* dst) {
    const int turns = quarterTurns & 3;
    const uint32_t outW = turns & 1 ? height : width, outH = turns & 1 ? width : height;
    // Rows are rounded up to a multiple of 4 bytes: 3 pixels are 9 bytes and take 12.
    const uint64_t inStride = (3ull * width + 3) & ~3ull, outStride = (3ull * outW + 3) & ~3ull;
    // A source shorter than its stated size leaves dst as it was.
    if (src.size() < inStride * height) return;
    dst->assign(outStride * outH, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // (tx, ty) is where the source pixel lands. After one clockwise turn the top left
            // pixel (0, 0) is at (height - 1, 0), the top right corner.
            uint32_t tx = x, ty = y;
            if (turns == 1)
                tx = height - 1 - y, ty = x;
            else if (turns == 2)
                tx = width - 1 - x, ty = height - 1 - y;
            else if (turns == 3)
                tx = y, ty = width - 1 - x;
            const uint8_t* in = &src[y * inStride + 3ull * x];
            uint8_t* out = &(*dst)[ty * outStride + 3ull * tx];
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

} // namespace qzb_extractor
