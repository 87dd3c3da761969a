// zpexport prepare: one photo made ready for the player, as an export does it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/imaging_result_text.h"
#include "cli/shown_name.h"
#include "imaging/format_checker.h"
#include "imaging/photo_preparation.h"
#include "platform/xp_file_operation.h"
#include "uistrings/ui_strings.h"

namespace {

// The photo's Software tag is the exporter's title, as an export writes it.
XpString SoftwareName() {
    // The string file must be loaded before the title can be looked up. On failure the reason is
    // printed here and the empty name tells RunPrepare to stop.
    XpString diagnostic;
    if (LoadUiStrings(&diagnostic) != S_OK) {
        std::fprintf(stderr, "zpexport prepare: the string file cannot be read: %s\n",
                     ToUtf8(diagnostic.ToView()).c_str());
        return XpString();
    }
    return XpString(UiString(L"Main screen/MainTitle"));
}

// The source photo is never the one written.
bool SameFile(const char* a, const char* b) {
    // Compares device and inode instead of the paths, so another spelling or a link to the same
    // photo is caught. An output that does not exist yet makes stat fail, which correctly counts
    // as different.
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int Usage() {
    std::fprintf(stderr, "usage: zpexport prepare --size qvga|vga|original IN OUT\n");
    return kExitUsage;
}

} // namespace

// Wrong arguments return kExitUsage, while a problem with the photo or its output returns 1. All
// checks come before the first call that is given the output path.
int RunPrepare(int argc, char** argv) {
    const char* size = nullptr;
    const char* files[2] = {};
    int fileCount = 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && !std::strcmp(argv[i], "--")) {
            options = false;
        } else if (options && !std::strcmp(argv[i], "--size")) {
            // The separate form needs a following argument; that argument is taken as the size and
            // checked only after the loop.
            if (++i >= argc) return Usage();
            size = argv[i];
        } else if (options && !std::strncmp(argv[i], "--size=", 7)) {
            // Skips the seven characters of the prefix just matched, so an empty value reaches the
            // size check and is refused there.
            size = argv[i] + 7;
        } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "zpexport prepare: unknown option '%s'\n", argv[i]);
            return Usage();
        } else {
            // A third name is refused before it could be stored beyond the two-element array.
            if (fileCount == 2) return Usage();
            files[fileCount++] = argv[i];
        }
    }
    if (!size || fileCount != 2) return Usage();
    int32_t target;
    if (!std::strcmp(size, "vga")) {
        target = kPhotoTargetVga;
    } else if (!std::strcmp(size, "qvga")) {
        target = kPhotoTargetQvga;
    } else if (!std::strcmp(size, "original")) {
        target = kPhotoTargetOriginal;
    } else {
        std::fprintf(stderr, "zpexport prepare: unknown size '%s' (qvga, vga or original)\n", size);
        return Usage();
    }

    const XpString in = FromNarrow(files[0]);
    const XpString out = FromNarrow(files[1]);
    if (!IsFile(in)) {
        std::fprintf(stderr, "zpexport prepare: %s: no such file\n", ShownName(files[0]).c_str());
        return 1;
    }
    // Must come before any writing, because writing to OUT would otherwise destroy the source
    // while it is being read.
    if (SameFile(files[0], files[1])) {
        std::fprintf(stderr, "zpexport prepare: %s: the output would replace the photo itself\n",
                     ShownName(files[1]).c_str());
        return 1;
    }
    // Goes by the detected format family, so other image kinds stop here before the string file is
    // loaded.
    if (XpFormatFamily(XpFormatChecker::DetectFormat(in)) != 0x01) {
        std::fprintf(stderr, "zpexport prepare: %s: not a JPEG photo\n",
                     ShownName(files[0]).c_str());
        return 1;
    }
    const XpString softwareName = SoftwareName();
    if (softwareName.IsEmpty()) return 1;
    XpResult r;
    if (target == kPhotoTargetOriginal) {
        // PrepareOriginalPhoto reports through this flag whether it turned the photo. Success with
        // the flag still false means the copy below has to produce the output; a failure skips the
        // copy and is reported.
        bool turned = false;
        r = PrepareOriginalPhoto(in, out, softwareName, &turned);
        // An upright photo goes to the player byte for byte.
        if (r == XpOk && !turned) r = XpFileOperation::CopyFile(in, out, false, nullptr);
    } else {
        // Both smaller sizes take this path and differ only in the target passed on.
        r = ResizePhotoToJpeg(in, out, target, softwareName);
    }
    // Errors from turning, copying and resizing all meet here, and the message names the input
    // photo whichever step failed.
    if (r != XpOk) {
        std::fprintf(stderr, "zpexport prepare: %s: %s\n", ShownName(files[0]).c_str(),
                     ImagingResultText(r));
        return 1;
    }
    return 0;
}
