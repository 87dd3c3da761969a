/*
 * Finds the help index for a language and opens it through the desktop. OpenHelp does nothing when
 * the program folder is unknown.
 */
#include "app/help_pages.h"

#include <unistd.h>

#include <cwctype>

#include "device/transport_mass_storage.h"
#include "platform/xp_program_folder.h"
#include "platform/xp_string.h"
#include "uistrings/ui_strings.h"

std::string HelpIndexPath(const std::string& programFolder, const std::wstring& languageCode) {
    // Only ASCII letters and digits are kept, in lower case, so "pt-BR" becomes "ptbr" and no path
    // separator gets through.
    std::string code;
    for (wchar_t c : languageCode)
        if (std::iswalnum(static_cast<wint_t>(c)) && c < 0x80)
            code += static_cast<char>(std::towlower(static_cast<wint_t>(c)));
    if (!code.empty()) {
        const std::string localised = programFolder + "/lang/" + code + "/Guide/index.html";
        if (::access(localised.c_str(), R_OK) == 0) return localised;
    }
    // Returned without a check that the page exists.
    return programFolder + "/Guide/index.html";
}

void OpenHelp() {
    const std::string folder = XpProgramFolder();
    if (folder.empty()) return;
    OpenInFileManager(
        FromNarrow(HelpIndexPath(folder, UiString(L"Language/LanguageCode")).c_str()));
}
