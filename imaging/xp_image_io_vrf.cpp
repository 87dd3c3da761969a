// VRF/VR2/ZRW reading through the preview JPEG that JPEGInterchangeFormat locates.
#include "imaging/xp_image_io_vrf.h"

#include <new>

#include "imaging/jpeg_image_io.h"
#include "imaging/orientation.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_raw_common.h"

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagJpegOffset = 0x0201;

} // namespace

XpImageIoVRF::~XpImageIoVRF() = default;

XpResult XpImageIoVRF::SeekToTiffHeader(XpAbstractFile* file, int64_t offset) {
    return lastResult = raw_common::CheckTiffHeader(file, offset);
}

// Looks in the first two directories and takes the first that has the tag. The offset returned
// counts from the TIFF header, so callers add their own offset; tags is handed back so that they
// can read the orientation without parsing again.
XpResult XpImageIoVRF::FindPreview(XpAbstractFile* file, int64_t offset, XpTiffTagManagerPtr* tags,
                                   int64_t* preview) {
    *tags = GetTiffTagManager(file, offset);
    if (!*tags) return lastResult;
    for (int i = 0; i < 2; ++i) {
        const XpTiffTagIFD* ifd = (*tags)->GetIFD(i);
        if (ifd && ifd->HasTag(kTagJpegOffset)) {
            const int64_t at = ifd->FindLong(kTagJpegOffset);
            // A preview must start inside the file: with offset 100 and a size of 5100, a value of
            // 5000 points at the very end and is refused. A bad value ends the search; the second
            // directory is not tried.
            if (at <= 0 || offset + at >= file->GetSize()) return lastResult = XpErr_BadFormat;
            *preview = at;
            return lastResult = XpOk;
        }
    }
    return lastResult = XpErr_NoData;
}

// Finds the preview, decodes it at full size through a JPEG reader, turns it by the raw file's
// orientation and reduces it last.
XpPixmapPtr XpImageIoVRF::ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                    XpProgressCallback* callback, XpColourRead convertColor,
                                    XpTurnRead autoRotate, int* rotationOut) {
    if (!raw_common::ValidScale(scale)) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    XpTiffTagManagerPtr tags;
    int64_t preview = 0;
    if (FindPreview(file, offset, &tags, &preview) != XpOk) return nullptr;
    XpImageIoJpeg jpeg;
    XpPixmapPtr p =
        jpeg.ReadImage(file, offset + preview, 1, callback, convertColor, autoRotate, nullptr);
    if (!p) {
        // The JPEG reader keeps its own lastResult, so its code has to be copied for this reader's
        // caller.
        lastResult = jpeg.lastResult;
        return nullptr;
    }
    if (convertColor && tags->IsAdobeRgb()) ConvertAdobeRgbToSrgb(p.get());
    int rotation = XpRotation_None;
    // The preview may have come from the second directory, so the first is checked for null;
    // orientation 0 then stands for none.
    const XpTiffTagIFD* ifd0 = tags->GetIFD(0);
    const uint16_t orientation = ifd0 ? ifd0->FindShort(kTagOrientation) : 0;
    if (autoRotate && !raw_common::TurnUpright(p, orientation, &rotation)) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    if (rotationOut) *rotationOut = rotation;
    // Scale is applied only here, the decode above having used 1: a 1620 x 1080 preview at scale 4
    // becomes 405 x 270. The rotation has been reported by now, even if this step fails.
    const XpResult reduced = raw_common::Reduce(p, scale);
    if (reduced != XpOk) {
        lastResult = reduced;
        return nullptr;
    }
    lastResult = XpOk;
    return p;
}

XpPixmapPtr XpImageIoVRF::ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                          XpProgressCallback* callback, XpColourRead convertColor,
                                          XpTurnRead autoRotate, int* rotationOut) {
    // Passing *this lets the shared helper call this class's ReadImage and leave its result in
    // this object's lastResult.
    return raw_common::ReadWholeAndFit(*this, file, offset, box, callback, convertColor, autoRotate,
                                       rotationOut);
}

// Always refuses, leaving the rotation output unwritten.
XpPixmapPtr XpImageIoVRF::ReadThumbnail(XpAbstractFile*, int64_t, int*) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

XpResult XpImageIoVRF::GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                                      bool stored) {
    if (!size) return lastResult = XpErr_BadParameter;
    XpTiffTagManagerPtr tags;
    int64_t preview = 0;
    if (FindPreview(file, offset, &tags, &preview) != XpOk) return lastResult;
    XpImageIoJpeg jpeg;
    XpSize s;
    // Asks for the stored size so that only the raw file's orientation can exchange the sides:
    // 1620 x 1080 with orientation 6 is reported as 1080 x 1620.
    if (jpeg.GetImageSizeEx(file, offset + preview, &s, true) != XpOk)
        return lastResult = jpeg.lastResult;
    const XpTiffTagIFD* ifd0 = tags->GetIFD(0);
    const uint16_t o = ifd0 ? ifd0->FindShort(kTagOrientation) : 0;
    *size = stored ? s : XpUprightSize(s, o);
    return lastResult = XpOk;
}

// A failed allocation is reported as null, not thrown.
XpImageIoPtr CreateImageIoVrf() {
    try {
        return std::make_shared<XpImageIoVRF>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
