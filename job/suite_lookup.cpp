/*
 * Finds the suite through its registered install folder and answers two questions: which version
 * it has and whether its video converter can be used. Both paths start from
 * SuiteInstalledLocation, but only the shared folder has a fallback when nothing is registered. A
 * failed step gives an empty string or false, so callers get no reason for it.
 */
#include "job/suite_lookup.h"

#include <climits>
#include <memory>
#include <unistd.h>

#include "job/cdll_version.h"
#include "platform/xp_file.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_program_folder.h"
#include "platform/xp_registry.h"

namespace {

XpString SuiteInstalledLocation() {
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(kSuiteKey, kXpRegistryMachine, kXpRegistryRead),
        &XpRegistry::DestroyRegistry);
    if (!key || !key->HasValue(kSuiteInstalledLocation)) return XpString();
    return key->GetString(kSuiteInstalledLocation, XpString());
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

} // namespace

XpString GetSuiteVersionString() {
    const XpString folder = SuiteInstalledLocation();
    if (folder.IsEmpty()) return XpString();
    const XpString path = JoinPath(folder, kSuiteVersionFile);
    if (!IsFile(path)) return XpString();
    XpFile file;
    if (file.Open(path, XpOpen_Read | XpOpen_Text) != XpOk) return XpString();
    XpString line;
    if (file.ReadLine(&line) != XpOk) return XpString();
    return line;
}

bool IsUsableSuiteVersion(const XpString& version) {
    // The length comes first so that the indexes below stay in range. "3.0.01.12345" passes, with
    // stops at 1, 3 and 6.
    if (version.Length() != 12) return false;
    for (int i = 0; i < 12; ++i) {
        const bool stop = i == 1 || i == 3 || i == 6;
        if (stop ? version[i] != L'.' : !IsDigit(version[i])) return false;
    }
    // The major version is a single digit, so 3 to 9 pass.
    return version[0] - L'0' >= 3;
}

bool CheckSuiteVersion() {
    return IsUsableSuiteVersion(GetSuiteVersionString());
}

XpString GetSuiteSharedFolder() {
    XpString folder = SuiteInstalledLocation();
    if (folder.IsEmpty()) {
        // <suite>/zpexporter/zpexport → <suite>
        const XpString programFolder = FromNarrow(XpProgramFolder());
        // Going one folder up from the program's own lets a suite that is not registered be found
        // by its layout.
        folder = GetDirectory(programFolder);
        if (folder.IsEmpty()) return XpString();
    }
    return JoinPath(folder, kSuiteSharedFolderName);
}

bool CheckConverterComponent() {
    const XpString folder = GetSuiteSharedFolder();
    // The folder and the file are checked before the version is read from the component.
    if (folder.IsEmpty() || !IsDirectory(folder)) return false;
    const XpString path = JoinPath(folder, kConverterComponentName);
    if (!IsFile(path)) return false;
    const CDLLVersion version(path.Data());
    // The major number counts only when the version could be read.
    return version.m_valid && version.m_major >= 3;
}
