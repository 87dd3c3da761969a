// Wide printf formats with the meaning the callers expect: %s and %c take wide
// arguments, %hs, %S, %hc and %C narrow ones.
#pragma once

#include <string>

// Rewrites a wide format into the conversions the C library's wide printf
// functions understand; flags, width, precision and positions are kept.
std::wstring XpTranslateWideFormat(const wchar_t* format);
