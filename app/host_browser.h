// The host browser: where it is installed, whether it runs, its window, and
// its launch.
#pragma once

#include <sys/types.h>

#include "platform/xp_string.h"

constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Tolm Corporation\\Tolmview\\Browser\\1.0";
constexpr const wchar_t* kBrowserInstalledLocation = L"InstalledLocation";
constexpr const wchar_t* kBrowserExeName = L"ExeName";

// The titles the browser's main window goes by, in the order they are tried.
extern const wchar_t* const kHostBrowserTitles[3];

// Fills the browser's executable path and name from the machine hive; false
// when the key or a value is missing or no file lies at the path.
bool FindHostBrowser();
const XpString& HostBrowserPath();
const XpString& HostBrowserExeName();
// For tests: the values FindHostBrowser would fill.
void SetHostBrowser(const XpString& path, const XpString& exeName);

// A process whose executable's name is exactly the browser's runs.
bool IsHostBrowserRunning();
// A window with one of the browser's titles answers.
bool IsHostBrowserWindowPresent();
// A minimised browser window comes back maximised and on top; one that is not
// minimised is left alone.
void BringHostBrowserForward();
// Starts the browser's executable without arguments; false when it cannot be
// started. A child that has ended is reaped by ReapHostBrowser.
bool LaunchHostBrowser();
void ReapHostBrowser();
