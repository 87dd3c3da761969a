/*
 * Turns single planes of one byte per sample by walking the target row by row and fetching each
 * sample from its source position. Source and target must not overlap when turning, as samples
 * would be overwritten before they are read. Rotations other than 90, 180 and 270 copy the plane.
 */
#include "components/wmvconv/picture_rotation.h"

#include <cmath>
#include <cstddef>

#include "components/ffmpeg_common/ff_stream.h"

int StreamRotation(const AVStream* stream) {
    return FfQuarterTurns(stream) * 90;
}

void RotatePlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
                 int dstStride, int rotation) {
    const auto at = [&](int x, int y) { return src[static_cast<ptrdiff_t>(y) * srcStride + x]; };
    // Turned clockwise, the left column read upwards becomes the top row: in a 3 x 2 plane, target
    // (0, 0) comes from source (0, 1).
    if (rotation == 90) {
        for (int y = 0; y < width; ++y) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
            for (int x = 0; x < height; ++x)
                row[x] = at(y, height - 1 - x);
        }
    } else if (rotation == 270) {
        for (int y = 0; y < width; ++y) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
            for (int x = 0; x < height; ++x)
                row[x] = at(width - 1 - y, x);
        }
    } else if (rotation == 180) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
            for (int x = 0; x < width; ++x)
                row[x] = at(width - 1 - x, height - 1 - y);
        }
    } else {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(y) * dstStride;
            for (int x = 0; x < width; ++x)
                row[x] = at(x, y);
        }
    }
}
