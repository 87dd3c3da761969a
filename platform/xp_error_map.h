// errno values as the library's result codes, by the context they come from.
#pragma once

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Any system call: the general table; 0 stays 0, unlisted numbers give 0x8000.
XpResult XpMapErrno(int err);
// Creating a file (exclusive creation, open with create).
XpResult XpMapCreateFileErrno(int err);
// Opening a file for writing, which may create it; a missing directory is 0x8111.
XpResult XpMapOpenForWritingErrno(int err);
// Creating a directory; the parent of path decides between 0x8112 and 0x8106.
XpResult XpMapCreateDirectoryErrno(int err, const XpString& path);
