// When a photo or video was taken, from the file's own metadata.
#pragma once

#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

// Still images: DateTimeOriginal of the Exif tags; movies: the container's
// recording date. False when the file has none or it does not parse.
bool GetCaptureDate(const XpString& path, XpDateTime* date);
