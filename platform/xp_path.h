// Path helpers over XpString. The separator is '/'; registry key names keep
// their backslashes (NormaliseKeyPath).
#pragma once

#include "platform/xp_string.h"

constexpr wchar_t kXpPathSeparator = L'/';

// The text after the last separator, one trailing separator removed first
// (a/b/ gives b); a path without separator is returned whole.
XpString GetFileName(const XpString& path);

// directory: up to and including the last separator (empty when none);
// extension: from the last dot after the last separator, dot included;
// baseName: what lies between. One trailing separator is removed first when
// the path is longer than one character. Any output may be null.
void SplitPath(const XpString& path, XpString* directory, XpString* baseName = nullptr,
               XpString* extension = nullptr);
XpString GetDirectory(const XpString& path);
XpString GetBaseName(const XpString& path);
XpString GetExtension(const XpString& path);

// directory + a separator when it is not empty and lacks one + name without
// one leading separator.
XpString JoinPath(const XpString& directory, const XpString& name);

// Removes one final separator when there is one.
XpString RemoveTrailingSeparator(const XpString& path);

// Registry key and value names: every '/' becomes '\'.
XpString NormaliseKeyPath(const XpString& path);
