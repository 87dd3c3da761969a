// An ordered list of owned elements.
#pragma once

#include <memory>
#include <vector>

#include "plist/xp_ini_element.h"

class XpIniArray : public XpIniElement {
public:
    XpIniArray() = default;
    ~XpIniArray() override = default;

    int GetType() const override { return XpIniType_Array; }
    int Count() const override { return static_cast<int>(m_items.size()); }
    // The leading decimal number of the path is the index; the rest after the
    // first "/" goes to that element.
    XpIniElement* Find(const wchar_t* path) override;
    XpIniElement* At(int index) override; // null when out of range
    const XpIniElement* Item(int index) const;
    XpResult Remove(const wchar_t* path) override;
    XpResult RemoveAt(int index) override; // 0x8502 when out of range
    // Without "/" the new element is appended; with "/" the element at the
    // leading index receives the rest.
    XpResult AddNew(const wchar_t* path, int type, int64_t value,
                    const wchar_t* text = nullptr) override;
    // index -1 appends, 0 ... Count() inserts before that position.
    XpResult InsertNew(int index, int type, int64_t value, const wchar_t* text = nullptr) override;

    // Takes an element the caller made; 0x8502 for a bad index, 0x8401 when
    // memory runs out (the element is then destroyed).
    XpResult Insert(int index, std::unique_ptr<XpIniElement> element);
    XpResult Append(std::unique_ptr<XpIniElement> element) {
        return Insert(-1, std::move(element));
    }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<XpIniElement>> m_items;
};
