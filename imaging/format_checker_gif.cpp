// Single or animated GIF: a walk over all records without building a picture.
#include <gif_lib.h>

#include "imaging/format_checker_checks.h"
#include "platform/xp_file.h"

namespace {

// giflib's input callback; UserData is the XpFile handed to DGifOpen. The byte count alone reports
// trouble: giflib treats fewer bytes than it asked for as a read error.
int ReadFromFile(GifFileType* gif, GifByteType* buffer, int size) {
    auto* file = static_cast<XpFile*>(gif->UserData);
    if (size <= 0) return 0;
    uint64_t got = 0;
    file->Read(buffer, static_cast<uint64_t>(size), &got);
    return static_cast<int>(got);
}

// Closes the decoder on every return path. It must be declared after the XpFile, so that it is
// destroyed first, while the file behind UserData still exists.
struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

} // namespace

XpFileFormat CheckGifContent(const XpString& path) {
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return XpFormat_Unknown;
    int error = 0;
    // A failed open leaves a null pointer here, which the destructor skips.
    GifCloser closer{DGifOpen(&file, ReadFromFile, &error)};
    GifFileType* gif = closer.gif;
    if (!gif) return XpFormat_Unknown;

    XpFileFormat code = XpFormat_Gif;
    int images = 0;
    bool done = false;
    while (!done) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                done = true;
                break;
            }
            ++images;
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) {
                done = true;
                break;
            }
            // The compressed blocks must be read through to reach the next record, but they are
            // never decoded to pixels. A null block marks the end of the image data.
            while (block) {
                if (DGifGetCodeNext(gif, &block) != GIF_OK) {
                    // The break leaves only the inner loop; done is what ends the walk. Damage
                    // does not discard what was found so far.
                    done = true;
                    break;
                }
            }
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) != GIF_OK) {
                done = true;
                break;
            }
            // Graphic Control Extension: length, packed flags, delay (2 bytes).
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 3 && (ext[2] | ext[3]))
                code = XpFormat_GifAnimated;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    done = true;
                    break;
                }
            }
            break;
        }
        case TERMINATE_RECORD_TYPE:
        default:
            done = true;
            break;
        }
    }
    // A delay alone does not make an animation: one image with a delay of 10 is XpFormat_Gif, and
    // so are three images whose delays are all 0.
    if (images == 1) return XpFormat_Gif;
    return code;
}
