// Hostile JPEG bytes through the reader: sizes, decoding, the thumbnail, the
// tag store with its profile and XMP.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    XpMemoryFile file(copy.data(), copy.size(), false);
    XpImageIoJpeg jpeg;
    XpSize stored;
    if (jpeg.GetImageSizeEx(&file, 0, &stored, true) == XpOk) {
        // Keep the decoded picture small enough for the fuzzer's memory limit.
        const int64_t pixels = int64_t(stored.width) * stored.height;
        const int scale = pixels > (4 << 20) ? 8 : 1;
        if (pixels / (scale * scale) <= (4 << 20))
            jpeg.ReadImage(&file, 0, scale, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr);
    }
    XpSize shown;
    jpeg.GetImageSizeEx(&file, 0, &shown, false);
    jpeg.ReadThumbnail(&file, 0, nullptr);
    XpTiffTagManagerPtr tags = jpeg.GetTiffTagManager(&file, 0);
    if (tags) tags->IsAdobeRgb();
    jpeg.GetIccProfile(&file, 0);
    return 0;
}
