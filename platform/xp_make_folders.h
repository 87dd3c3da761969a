// Making a folder and the folders above it that are missing.
#pragma once

#include <sys/types.h>

#include <string>

// Makes each missing folder of path (in the file system's bytes), parents
// first, with mode. True when path is a folder at the end, made now or there before.
bool XpMakeFolders(const std::string& path, mode_t mode);
