// XpImageIo: the common shape of every image reader and writer of the imaging
// library. Every operation stores its result in lastResult; operations that
// return an object return null (or an empty pointer) on failure.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/icc_profile.h"
#include "imaging/pixmap.h"
#include "imaging/xp_image_result.h"
#include "platform/xp_datetime.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

class XpTiffTagManager;
using XpTiffTagManagerPtr = std::shared_ptr<XpTiffTagManager>;

// Progress hook of long operations: percent 0-100; nonzero asks to stop.
class XpProgressCallback {
public:
    virtual ~XpProgressCallback() = default;
    virtual int OnProgress(int percent) = 0;
};

// The rotation that auto-rotation applied.
constexpr int XpRotation_None = 0;
constexpr int XpRotation_CounterClockwise = 1; // orientation 8
constexpr int XpRotation_HalfTurn = 2;         // orientation 3
constexpr int XpRotation_Clockwise = 3;        // orientation 6
constexpr int XpRotation_MirrorLeftRight = 4;  // orientation 2
constexpr int XpRotation_MirrorTopBottom = 5;  // orientation 4
constexpr int XpRotation_Transpose = 6;        // orientation 5
constexpr int XpRotation_Transverse = 7;       // orientation 7

// The rotation code that makes a picture of the given Exif orientation
// upright, and back; codes and orientations out of range are "none" and 1.
inline int XpRotationForOrientation(uint16_t orientation) {
    constexpr int codes[9] = {XpRotation_None,
                              XpRotation_None,
                              XpRotation_MirrorLeftRight,
                              XpRotation_HalfTurn,
                              XpRotation_MirrorTopBottom,
                              XpRotation_Transpose,
                              XpRotation_Clockwise,
                              XpRotation_Transverse,
                              XpRotation_CounterClockwise};
    return orientation <= 8 ? codes[orientation] : XpRotation_None;
}
inline uint16_t XpOrientationForRotation(int rotation) {
    constexpr uint16_t orientations[8] = {1, 8, 3, 6, 2, 4, 5, 7};
    return rotation >= 0 && rotation < 8 ? orientations[rotation] : 1;
}

using XpPixmapPtr = std::unique_ptr<XpPixmapBase>;

// What a reader does with the picture's colours and its Exif orientation,
// named at each call.
enum XpColourRead : bool { XpColour_AsStored = false, XpColour_ToSrgb = true };
enum XpTurnRead : bool { XpTurn_AsStored = false, XpTurn_Upright = true };

class XpImageIo {
public:
    XpImageIo() = default;
    XpImageIo(const XpImageIo&) = delete;
    XpImageIo& operator=(const XpImageIo&) = delete;

    virtual ~XpImageIo();

    // Path forms of ReadImageFitted and ReadImage.
    virtual XpPixmapPtr ReadImageFittedByPathname(const XpString& path, XpSize box,
                                                  XpProgressCallback* callback,
                                                  XpColourRead convertColor, XpTurnRead autoRotate,
                                                  int* rotationOut);
    virtual XpPixmapPtr ReadImageByPathname(const XpString& path, int scale,
                                            XpProgressCallback* callback, XpColourRead convertColor,
                                            XpTurnRead autoRotate, int* rotationOut);
    // The picture at offset; scale is the denominator 1, 2, 4 or 8.
    virtual XpPixmapPtr ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                  XpProgressCallback* callback, XpColourRead convertColor,
                                  XpTurnRead autoRotate, int* rotationOut);
    // Decodes reduced by the largest power of two that keeps the picture
    // at least as large as the box, then fits it into the box.
    virtual XpPixmapPtr ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                        XpProgressCallback* callback, XpColourRead convertColor,
                                        XpTurnRead autoRotate, int* rotationOut);
    // Path form of ReadThumbnail.
    virtual XpPixmapPtr ReadThumbnailByPathname(const XpString& path, int* rotationOut);
    // The displayed size (after orientation) and the stored size.
    virtual XpResult GetImageSizeByPathname(const XpString& path, XpSize* size);
    virtual XpResult GetImageSize(XpAbstractFile* file, int64_t offset, XpSize* size);
    virtual XpResult GetStoredImageSizeByPathname(const XpString& path, XpSize* size);
    virtual XpResult GetStoredImageSize(XpAbstractFile* file, int64_t offset, XpSize* size);
    // GetImageSizeByPathname with a UTF-8 path.
    virtual XpResult GetImageSizeByPathname(const char* path, XpSize* size);
    // The stored Exif and TIFF tags: always a pointer object, empty on failure.
    virtual XpTiffTagManagerPtr GetTiffTagManagerByPathname(const XpString& path);
    virtual XpTiffTagManagerPtr GetTiffTagManager(XpAbstractFile* file, int64_t offset);
    // The embedded ICC profile; null when there is none or it cannot be read.
    virtual std::unique_ptr<icc_profile> GetIccProfile(XpAbstractFile* file, int64_t offset);
    virtual std::unique_ptr<icc_profile> GetIccProfileByPathname(const XpString& path);
    // In-place edits of the stored tags; the file keeps its size.
    virtual XpResult SetOrientationByPathname(const XpString& path, uint16_t orientation);
    virtual XpResult SetOrientation(XpAbstractFile* file, int64_t offset, uint16_t orientation);
    virtual XpResult SetDateTimeByPathname(const XpString& path, const XpDateTime& date);
    virtual XpResult SetDateTime(XpAbstractFile* file, int64_t offset, const XpDateTime& date,
                                 uint32_t flags);
    virtual XpResult SetDateTimeOriginalByPathname(const XpString& path, const XpDateTime& date);
    virtual XpResult SetDateTimeOriginal(XpAbstractFile* file, int64_t offset,
                                         const XpDateTime& date);
    // Turns the stored picture; rotation is a code as for rotationOut.
    virtual XpResult RotateByPathname(const XpString& path, int rotation);
    // The thumbnail stored in the file.
    virtual XpPixmapPtr ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) = 0;
    // Where the TIFF header lies relative to the position SeekToTiffHeader left.
    virtual int64_t GetTiffHeaderOffset() { return 0; }
    // On success the file is positioned at the TIFF structure.
    virtual XpResult SeekToTiffHeader(XpAbstractFile* file, int64_t offset);
    // The displayed size, or the stored size when stored is true.
    virtual XpResult GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                                    bool stored);

    XpResult lastResult = XpOk;

protected:
    // Opens the path for reading into file; stores the open result in lastResult.
    bool OpenForReading(XpFile& file, const XpString& path);
    // Opens an existing path for update (XpErr_FileNotFound when it is absent).
    bool OpenForUpdate(XpFile& file, const XpString& path);
    // The date rewrite shared by SetDateTime and SetDateTimeOriginal.
    XpResult RewriteDate(XpAbstractFile* file, int64_t offset, uint16_t tag,
                         const XpDateTime& date);
};

using XpImageIoPtr = std::shared_ptr<XpImageIo>;
