// Recording dates kept inside movie containers: DV and camera motion-JPEG AVI,
// MPEG-2 program streams, HDV transport streams and MP4.
#pragma once

#include "imaging/format_checker.h"
#include "platform/xp_datetime.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

// Each reads an open file from its start and fills date on success.
bool ReadDvAviRecordingDate(XpAbstractFile* file, XpDateTime* date);
bool ReadMotionJpegAviRecordingDate(XpAbstractFile* file, XpDateTime* date);
bool ReadMpeg2ProgramRecordingDate(XpAbstractFile* file, XpDateTime* date);
bool ReadHdvRecordingDate(XpAbstractFile* file, XpDateTime* date);

// The movie part of the capture-date lookup: the reader that matches the
// format code (DetectFormat's), false for codes without one.
bool GetMovieCaptureDate(const XpString& path, XpFileFormat format, XpDateTime* date);
bool GetMovieCaptureDate(XpAbstractFile* file, XpFileFormat format, XpDateTime* date);

// The text "Mon Jan 01 12:34:56 2008" of an AVI IDIT chunk; false when it does
// not hold a valid date.
bool ParseIditDate(const char* text, size_t length, XpDateTime* date);
