#include "imaging/photo_memory.h"

#include <algorithm>

#include <jerror.h>

#include "imaging/jpeg_coder.h"
#include "imaging/photo_preparation.h"

namespace {
struct Header {
    uint64_t width = 0;
    uint64_t height = 0;
    bool allCoefficients = false; // progressive or multi-scan: the whole picture's coefficients
    uint64_t coefficientBytes = 0;
    uint64_t rowBytes = 0; // one MCU row of every component
};

bool ReadHeader(const XpString& source, Header& h) {
    XpFile file;
    if (file.Open(source, XpOpen_Read) != XpOk) return false;
    JpegDecoder d;
    if (!d.created) return false;
    jpeg_decompress_struct& c = d.cinfo;
    d.source.Attach(&c, &file);
    const bool ok = d.trap.Guard([&] {
        if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) ERREXIT(&c, JERR_NO_IMAGE);
        // The per-component block counts are filled in by the master setup.
        jpeg_calc_output_dimensions(&c);
    });
    if (!ok) return false;
    h.width = c.image_width;
    h.height = c.image_height;
    h.allCoefficients = jpeg_has_multiple_scans(&c);
    const uint64_t maxH = std::max(1, c.max_h_samp_factor);
    const uint64_t maxV = std::max(1, c.max_v_samp_factor);
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& comp = c.comp_info[i];
        const uint64_t blocksWide = (h.width * comp.h_samp_factor + 8 * maxH - 1) / (8 * maxH);
        const uint64_t blocksHigh = (h.height * comp.v_samp_factor + 8 * maxV - 1) / (8 * maxV);
        h.coefficientBytes += (blocksWide + maxH) * (blocksHigh + maxV) * DCTSIZE2 * sizeof(JCOEF);
        h.rowBytes += (blocksWide + maxH) * 8 * comp.v_samp_factor * 8 * 2;
    }
    return true;
}
} // namespace

uint64_t PhotoPreparationMemory(const XpString& source, int32_t target) {
    Header h;
    if (!ReadHeader(source, h) || h.width == 0 || h.height == 0) return 0;
    // The decoder's share: rows of samples, or every coefficient.
    uint64_t bytes = h.allCoefficients ? h.coefficientBytes : h.rowBytes;
    // The decoded picture (BGR, rows padded) at the decoder's reduction, and the
    // resampled one; at original size a turned copy of it as well.
    uint64_t scale = 1;
    uint64_t outW = h.width, outH = h.height;
    if (target > 0) {
        const XpSize out = PreparedPhotoSize(static_cast<int32_t>(h.width),
                                             static_cast<int32_t>(h.height), target);
        const XpSize shown{static_cast<int32_t>(h.width), static_cast<int32_t>(h.height)};
        scale = static_cast<uint64_t>(PreparedDecodeScale(shown, out));
        outW = static_cast<uint64_t>(std::max(out.width, out.height));
        outH = outW;
    }
    const uint64_t decoded =
        ((h.width + scale - 1) / scale * 3 + 3) / 4 * 4 * ((h.height + scale - 1) / scale);
    bytes += target > 0 ? decoded + (outW * 3 + 3) / 4 * 4 * outH : 2 * decoded;
    // Reading and writing buffers, the tags and the thumbnail.
    bytes += 2u << 20;
    return bytes;
}
