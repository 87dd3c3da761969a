// Numbers as text in the C locale, whatever locale the process has set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xp_string.h"

std::string XpFormatInt(int64_t value);
std::string XpFormatUInt(uint64_t value);
// Fixed notation with the given digits after the point; precision < 0 gives
// the shortest text that reads back to the same value.
std::string XpFormatDouble(double value, int precision = -1);

XpString XpFormatIntW(int64_t value);
XpString XpFormatDoubleW(double value, int precision = -1);

// The whole text must be the number (no blanks, no trailing characters);
// false on anything else or on overflow, the output then unchanged.
bool XpParseInt(std::string_view text, int64_t& value);
bool XpParseUInt(std::string_view text, uint64_t& value, int base = 10);
bool XpParseDouble(std::string_view text, double& value);
bool XpParseInt(std::wstring_view text, int64_t& value);
bool XpParseDouble(std::wstring_view text, double& value);

// The leading decimal number of a text as the C library's wide atoi reads it
// (blanks, a sign, digits; 0 when there is none), held to the range of the result.
int64_t XpLeadingInt64(const wchar_t* text, const wchar_t** end = nullptr);
int XpLeadingInt(const wchar_t* text, const wchar_t** end = nullptr);
