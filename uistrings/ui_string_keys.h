// The fixed, ordered keys of the UI texts. A key is "section/entry"; its
// position is the text's index in the string table.
#pragma once

constexpr int kUiStringCount = 71;

// The 71 keys in order, then a null end marker.
extern const wchar_t* const kUiStringKeys[kUiStringCount + 1];

// The index of a key, or -1.
int UiStringIndex(const wchar_t* key);
