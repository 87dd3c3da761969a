// The XMP packet that travels with a photo's tags: its orientation and pixel
// dimensions made to say what the written picture is.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/pixmap.h"
#include "platform/xp_file.h"

// Rewrites tiff:Orientation, tiff:ImageWidth, tiff:ImageLength,
// exif:PixelXDimension and exif:PixelYDimension wherever the packet holds
// them (as attributes or as simple elements, under whatever prefix the
// packet binds to their namespaces). A property whose value is not simple
// text is removed. `packet` is the APP1 payload with its
// "http://ns.adobe.com/xap/1.0/" header; anything else is left alone.
void AlignXmpWithPicture(XpMemoryFile* packet, uint16_t orientation, XpSize size);

// The same on the XML text alone; false when nothing changed.
bool AlignXmpText(std::string* xml, uint16_t orientation, XpSize size);
