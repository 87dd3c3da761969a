// The texts of property-list values, read and written in the C locale
// whatever locale the process has set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xp_datetime.h"
#include "plist/xp_plist_result.h"

// integer: the leading decimal number (blanks, sign, digits); 0 when none;
// held at the 64-bit limits.
int64_t XpPlistReadInteger(const wchar_t* text);
// real: the first "," or "." is the decimal point; the leading number is read
// as the C library reads it; 0.0 when none.
double XpPlistReadReal(const wchar_t* text);
// date: six numbers (year, month, day, hour, minute, second), each followed by
// one separator of any kind; numbers missing at the end of the text are 0.
// 0x8500 for an empty text; 0x8504 when the numbers name no valid date-time.
XpResult XpPlistReadDate(const wchar_t* text, XpDateTime* date);
// data: hexadecimal digit pairs, high digit first; an odd last character is
// dropped. 0x8504 for a character that is not a hexadecimal digit.
XpResult XpPlistReadData(const wchar_t* text, std::vector<uint8_t>* bytes);

std::string XpPlistWriteInteger(int64_t value); // decimal
std::string XpPlistWriteReal(double value);     // fixed, 15 digits after the point
// YYYY:MM:DDThh:mm:ssZ; empty for an unset date-time (it reads back unset).
std::string XpPlistWriteDate(const XpDateTime& date);
std::string XpPlistWriteData(const std::vector<uint8_t>& bytes); // lower-case pairs
