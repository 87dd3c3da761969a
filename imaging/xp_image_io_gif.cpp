// GIF reading: the record walk, interlaced rows, colour maps and transparency.
#include "imaging/xp_image_io_gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_raw_common.h"

namespace {

// Decodes the first image of a GIF into a BGR pixmap the size of the logical screen, with giflib
// doing the parsing. OpenGif positions the caller's file and hands it to giflib, which fetches its
// bytes through ReadFromFile, so the file must stay open and unmoved by others while the handle is
// in use. ReadImage walks the records in file order and keeps the transparent index of an
// extension for the image after it. A read cut short by the end of the file passes on the bytes it
// got; other read errors count as 0 bytes.
int ReadFromFile(GifFileType* gif, GifByteType* buffer, int size) {
    auto* file = static_cast<XpAbstractFile*>(gif->UserData);
    if (size <= 0) return 0;
    uint64_t got = 0;
    const XpResult r = file->Read(buffer, static_cast<uint64_t>(size), &got);
    return r == XpOk || r == XpErr_EndOfFile ? static_cast<int>(got) : 0;
}

// Frees giflib's state only. The XpAbstractFile behind it belongs to the caller and stays open.
struct GifCloser {
    void operator()(GifFileType* g) const {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// The seek must come first, because DGifOpen reads the header and the logical screen at once;
// SWidth, SHeight and SColorMap are therefore filled in on return.
GifPtr OpenGif(XpAbstractFile* file, int64_t offset) {
    if (!file || offset < 0 || file->Seek(offset, XpSeek_Begin) != XpOk) return nullptr;
    int error = 0;
    return GifPtr(DGifOpen(file, ReadFromFile, &error));
}

void PutColor(uint8_t* bgr, const GifColorType& c) {
    bgr[0] = c.Blue;
    bgr[1] = c.Green;
    bgr[2] = c.Red;
}

// Skips the data sub-blocks of an extension, noting a transparent index.
bool ReadExtension(GifFileType* gif, int* transparent) {
    int code = 0;
    GifByteType* data = nullptr;
    if (DGifGetExtension(gif, &code, &data) != GIF_OK) return false;
    // data[0] is the block's length, bit 0 of data[1] says whether a transparent colour is used,
    // and data[4] is its index. The bytes 4, 1, 10, 0, 7 give 7; with the bit clear, an earlier
    // index is reset to -1.
    if (code == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4)
        *transparent = (data[1] & 1) ? data[4] : -1;
    // The sub-blocks must be read to the end, or the next record type would be taken from the
    // middle of this extension.
    while (data) {
        if (DGifGetExtensionNext(gif, &data) != GIF_OK) return false;
    }
    return true;
}

// Rows in the order they are stored: the four passes of an interlaced image.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // For a height of 10 the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row
    // appears once.
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

XpImageIoGIF::~XpImageIoGIF() = default;

XpPixmapPtr XpImageIoGIF::ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                    XpProgressCallback* callback, XpColourRead, XpTurnRead, int*) {
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    GifPtr gif = OpenGif(file, offset);
    if (!gif) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    const int W = gif->SWidth, H = gif->SHeight;
    if (W <= 0 || H <= 0) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    // Each side can reach 65535, and the product of two such sides overflows a 32-bit int, hence
    // the cast before multiplying.
    if (static_cast<int64_t>(W) * H > XpPixmap_MaxPixels) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    std::unique_ptr<XpPixmapBGR> screen(new (std::nothrow) XpPixmapBGR);
    const XpResult created = screen ? screen->Create(W, H) : XpErr_NoMemory;
    if (created != XpOk) {
        lastResult = created;
        return nullptr;
    }
    // Black stays the background when there is no global map or the index lies outside it.
    GifColorType background{0, 0, 0};
    const ColorMapObject* global = gif->SColorMap;
    if (global && global->Colors && gif->SBackGroundColor < global->ColorCount)
        background = global->Colors[gif->SBackGroundColor];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            PutColor(screen->Row(y) + 3 * x, background);

    // -1 matches no pixel, since pixel indices run from 0 to 255.
    int transparent = -1;
    bool drawn = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), &transparent)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) != GIF_OK) break;
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0) break;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : global;
        // Without a map this is 0, so the index test below skips every pixel and map is not
        // dereferenced.
        const int colors = map && map->Colors ? map->ColorCount : 0;
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        const std::vector<int> rows = RowOrder(d.Height, d.Interlace);
        bool complete = true;
        for (size_t n = 0; n < rows.size(); ++n) {
            // Rows come out of the decoder in stored order, so each one is decoded even if it
            // falls outside the screen. A single failed row rejects the whole picture.
            if (DGifGetLine(gif.get(), line.data(), d.Width) != GIF_OK) {
                complete = false;
                break;
            }
            // Parts outside the logical screen are decoded and dropped.
            const int sy = d.Top + rows[n];
            if (sy < 0 || sy >= H) continue;
            uint8_t* out = screen->Row(sy);
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x;
                if (sx < 0 || sx >= W) continue;
                const int index = line[static_cast<size_t>(x)];
                // A skipped pixel keeps the background colour painted earlier.
                if (index == transparent || index >= colors) continue;
                PutColor(out + 3 * sx, map->Colors[index]);
            }
            // Progress follows stored rows, not their place on the screen: with 1000 rows, n = 512
            // reports 51.
            if (callback && n % 256 == 0 &&
                callback->OnProgress(static_cast<int>(n * 100 / rows.size())) != 0) {
                lastResult = XpErr_Cancelled;
                return nullptr;
            }
        }
        drawn = complete;
        break; // the first image is the picture
    }
    if (!drawn) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    if (callback && callback->OnProgress(100) != 0) {
        lastResult = XpErr_Cancelled;
        return nullptr;
    }
    XpPixmapPtr result = std::move(screen);
    if (scale > 1) {
        // The lower bound keeps small pictures from vanishing: 5 x 3 at scale 8 becomes 1 x 1, not
        // 0 x 0.
        const XpResult r = Resample(result.get(), std::max(1, W / scale), std::max(1, H / scale));
        if (r != XpOk) {
            lastResult = r;
            return nullptr;
        }
    }
    lastResult = XpOk;
    return result;
}

// Goes to the shared helper instead of the base's choice of a scale; ReadImage here decodes the
// full screen at any scale, so a reduced one would save no decoding.
XpPixmapPtr XpImageIoGIF::ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                          XpProgressCallback* callback, XpColourRead convertColor,
                                          XpTurnRead autoRotate, int* rotationOut) {
    return raw_common::ReadWholeAndFit(*this, file, offset, box, callback, convertColor, autoRotate,
                                       rotationOut);
}

XpPixmapPtr XpImageIoGIF::ReadThumbnail(XpAbstractFile*, int64_t, int*) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

// The displayed and stored sizes are the same here, so the flag is ignored. No image record is
// read, so a size can be returned for a file whose picture then fails to decode. The output is
// written only on success.
XpResult XpImageIoGIF::GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size, bool) {
    if (!size) return lastResult = XpErr_BadParameter;
    GifPtr gif = OpenGif(file, offset);
    if (!gif || gif->SWidth <= 0 || gif->SHeight <= 0) return lastResult = XpErr_BadFormat;
    size->width = gif->SWidth;
    size->height = gif->SHeight;
    return lastResult = XpOk;
}

XpImageIoPtr CreateImageIoGif() {
    try {
        return std::make_shared<XpImageIoGIF>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
