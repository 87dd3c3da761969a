#include "job/cdll_version.h"

#include <dlfcn.h>

#include "interfaces/wmv_converter_interface.h"

CDLLVersion::CDLLVersion(const wchar_t* path) {
    if (!path || !*path) return;
    // Kept loaded after the close: the component is loaded again for the run,
    // and its media libraries are not made to give back what they set up.
    void* library = ::dlopen(ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return;
    auto getVersion = reinterpret_cast<DllGetVersionFn>(::dlsym(library, kDllGetVersionName));
    WmvDllVersionInfo info{};
    info.cbSize = sizeof info;
    if (getVersion && Succeeded(getVersion(&info))) {
        m_major = info.dwMajorVersion;
        m_minor = info.dwMinorVersion;
        m_build = info.dwBuildNumber;
        m_valid = true;
    }
    ::dlclose(library);
}
