// The ISO base media file (MP4, 3GPP) facts the exporter needs: which kind of
// file it is by its brands, and when it was recorded.
#pragma once

#include "platform/xp_datetime.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

constexpr int Mp4Type_None = 0;
constexpr int Mp4Type_Iso = 1;  // ISO/MP4 brands
constexpr int Mp4Type_3gpp = 2; // 3GPP brands

// By the brands of the leading file-type box; Mp4Type_None for anything else.
int Mp4FormatType(const XpString& path);
int Mp4FormatType(XpAbstractFile* file);

// The creation time of the movie header, taken as UTC and given in local time;
// false without a movie header or with a creation time of 0.
bool Mp4RecordingDate(const XpString& path, XpDateTime* date);
bool Mp4RecordingDate(XpAbstractFile* file, XpDateTime* date);
