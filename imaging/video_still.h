// The still picture sent beside a video on the player.
#pragma once

#include "platform/xp_result.h"
#include "platform/xp_string.h"

constexpr int kVideoStillQuality = 100;
// The trailing space is part of the name the players show.
inline constexpr const wchar_t* kVideoStillSoftwareName = L"QZB Exporter for ZUMAPOD ";

// Reads the picture the file's reader gives (for a movie, the extractor's
// still), resamples it to 160 x 120, or 160 x 90 for a wide video, and writes
// it to destination as a JPEG with a new Exif segment. Nothing is left at
// destination on failure.
XpResult MakeThumbnailPicture(const XpString& path, bool wide, const XpString& destination);
