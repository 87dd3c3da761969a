/*
 * Cleans a user's folder name in one pass followed by a trim of its tail, and maps the photo size
 * setting to a pixel box, keeping no state.
 */
#include "job/settings_rules.h"

#include <cwchar>

namespace {
bool IsForbidden(wchar_t c) {
    return c == L'"' || c == L'*' || c == L'/' || c == L':' || c == L'<' || c == L'>' ||
           c == L'?' || c == L'\\' || c == L'|';
}
} // namespace

XpString SanitizeFolderName(const XpString& name) {
    XpString out;
    bool taken = false;
    for (int i = 0; i < name.Length(); ++i) {
        wchar_t c = name[i];
        if (IsForbidden(c)) continue;
        // Full stops and spaces are dropped only until a first character is kept: " ..a.b. "
        // becomes "a.b", the tail going in the loop below.
        if (!taken && (c == L'.' || c == L' ')) continue;
        // Control characters cannot be part of a FAT name either.
        if (c < 0x20) continue;
        out.Append(c);
        taken = true;
    }
    int end = out.Length();
    while (end > 0 && (out[end - 1] == L' ' || out[end - 1] == L'.'))
        --end;
    return out.Left(end);
}

PhotoBox PhotoBoxForSize(int photoSize) {
    if (photoSize == 0) return {320, 240};
    if (photoSize == 1) return {640, 480};
    return {0, 0};
}
