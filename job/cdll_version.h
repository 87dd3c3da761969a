// The version of a run-time library, read through its DllGetVersion export.
#pragma once

#include <cstdint>

#include "platform/xp_string.h"

class CDLLVersion {
public:
    explicit CDLLVersion(const wchar_t* path);

    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_build = 0;
    bool m_valid = false;
    XpString m_versionText; // empty: libraries here carry no version resource
};
