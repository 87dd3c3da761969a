/*
 * Stateless helpers that parse and build the strings of the device layer: mount table lines,
 * escaped names, hexadecimal ids and hardware ids. Parsers return an empty optional on malformed
 * input, while the two escape decoders copy whatever is not a complete escape unchanged.
 */
#include "device/device_text.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace {
bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The fields are views into line, which must outlive them. Runs of spaces yield no empty fields.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// The whole text must be a number that fits: "12x", an empty field and an overflowing value all
// fail.
bool ParseInt(std::string_view text, int& value) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size();
}
} // namespace

// A backslash and three octal digits make one byte: "\040" is 4 * 8 = 32, a space.
std::string DecodeOctalEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i > 3 && IsOctal(text[i + 1]) &&
            IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Split before decoding, so that an escaped space inside a path does not break the field
    // apart.
    const std::vector<std::string_view> f = SplitSpaces(line);
    // Six fixed fields, optional fields ended by a lone "-", then three more.
    if (f.size() < 10) return std::nullopt;
    MountEntry e;
    if (!ParseInt(f[0], e.mountId) || !ParseInt(f[1], e.parentId)) return std::nullopt;
    const size_t colon = f[2].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    int major = 0, minor = 0;
    if (!ParseInt(f[2].substr(0, colon), major) || !ParseInt(f[2].substr(colon + 1), minor) ||
        major < 0 || minor < 0)
        return std::nullopt;
    e.major = static_cast<unsigned>(major);
    e.minor = static_cast<unsigned>(minor);
    e.root = DecodeOctalEscapes(f[3]);
    e.mountPoint = DecodeOctalEscapes(f[4]);
    // Field 6 is the first that can be the separator, which is where it stands when there are no
    // optional fields.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-")
        ++dash;
    // Also catches a missing separator, when dash has reached the end.
    if (dash + 2 >= f.size()) return std::nullopt;
    e.fsType = DecodeOctalEscapes(f[dash + 1]);
    e.source = DecodeOctalEscapes(f[dash + 2]);
    return e;
}

// "\x41" becomes 4 * 16 + 1 = 65, the letter A. Blanks are trimmed after decoding, so escaped ones
// at the ends go too.
std::string DecodeUdevEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i > 3 && text[i + 1] == 'x' &&
            HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return TrimBlanks(out);
}

std::string TrimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

// Takes one to four hex digits, with or without 0x, so the value always fits 16 bits. A bare "0x"
// keeps its prefix and fails at the x.
std::optional<uint16_t> ParseHexId(std::string_view text) {
    std::string t = TrimBlanks(text);
    std::string_view v = t;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    if (v.empty() || v.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : v) {
        const int h = HexValue(c);
        if (h < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(h);
    }
    return static_cast<uint16_t>(value);
}

// Ids are padded to four lower-case digits, 0x5ac becoming 05ac; the text is 21 characters long,
// well within the buffer.
std::string HardwareIdText(uint16_t vendorId, uint16_t productId) {
    char text[32];
    std::snprintf(text, sizeof text, "USB\\VID_%04x&PID_%04x", vendorId, productId);
    return text;
}

// A case-sensitive prefix test; a name shorter than seven characters yields a shorter piece and
// does not match.
bool IsPlayerProductName(std::wstring_view productName) {
    return productName.substr(0, 7) == L"ZUMAPOD";
}
