/*
 * Locates, watches and starts the host browser. FindHostBrowser fills two file-wide strings from
 * the registry, and the process check and the launch read them, so it has to run before these two.
 * The window functions go by title alone and do not need that lookup.
 */
#include "app/host_browser.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_process_list.h"
#include "platform/xp_registry.h"
#include "platform/xp_spawn.h"
#include "platform/xp_window_directory.h"

const wchar_t* const kHostBrowserTitles[3] = {L"QZB - Qzabro", L"Qzabro", L"QZB"};

namespace {
XpString g_path;
XpString g_exeName;

// The first title that answers, or null.
const wchar_t* FindBrowserWindow() {
    // The order of the titles decides which window is used when several answer.
    for (const wchar_t* title : kHostBrowserTitles)
        if (XpFindWindow(title)) return title;
    return nullptr;
}
} // namespace

bool FindHostBrowser() {
    // Cleared first, so a failed search leaves both empty instead of keeping earlier values;
    // LaunchHostBrowser then returns false.
    g_path.Clear();
    g_exeName.Clear();
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(kBrowserKey, kXpRegistryMachine, kXpRegistryRead),
        &XpRegistry::DestroyRegistry);
    if (!key || !key->HasValue(kBrowserInstalledLocation) || !key->HasValue(kBrowserExeName))
        return false;
    const XpString folder = key->GetString(kBrowserInstalledLocation, XpString());
    const XpString name = key->GetString(kBrowserExeName, XpString());
    const XpString path = JoinPath(folder, name);
    if (path.IsEmpty() || name.IsEmpty() || !IsFile(path)) return false;
    // Both are set only after every check has passed, so they always come from the same search.
    g_path = path;
    g_exeName = name;
    return true;
}

const XpString& HostBrowserPath() {
    return g_path;
}

const XpString& HostBrowserExeName() {
    return g_exeName;
}

void SetHostBrowser(const XpString& path, const XpString& exeName) {
    g_path = path;
    g_exeName = exeName;
}

bool IsHostBrowserRunning() {
    // A child that has ended keeps its process entry until it is reaped, so this comes before the
    // search by name.
    ReapHostBrowser();
    return XpIsProcessRunning(ToUtf8(g_exeName.ToView()));
}

bool IsHostBrowserWindowPresent() {
    return FindBrowserWindow() != nullptr;
}

void BringHostBrowserForward() {
    // With no browser window this does nothing, and the result of the message is not used.
    if (const wchar_t* title = FindBrowserWindow())
        XpSendWindowMessage(title, kWindowMessageBringForward, nullptr, 1000);
}

bool LaunchHostBrowser() {
    if (g_path.IsEmpty()) return false;
    const std::string path = ToUtf8(g_path.ToView());
    return XpStartProgram(path, {path});
}

void ReapHostBrowser() {
    XpReapStartedPrograms();
}
