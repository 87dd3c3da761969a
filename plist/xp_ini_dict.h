// A dictionary of owned elements, ordered by key in plain code-unit order
// (case-sensitive, "Zeta" before "alpha"); also the property-list document.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "plist/xp_ini_element.h"

class XpIniDict : public XpIniElement {
public:
    XpIniDict() = default;
    ~XpIniDict() override = default;

    // A document on the heap, marked so that Destroy() deletes it; null when
    // memory runs out.
    static XpIniDict* Create();
    // Deletes doc only when Create() made it.
    static void Destroy(XpIniDict* doc);
    bool MadeByCreate() const { return m_madeByCreate; }

    int GetType() const override { return XpIniType_Dict; }
    int Count() const override { return static_cast<int>(m_entries.size()); }
    XpIniElement* Find(const wchar_t* path) override;
    XpResult Remove(const wchar_t* path) override;
    XpResult AddNew(const wchar_t* path, int type, int64_t value,
                    const wchar_t* text = nullptr) override;

    // Clear, then read the property-list file. A missing or unreadable file
    // gives the file's own error code, bad content 0x8500/0x8503/0x8504.
    XpResult Load(const wchar_t* path) override;
    // Writes the document (UTF-8), replacing the file atomically.
    XpResult Save(const wchar_t* path) override;

    // There is no clipboard for a console library on Linux: both give 0x8000.
    virtual XpResult LoadFromClipboard(const wchar_t* format);
    virtual XpResult SaveToClipboard(const wchar_t* format);
    // Clear, then read a document held as text.
    virtual XpResult LoadFromText(const wchar_t* xml);
    virtual XpResult SaveToText(XpString* xml);
    // The element of the index-th key in key order, or null.
    virtual XpIniElement* ValueAt(int index);

    // The index-th key in key order (empty when out of range).
    XpString KeyAt(int index);
    // Clear, then read a document held as bytes in any encoding its BOM or
    // XML declaration names.
    XpResult LoadFromBuffer(const void* data, size_t size);
    // The document as UTF-8 bytes.
    XpResult SaveToUtf8(std::string* xml);

    // Takes an element the caller made under key: 0x8508 when the key exists
    // (the element is then destroyed), 0x8401 when memory runs out.
    XpResult Insert(std::wstring_view key, std::unique_ptr<XpIniElement> element);
    void Clear();

    using Entries = std::map<std::wstring, std::unique_ptr<XpIniElement>, std::less<>>;
    const Entries& GetEntries() const { return m_entries; }

private:
    Entries::iterator Locate(int index);

    Entries m_entries;
    bool m_madeByCreate = false;
    // Walking by index in order is the usual pattern; remember the last place.
    Entries::iterator m_cursor = m_entries.end();
    int m_cursorIndex = -1;
};
