/*
 * Builds the Qt font from the family and point size chosen for the language code in the UI
 * strings.
 */
#include "app/ui_font_qt.h"

#include "uistrings/ui_font.h"
#include "uistrings/ui_strings.h"

QFont CreateUiFont() {
    const UiFontChoice choice = ChooseUiFont(XpString(UiString(L"Language/LanguageCode")));
    QFont font(QString::fromWCharArray(choice.family.Data()), choice.pointSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
