// The metadata of a re-encoded JPEG: pruning what no longer describes the new
// pixels, the rebuilt Exif segment with a fresh 160x120 thumbnail, and the
// maker preview appended behind the image.
#pragma once

#include <cstdint>

#include "imaging/pixmap.h"
#include "imaging/tiff_tag_manager.h"
#include "platform/xp_file.h"
#include "platform/xp_string.h"

// The Make given to a photo whose tags have none.
inline constexpr char kDefaultExifMake[] = "TOLM";

// Removes the entries that describe the old image. keepColorimetry keeps
// WhitePoint, PrimaryChromaticities and YCbCrCoefficients.
void PrepareTagsForWrite(XpTiffTagManager& store, XpSize newSize, bool keepColorimetry);

// How the written file marks its colours.
enum class XpExifColour {
    Srgb,     // ColorSpace 1, index "R98"
    AdobeRgb, // ColorSpace 0xFFFF, index "R03", Adobe primaries and Gamma 2.2
    Profile,  // ColorSpace 0xFFFF and no index: an embedded profile names the space
};

// The marking of pixels that `tags` describe (Adobe RGB as IsAdobeRgb has
// it), with the tags' colour profile embedded again when profileKept.
XpExifColour ExifColourOf(const XpTiffTagManager& sourceTags, bool profileKept);

// The APP1 payload ("Exif", two zero bytes, the TIFF structure, the thumbnail)
// into `out`. imageSize goes into PixelX/YDimension; the thumbnail is made from
// `picture`. thumbnailFile builds the segment of a stand-alone thumbnail file
// (index "THM", no embedded thumbnail).
XpResult BuildExifSegment(XpTiffTagManager& store, const XpPixmapBase& picture, XpSize imageSize,
                          XpExifColour colour, bool resetOrientation, const XpString& softwareName,
                          XpMemoryFile* out, bool thumbnailFile = false);

// BuildExifSegment for a file's own segment that must not pass `limit`
// bytes: what does not fit is left out in a fixed order (previews inside the
// maker note, the thumbnail's quality, an oversized maker note, the
// thumbnail) and logged. XpErr_NotSupported, with `out` empty, when the
// tags alone are too many.
XpResult BuildExifSegmentWithin(XpTiffTagManager& store, const XpPixmapBase& picture,
                                XpSize imageSize, XpExifColour colour, bool resetOrientation,
                                const XpString& softwareName, XpMemoryFile* out, uint64_t limit);

// The 160x120 thumbnail JPEG (quality 80, the picture centred on black).
XpResult EncodeThumbnailJpeg(const XpPixmapBase& picture, XpMemoryFile* out);

// Width of the maker preview for a picture of the given size (height 1080).
int32_t MakerPreviewWidth(int32_t width, int32_t height);

// Appends the preview block behind a written image and points the maker
// note's entry 0x2001 at it; exifSegment is the APP1 payload that was written
// right behind the start-of-image marker. The result is that of the append.
XpResult AppendMakerPreview(XpAbstractFile* file, const XpPixmapBase& picture,
                            const uint8_t* exifSegment, uint64_t exifSize);
