// The named lock that makes one exporter the first instance: a lock file in
// the runtime folder held with flock. The kernel drops it when its owner
// dies, so a lock left by a crashed instance is simply free again.
#pragma once

#include <string>

inline constexpr const wchar_t* kSingleInstanceName = L"Global\\TolmQZBZumapodExporter";

class CSingleInstanceMutex {
public:
    CSingleInstanceMutex() = default;
    ~CSingleInstanceMutex() { Release(); }
    CSingleInstanceMutex(const CSingleInstanceMutex&) = delete;
    CSingleInstanceMutex& operator=(const CSingleInstanceMutex&) = delete;

    // False for a null or empty name, when this object owns a lock already, or
    // when another process owns it (the file then stays open, not owned).
    bool Acquire(const wchar_t* name);
    void Release();
    bool IsOwned() const { return m_owned; }

    // The lock file that stands for name.
    static std::string LockFilePath(const wchar_t* name);

private:
    int m_fd = -1;
    bool m_owned = false;
};
