// The content checks behind XpFormatChecker::DetectFormat. Each reads the
// file itself and answers XpFormat_Unknown when the content does not match.
#pragma once

#include "imaging/format_checker.h"
#include "platform/xp_string.h"

XpFileFormat CheckGifContent(const XpString& path);
XpFileFormat CheckMpegContent(const XpString& path);
XpFileFormat CheckTransportStreamContent(const XpString& path);
XpFileFormat CheckAviContent(const XpString& path);
XpFileFormat CheckZrwContent(const XpString& path);
XpFileFormat CheckJpegContent(const XpString& path);
