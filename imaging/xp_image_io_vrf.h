// VRF, VR2 and ZRW raw files: TIFF structures whose picture is shown through
// the preview JPEG they carry.
#pragma once

#include "imaging/xp_image_io.h"

class XpImageIoVRF : public XpImageIo {
public:
    XpImageIoVRF() = default;
    ~XpImageIoVRF() override;

    // The preview, converted from Adobe RGB and turned by the raw file's
    // Orientation as asked; reduced by scale (1, 2, 4 or 8).
    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    // The preview read whole, then fitted into the box.
    XpPixmapPtr ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                XpProgressCallback* callback, XpColourRead convertColor,
                                XpTurnRead autoRotate, int* rotationOut) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset) override;
    // The preview's size, its sides exchanged for Orientation 6 and 8 unless stored.
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

private:
    // The preview's offset from the TIFF header; XpErr_NoData without one.
    XpResult FindPreview(XpAbstractFile* file, int64_t offset, XpTiffTagManagerPtr* tags,
                         int64_t* preview);
};
