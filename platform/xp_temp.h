// The process's private temporary folder: every temporary file lives there.
#pragma once

#include "platform/xp_string.h"

// Made once per process (mode 0700) under $TMPDIR, else /tmp, and removed with
// everything in it when the process exits. Ends with "/"; empty when it cannot be made.
XpString XpGetPrivateTempFolder();
// Creates a new empty file prefix + random + suffix in that folder (exclusive,
// never through a link) and returns its path; empty on failure.
XpString XpMakeTempFile(const XpString& prefix, const XpString& suffix);
