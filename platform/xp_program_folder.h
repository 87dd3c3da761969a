// The folder of the running program's file, where the files that come with it lie.
#pragma once

#include <string>

// In the file system's bytes, without a trailing separator; empty when the
// program's file cannot be read.
std::string XpProgramFolder();
