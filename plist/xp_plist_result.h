// Result codes of the property-list documents (0x85xx), with the general ones
// they share with the platform library.
#pragma once

#include "platform/xp_result.h"

constexpr XpResult XpErr_ClipboardFailed = 0x8000;
constexpr XpResult XpErr_PlistNoRoot = 0x8500;       // no root element, or an empty date
constexpr XpResult XpErr_PlistNotSupported = 0x8501; // not an operation of this kind
constexpr XpResult XpErr_PlistNotFound = 0x8502;     // path or index not found
constexpr XpResult XpErr_PlistLoadFailed = 0x8503;   // not readable as XML
constexpr XpResult XpErr_PlistBadFormat = 0x8504;    // XML, but not a property list
constexpr XpResult XpErr_PlistComFailed = 0x8505;    // kept for the numbering; never returned here
constexpr XpResult XpErr_PlistNoDom = 0x8506;        // kept for the numbering; never returned here
constexpr XpResult XpErr_PlistBadType = 0x8507;      // unknown type code
constexpr XpResult XpErr_PlistKeyExists = 0x8508;
constexpr XpResult XpErr_PlistNotInt32 = 0x8509; // the integer needs more than 32 bits
