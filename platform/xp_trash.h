// The user's trash in the freedesktop.org layout: files/ and info/ under the trash folder.
#pragma once

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Moves a file (or folder) into the trash of its file system: the home trash
// under $XDG_DATA_HOME/Trash, or $topdir/.Trash/$uid, $topdir/.Trash-$uid on
// other volumes. 0, or 0x810F when it could not be trashed.
XpResult XpMoveToTrash(const XpString& path);
