// The values the duplicate rules compare, read from real files: Exif tags of
// photos, duration and picture size of videos.
#pragma once

#include "job/duplicate_check.h"
#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

// False when the file cannot be read at all.
bool ReadPhotoFacts(const XpString& path, PhotoFacts& facts);
// The values the photo prepared from source will carry (resized to
// targetWidth, or at original size turned upright or sent as it is), read
// from the source's tags by the rules the rebuilt Exif data follows: no
// decode. False when they cannot be known before the photo is prepared.
bool ReadPreparedPhotoFacts(const XpString& source, int targetWidth, const XpString& softwareName,
                            PhotoFacts& facts);
// GetCaptureDate, reading a JPEG's tags in one go.
bool ReadExifCaptureDate(const XpString& path, XpDateTime& date);
VideoFacts ReadVideoFacts(const XpString& path);
