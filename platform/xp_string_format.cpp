#include "platform/xp_string_format.h"

#include <cwchar>

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'' || c == L'I';
}

bool IsLengthChar(wchar_t c) {
    return c == L'h' || c == L'l' || c == L'L' || c == L'q' || c == L'j' || c == L'z' ||
           c == L'Z' || c == L't' || c == L'w';
}

} // namespace

std::wstring XpTranslateWideFormat(const wchar_t* format) {
    std::wstring out;
    if (!format) return out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        // Position ("1$"), flags, width, precision: copied as they stand.
        const wchar_t* q = p;
        while (IsDigit(*q))
            ++q;
        if (*q == L'$') {
            out.append(p, static_cast<size_t>(q - p) + 1);
            p = q + 1;
        }
        while (IsFlag(*p))
            out += *p++;
        auto copyNumber = [&] {
            if (*p == L'*') {
                out += *p++;
                while (IsDigit(*p))
                    out += *p++;
                if (*p == L'$') out += *p++;
            } else {
                while (IsDigit(*p))
                    out += *p++;
            }
        };
        copyNumber();
        if (*p == L'.') {
            out += *p++;
            copyNumber();
        }
        std::wstring length;
        while (IsLengthChar(*p))
            length += *p++;
        wchar_t conversion = *p;
        if (conversion == 0) {
            out += length; // a dangling '%' stays bad
            break;
        }
        ++p;
        if (conversion == L's' || conversion == L'c') {
            if (length == L"h")
                out += conversion; // narrow
            else if (length.empty() || length == L"l" || length == L"w")
                out += std::wstring(L"l") + conversion;
            else
                out += length + conversion;
        } else if (conversion == L'S' || conversion == L'C') {
            out += conversion == L'S' ? L's' : L'c'; // narrow
        } else {
            out += length;
            out += conversion;
        }
    }
    return out;
}
