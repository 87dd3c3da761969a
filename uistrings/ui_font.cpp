/*
 * Picks a font family and point size by scanning a small table for the language code; the first
 * row that matches, ignoring case, wins.
 */
#include "uistrings/ui_font.h"

namespace {

struct FontRow {
    const wchar_t* code;
    const wchar_t* family;
    int pointSize;
};

const FontRow kFonts[] = {
    {L"", L"Tahoma", 8},    {L"CHS", L"SimSun", 9},       {L"CHT", L"MingLiu", 9},
    {L"ENG", L"Tahoma", 8}, {L"JPN", L"MS UI Gothic", 9}, {L"KOR", L"Gulim", 9},
};
// Kept outside the table because its null code must not reach CompareNoCase.
const FontRow kOther = {nullptr, L"Tahoma", 8};

} // namespace

UiFontChoice ChooseUiFont(const XpString& languageCode) {
    for (const FontRow& row : kFonts)
        if (languageCode.CompareNoCase(row.code) == 0) return {XpString(row.family), row.pointSize};
    return {XpString(kOther.family), kOther.pointSize};
}
