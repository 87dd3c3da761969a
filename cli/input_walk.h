// The files a command line names: files as given, folders walked for their
// photos and videos.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/xp_string.h"

struct InputWalkResult {
    std::vector<XpString> files; // absolute, in the order given, folders in name order
    XpString missing;            // the first argument that names nothing
    XpString notAFile;           // the first that names neither a folder nor a regular file
    bool truncated = false;      // stopped at the limit
};

// A regular file argument is taken whatever its name; a folder contributes
// the photos (.JPG, .JPE, .JPEG) and videos (movie formats) below it,
// recursively, in byte order of names. A link below a folder is taken when it
// leads to a regular file; a link to a folder is not entered. No folder is
// entered twice. At most limit files are collected.
InputWalkResult WalkInputs(const std::vector<XpString>& arguments, size_t limit);
