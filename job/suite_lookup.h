// What the exporter reads about its suite: the version and the shared
// component folder with the video converter.
#pragma once

#include "platform/xp_string.h"

constexpr const wchar_t* kSuiteKey = L"Software\\Tolm Corporation\\Tolmview";
constexpr const wchar_t* kSuiteInstalledLocation = L"InstalledLocation";
constexpr const wchar_t* kSuiteVersionFile = L"Version.txt";
constexpr const wchar_t* kSuiteSharedFolderName = L"Shared4";
constexpr const wchar_t* kConverterComponentName = L"WMVConv.so";

// The first line of the suite's version file; empty when it cannot be read.
XpString GetSuiteVersionString();
// A version of the form d.d.dd.ddddd with a major version of 3 or above.
bool CheckSuiteVersion();
bool IsUsableSuiteVersion(const XpString& version);
// The suite's install folder joined with Shared4; without a registered install
// folder, Shared4 beside the folder that holds this program's folder.
XpString GetSuiteSharedFolder();
// The converter component exists in the shared folder with a version of 3 or above.
bool CheckConverterComponent();
