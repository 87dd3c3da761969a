// The values the duplicate rules compare, read from real files: Exif tags of
// photos, duration and picture size of videos.
#pragma once

#include "job/duplicate_check.h"
#include "platform/xp_string.h"

// False when the file cannot be read at all.
bool ReadPhotoFacts(const XpString& path, PhotoFacts& facts);
VideoFacts ReadVideoFacts(const XpString& path);
