// The picture size of a video as the movie reader tells it.
#pragma once

#include "platform/xp_string.h"

// Width and height of the picture (properties 0x30004 and 0x30005 of the
// first stream); false when the reader cannot tell them.
bool ReadMoviePictureSize(const XpString& path, int& width, int& height);
