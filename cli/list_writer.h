// A content-information list for files named on the command line, made the
// way the host browser writes one.
#pragma once

#include <vector>

#include "platform/xp_result.h"
#include "platform/xp_string.h"

class ContentInfoXml;

// One content per file: its format kind as ContentType, its capture date when
// it has one. The list stays in memory, so that the names keep every byte.
XpResult BuildContentListFor(const std::vector<XpString>& files, ContentInfoXml& doc);
