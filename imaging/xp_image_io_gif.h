// GIF images through giflib: the first image drawn onto the logical screen.
#pragma once

#include "imaging/xp_image_io.h"

class XpImageIoGIF : public XpImageIo {
public:
    XpImageIoGIF() = default;
    ~XpImageIoGIF() override;

    // The logical screen filled with the background colour and the first image
    // drawn at its position; scale 1, 2, 4 or 8 reduces the result.
    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    // Read whole, then fitted into the box.
    XpPixmapPtr ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                XpProgressCallback* callback, XpColourRead convertColor,
                                XpTurnRead autoRotate, int* rotationOut) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    // The logical screen size.
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;
};
