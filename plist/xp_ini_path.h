// Paths of the property-list elements: "key/2/name".
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xp_number.h" // XpLeadingInt for array indexes

struct XpIniPathStep {
    std::wstring_view head; // up to the first "/"
    const wchar_t* rest;    // after the first "/", or null when there is none
};

inline XpIniPathStep XpSplitIniPath(const wchar_t* path) {
    const wchar_t* p = path;
    while (*p != L'\0' && *p != L'/')
        ++p;
    if (*p == L'\0') return {std::wstring_view(path, static_cast<size_t>(p - path)), nullptr};
    return {std::wstring_view(path, static_cast<size_t>(p - path)), p + 1};
}
