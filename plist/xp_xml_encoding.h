// Which encoding an XML byte stream is in, and its conversion to UTF-8 when
// the XML reader cannot take that encoding itself.
#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

#include "plist/xp_plist_result.h"

// A byte-order mark decides; else an XML declaration in an ASCII-compatible
// encoding; else UTF-8 (or UTF-16/32 guessed from the first characters).
// Encodings the reader takes directly leave *converted empty and set
// *encoding; any other declared encoding is converted into *converted
// (UTF-8). 0x8503 for an encoding that is unknown or does not fit the bytes.
XpResult XpPrepareXmlBytes(const void* data, size_t size, std::string* converted,
                           pugi::xml_encoding* encoding);
