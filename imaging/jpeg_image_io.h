// XpImageIoJpeg: JPEG decoding into BGR pixmaps (reduced in the decoder,
// upright, Adobe RGB converted), the embedded thumbnail, sizes, the Exif tag
// store with its colour profile and XMP, and writing of re-encoded photos.
#pragma once

#include <cstdint>

#include "imaging/xp_image_io.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

class XpImageIoJpeg : public XpImageIo {
public:
    XpImageIoJpeg() = default;
    XpImageIoJpeg(int quality, const XpString& softwareName)
        : m_quality(quality), m_softwareName(softwareName) {}
    ~XpImageIoJpeg() override;

    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, bool convertColor, bool autoRotate,
                          int* rotationOut) override;
    XpTiffTagManagerPtr GetTiffTagManager(XpAbstractFile* file, int64_t offset) override;
    std::unique_ptr<icc_profile> GetIccProfile(XpAbstractFile* file, int64_t offset) override;
    XpResult RotateByPathname(const XpString& path, int rotation) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset) override;
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

    // Encodes a BGR pixmap into a file opened for writing. An all-zero rect
    // means the whole picture. sourceTags may be empty.
    XpResult Write(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags, XpAbstractFile* file,
                   XpProgressCallback* callback, XpRect rect, bool toAdobeRgb,
                   bool resetOrientation);
    // The same into the named file, through a temporary file in its folder
    // that replaces the target only once it is complete.
    XpResult WriteByPathname(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags,
                             const XpString& path, XpProgressCallback* callback, XpRect rect,
                             bool toAdobeRgb, bool resetOrientation);

    // Encodes a stored BGR picture turned upright for its Exif orientation on
    // the way into the encoder (rows gathered a few at a time, no turned copy
    // of the whole picture), with Orientation 1.
    XpResult WriteUpright(const XpPixmapBase& stored, uint16_t orientation,
                          XpTiffTagManagerPtr sourceTags, XpAbstractFile* file,
                          XpProgressCallback* callback);
    XpResult WriteUprightByPathname(const XpPixmapBase& stored, uint16_t orientation,
                                    XpTiffTagManagerPtr sourceTags, const XpString& path,
                                    XpProgressCallback* callback);

    // The colour profile bytes of the APP2 chunks, in file order.
    XpResult ReadIccProfileBytes(XpAbstractFile* file, int64_t offset, XpMemoryFile* out);

    int GetQuality() const { return m_quality; }
    const XpString& GetSoftwareName() const { return m_softwareName; }
    // Facts of the last read.
    uint16_t GetOrientation() const { return m_orientation; }
    uint32_t GetImageWidth() const { return m_imageWidth; }
    uint32_t GetImageHeight() const { return m_imageHeight; }
    bool IsAdobeRgb() const { return m_isAdobeRgb; }

    // Without decoding the picture: 0 when it can be delivered as BGR (not
    // CMYK or YCCK) and, for a file of one scan, its first row of blocks has
    // data behind it; else XpErr_BadFormat.
    XpResult CheckDecodable(XpAbstractFile* file, int64_t offset);

private:
    enum class DecodeMode { Picture, Thumbnail, Probe };
    XpPixmapPtr Decode(XpAbstractFile* file, int64_t offset, int scale,
                       XpProgressCallback* callback, DecodeMode mode);
    void ClearReadFacts();
    // Encodes `picture` shown by `orientation` with the prepared store and
    // the profile to embed; the result code.
    XpResult Encode(const XpPixmapBase& picture, uint16_t orientation, XpTiffTagManager& store,
                    const XpMemoryFile& profile, bool toAdobeRgb, bool resetOrientation,
                    XpAbstractFile* file, XpProgressCallback* callback);

    int m_quality = 70;
    XpString m_softwareName;
    uint16_t m_orientation = 0;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    bool m_isAdobeRgb = false;
};
