#include "components/wmvconv/picture_rotation.h"

#include <cmath>
#include <cstddef>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

int StreamRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    // The matrix turns counter-clockwise; a display turns the other way.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (std::isnan(angle)) return 0;
    int quarter = static_cast<int>(std::lround(angle / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

void RotatePlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
                 int dstStride, int rotation) {
    const auto at = [&](int x, int y) { return src[static_cast<ptrdiff_t>(y) * srcStride + x]; };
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
