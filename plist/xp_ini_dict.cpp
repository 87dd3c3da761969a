/*
 * Keeps owned elements sorted by key and reaches nested ones by slash path, each level taking its
 * own step and passing on the rest. AddNew makes an element and stores it through Insert. ValueAt
 * and KeyAt share a remembered position through Locate, so even these lookups change the object,
 * and a change to the key set must reset that position.
 */
#include "plist/xp_ini_dict.h"

#include <iterator>
#include <new>

#include "plist/xp_ini_path.h"

XpIniDict* XpIniDict::Create() {
    auto* doc = new (std::nothrow) XpIniDict();
    if (doc) doc->m_madeByCreate = true;
    return doc;
}

void XpIniDict::Destroy(XpIniDict* doc) {
    // A document made any other way, such as a local variable, is left alone.
    if (doc && doc->m_madeByCreate) delete doc;
}

XpIniElement* XpIniDict::Find(const wchar_t* path) {
    if (!path) return nullptr;
    const XpIniPathStep step = XpSplitIniPath(path);
    auto it = m_entries.find(step.head);
    if (it == m_entries.end()) return nullptr;
    if (!step.rest) return it->second.get();
    // For "ContentsGroupList/0/GroupName" the array under the first key receives "0/GroupName".
    // The value is not null, because Insert refuses null elements.
    return it->second->Find(step.rest);
}

XpResult XpIniDict::Remove(const wchar_t* path) {
    if (!path) return XpErr_InvalidArgument;
    const XpIniPathStep step = XpSplitIniPath(path);
    auto it = m_entries.find(step.head);
    if (it == m_entries.end()) return XpErr_PlistNotFound;
    if (step.rest) return it->second->Remove(step.rest);
    m_entries.erase(it);
    // The cursor may point at the erased entry. A nested removal returns earlier, as it leaves
    // this map unchanged.
    m_cursorIndex = -1;
    return XpOk;
}

XpResult XpIniDict::AddNew(const wchar_t* path, int type, int64_t value, const wchar_t* text) {
    if (!path) return XpErr_InvalidArgument;
    const XpIniPathStep step = XpSplitIniPath(path);
    if (step.rest) {
        auto it = m_entries.find(step.head);
        // Parents are not made on the way: adding "A/B" needs "A" to exist.
        if (it == m_entries.end()) return XpErr_PlistNotFound;
        return it->second->AddNew(step.rest, type, value, text);
    }
    if (m_entries.find(step.head) != m_entries.end()) return XpErr_PlistKeyExists;
    XpResult r = XpOk;
    std::unique_ptr<XpIniElement> e = XpIniElement::New(type, value, text, &r);
    if (!e) return r;
    return Insert(step.head, std::move(e));
}

XpResult XpIniDict::Insert(std::wstring_view key, std::unique_ptr<XpIniElement> element) {
    if (!element) return XpErr_InvalidArgument;
    try {
        // The key goes in with a null value that is filled at once. If the key exists, its old
        // element stays.
        auto [it, inserted] = m_entries.try_emplace(std::wstring(key), nullptr);
        if (!inserted) return XpErr_PlistKeyExists;
        it->second = std::move(element);
    } catch (const std::bad_alloc&) {
        return XpErr_NoMemory;
    }
    // A new key can shift positions: with the cursor at index 2, a key sorting before it makes
    // that entry index 3.
    m_cursorIndex = -1;
    return XpOk;
}

void XpIniDict::Clear() {
    m_entries.clear();
    m_cursorIndex = -1;
}

XpIniDict::Entries::iterator XpIniDict::Locate(int index) {
    if (index < 0 || index >= Count()) return m_entries.end();
    if (m_cursorIndex < 0 || m_cursor == m_entries.end()) {
        m_cursor = m_entries.begin();
        m_cursorIndex = 0;
    }
    // From the cursor when that is nearer than the start.
    if (index < m_cursorIndex && index < m_cursorIndex - index) {
        m_cursor = m_entries.begin();
        m_cursorIndex = 0;
    }
    // The step may be negative. From cursor 10, index 8 walks back 2, while index 3 restarts and
    // walks 3 instead of 7.
    std::advance(m_cursor, index - m_cursorIndex);
    m_cursorIndex = index;
    return m_cursor;
}

XpIniElement* XpIniDict::ValueAt(int index) {
    auto it = Locate(index);
    return it == m_entries.end() ? nullptr : it->second.get();
}

XpString XpIniDict::KeyAt(int index) {
    auto it = Locate(index);
    return it == m_entries.end() ? XpString() : XpString(it->first);
}

XpResult XpIniDict::LoadFromClipboard(const wchar_t*) {
    // Unlike the other loaders, this one does not clear the dictionary first.
    return XpErr_ClipboardFailed;
}
XpResult XpIniDict::SaveToClipboard(const wchar_t*) {
    return XpErr_ClipboardFailed;
}
