// The job's user-visible texts: looked up by key in the UI string table and
// filled with whole numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/xp_string.h"

// Text of a key such as "Main screen/MainTitle"; empty when the table lacks it.
using JobTextLookup = std::function<XpString(const char* key)>;

// Replaces the number fields of a table text (%d, %i, %u with optional flags,
// width and length letters) by args in order, and %% by %. Any other field is
// kept as it stands and a missing argument counts as 0: the table is data, so
// its texts never act as format strings. A text given no arguments is no
// format at all and comes back as written, "%%" included.
XpString FormatJobText(const XpString& pattern, std::initializer_list<int64_t> args);
