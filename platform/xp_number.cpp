/*
 * Converts numbers to text and back with to_chars and from_chars, which ignore the process locale.
 * The narrow functions do the conversion, and the wide formatters and whole-text parsers wrap
 * them, so both widths follow the same rules. Whole-text parsers write their output only on
 * success. The leading-number readers work on wide text directly, take the prefix they can use and
 * clamp instead of failing.
 */
#include "platform/xp_number.h"

#include <charconv>
#include <climits>
#include <system_error>

namespace {

template <typename T> bool ParseWhole(std::string_view text, T& value, int base) {
    if (text.empty()) return false;
    // from_chars takes no plus sign; accept one as printf writes it.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // from_chars would take the minus itself, so "+-5" has to be refused here.
        if (text.empty() || text.front() == '-') return false;
    }
    T parsed{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // from_chars stops at the first character it cannot use, so "12x" is caught by comparing end
    // with the end of the text.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

// Numbers are ASCII: any other character makes the text no number.
bool NarrowAscii(std::wstring_view text, std::string& out) {
    out.clear();
    for (wchar_t c : text) {
        // wchar_t is signed on some platforms, hence the test for negative values.
        if (c < 0 || c > 0x7F) return false;
        out += static_cast<char>(c);
    }
    return true;
}

} // namespace

std::string XpFormatInt(int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string XpFormatUInt(uint64_t value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string XpFormatDouble(double value, int precision) {
    char buffer[512];
    std::to_chars_result r = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value)
                                           : std::to_chars(buffer, buffer + sizeof buffer, value,
                                                           std::chars_format::fixed, precision);
    // A value near 1e308 has 309 digits before the point, so a precision of 300 overflows the
    // buffer; the shortest form is returned instead.
    if (r.ec != std::errc()) // too long for fixed notation
        r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

XpString XpFormatIntW(int64_t value) {
    return FromNarrow(XpFormatInt(value));
}

XpString XpFormatDoubleW(double value, int precision) {
    return FromNarrow(XpFormatDouble(value, precision));
}

bool XpParseInt(std::string_view text, int64_t& value) {
    return ParseWhole(text, value, 10);
}

bool XpParseUInt(std::string_view text, uint64_t& value, int base) {
    if (!text.empty() && text.front() == '-') return false;
    return ParseWhole(text, value, base);
}

bool XpParseDouble(std::string_view text, double& value) {
    if (text.empty()) return false;
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return false;
    }
    double parsed = 0;
    // from_chars also reads "inf" and "nan"; a value out of range sets ec and is refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

bool XpParseInt(std::wstring_view text, int64_t& value) {
    std::string narrow;
    return NarrowAscii(text, narrow) && XpParseInt(narrow, value);
}

bool XpParseDouble(std::wstring_view text, double& value) {
    std::string narrow;
    return NarrowAscii(text, narrow) && XpParseDouble(narrow, value);
}

int64_t XpLeadingInt64(const wchar_t* text, const wchar_t** end) {
    const wchar_t* p = text;
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r'))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // Accumulate towards the sign so that INT64_MIN is reachable; hold at the ends.
    int64_t value = 0;
    bool saturated = false;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        // Further digits are still consumed, so that end lands after the whole number.
        if (saturated) continue;
        const int digit = static_cast<int>(*p - L'0');
        if (negative) {
            // Tests before multiplying, so nothing overflows. At -922337203685477580, digit 8
            // still fits and gives INT64_MIN, while digit 9 saturates.
            if (value < (INT64_MIN + digit) / 10) {
                value = INT64_MIN;
                saturated = true;
            } else {
                value = value * 10 - digit;
            }
        } else if (value > (INT64_MAX - digit) / 10) {
            value = INT64_MAX;
            saturated = true;
        } else {
            value = value * 10 + digit;
        }
    }
    // Without digits the value is 0, yet end stands past any blanks and sign, not at the start of
    // the text.
    if (end) *end = p;
    return value;
}

int XpLeadingInt(const wchar_t* text, const wchar_t** end) {
    const int64_t v = XpLeadingInt64(text, end);
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}
