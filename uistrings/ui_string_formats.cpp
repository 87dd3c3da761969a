/*
 * Decides whether a UI text may be handed to a printf-style call with the arguments its key
 * supplies. A table maps a key's index to a string of argument letters, and a scanner reduces a
 * text to the same letters, so the check ends in one string comparison. Since the table refers to
 * keys by number, reordering the key list means renumbering it here too.
 */
#include "uistrings/ui_string_formats.h"

#include "uistrings/ui_string_keys.h"

namespace {

// Index of the key, arguments it takes.
struct KeyArguments {
    int index;
    const char* arguments;
};

// Counting texts: (percent,) done, total(, seconds or minutes).
const KeyArguments kArguments[] = {
    {10, "d"},    // MainToAdd: items accepted
    {17, "d"},    // MainFileCountOver: the limit
    {18, "d"},    // MainAddFileCountOver: the limit
    {19, "d"},    // MainWritedCount: written
    {20, "dd"},   // MainTotalErr: written, not written
    {21, "dd"},   // MainWritingCountInfoNoProgress
    {22, "ddd"},  // MainWritingCountInfo
    {23, "ddd"},  // MainWritingCountInfoSecondNoProgress
    {24, "dddd"}, // MainWritingCountInfoSecond
    {25, "ddd"},  // MainWritingCountInfoMinuteNoProgress
    {26, "dddd"}, // MainWritingCountInfoMinute
    {27, "dd"},   // MainConvertCountInfoNoProgress
    {28, "ddd"},  // MainConvertCountInfo
    {29, "ddd"},  // MainConvertCountInfoSecondNoProgress
    {30, "dddd"}, // MainConvertCountInfoSecond
    {31, "ddd"},  // MainConvertCountInfoMinuteNoProgress
    {32, "dddd"}, // MainConvertCountInfoMinute
    {62, "d"},    // DiaFolderNameErr: the longest name
    {69, "s"},    // VersionInfo: the version text
};

std::string Spell(const std::string& arguments) {
    if (arguments.empty()) return "none";
    std::string out;
    for (char c : arguments) {
        if (!out.empty()) out += ' ';
        out += '%';
        out += c;
    }
    return out;
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

} // namespace

// An index not listed gives "", the same answer as for a text without arguments. The pointer is to
// a literal, so it stays valid.
const char* UiStringArguments(int index) {
    for (const auto& k : kArguments)
        if (k.index == index) return k.arguments;
    return "";
}

// Builds found from the conversions in order: "%d of %5i" gives "dd". Order counts, so "sd" does
// not match "ds". A null text counts as one with no conversions.
bool UiFormatMatches(const wchar_t* text, const char* arguments, std::string* why) {
    std::string found;
    for (const wchar_t* p = text; p && *p != L'\0'; ++p) {
        if (*p != L'%') continue;
        ++p;
        // p now stands on the second percent sign, and the loop's own step moves past it.
        if (*p == L'%') continue;
        while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0')
            ++p;
        int digits = 0;
        // Takes up to three digits, so that a count of 3 marks a number as too long: "%12d"
        // passes, "%123d" does not. Leading zeros were already taken as flags.
        while (IsDigit(*p) && digits <= 2) {
            ++p;
            ++digits;
        }
        bool bad = digits > 2;
        if (!bad && *p == L'.') {
            ++p;
            digits = 0;
            while (IsDigit(*p) && digits <= 2) {
                ++p;
                ++digits;
            }
            bad = digits > 2;
        }
        // 'i' is recorded as 'd', as both take an int. A text ending in a lone "%" reaches the
        // last branch and returns before the loop could step past the terminator.
        if (!bad && (*p == L'd' || *p == L'i'))
            found += 'd';
        else if (!bad && *p == L's')
            found += 's';
        else {
            if (why) *why = "a conversion that is not allowed (write a percent sign as %%)";
            return false;
        }
    }
    if (found != arguments) {
        if (why) *why = "asks for " + Spell(found) + " but the text takes " + Spell(arguments);
        return false;
    }
    return true;
}
