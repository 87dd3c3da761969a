// The text form of a registry hive, an INI-like file:
//
//   [Software\Tolm Corporation\Tolmview]
//   "LogFlag"=dword:00000031
//   "Name"="text with \"quotes\", \\ and \n escaped"
//
// Key names are written with '%', '[', ']' and control characters as %HH;
// value names and texts are quoted with backslash escapes. Blank lines and
// lines starting with ';' or '#' are comments. The file is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct XpHiveValue {
    std::wstring name;
    bool isNumber = false; // a 32-bit number value, else a text value
    std::wstring text;
    uint32_t number = 0;
};

struct XpHiveKey {
    std::wstring path; // segments joined by '\', no leading or trailing one
    std::vector<XpHiveValue> values;
};

struct XpHive {
    std::vector<XpHiveKey> keys;

    // Names compare ignoring case, as the registry does; the first spelling stays.
    XpHiveKey* FindKey(std::wstring_view path);
    const XpHiveKey* FindKey(std::wstring_view path) const;
    // True when the key or a key below it is present.
    bool KeyExists(std::wstring_view path) const;
    XpHiveKey& AddKey(std::wstring_view path);
};

XpHiveValue* XpFindHiveValue(XpHiveKey& key, std::wstring_view name);
const XpHiveValue* XpFindHiveValue(const XpHiveKey& key, std::wstring_view name);

// Key path as stored: '/' read as '\', empty segments dropped.
std::wstring XpCanonicalKeyPath(std::wstring_view path);

// False when the text is not a well-formed hive; out is then empty.
bool XpParseHive(std::string_view text, XpHive& out);
std::string XpSerialiseHive(const XpHive& hive);
