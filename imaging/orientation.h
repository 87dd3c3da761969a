// Exif orientations 1-8 on BGR pixmaps: the upright size, the upright picture
// made from the stored one (flips, turns and transposes), upright rows taken
// straight from the stored picture, and the orientation left after a turn.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/pixmap.h"

// 2-8 ask a viewer to turn or mirror the stored pixels; anything else is upright.
inline bool XpOrientationIsUpright(uint16_t orientation) {
    return orientation < 2 || orientation > 8;
}
// 5-8 exchange width and height.
inline bool XpOrientationSwapsSides(uint16_t orientation) {
    return orientation >= 5 && orientation <= 8;
}
inline XpSize XpUprightSize(XpSize stored, uint16_t orientation) {
    return XpOrientationSwapsSides(orientation) ? XpSize{stored.height, stored.width} : stored;
}

// A new BGR pixmap holding the stored picture as a viewer shows it; null when
// memory fails or the pixmap is not BGR.
std::unique_ptr<XpPixmapBGR> TurnUprightCopy(const XpPixmapBase& stored, uint16_t orientation);

// Upright rows first .. first + count - 1 of the stored BGR picture, each of
// 3 x upright width bytes, written `outStride` bytes apart from `out`.
void CopyUprightRows(const XpPixmapBase& stored, uint16_t orientation, int32_t first, int32_t count,
                     uint8_t* out, int64_t outStride);

// The orientation that still applies after the stored pixels were made
// upright for `turn` (XpOrientationAfter(o, o) is 1).
uint16_t XpOrientationAfter(uint16_t orientation, uint16_t turn);

// The orientation that shows the stored pixels as `orientation` does and then
// turned or mirrored as a picture of orientation `turn` is made upright.
uint16_t XpOrientationThen(uint16_t orientation, uint16_t turn);
