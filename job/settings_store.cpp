// The settings in the registry hives: read from the user hive, then the
// machine hive; written to the user hive only.
#include <cwchar>
#include <memory>

#include "job/settings_rules.h"
#include "platform/xp_number.h"
#include "platform/xp_registry.h"

namespace {
const wchar_t kSettingsKey[] = L"SOFTWARE\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Settings";
const wchar_t kDevicesKey[] = L"SOFTWARE\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Devices";
constexpr int kUserRoot = 0;
constexpr int kMachineRoot = 1;

struct RegistryCloser {
    void operator()(XpRegistry* r) const { XpRegistry::DestroyRegistry(r); }
};
using RegistryPtr = std::unique_ptr<XpRegistry, RegistryCloser>;

// The pointer can be null, so callers test it before use; the deleter hands the object back
// through DestroyRegistry.
RegistryPtr OpenKey(const wchar_t* key, int root, int access) {
    return RegistryPtr(XpRegistry::CreateRegistry(key, root, access));
}

// A value as text from the first hive that has it.
bool ReadText(const wchar_t* key, const wchar_t* name, bool userOnly, XpString* out) {
    // The order is the precedence: a text found in the user hive hides the machine's.
    const int roots[] = {kUserRoot, kMachineRoot};
    for (int root : roots) {
        if (userOnly && root == kMachineRoot) break;
        RegistryPtr reg = OpenKey(key, root, kXpRegistryRead);
        if (!reg || !reg->HasValue(name)) continue;
        // A value stored with another type reads as absent.
        const wchar_t kMissing[] = L"\x1\x2";
        // Getting the two control characters back means there was no text to read, so the search
        // goes on in the next hive.
        XpString text = reg->GetString(name, kMissing);
        if (text == kMissing) continue;
        *out = text;
        return true;
    }
    return false;
}

} // namespace

ExporterSettings LoadSettings() {
    ExporterSettings s;
    XpString text;
    // A value found in neither hive leaves the member's default in place, here photo size 1.
    if (ReadText(kSettingsKey, L"Configuration_SizePhoto", false, &text))
        s.photoSize = XpLeadingInt(text.Data());
    if (ReadText(kSettingsKey, L"Configuration_ExpFolder", false, &text))
        s.folderMode = XpLeadingInt(text.Data());
    if (ReadText(kSettingsKey, L"Configuration_FolderName", false, &text))
        s.folderName = SanitizeFolderName(text);
    // This has to follow both reads, as mode and name are stored separately. A stored name of
    // "..." cleans to nothing, so mode 2 becomes 0 here.
    if (s.folderMode == kFolderByName && s.folderName.IsEmpty()) s.folderMode = kFolderByDate;
    // Read from the user hive alone, which is also the one hive the save functions write.
    if (ReadText(kSettingsKey, L"LastStatus_ZPDrive", true, &text)) s.lastPlayerDrive = text;
    // The device check flag sits under its own key and is read from the machine hive only, so a
    // user's value has no effect on it.
    RegistryPtr devices = OpenKey(kDevicesKey, kMachineRoot, kXpRegistryRead);
    if (devices && devices->HasValue(L"Ignore_ZPCheck"))
        s.ignoreDeviceCheck = XpLeadingInt(devices->GetString(L"Ignore_ZPCheck", L"0").Data());
    return s;
}

bool SaveSettings(const ExporterSettings& s) {
    RegistryPtr reg = OpenKey(kSettingsKey, kUserRoot, kXpRegistryReadWrite);
    if (!reg) return false;
    XpString size, mode;
    size.Format(L"%d", s.photoSize);
    mode.Format(L"%d", s.folderMode);
    // The write stands left of "&& ok" in the lines below, so one failed value does not stop the
    // later ones from being written, yet still makes the result false.
    bool ok = reg->SetString(L"Configuration_SizePhoto", size) == XpOk;
    ok = reg->SetString(L"Configuration_ExpFolder", mode) == XpOk && ok;
    ok = reg->SetString(L"Configuration_FolderName", s.folderName) == XpOk && ok;
    ok = reg->SetString(L"LastStatus_ZPDrive", s.lastPlayerDrive) == XpOk && ok;
    return ok;
}

// Leaves the other settings untouched, so the drive can be remembered without saving the rest.
bool SaveLastPlayerDrive(const XpString& folder) {
    RegistryPtr reg = OpenKey(kSettingsKey, kUserRoot, kXpRegistryReadWrite);
    return reg && reg->SetString(L"LastStatus_ZPDrive", folder) == XpOk;
}
