// The help pages that come with the program, in the language of its texts.
#pragma once

#include <string>

// programFolder/lang/<language code>/Guide/index.html when that language has
// pages of its own, else programFolder/Guide/index.html (codes in lower case).
std::string HelpIndexPath(const std::string& programFolder, const std::wstring& languageCode);
// Opens the help pages in the desktop's browser; a failure is not reported.
void OpenHelp();
