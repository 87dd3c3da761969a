// Steps the readers share: the TIFF header check, the fitted read, turning a
// picture by an Exif orientation, and cutting the bars off a 160x120 thumbnail.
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
                            XpProgressCallback* callback, XpColourRead convertColor,
                            XpTurnRead autoRotate, int* rotationOut);

// Turns p upright for any Exif orientation (flips, turns, transposes); the
// rotation code in *code. False when memory fails.
bool TurnUpright(XpPixmapPtr& p, uint16_t orientation, int* code);

// A 160x120 thumbnail of a picture of another shape holds it centred between
// black bars (the writer's thumbnail); cuts them away. Other sizes, or an
// unknown picture size (a side of 0), leave p alone.
XpResult CutThumbnailBars(XpPixmapPtr& p, XpSize picture);

// Reduces p to (w / scale, h / scale) when both stay at least 1.
XpResult Reduce(XpPixmapPtr& p, int scale);

inline bool ValidScale(int s) {
    return s == 1 || s == 2 || s == 4 || s == 8;
}

} // namespace raw_common
