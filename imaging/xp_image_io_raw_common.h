// Steps the GIF and raw-file readers share: the TIFF header check, the fitted read,
// and turning a picture by an Exif orientation.
#pragma once

#include "imaging/xp_image_io.h"

namespace raw_common {

// 0 when the file holds a TIFF header at offset (the file is left there).
XpResult CheckTiffHeader(XpAbstractFile* file, int64_t offset);

// Resamples p to fit the box (sides at least 1); the result code.
XpResult FitInto(XpPixmapPtr& p, XpSize box);

// The reader's picture read whole (scale 1), then fitted into the box; the
// result in reader.lastResult.
XpPixmapPtr ReadWholeAndFit(XpImageIo& reader, XpAbstractFile* file, int64_t offset, XpSize box,
                            XpProgressCallback* callback, bool convertColor, bool autoRotate,
                            int* rotationOut);

// Turns p upright for orientation 3, 6 or 8; the rotation code in *code.
// False when memory fails.
bool TurnUpright(XpPixmapPtr& p, uint16_t orientation, int* code);

// Reduces p to (w / scale, h / scale) when both stay at least 1.
XpResult Reduce(XpPixmapPtr& p, int scale);

inline bool ValidScale(int s) {
    return s == 1 || s == 2 || s == 4 || s == 8;
}

} // namespace raw_common
