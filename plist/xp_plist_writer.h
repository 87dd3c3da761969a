// A dictionary as property-list XML.
#pragma once

#include <string>

#include "plist/xp_ini_dict.h"

// The document as well-formed UTF-8 XML: the template
// <?xml version="1.0" encoding="utf-8"?><plist version="1.0"><dict/></plist>
// with the dictionary's entries in key order, no whitespace added. Characters
// XML cannot carry (most controls, lone surrogates) are written as U+FFFD.
XpResult XpWritePlistUtf8(const XpIniDict& dict, std::string* xml);
