// TIFF images through libtiff's RGBA interface.
#pragma once

#include "imaging/xp_image_io.h"

class XpImageIoTiff : public XpImageIo {
public:
    XpImageIoTiff() = default;
    ~XpImageIoTiff() override;

    // scale is 1, 2, 4, 8, 16 or 32. Every orientation is turned upright with
    // autoRotate; Adobe RGB (IsAdobeRgb) is converted with convertColor.
    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    // The profile of tag 0x8773.
    std::unique_ptr<icc_profile> GetIccProfile(XpAbstractFile* file, int64_t offset) override;
    XpResult RotateByPathname(const XpString& path, int rotation) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset) override;
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

    // The pixels as they are stored, every scale-th row kept (the width is
    // reduced by the caller); the Orientation libtiff read in *orientationOut.
    virtual XpPixmapPtr Decode(XpAbstractFile* file, int64_t offset, int scale,
                               XpProgressCallback* callback, uint16_t* orientationOut);
    // Width, height and Orientation (1 when absent) of the first image.
    virtual XpResult ReadHeader(XpAbstractFile* file, int64_t offset, uint32_t* width,
                                uint32_t* height, uint16_t* orientation);
};
