// The texts of the string file are used as printf formats: each key takes a
// fixed list of arguments, and a text must ask for exactly those.
#pragma once

#include <string>

#include "platform/xp_string.h"

// The conversions the key at index takes, in order: 'd' an int, 's' a wide
// text; empty for a text that takes none.
const char* UiStringArguments(int index);

// Whether text asks for exactly the arguments given ("dd", "s", ""). "%%" is a
// percent sign. Flags "-+ #0", a width and a precision of at most two digits
// are allowed; '*', positions, length modifiers and other conversions are not.
// On a mismatch *why says what is wrong.
bool UiFormatMatches(const wchar_t* text, const char* arguments, std::string* why);
