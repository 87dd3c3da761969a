/*
 * Presents one hive key as a handle that keeps the key's path and access mode but no hive
 * contents. Open checks or creates the key; after that each read loads the hive file afresh and
 * each change runs as a callback inside XpUpdateHive, so a handle sees what other processes have
 * written since. The typed getters fall back to the caller's default, while the writers and the
 * name lists report failure on a handle that is closed or lacks the needed access.
 */
#include "platform/xp_registry.h"

#include "platform/xp_path.h"

namespace {

// Lookups and stores both pass names through here; a name stored without this step might not be
// found again.
std::wstring ValueName(const XpString& name) {
    return NormaliseKeyPath(name).ToStd();
}

} // namespace

XpRegistry::~XpRegistry() {
    if (m_open) Close();
}

XpRegistry* XpRegistry::CreateRegistry(const XpString& keyPath, int root, int access) {
    auto* registry = new XpRegistry;
    if (registry->Open(keyPath, root, access) != XpOk) {
        delete registry;
        return nullptr;
    }
    return registry;
}

void XpRegistry::DestroyRegistry(XpRegistry* registry) {
    if (!registry) return;
    registry->Close();
    delete registry;
}

XpResult XpRegistry::Open(const XpString& keyPath, int root, int access) {
    // The old key is dropped before the arguments are checked, so a failed Open leaves the handle
    // closed even if it was open before.
    if (m_open) Close();
    if (access != kXpRegistryRead && access != kXpRegistryWrite && access != kXpRegistryReadWrite)
        return XpErr_Failed;
    std::wstring canonical = XpCanonicalKeyPath(NormaliseKeyPath(keyPath).ToView());
    std::string hivePath = XpHivePath(root);
    if (access == kXpRegistryRead) {
        XpHive hive;
        XpReadHive(hivePath, hive);
        // A key that exists only as a parent is accepted: with just "A\B" stored, "A" opens for
        // reading. The hive's root opens even when the file is missing.
        if (!hive.KeyExists(canonical)) return XpErr_Failed;
    } else {
        // A hive this user may not replace cannot be opened for writing.
        if (!XpHiveWritable(hivePath)) return XpErr_Failed;
        XpResult r = XpUpdateHive(hivePath, root, [&](XpHive& hive) {
            // FindKey wants an entry of the key's own, so opening "A" for writing adds one even if
            // only "A\B" is stored. Unchanged spares the file a rewrite.
            if (hive.FindKey(canonical)) return XpHiveChange::Unchanged;
            hive.AddKey(canonical);
            return XpHiveChange::Changed;
        });
        if (r != XpOk) return XpErr_Failed;
    }
    m_open = true;
    m_keyPath = keyPath;
    m_root = root;
    m_access = access;
    m_canonicalPath = canonical;
    m_hivePath = hivePath;
    return XpOk;
}

XpResult XpRegistry::Close() {
    if (!m_open) return XpErr_Failed;
    m_open = false;
    m_canonicalPath.clear();
    m_hivePath.clear();
    return XpOk;
}

// The result points into hive, so callers copy what they need before their local hive goes out of
// scope.
const XpHiveValue* XpRegistry::FindValue(const XpHive& hive, const XpString& name) const {
    const XpHiveKey* key = hive.FindKey(m_canonicalPath);
    return key ? XpFindHiveValue(*key, ValueName(name)) : nullptr;
}

bool XpRegistry::HasValue(const XpString& name) const {
    if (!CanRead()) return false;
    XpHive hive;
    XpReadHive(m_hivePath, hive);
    // Every stored value has data: a text at least its terminator.
    return FindValue(hive, name) != nullptr;
}

XpString XpRegistry::GetString(const XpString& name, const XpString& defaultValue) const {
    if (!CanRead()) return defaultValue;
    XpHive hive;
    XpReadHive(m_hivePath, hive);
    const XpHiveValue* value = FindValue(hive, name);
    if (!value || value->isNumber) return defaultValue;
    return XpString(value->text);
}

uint32_t XpRegistry::GetDWord(const XpString& name, uint32_t defaultValue) const {
    if (!CanRead()) return defaultValue;
    XpHive hive;
    XpReadHive(m_hivePath, hive);
    const XpHiveValue* value = FindValue(hive, name);
    if (!value || !value->isNumber) return defaultValue;
    return value->number;
}

XpResult XpRegistry::GetValueNames(std::vector<XpString>& names) const {
    names.clear();
    if (!CanRead()) return XpErr_Failed;
    XpHive hive;
    XpReadHive(m_hivePath, hive);
    // A key known only through its subkeys has no entry here; the list then stays empty and the
    // result is still XpOk.
    if (const XpHiveKey* key = hive.FindKey(m_canonicalPath))
        for (const auto& value : key->values)
            names.emplace_back(value.name);
    return XpOk;
}

XpResult XpRegistry::GetSubKeyNames(std::vector<XpString>& names) const {
    names.clear();
    if (!CanRead()) return XpErr_Failed;
    XpHive hive;
    XpReadHive(m_hivePath, hive);
    // Length of the parent path plus its backslash. For parent "A" it is 2, so the stored "A\B\C"
    // yields the text from index 2 up to the next backslash, "B"; without a further backslash
    // substr takes the rest.
    size_t prefix = m_canonicalPath.empty() ? 0 : m_canonicalPath.size() + 1;
    for (const auto& key : hive.keys) {
        if (key.path.size() <= prefix) continue;
        if (prefix > 0 &&
            (key.path[prefix - 1] != L'\\' ||
             XpString(key.path.substr(0, prefix - 1)).CompareNoCase(m_canonicalPath.c_str()) != 0))
            continue;
        XpString child(key.path.substr(prefix, key.path.find(L'\\', prefix) - prefix));
        bool known = false;
        // "A\B\C" and "A\B\D" both yield "B", so a child is listed once, in the spelling met
        // first.
        for (const auto& n : names)
            known = known || n.CompareNoCase(child) == 0;
        if (!known) names.push_back(child);
    }
    return XpOk;
}

// The setters and DeleteValue go through here. change works on the hive just read under the
// writer's lock; a key added for it reaches the file only when change returns Changed.
XpResult XpRegistry::Write(const std::function<XpHiveChange(XpHiveKey&)>& change) {
    if (!CanWrite()) return XpErr_Failed;
    return XpUpdateHive(m_hivePath, m_root, [&](XpHive& hive) {
        // The key may have been removed by another process meanwhile.
        return change(hive.AddKey(m_canonicalPath));
    });
}

XpResult XpRegistry::SetString(const XpString& name, const XpString& value) {
    std::wstring valueName = ValueName(name);
    return Write([&](XpHiveKey& key) {
        XpHiveValue* existing = XpFindHiveValue(key, valueName);
        if (!existing) {
            key.values.push_back(XpHiveValue{valueName, false, value.ToStd(), 0});
        } else {
            // The type is tested first because a number value has an empty text, which would
            // otherwise pass for an equal empty string.
            if (!existing->isNumber && existing->text == value.ToView())
                return XpHiveChange::Unchanged;
            existing->isNumber = false;
            existing->text = value.ToStd();
            existing->number = 0;
        }
        return XpHiveChange::Changed;
    });
}

XpResult XpRegistry::SetDWord(const XpString& name, uint32_t value) {
    std::wstring valueName = ValueName(name);
    return Write([&](XpHiveKey& key) {
        XpHiveValue* existing = XpFindHiveValue(key, valueName);
        if (!existing) {
            key.values.push_back(XpHiveValue{valueName, true, std::wstring(), value});
        } else {
            // Here too the type counts: a text value carries number 0, so storing 0 over it must
            // not look unchanged.
            if (existing->isNumber && existing->number == value) return XpHiveChange::Unchanged;
            existing->isNumber = true;
            existing->text.clear();
            existing->number = value;
        }
        return XpHiveChange::Changed;
    });
}

XpResult XpRegistry::DeleteValue(const XpString& name) {
    std::wstring valueName = ValueName(name);
    return Write([&](XpHiveKey& key) {
        for (auto it = key.values.begin(); it != key.values.end(); ++it) {
            if (XpString(it->name).CompareNoCase(valueName.c_str()) == 0) {
                // erase invalidates the iterator, so the loop is left at once.
                key.values.erase(it);
                return XpHiveChange::Changed;
            }
        }
        // Refused makes XpUpdateHive return XpErr_Failed without writing, which is how the caller
        // learns that the value did not exist.
        return XpHiveChange::Refused;
    });
}
