// File names as the console shows them: a name is data, never terminal
// control.
#pragma once

#include <string>

#include "platform/xp_string.h"

// The name in UTF-8 with control characters (C0, DEL, C1), bytes that are not
// UTF-8 and the backslash written as escapes ("\x1b", "\xe4", "\\"), so that
// a line shows every byte of the name and nothing of it acts on the terminal.
std::string ShownName(const XpString& name);
std::string ShownName(const std::string& utf8);
