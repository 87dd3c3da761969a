/*
 * Fits a picture into a frame by comparing display aspects: a wider source keeps the full width
 * and gets bars above and below, a narrower one gets them at the sides. Unusable sizes yield the
 * whole frame.
 */
#include "components/wmvconv/frame_fit.h"

#include <cmath>
#include <cstdint>

namespace {

// Rounds to the nearest even number: 135 gives 68 * 2 = 136.
int EvenAtLeastTwo(double v) {
    int n = static_cast<int>(std::lround(v / 2.0)) * 2;
    return n < 2 ? 2 : n;
}

} // namespace

FrameFit FitPicture(int sourceWidth, int sourceHeight, int sarNum, int sarDen, int frameWidth,
                    int frameHeight) {
    FrameFit fit{0, 0, frameWidth, frameHeight};
    if (sourceWidth <= 0 || sourceHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return fit;
    if (sarNum <= 0 || sarDen <= 0) sarNum = sarDen = 1;
    const double sourceAspect =
        static_cast<double>(sourceWidth) * sarNum / (static_cast<double>(sourceHeight) * sarDen);
    const double frameAspect = static_cast<double>(frameWidth) / frameHeight;
    if (sourceAspect > frameAspect) {
        int h = EvenAtLeastTwo(frameWidth / sourceAspect);
        if (frameHeight - h > 2 && h < frameHeight) {
            fit.height = h;
            fit.y = ((frameHeight - h) / 2) & ~1;
        }
    } else if (sourceAspect < frameAspect) {
        // For 1080 x 1920 in 320 x 240 the width is 240 * 0.5625 = 135, made 136, and x is 184 / 2
        // = 92.
        int w = EvenAtLeastTwo(frameHeight * sourceAspect);
        if (frameWidth - w > 2 && w < frameWidth) {
            fit.width = w;
            fit.x = ((frameWidth - w) / 2) & ~1;
        }
    }
    return fit;
}
