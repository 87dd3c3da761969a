// Steps the raw-file readers share: the TIFF header check, the fitted read,
// and turning a picture by an Exif orientation.
#pragma once

#include "imaging/xp_image_io.h"

namespace raw_common {

// 0 when the file holds a TIFF header at offset (the file is left there).
XpResult CheckTiffHeader(XpAbstractFile* file, int64_t offset);

// Resamples p to fit the box (sides at least 1); the result code.
XpResult FitInto(XpPixmapPtr& p, XpSize box);

// Turns p upright for orientation 3, 6 or 8; the rotation code in *code.
// False when memory fails.
bool TurnUpright(XpPixmapPtr& p, uint16_t orientation, int* code);

// Reduces p to (w / scale, h / scale) when both stay at least 1.
XpResult Reduce(XpPixmapPtr& p, int scale);

inline bool ValidScale(int s) {
    return s == 1 || s == 2 || s == 4 || s == 8;
}

} // namespace raw_common
