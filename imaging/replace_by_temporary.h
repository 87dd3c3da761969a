// Replacing a file with new contents written beside it first, so that a failed
// write never costs the file that was there.
#pragma once

#include <functional>

#include "platform/xp_file.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Reserves the first free name prefix + counter + suffix in the folder of
// path, lets write fill it, and renames it over path; on any failure the
// temporary file is removed and path is left as it was. The first failing
// step's result.
XpResult ReplaceByTemporary(const XpString& path, const XpString& prefix, const XpString& suffix,
                            const std::function<XpResult(XpFile&)>& write);
