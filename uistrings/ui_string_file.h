// The reader of the UI string file: a property list with one dictionary per
// section, each holding its entries as strings (or as dictionaries with a
// string "Name"). A text "::name" refers to another entry of its section,
// "::/section/entry" to any key.
#pragma once

#include <string>
#include <vector>

#include "platform/xp_string.h"
#include "plist/xp_ini_dict.h"

class CUiStringFile {
public:
    CUiStringFile();
    ~CUiStringFile();
    CUiStringFile(const CUiStringFile&) = delete;
    CUiStringFile& operator=(const CUiStringFile&) = delete;

    // True when the file was read; LastResult() tells why not.
    bool Load(const XpString& path);
    XpResult LastResult() const { return m_lastResult; }

    // The text of a key, references followed; empty when nothing is found or
    // the references run in a circle (CycleSeen() then tells).
    XpString ReadText(const XpString& key);
    XpString ResolveInDictionary(const XpString& dictionaryPath, const XpString& item);
    bool CycleSeen() const { return m_cycleSeen; }

private:
    XpString ReadText(const XpString& key, std::vector<std::wstring>& chain);
    XpString Resolve(const XpString& dictionaryPath, const XpString& item,
                     std::vector<std::wstring>& chain);
    XpString FollowReference(const XpString& dictionaryPath, const XpString& candidate,
                             std::vector<std::wstring>& chain);
    bool Enter(std::wstring step, std::vector<std::wstring>& chain);

    XpString m_path;
    XpIniDict* m_root;
    XpResult m_lastResult = 0;
    bool m_cycleSeen = false;
};
