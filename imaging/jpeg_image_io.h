// XpImageIoJpeg: JPEG decoding into BGR pixmaps (reduced in the decoder,
// upright, Adobe RGB converted), the embedded thumbnail, sizes, the Exif tag
// store with its colour profile and XMP, and writing of re-encoded photos.
#pragma once

#include <cstdint>

#include "imaging/xp_image_io.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

// Rows of a picture as a viewer shows it, handed to the JPEG writer in
// order, a batch at a time.
class XpUprightRows {
public:
    virtual ~XpUprightRows() = default;
    virtual XpSize GetSize() const = 0;
    // Rows first .. first + count - 1, each of 3 x width bytes, `stride` apart.
    virtual XpResult GetRows(int32_t first, int32_t count, uint8_t* out, int64_t stride) = 0;
};

// How a writer marks the picture's colours and its orientation, named at each call.
enum XpColourWrite : bool { XpWrite_AsSrgb = false, XpWrite_ToAdobeRgb = true };
enum XpTurnWrite : bool { XpWrite_KeepOrientation = false, XpWrite_Upright = true };

class XpImageIoJpeg : public XpImageIo {
public:
    XpImageIoJpeg() = default;
    XpImageIoJpeg(int quality, const XpString& softwareName)
        : m_quality(quality), m_softwareName(softwareName) {}
    ~XpImageIoJpeg() override;

    XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                          XpProgressCallback* callback, XpColourRead convertColor,
                          XpTurnRead autoRotate, int* rotationOut) override;
    XpTiffTagManagerPtr GetTiffTagManager(XpAbstractFile* file, int64_t offset) override;
    // Read from a copy of the file's first bytes when the header lies there:
    // one read instead of one for each tag entry.
    XpTiffTagManagerPtr GetTiffTagManagerByPathname(const XpString& path) override;
    std::unique_ptr<icc_profile> GetIccProfile(XpAbstractFile* file, int64_t offset) override;
    XpResult RotateByPathname(const XpString& path, int rotation) override;
    XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) override;
    XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset) override;
    XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                            bool stored) override;

    // Encodes a BGR pixmap into a file opened for writing. An all-zero rect
    // means the whole picture. sourceTags may be empty.
    XpResult Write(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags, XpAbstractFile* file,
                   XpProgressCallback* callback, XpRect rect, XpColourWrite toAdobeRgb,
                   XpTurnWrite resetOrientation);
    // The same into the named file, through a temporary file in its folder
    // that replaces the target only once it is complete.
    XpResult WriteByPathname(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags,
                             const XpString& path, XpProgressCallback* callback, XpRect rect,
                             XpColourWrite toAdobeRgb, XpTurnWrite resetOrientation);

    // Encodes a stored BGR picture turned upright for its Exif orientation on
    // the way into the encoder (rows gathered a few at a time, no turned copy
    // of the whole picture), with Orientation 1.
    XpResult WriteUpright(const XpPixmapBase& stored, uint16_t orientation,
                          XpTiffTagManagerPtr sourceTags, XpAbstractFile* file,
                          XpProgressCallback* callback);
    XpResult WriteUprightByPathname(const XpPixmapBase& stored, uint16_t orientation,
                                    XpTiffTagManagerPtr sourceTags, const XpString& path,
                                    XpProgressCallback* callback);
    // The same from rows supplied in order; `preview` is the upright picture
    // reduced, for the thumbnail (and the maker preview, 1080 rows high).
    XpResult WriteUprightRowsByPathname(XpUprightRows& rows, const XpPixmapBase& preview,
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
    // The last read file's scans come in several passes (progressive): each
    // decode of it reads them all.
    bool HasMultipleScans() const { return m_multipleScans; }

    // A rectangle of the picture as it is stored (not turned), at full scale,
    // Adobe RGB converted with convertColor; only that much memory is taken.
    XpPixmapPtr ReadStoredRegion(XpAbstractFile* file, int64_t offset, const XpRect& region,
                                 XpColourRead convertColor);

    // Without decoding the picture: 0 when it can be delivered as BGR (not
    // CMYK or YCCK) and, for a file of one scan, its first row of blocks has
    // data behind it; else XpErr_BadFormat.
    XpResult CheckDecodable(XpAbstractFile* file, int64_t offset);

private:
    enum class DecodeMode { Picture, Thumbnail, Probe };
    XpPixmapPtr Decode(XpAbstractFile* file, int64_t offset, int scale,
                       XpProgressCallback* callback, DecodeMode mode,
                       const XpRect* region = nullptr);
    void ClearReadFacts();
    // Encodes the rows of `picture` as they are, or else those `rows` gives;
    // `shown` is the picture the thumbnail is made from.
    XpResult Encode(const XpPixmapBase* picture, XpUprightRows* rows, const XpPixmapBase& shown,
                    XpTiffTagManager& store, const XpMemoryFile& profile, XpColourWrite toAdobeRgb,
                    XpTurnWrite resetOrientation, XpAbstractFile* file,
                    XpProgressCallback* callback);

    int m_quality = 70;
    XpString m_softwareName;
    uint16_t m_orientation = 0;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    bool m_isAdobeRgb = false;
    bool m_multipleScans = false;
};
