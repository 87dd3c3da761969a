// A content-information list for files named on the command line, written
// the way the host browser writes one.
#pragma once

#include <vector>

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// One content per file: its format kind as ContentType, its capture date when
// it has one. The list goes into the process's private temporary folder;
// *path receives its name.
XpResult WriteContentListFor(const std::vector<XpString>& files, XpString* path);
