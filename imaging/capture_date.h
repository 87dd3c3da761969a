// When a photo or video was taken, from the file's own metadata.
#pragma once

#include "imaging/tiff_tag_manager.h"
#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

// DateTimeOriginal (0x9003) found anywhere in the tags, read as an Exif date
// text up to its zero byte. False when it is missing, empty or no date (as
// "0000:00:00 00:00:00" of a camera whose clock was never set).
bool ReadOriginalDate(const XpTiffTagManagerPtr& tags, XpDateTime* date);

// The file's last modification time in local time, as Exif dates are kept,
// to the even second below (as FAT keeps it).
bool GetFileModificationDate(const XpString& path, XpDateTime* date);

// A photo's capture date: its Exif DateTimeOriginal, else the modification
// time of its file (local). False when neither can be read, and for files
// that are no still pictures.
bool GetPhotoCaptureDate(const XpString& path, XpDateTime* date);

// Still images: DateTimeOriginal of the Exif tags; movies: the container's
// recording date. False when the file has none or it does not parse.
bool GetCaptureDate(const XpString& path, XpDateTime* date);
