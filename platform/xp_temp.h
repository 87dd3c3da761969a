// The process's private temporary folder: every temporary file lives there.
#pragma once

#include "platform/xp_string.h"

// The lock file inside the private folder; everything else there is a temporary file.
constexpr char kXpPrivateTempLockName[] = ".lock";

// Made once per process (mode 0700) under $TMPDIR, else /tmp, and removed with
// everything in it when the process exits. Ends with "/"; empty when it cannot be made.
// Its lock file, held while the process lives, tells a folder left by a process
// that is gone: such folders of the user are removed when the next process makes its own.
XpString XpGetPrivateTempFolder();
// Creates a new empty file prefix + random + suffix in that folder (exclusive,
// never through a link) and returns its path; empty on failure.
XpString XpMakeTempFile(const XpString& prefix, const XpString& suffix);
