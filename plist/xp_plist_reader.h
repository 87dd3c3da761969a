// Property-list XML into a dictionary.
#pragma once

#include <cstddef>
#include <string>

#include "plist/xp_ini_dict.h"

// Larger documents are refused: the XML tree takes many times the text's size.
constexpr size_t kXpPlistMaxBytes = 16u * 1024u * 1024u;
// Deeper nesting is refused (0x8503) rather than followed.
constexpr int kXpPlistMaxDepth = 256;
// A document with more elements is refused (0x8500): each costs far more as
// a tree than as text. A content list of the most items a run takes has
// about 100000.
constexpr size_t kXpPlistMaxNodes = 250000;

// Reads the bytes (any encoding its BOM or declaration names) into dict,
// which the caller has cleared. 0, or 0x8500, 0x8503, 0x8504, 0x8401.
XpResult XpReadPlistBytes(const void* data, size_t size, XpIniDict* dict);
// The same, reading the document in place: bytes is changed.
XpResult XpReadPlistBuffer(std::string& bytes, XpIniDict* dict);
// The same for text that is already UTF-8, whatever its declaration says.
XpResult XpReadPlistUtf8(const char* data, size_t size, XpIniDict* dict);
