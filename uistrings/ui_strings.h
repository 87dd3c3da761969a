// The process's UI texts, read once from the string file beside the program.
#pragma once

#include "platform/xp_result.h"
#include "platform/xp_string.h"
#include "uistrings/ui_string_keys.h"

inline constexpr const wchar_t* kUiStringFileName = L"ServiceExporterString.xml";

// The folder of the running executable + "/ServiceExporterString.xml", or
// empty when no such file exists.
XpString UiStringFilePath();

// S_OK when all 71 texts were read, each asking for the arguments its key
// takes; E_FAIL otherwise, with *diagnostic (when given) naming the file or
// the key at fault. Not thread-safe: call once at start-up.
HRESULT LoadUiStrings(XpString* diagnostic = nullptr);
HRESULT LoadUiStringsFrom(const XpString& path, XpString* diagnostic = nullptr);

// The text of a key (never empty after a successful load); "" for a key that
// is not in the table or before the load.
const wchar_t* UiString(const wchar_t* key);
const wchar_t* UiStringAt(int index);
