// Diagnostics of the converter wrapper and its sink. Until the logger joins
// the tree these lines go nowhere; the calls stay where the log needs them.
#pragma once

#include <cstdarg>

// source and function name the line; format is printf-style with wide %s.
inline void ConverterLog(const char* /*source*/, const char* /*function*/,
                         const wchar_t* /*format*/, ...) {}
