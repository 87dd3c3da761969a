// Hostile files of every content-checked kind through DetectFormat.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/format_checker.h"
#include "platform/xp_string.h"

namespace {

// Writes the input to a file and has DetectFormat examine it by path. The first byte picks the
// extension from this list, so 9 % 7 = 2 gives .mpg, and the rest becomes the contents.
const char* const kExtensions[] = {".jpg", ".gif", ".mpg", ".m2ts", ".avi", ".zrw", ".mp4"};

// Created once per process under a unique name, so fuzzers running side by side do not overwrite
// each other's input.
const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zp-fuzz-detect-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t kinds = sizeof kExtensions / sizeof kExtensions[0];
    const std::string path = Folder() + "/input" + kExtensions[data[0] % kinds];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    XpFormatChecker::DetectFormat(FromNarrow(path.c_str()));
    unlink(path.c_str());
    return 0;
}
