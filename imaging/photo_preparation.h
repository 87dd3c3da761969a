// Preparing a photo for the player: decoded, turned upright, Adobe RGB turned
// into sRGB, resized into the player's box and re-encoded with its Exif data.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/pixmap.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Target widths of the photo-size setting; 0 keeps the original size.
constexpr int32_t kPhotoTargetVga = 640;
constexpr int32_t kPhotoTargetQvga = 320;
constexpr int32_t kPhotoTargetOriginal = 0;
constexpr int kPreparedPhotoQuality = 90;
// A photo turned upright at original size whose picture holds more bytes
// than this (and has one scan) is decoded a band at a time behind the encoder.
constexpr int64_t kPreparedWholePictureBytes = 96ll << 20;
// Sets that limit (0: back to the default); for tests of the bands.
void SetPreparedWholePictureBytes(int64_t bytes);

// The size of a W x H picture prepared for target T: landscape pictures fit a
// T x 3T/4 box, portrait and square ones a 3T/4 x T box (enlarging as well).
XpSize PreparedPhotoSize(int32_t width, int32_t height, int32_t target);

// The largest decoder reduction (1, 2, 4 or 8) whose picture of `shown` is
// still at least `out` in both directions.
int PreparedDecodeScale(XpSize shown, XpSize out);

// Decodes `source` reduced in the decoder as far as the output size allows,
// resamples it to PreparedPhotoSize and writes it to `destination` (through a
// temporary file beside it) at quality 90: with the source's Exif data when it
// has a readable DateTimeOriginal, else with a new Exif segment.
XpResult ResizePhotoToJpeg(const XpString& source, const XpString& destination, int32_t target,
                           const XpString& softwareName);

// Original size: a photo of any orientation but 1 (flips and transposes as
// well as turns) is written upright to `destination` with Orientation 1 and
// *turned set; an upright one is not written, *turned stays false, and the
// source is to be sent as it is.
XpResult PrepareOriginalPhoto(const XpString& source, const XpString& destination,
                              const XpString& softwareName, bool* turned);
// The same, with the destination asked for only when the photo is to be
// written (an empty name fails with XpErr_CannotWrite).
XpResult PrepareOriginalPhoto(const XpString& source,
                              const std::function<XpString()>& makeDestination,
                              const XpString& softwareName, bool* turned);
