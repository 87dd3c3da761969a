// The files a command line names: files as given, folders walked for their
// photos and videos.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/xp_string.h"

struct InputWalkResult {
    std::vector<XpString> files; // absolute, in the order given, folders in name order
    XpString missing;            // the first argument that names nothing
    bool truncated = false;      // stopped at the limit
};

// A file argument is taken whatever its kind; a folder contributes the photos
// (.JPG, .JPE, .JPEG) and videos (movie formats) below it, recursively, in
// byte order of names. Links are followed, but no folder is entered twice, so
// a link loop ends the descent. At most limit files are collected.
InputWalkResult WalkInputs(const std::vector<XpString>& arguments, size_t limit);
