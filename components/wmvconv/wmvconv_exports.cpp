// The two entry points of WMVConv.so.
#include "components/wmvconv/wmv_converter.h"

// C linkage keeps the names unmangled for lookup by name.
#define WMVCONV_EXPORT extern "C" __attribute__((visibility("default")))

// The new object starts with one reference, which the caller owns.
WMVCONV_EXPORT HRESULT CreateWMVConverter(IWMVConverter** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CWmvConverter();
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The caller fills in cbSize first; a smaller structure is refused, as the writes would overrun
// it.
WMVCONV_EXPORT HRESULT DllGetVersion(WmvDllVersionInfo* info) {
    if (!info || info->cbSize < sizeof(WmvDllVersionInfo)) return E_INVALIDARG;
    info->dwMajorVersion = WMVCONV_VERSION_MAJOR;
    info->dwMinorVersion = WMVCONV_VERSION_MINOR;
    info->dwBuildNumber = WMVCONV_VERSION_BUILD;
    info->dwPlatformID = 0;
    return S_OK;
}
