// The UI font chosen by the language of the string file.
#pragma once

#include "platform/xp_string.h"

struct UiFontChoice {
    XpString family;
    int pointSize;
};

// By language code, ignoring case; a code not in the table gets the default.
// The faces are those of the classic desktop column; the toolkit substitutes
// an installed face for a missing one.
UiFontChoice ChooseUiFont(const XpString& languageCode);
