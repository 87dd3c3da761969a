/*
 * Turns a name into printable UTF-8 one character at a time; the narrow overload converts to
 * XpString first and then takes the same path.
 */
#include "cli/shown_name.h"

#include <cstdio>

namespace {
void Escape(std::string& out, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", value);
    out += buffer;
}
} // namespace

std::string ShownName(const XpString& name) {
    std::string out;
    for (const wchar_t w : name.ToView()) {
        const auto c = static_cast<uint32_t>(w);
        if (c >= 0xDC80 && c <= 0xDCFF) {
            Escape(out, c - 0xDC00); // a byte that is not UTF-8
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            Escape(out, c);
        } else if (c == L'\\') {
            out += "\\\\";
        } else {
            out += ToUtf8(std::wstring_view(&w, 1));
        }
    }
    return out;
}

std::string ShownName(const std::string& utf8) {
    return ShownName(FromNarrow(utf8));
}
