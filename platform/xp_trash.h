// The user's trash as the freedesktop.org Trash specification lays it out.
#pragma once

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Moves a file (or folder) into the trash of its file system: the home trash
// under $XDG_DATA_HOME/Trash, or $topdir/.Trash/$uid, $topdir/.Trash-$uid on
// other volumes. 0, or 0x810F when it could not be trashed.
XpResult XpMoveToTrash(const XpString& path);
