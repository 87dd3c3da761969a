// TIFF reading: libtiff's RGBA raster turned into a top-down BGR pixmap.
#include "imaging/xp_image_io_tiff.h"

#include <algorithm>
#include <new>

#include "imaging/orientation.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/tiff_tags.h"
#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_raw_common.h"
#include "imaging/xp_image_io_tiff_client.h"

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagIccProfile = 0x8773;

bool ValidScale(int s) {
    // These scales are powers of two up to 32, a longer list than raw_common::ValidScale takes,
    // and the unqualified calls in this file reach this one. Zero and negative values fail here,
    // so the divisions by scale further on always have a positive divisor.
    return s == 1 || s == 2 || s == 4 || s == 8 || s == 16 || s == 32;
}

// The orientation asked of libtiff so that its bottom-up raster, read from
// its last row up, gives the pixels as they are stored. libtiff only flips:
// 5-8 are flipped as 1-4 are, and transposed by the caller.
int RequestedOrientation(uint16_t stored) {
    switch (stored) {
    case 2:
    case 6:
        return ORIENTATION_BOTRIGHT;
    // Stored 3 (bottom right) asked for as top right differs only vertically, so libtiff swaps
    // rows and leaves columns alone. Reading the raster from its last row up then undoes that
    // swap.
    case 3:
    case 7:
        return ORIENTATION_TOPRIGHT;
    case 4:
    case 8:
        return ORIENTATION_TOPLEFT;
    // Takes 1 and 5, and also a value outside 1-8.
    default:
        return ORIENTATION_BOTLEFT;
    }
}

// The raster comes from _TIFFmalloc, so it has to go back through _TIFFfree rather than delete.
struct RasterFree {
    void operator()(uint32_t* p) const { _TIFFfree(p); }
};

// Stretches the complement of v, 255 - v, from lo..hi to 0..255 and complements it back. With lo
// 16 and hi 235, v 239 gives 0 * 255 / 219 + 255 = 255, and v 20 gives -219 * 255 / 219 + 255 = 0.
// Values beyond the range overshoot (v 255 gives 273), hence the clamp. hi must differ from lo.
uint8_t ApplyDotRange(uint8_t v, int lo, int hi) {
    const int64_t mapped = (static_cast<int64_t>(v) + lo - 255) * 255 / (hi - lo) + 255;
    return static_cast<uint8_t>(std::clamp<int64_t>(mapped, 0, 255));
}

} // namespace

XpImageIoTiff::~XpImageIoTiff() = default;

// Opens a libtiff handle just for the tags, with no pixels decoded. The three outputs are written
// only on success; a missing or zero side is XpErr_BadFormat.
XpResult XpImageIoTiff::ReadHeader(XpAbstractFile* file, int64_t offset, uint32_t* width,
                                   uint32_t* height, uint16_t* orientation) {
    TiffClient t(file, offset);
    if (!t) return lastResult = XpErr_EncodeFailed;
    uint32_t w = 0, h = 0;
    uint16_t o = 1;
    if (!TIFFGetField(t.Get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(t.Get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
        return lastResult = XpErr_BadFormat;
    // The result is ignored on purpose: without the tag, o keeps its initial 1.
    TIFFGetField(t.Get(), TIFFTAG_ORIENTATION, &o);
    *width = w;
    *height = h;
    *orientation = o;
    return lastResult = XpOk;
}

// Has libtiff decode the whole picture into a raster of 4 bytes a pixel, then copies every
// scale-th row into the pixmap. A larger scale therefore shrinks the result but not the raster's
// memory.
XpPixmapPtr XpImageIoTiff::Decode(XpAbstractFile* file, int64_t offset, int scale,
                                  XpProgressCallback* callback, uint16_t* orientationOut) {
    // Set before any check, so that a caller sees a valid orientation even when decoding fails.
    if (orientationOut) *orientationOut = 1;
    if (!ValidScale(scale)) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    TiffClient t(file, offset);
    if (!t) {
        lastResult = XpErr_EncodeFailed;
        return nullptr;
    }
    TIFF* tif = t.Get();
    uint32_t w = 0, h = 0;
    // These initial values stand for tags the file lacks.
    uint16_t orientation = 1, compression = COMPRESSION_NONE, lo = 0, hi = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // A range whose ends meet maps nothing (and would divide by zero).
    const bool dotRange = TIFFGetField(tif, TIFFTAG_DOTRANGE, &lo, &hi) == 1 && hi != lo;

    char message[1024];
    // TIFFRGBAImageOK writes its reason into a buffer that libtiff expects to hold 1024 bytes. The
    // text is dropped and only the refusal counts.
    if (compression == COMPRESSION_OJPEG || !TIFFRGBAImageOK(tif, message)) {
        lastResult = XpErr_ColorFormat;
        return nullptr;
    }
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which would wrap to 605,032,704
    // in 32 bits and slip under a limit.
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    if (w == 0 || h == 0) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    // The side checks keep the casts to int32_t below exact.
    if (pixels > static_cast<uint64_t>(XpPixmap_MaxPixels) || w > INT32_MAX || h > INT32_MAX) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    std::unique_ptr<uint32_t, RasterFree> raster(
        static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixels * 4))));
    if (!raster) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    // The last argument, 0, asks libtiff to carry on past decoding errors, so a damaged strip need
    // not lose the whole picture.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.get(), RequestedOrientation(orientation), 0)) {
        lastResult = XpErr_EncodeFailed;
        return nullptr;
    }

    const uint32_t s = static_cast<uint32_t>(scale);
    std::unique_ptr<XpPixmapBGR> pixmap(new (std::nothrow) XpPixmapBGR);
    // The row count is rounded up so that each row the loop visits has a place: 10 rows at scale 4
    // give (10 + 3) / 4 = 3. The width stays full here.
    const XpResult created =
        pixmap ? pixmap->Create(static_cast<int32_t>(w), static_cast<int32_t>((h + s - 1) / s))
               : XpErr_NoMemory;
    if (created != XpOk) {
        lastResult = created;
        return nullptr;
    }
    // Raster row i is stored row h - 1 - i. With h 10 and s 4, i takes 0, 4 and 8, which are
    // stored rows 9, 5 and 1, written to output rows 2, 1 and 0.
    for (uint32_t i = 0; i < h; i += s) {
        // libtiff packs each pixel as R, G, B, A from the lowest byte up.
        const uint8_t* in =
            reinterpret_cast<const uint8_t*>(raster.get() + static_cast<uint64_t>(i) * w);
        uint8_t* out = pixmap->Row(static_cast<int32_t>((h - 1 - i) / s));
        // Red and blue change places for BGR, and the alpha byte in[3] is skipped.
        for (uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (dotRange)
                for (int k = 0; k < 3; ++k)
                    out[k] = ApplyDotRange(out[k], lo, hi);
        }
        // Each valid scale divides 256, so i meets every multiple of 256 below h whatever the
        // scale. A nonzero answer cancels, and the raster and pixmap free themselves.
        if (callback && i % 256 == 0 &&
            callback->OnProgress(static_cast<int>(static_cast<uint64_t>(i) * 100 / h)) != 0) {
            lastResult = XpErr_Cancelled;
            return nullptr;
        }
    }
    // i stays below h, so the loop never reports 100; this last call can still cancel.
    if (callback && callback->OnProgress(100) != 0) {
        lastResult = XpErr_Cancelled;
        return nullptr;
    }
    if (orientationOut) *orientationOut = orientation;
    lastResult = XpOk;
    return pixmap;
}

// Reads the colour tag, decodes, narrows the width, converts the colours and finally turns the
// picture. Narrowing must precede the turn: Decode has thinned the stored rows, and after a
// quarter turn the width would be the side already reduced.
XpPixmapPtr XpImageIoTiff::ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                     XpProgressCallback* callback, XpColourRead convertColor,
                                     XpTurnRead autoRotate, int* rotationOut) {
    if (!ValidScale(scale)) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    bool adobeRgb = false;
    // Unreadable tags are no error here; the picture is then decoded as not Adobe RGB.
    if (XpTiffTagManagerPtr tags = GetTiffTagManager(file, offset)) {
        if (tags->GetIFD(0)) adobeRgb = tags->IsAdobeRgb();
    }
    // The orientation libtiff read is the one its raster was flipped by.
    uint16_t orientation = 1;
    XpPixmapPtr p = Decode(file, offset, scale, callback, &orientation);
    if (!p) return nullptr;
    if (scale > 1) {
        // Completes the reduction that Decode did on rows only. The width rounds down while the
        // rows rounded up, so 10 x 10 at scale 4 becomes 2 x 3; a width of 3 at scale 8 is held at
        // 1 instead of 0.
        const XpResult r = Resample(p.get(), std::max(1, p->GetWidth() / scale), p->GetHeight());
        if (r != XpOk) {
            lastResult = r;
            return nullptr;
        }
    }
    if (convertColor && adobeRgb) ConvertAdobeRgbToSrgb(p.get());
    int rotation = XpRotation_None;
    if (autoRotate && !raw_common::TurnUpright(p, orientation, &rotation)) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    // Stays XpRotation_None without autoRotate, and is written only when the read succeeds.
    if (rotationOut) *rotationOut = rotation;
    lastResult = XpOk;
    return p;
}

// Accepts the number 42 in the byte order that the two letters announce. BigTIFF, which carries
// 43, is refused.
XpResult XpImageIoTiff::SeekToTiffHeader(XpAbstractFile* file, int64_t offset) {
    uint8_t h[4];
    uint64_t got = 0;
    if (!file || file->Seek(offset, XpSeek_Begin) != XpOk || file->Read(h, 4, &got) != XpOk ||
        got != 4)
        return lastResult = XpErr_BadFormat;
    const bool little = h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0;
    const bool big = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
    if (!little && !big) return lastResult = XpErr_BadFormat;
    // The read moved the file four bytes on; callers expect it at the header itself.
    if (file->Seek(offset, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    return lastResult = XpOk;
}

XpResult XpImageIoTiff::GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                                       bool stored) {
    if (!size) return lastResult = XpErr_BadParameter;
    uint32_t w = 0, h = 0;
    uint16_t o = 1;
    if (ReadHeader(file, offset, &w, &h, &o) != XpOk) return lastResult;
    // Larger sides would turn negative in XpSize.
    if (w > INT32_MAX || h > INT32_MAX) return lastResult = XpErr_BadFormat;
    const XpSize kept{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    *size = stored ? kept : XpUprightSize(kept, o);
    return lastResult = XpOk;
}

std::unique_ptr<icc_profile> XpImageIoTiff::GetIccProfile(XpAbstractFile* file, int64_t offset) {
    XpTiffTagManagerPtr tags = GetTiffTagManager(file, offset);
    XpTiffTagIFD* ifd0 = tags ? tags->GetIFD(0) : nullptr;
    const XpTiffTagDataBase* e = ifd0 ? ifd0->FindTagData(kTagIccProfile) : nullptr;
    // No readable tags, no first directory, no such tag and an empty tag all end as XpErr_NoData.
    if (!e || !e->GetData() || e->GetDataSize() == 0) {
        lastResult = XpErr_NoData;
        return nullptr;
    }
    // tags stays in scope until the profile is read, keeping the tag data reachable. The cast only
    // satisfies the constructor; the file is opened for reading.
    XpMemoryFile bytes(const_cast<uint8_t*>(e->GetData()), e->GetDataSize(), false);
    bytes.Open(XpOpen_Read);
    std::unique_ptr<icc_profile> profile(new (std::nothrow) icc_profile);
    if (!profile) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    lastResult = profile->Read(bytes);
    if (lastResult != XpOk) return nullptr;
    return profile;
}

XpResult XpImageIoTiff::RotateByPathname(const XpString& path, int rotation) {
    // The turn is recorded, not applied: the new Orientation shows the
    // picture turned on top of its present orientation.
    XpFile file;
    if (!OpenForUpdate(file, path)) return lastResult;
    XpTiffTagManagerPtr tags = GetTiffTagManager(&file, 0);
    XpTiffTagIFD* ifd0 = tags ? tags->GetIFD(0) : nullptr;
    if (!ifd0) return lastResult = XpErr_BadFormat;
    // Checked after the file is opened and its first directory found, so even XpRotation_None
    // succeeds only on a TIFF that can be opened for update.
    if (rotation < XpRotation_None || rotation > XpRotation_Transverse)
        return lastResult = XpErr_NotSupported;
    if (rotation == XpRotation_None) return lastResult = XpOk;
    const uint16_t now = ifd0->FindShort(kTagOrientation);
    // Reading the tags may have moved the file, so it is put back to the start before the in-place
    // change.
    if (file.Seek(0, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    // The present orientation comes first and the new turn second; with mirrored orientations the
    // opposite order can give another result.
    return lastResult = XpTiffTagManager::SetOrientationInPlace(
               file, XpOrientationThen(now, XpOrientationForRotation(rotation)));
}

// Fails without touching the file or the rotation output.
XpPixmapPtr XpImageIoTiff::ReadThumbnail(XpAbstractFile*, int64_t, int*) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

// Running out of memory gives a null pointer instead of an exception.
XpImageIoPtr CreateImageIoTiff() {
    try {
        return std::make_shared<XpImageIoTiff>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
