// Wide printf formats with the meaning the callers expect: %s and %c take wide
// arguments, %hs, %S, %hc and %C narrow ones.
#pragma once

#include <cstdarg>
#include <string>

// Formats like vswprintf, with %s and %c wide and %hs, %S, %hc, %C narrow;
// flags, width, precision and positions as printf has them. Narrow texts are decoded from UTF-8
// losslessly (a byte that is not UTF-8 becomes U+DC80 + byte) instead of failing the whole text.
// False for a bad format (a dangling "%", an unknown conversion, %n, positions mixed with plain
// fields) or an output above maxChars.
bool XpFormatWide(const wchar_t* format, va_list args, size_t maxChars, std::wstring* out);
