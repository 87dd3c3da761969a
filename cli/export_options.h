// The arguments of `zpexport export`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/xp_string.h"

struct ExportOptions {
    std::string player;            // as given; empty: found by discovery
    std::optional<int> photoSize;  // 0 QVGA, 1 VGA, 2 original; unset: the stored setting
    std::optional<int> folderMode; // 0 date, 1 source, 2 name; unset: the stored setting
    XpString folderName;           // cleaned, for mode 2
    std::vector<std::string> inputs;
};

// False with *error set for a usage error.
bool ParseExportOptions(int argc, char** argv, ExportOptions* options, std::string* error);

extern const char* const kExportUsage;
