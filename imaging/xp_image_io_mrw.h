// MRW raw files: a block container around a TIFF structure; the picture is
// the preview JPEG that the maker note locates.
#pragma once

#include "imaging/xp_image_io.h"

class XpImageIoMRW : public XpImageIo {
public:
    XpImageIoMRW() = default;
    ~XpImageIoMRW() override;

    // The maker note's preview (entries 0x88 and 0x89), else its thumbnail
    // (0x0002 or 0x0080), converted from Adobe RGB as asked; a 160x120
    // thumbnail loses the black bars around a picture of another shape.
    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    XpPixmapPtr ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                XpProgressCallback* callback, XpColourRead convertColor,
                                XpTurnRead autoRotate, int* rotationOut) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    // Leaves the file at the TIFF block's data.
    XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset) override;
    // The camera's picture size from the PRD block.
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

private:
    struct Layout {
        int64_t tiff = -1; // TIFF block data
        int64_t tiffSize = 0;
        XpSize picture; // from the PRD block, 0x0 when absent
    };
    XpResult ReadLayout(XpAbstractFile* file, int64_t offset, Layout* layout);
};
