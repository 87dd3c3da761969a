// XpRegistry: a handle on one key of the user or the machine hive.
// Key and value names are those of the Windows registry (backslashes; a '/'
// is read as '\'); text values and 32-bit number values are kept apart.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/xp_registry_hive.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

constexpr int kXpRegistryRead = 1;
constexpr int kXpRegistryWrite = 2;
constexpr int kXpRegistryReadWrite = 3;

class XpRegistry {
public:
    XpRegistry() = default;
    virtual ~XpRegistry();
    XpRegistry(const XpRegistry&) = delete;
    XpRegistry& operator=(const XpRegistry&) = delete;

    // Makes an object and opens the key; null when opening failed.
    static XpRegistry* CreateRegistry(const XpString& keyPath, int root, int access);
    static void DestroyRegistry(XpRegistry* registry); // null is ignored

    // root 1 = machine, any other = current user. Access 1 opens an existing
    // key for reading; 2 (write) and 3 (both) create a missing key. 0 or 0x8000.
    XpResult Open(const XpString& keyPath, int root, int access);
    XpResult Close(); // 0x8000 without an open key

    bool IsOpen() const { return m_open; }
    const XpString& GetKeyPath() const { return m_keyPath; }
    int GetRoot() const { return m_root; }
    int GetAccess() const { return m_access; }

    bool HasValue(const XpString& name) const;
    // The value when it exists and is of that type; otherwise the default.
    XpString GetString(const XpString& name, const XpString& defaultValue) const;
    uint32_t GetDWord(const XpString& name, uint32_t defaultValue) const;
    // Names of the key's values, in file order.
    XpResult GetValueNames(std::vector<XpString>& names) const;
    // Names of the keys directly below this one.
    XpResult GetSubKeyNames(std::vector<XpString>& names) const;

    XpResult SetString(const XpString& name, const XpString& value);
    XpResult SetDWord(const XpString& name, uint32_t value);
    XpResult DeleteValue(const XpString& name); // 0x8000 when there was none

private:
    bool CanRead() const { return m_open && (m_access & kXpRegistryRead); }
    bool CanWrite() const { return m_open && (m_access & kXpRegistryWrite); }
    const XpHiveValue* FindValue(const XpHive& hive, const XpString& name) const;
    XpResult Write(const std::function<XpHiveChange(XpHiveKey&)>& change);

    bool m_open = false; // stands for the open key handle
    XpString m_keyPath;  // as given
    int m_root = 0;
    int m_access = kXpRegistryRead;
    std::wstring m_canonicalPath; // as stored in the hive
    std::string m_hivePath;
};
