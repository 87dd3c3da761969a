/*
 * Converts property-list values between their text and their binary form, for the reader and the
 * writer. Numbers are read leniently, up to the first character that does not fit, while data with
 * a bad digit and dates that name no valid moment are refused. A refused date leaves the caller's
 * value alone, and refused data leaves an empty vector.
 */
#include "plist/xp_plist_values.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "plist/xp_ini_path.h"

namespace {

// Created on first use and kept for the life of the process. It is null if newlocale fails, which
// XpPlistReadReal checks.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return static_cast<int>(c - L'0');
    if (c >= L'a' && c <= L'f') return static_cast<int>(c - L'a') + 10;
    if (c >= L'A' && c <= L'F') return static_cast<int>(c - L'A') + 10;
    return -1;
}

} // namespace

int64_t XpPlistReadInteger(const wchar_t* text) {
    return text ? XpLeadingInt64(text) : 0;
}

double XpPlistReadReal(const wchar_t* text) {
    if (!text) return 0.0;
    // Only ASCII can be part of a number; the first other character ends it.
    std::string narrow;
    // Later points and commas are copied unchanged and so end the number: "3,14" gives 3.14, and
    // "1.234,5" gives 1.234.
    bool pointSeen = false;
    for (const wchar_t* p = text; *p != L'\0' && *p < 0x80; ++p) {
        char c = static_cast<char>(*p);
        if (!pointSeen && (c == ',' || c == '.')) {
            c = '.';
            pointSeen = true;
        }
        narrow.push_back(c);
    }
    if (narrow.empty() || !CLocale()) return 0.0;
    return strtod_l(narrow.c_str(), nullptr, CLocale());
}

XpResult XpPlistReadDate(const wchar_t* text, XpDateTime* date) {
    if (!text || *text == L'\0') return XpErr_PlistNoRoot;
    int parts[6] = {0, 0, 0, 0, 0, 0};
    const wchar_t* p = text;
    for (int& part : parts) {
        if (*p == L'\0') break; // a short text leaves the rest at 0
        // XpLeadingInt does not move p, so the digits are stepped over separately.
        // "2024:03:05T10:20:30Z" fills all six parts, and a doubled separator uses up one of them.
        part = XpLeadingInt(p);
        while (*p >= L'0' && *p <= L'9')
            ++p;
        if (*p != L'\0') ++p; // the one separator
    }
    XpDateTime value;
    if (!value.Set(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]))
        return XpErr_PlistBadFormat;
    // A null date merely checks the text.
    if (date) *date = value;
    return XpOk;
}

XpResult XpPlistReadData(const wchar_t* text, std::vector<uint8_t>* bytes) {
    if (!bytes) return XpErr_InvalidArgument;
    bytes->clear();
    if (!text) return XpOk;
    size_t length = 0;
    while (text[length] != L'\0')
        ++length;
    // Clears the lowest bit, so a length of 5 becomes 4 and "0aff1" yields the bytes 0x0a and
    // 0xff.
    length &= ~static_cast<size_t>(1);
    std::vector<uint8_t> out;
    out.reserve(length / 2);
    for (size_t i = 0; i < length; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        // Blanks and line breaks between the pairs are refused too.
        if (high < 0 || low < 0) return XpErr_PlistBadFormat;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    bytes->swap(out);
    return XpOk;
}

std::string XpPlistWriteInteger(int64_t value) {
    char buffer[24];
    // The longest value, -9223372036854775808, takes 20 characters, so the buffer cannot run out.
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, r.ptr);
}

std::string XpPlistWriteReal(double value) {
    // The largest double in fixed notation needs 309 digits before the point.
    char buffer[400];
    // Values that round to nothing at 15 places, such as 1e-16, are written as zero. A sign, 309
    // digits, the point and 15 digits make 326 characters.
    auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 15);
    if (r.ec != std::errc()) return "0.000000000000000";
    return std::string(buffer, r.ptr);
}

std::string XpPlistWriteDate(const XpDateTime& date) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    if (!date.IsValid() || !date.GetParts(&year, &month, &day, &hour, &minute, &second, &weekday))
        return std::string();
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04d:%02d:%02dT%02d:%02d:%02dZ", year, month, day, hour,
                  minute, second);
    return buffer;
}

std::string XpPlistWriteData(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The high half goes first, as XpPlistReadData expects: 0xa5 becomes "a5".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}
