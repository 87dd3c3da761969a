/*
 * Keeps elements in order and reaches nested ones by slash path. The leading number picks an
 * element and the rest goes to that element's own method, so a path descends one level per call.
 * InsertNew makes an element and passes it to Insert, which takes ownership.
 */
#include "plist/xp_ini_array.h"

#include <new>

#include "plist/xp_ini_path.h"

XpIniElement* XpIniArray::At(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

const XpIniElement* XpIniArray::Item(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

XpIniElement* XpIniArray::Find(const wchar_t* path) {
    if (!path) return nullptr;
    // For "2/Files/0" the index is 2 and "Files/0" goes on to that element; "2" alone returns the
    // element itself.
    XpIniElement* e = At(XpLeadingInt(path));
    const XpIniPathStep step = XpSplitIniPath(path);
    if (!e || !step.rest) return e;
    return e->Find(step.rest);
}

XpResult XpIniArray::Remove(const wchar_t* path) {
    if (!path) return XpErr_InvalidArgument;
    const int index = XpLeadingInt(path);
    const XpIniPathStep step = XpSplitIniPath(path);
    if (!step.rest) return RemoveAt(index);
    XpIniElement* e = At(index);
    return e ? e->Remove(step.rest) : XpErr_PlistNotFound;
}

XpResult XpIniArray::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return XpErr_PlistNotFound;
    // Destroys the element and moves later ones down: after index 1 of three goes, the former
    // index 2 is index 1.
    m_items.erase(m_items.begin() + index);
    return XpOk;
}

XpResult XpIniArray::AddNew(const wchar_t* path, int type, int64_t value, const wchar_t* text) {
    if (!path) return XpErr_InvalidArgument;
    const XpIniPathStep step = XpSplitIniPath(path);
    // The number is not used here: "0" on a list of three adds at index 3.
    if (!step.rest) return InsertNew(-1, type, value, text);
    XpIniElement* e = At(XpLeadingInt(path));
    return e ? e->AddNew(step.rest, type, value, text) : XpErr_PlistNotFound;
}

XpResult XpIniArray::InsertNew(int index, int type, int64_t value, const wchar_t* text) {
    if (index < -1 || index > Count()) return XpErr_PlistNotFound;
    XpResult r = XpOk;
    std::unique_ptr<XpIniElement> e = XpIniElement::New(type, value, text, &r);
    if (!e) return r;
    return Insert(index, std::move(e));
}

XpResult XpIniArray::Insert(int index, std::unique_ptr<XpIniElement> element) {
    if (!element) return XpErr_InvalidArgument;
    // Count() itself is a valid position: with three items, 3 adds at the end and 4 is refused.
    if (index < -1 || index > Count()) return XpErr_PlistNotFound;
    try {
        if (index == -1)
            m_items.push_back(std::move(element));
        else
            m_items.insert(m_items.begin() + index, std::move(element));
    } catch (const std::bad_alloc&) {
        // A failed allocation leaves the list as it was.
        return XpErr_NoMemory;
    }
    return XpOk;
}
