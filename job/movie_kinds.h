// The movie formats the exporter converts and sends as videos.
#pragma once

#include "imaging/format_checker.h"
#include "platform/xp_string.h"

// MPEG-1/2 (with HDV, MMV and AVCHD), MP4, AVI (DV, Motion JPEG) and WMV.
bool IsSendableMovieFormat(XpFileFormat format);
// By the format classification of the name (the content of some kinds is looked at).
bool IsMovieName(const XpString& path);
