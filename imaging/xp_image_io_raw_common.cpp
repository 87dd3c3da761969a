/*
 * Gives image readers shared steps: checking a TIFF header, then trimming, turning, fitting and
 * reducing a decoded picture. The functions keep no state of their own; they take the pixmap by
 * reference and change or replace it. ReadWholeAndFit calls back into the reader's own ReadImage
 * and leaves the outcome in that reader's lastResult.
 */
#include "imaging/xp_image_io_raw_common.h"

#include <algorithm>

#include "imaging/orientation.h"

namespace raw_common {

XpResult CheckTiffHeader(XpAbstractFile* file, int64_t offset) {
    uint8_t h[4];
    uint64_t got = 0;
    if (!file || offset < 0 || file->Seek(offset, XpSeek_Begin) != XpOk ||
        file->Read(h, 4, &got) != XpOk || got != 4)
        return XpErr_BadFormat;
    const bool little = h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0;
    const bool big = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
    if (!little && !big) return XpErr_BadFormat;
    // Back to the header's first byte, where callers start loading tags.
    return file->Seek(offset, XpSeek_Begin) == XpOk ? XpOk : XpErr_BadFormat;
}

XpResult FitInto(XpPixmapPtr& p, XpSize box) {
    XpSize fitted = FitSize(p->GetWidth(), p->GetHeight(), box.width, box.height);
    // A very long, thin picture could round to zero on one side.
    fitted.width = std::max(1, fitted.width);
    fitted.height = std::max(1, fitted.height);
    return fitted == p->GetSize() ? XpOk : Resample(p.get(), fitted.width, fitted.height);
}

XpPixmapPtr ReadWholeAndFit(XpImageIo& reader, XpAbstractFile* file, int64_t offset, XpSize box,
                            XpProgressCallback* callback, XpColourRead convertColor,
                            XpTurnRead autoRotate, int* rotationOut) {
    if (box.width <= 0 || box.height <= 0) {
        reader.lastResult = XpErr_BadParameter;
        return nullptr;
    }
    XpPixmapPtr p =
        reader.ReadImage(file, offset, 1, callback, convertColor, autoRotate, rotationOut);
    if (!p) return nullptr;
    reader.lastResult = FitInto(p, box);
    return reader.lastResult == XpOk ? std::move(p) : nullptr;
}

// On failure p keeps the unturned picture and *code stays XpRotation_None.
bool TurnUpright(XpPixmapPtr& p, uint16_t orientation, int* code) {
    *code = XpRotation_None;
    if (XpOrientationIsUpright(orientation)) return true;
    XpPixmapPtr turned = TurnUprightCopy(*p, orientation);
    if (!turned) return false;
    p = std::move(turned);
    *code = XpRotationForOrientation(orientation);
    return true;
}

XpResult CutThumbnailBars(XpPixmapPtr& p, XpSize picture) {
    if (p->GetSize() != XpSize{160, 120} || picture.width <= 0 || picture.height <= 0) return XpOk;
    const XpSize fit = FitSize(picture.width, picture.height, 160, 120);
    if ((fit.width == 160 && fit.height == 120) || fit.width <= 0 || fit.height <= 0) return XpOk;
    // The bars are taken as equal on both sides: a 1920x1080 picture fits as 160x90, so top is 15
    // and rows 15 to 104 remain.
    const int32_t left = (160 - fit.width) / 2, top = (120 - fit.height) / 2;
    return CropInPlace(p.get(), XpRect{left, top, left + fit.width, top + fit.height});
}

XpResult Reduce(XpPixmapPtr& p, int scale) {
    if (scale <= 1) return XpOk;
    const int w = p->GetWidth() / scale, h = p->GetHeight() / scale;
    // A picture too small to reduce is left as it is and counts as success.
    if (w < 1 || h < 1) return XpOk;
    return Resample(p.get(), w, h);
}

} // namespace raw_common
