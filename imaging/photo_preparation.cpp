// Photo preparation for the player: the output size, the reduced decode, and
// the re-encoded photo with its Exif carried over.
#include "imaging/photo_preparation.h"

#include <algorithm>
#include <string>
#include <utility>

#include "imaging/capture_date.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/orientation.h"
#include "imaging/tiff_tag_manager.h"

namespace {

// A source photo opened for preparation: its tags, its Orientation, and the
// size ReadImage will deliver (the stored size, turned for 5 to 8).
struct SourcePhoto {
    explicit SourcePhoto(const XpString& softwareName)
        : jpeg(kPreparedPhotoQuality, softwareName) {}

    XpResult Open(const XpString& path) {
        XpResult r = file.Open(path, XpOpen_Read);
        if (r != XpOk) return r;
        tags = jpeg.GetTiffTagManager(&file, 0);
        r = jpeg.GetStoredImageSize(&file, 0, &shown);
        if (r != XpOk) return r;
        if (tags && tags->GetIFD(0))
            orientation = tags->GetIFD(0)->FindShort(XpTiffTag_Orientation);
        shown = XpUprightSize(shown, orientation);
        return XpOk;
    }

    XpFile file;
    XpImageIoJpeg jpeg;
    XpTiffTagManagerPtr tags;
    XpSize shown;
    uint16_t orientation = 0;
};

bool HasDate(const XpTiffTagIFD& exif, uint16_t tag) {
    std::string text;
    XpDateTime date;
    return exif.FindAscii(tag, &text) && date.Parse(text.c_str(), "%04d:%02d:%02d %02d:%02d:%02d");
}

// A photo without a readable capture date is dated by its file's time; the
// same date names its folder and recognises it on the player.
bool DateByFileTime(XpTiffTagManagerPtr& tags, const XpString& source) {
    XpDateTime taken;
    if (ReadOriginalDate(tags, nullptr) || !GetFileModificationDate(source, &taken)) return true;
    if (!tags) {
        tags = std::make_shared<XpTiffTagManager>();
        tags->Create();
    }
    XpTiffTagIFD* ifd0 = tags->EnsureIFD(0);
    XpTiffTagIFD* exif = ifd0 ? ifd0->EnsureSubIFD(XpTiffTag_ExifIFD) : nullptr;
    if (!exif) return false;
    const std::string text = XpTiffTagManager::FormatDateTime(taken);
    if (!exif->SetAscii(XpTiffTag_DateTimeOriginal, text.c_str())) return false;
    return HasDate(*exif, XpTiffTag_DateTimeDigitized) ||
           exif->SetAscii(XpTiffTag_DateTimeDigitized, text.c_str());
}

// The source's tags as the prepared photo carries them: all that loaded,
// dated, and no Adobe RGB claimed over converted pixels.
XpResult PrepareTags(XpTiffTagManagerPtr& tags, bool convertedFromAdobe, const XpString& source) {
    if (!DateByFileTime(tags, source)) return XpErr_NoMemory;
    if (tags && convertedFromAdobe) {
        // The pixels are sRGB now; the file must not claim otherwise.
        if (XpTiffTagIFD* ifd0 = tags->GetIFD(0)) ifd0->RemoveTag(XpTiffTag_IccProfile);
        if (XpTiffTagIFD* exif = tags->GetExifIFD()) {
            exif->RemoveTag(XpTiffTag_Gamma);
            exif->SetShort(XpTiffTag_ColorSpace, XpColorSpace_sRGB);
        }
    }
    return XpOk;
}

// Writes the decoded picture, turned upright on the way for a stored one of
// `orientation`, with the source's tags (all that loaded), dated.
XpResult WritePrepared(XpImageIoJpeg& jpeg, const XpPixmapBase& picture, uint16_t orientation,
                       XpTiffTagManagerPtr tags, bool convertedFromAdobe, const XpString& source,
                       const XpString& destination) {
    if (XpResult r = PrepareTags(tags, convertedFromAdobe, source); r != XpOk) return r;
    if (!XpOrientationIsUpright(orientation))
        return jpeg.WriteUprightByPathname(picture, orientation, tags, destination, nullptr);
    return jpeg.WriteByPathname(picture, tags, destination, nullptr, XpRect{}, XpWrite_AsSrgb,
                                XpWrite_Upright);
}

// Pictures above this many bytes that must be turned are decoded a band at a
// time behind the encoder rather than whole.
int64_t g_wholePictureBytes = kPreparedWholePictureBytes;
// Rows of the maker preview, the largest picture made from the preview.
constexpr int32_t kPreviewRows = 1080;

// The upright rows of a stored photo of one scan, decoded a band of them at
// a time when the encoder reaches them: the band behind upright rows is a
// band of stored rows (orientations 1-4) or of stored columns (5-8).
class BandRows : public XpUprightRows {
public:
    BandRows(XpImageIoJpeg& jpeg, XpAbstractFile& file, XpSize stored, uint16_t orientation,
             int32_t bandRows)
        : m_jpeg(jpeg), m_file(file), m_stored(stored), m_orientation(orientation),
          m_bandRows(bandRows) {}

    XpSize GetSize() const override { return XpUprightSize(m_stored, m_orientation); }

    XpResult GetRows(int32_t first, int32_t count, uint8_t* out, int64_t stride) override {
        if (!m_band || first < m_bandFirst || first + count > m_bandFirst + UprightBandHeight()) {
            m_band.reset();
            m_bandFirst = first / m_bandRows * m_bandRows;
            const int32_t n = std::min(m_bandRows, GetSize().height - m_bandFirst);
            if (first + count > m_bandFirst + n) return XpErr_BadParameter;
            m_band =
                m_jpeg.ReadStoredRegion(&m_file, 0, StoredRect(m_bandFirst, n), XpColour_ToSrgb);
            if (!m_band) return m_jpeg.lastResult;
        }
        CopyUprightRows(*m_band, m_orientation, first - m_bandFirst, count, out, stride);
        return XpOk;
    }

private:
    int32_t UprightBandHeight() const {
        return m_band ? XpUprightSize(m_band->GetSize(), m_orientation).height : 0;
    }
    // The stored pixels behind upright rows first .. first + n - 1.
    XpRect StoredRect(int32_t first, int32_t n) const {
        const int32_t w = m_stored.width, h = m_stored.height;
        switch (m_orientation) {
        case 3:
        case 4:
            return {0, h - first - n, w, h - first};
        case 5:
        case 6:
            return {first, 0, first + n, h};
        case 7:
        case 8:
            return {w - first - n, 0, w - first, h};
        default:
            return {0, first, w, first + n};
        }
    }

    XpImageIoJpeg& m_jpeg;
    XpAbstractFile& m_file;
    XpSize m_stored;
    uint16_t m_orientation;
    int32_t m_bandRows;
    int32_t m_bandFirst = 0;
    XpPixmapPtr m_band;
};

// Writes a large photo of one scan upright from bands; false in *done when
// it is not such a photo (nothing written).
XpResult WriteByBands(SourcePhoto& photo, const XpString& source, const XpString& destination,
                      bool* done) {
    *done = false;
    const XpSize stored = XpUprightSize(photo.shown, photo.orientation);
    const int64_t bytes = int64_t{stored.width} * stored.height * 3;
    if (bytes <= g_wholePictureBytes) return XpOk;
    // The thumbnail's picture, upright and reduced in the decoder.
    int scale = 8;
    while (scale > 1 && std::min(stored.width, stored.height) / scale < kPreviewRows)
        scale /= 2;
    XpPixmapPtr preview = photo.jpeg.ReadImage(&photo.file, 0, scale, nullptr, XpColour_ToSrgb,
                                               XpTurn_Upright, nullptr);
    if (!preview) return photo.jpeg.lastResult;
    // Every decode of a progressive file reads all of it.
    if (photo.jpeg.HasMultipleScans()) return XpOk;
    *done = true;
    XpTiffTagManagerPtr tags = photo.tags;
    if (XpResult r = PrepareTags(tags, photo.jpeg.IsAdobeRgb(), source); r != XpOk) return r;
    const int64_t bands = (bytes + g_wholePictureBytes - 1) / g_wholePictureBytes;
    const XpSize shown = XpUprightSize(stored, photo.orientation);
    // Whole batches of the encoder's 16 rows, and whole blocks of the decoder.
    const int32_t bandRows = static_cast<int32_t>((shown.height / bands + 64) / 64 * 64);
    BandRows rows(photo.jpeg, photo.file, stored, photo.orientation, bandRows);
    return photo.jpeg.WriteUprightRowsByPathname(rows, *preview, tags, destination, nullptr);
}

} // namespace

void SetPreparedWholePictureBytes(int64_t bytes) {
    g_wholePictureBytes = bytes > 0 ? bytes : kPreparedWholePictureBytes;
}

XpSize PreparedPhotoSize(int32_t width, int32_t height, int32_t target) {
    const int64_t w = width, h = height, t = target, t34 = 3 * t / 4;
    if (w <= 0 || h <= 0 || t <= 0) return {};
    int64_t ow, oh;
    if (w > h * 4 / 3) {
        ow = t;
        oh = h * t / w;
    } else if (h < w) {
        ow = t34 * w / h;
        oh = t34;
    } else if (h < w * 4 / 3) {
        ow = t34;
        oh = t34 * h / w;
    } else {
        ow = t * w / h;
        oh = t;
    }
    return {static_cast<int32_t>(std::max<int64_t>(ow, 1)),
            static_cast<int32_t>(std::max<int64_t>(oh, 1))};
}

int PreparedDecodeScale(XpSize shown, XpSize out) {
    // The decoder delivers ceil(side / scale).
    int scale = 8;
    while (scale > 1 && ((int64_t{shown.width} + scale - 1) / scale < out.width ||
                         (int64_t{shown.height} + scale - 1) / scale < out.height))
        scale /= 2;
    return scale;
}

XpResult ResizePhotoToJpeg(const XpString& source, const XpString& destination, int32_t target,
                           const XpString& softwareName) {
    if (target <= 0) return XpErr_BadParameter;
    SourcePhoto photo(softwareName);
    XpResult r = photo.Open(source);
    if (r != XpOk) return r;
    const XpSize out = PreparedPhotoSize(photo.shown.width, photo.shown.height, target);
    if (out.width < 1 || out.height < 1) return XpErr_BadFormat;

    const int scale = PreparedDecodeScale(photo.shown, out);
    XpPixmapPtr picture = photo.jpeg.ReadImage(&photo.file, 0, scale, nullptr, XpColour_ToSrgb,
                                               XpTurn_Upright, nullptr);
    photo.file.Close();
    if (!picture) return photo.jpeg.lastResult;
    r = Resample(picture.get(), out.width, out.height);
    if (r != XpOk) return r;
    return WritePrepared(photo.jpeg, *picture, 1, photo.tags, photo.jpeg.IsAdobeRgb(), source,
                         destination);
}

XpResult PrepareOriginalPhoto(const XpString& source, const XpString& destination,
                              const XpString& softwareName, bool* turned) {
    return PrepareOriginalPhoto(
        source, [&destination] { return destination; }, softwareName, turned);
}

XpResult PrepareOriginalPhoto(const XpString& source,
                              const std::function<XpString()>& makeDestination,
                              const XpString& softwareName, bool* turned) {
    if (turned) *turned = false;
    SourcePhoto photo(softwareName);
    XpResult r = photo.Open(source);
    if (r != XpOk) return r;
    // An upright photo goes as it is; any other is decoded as it is stored and
    // turned on its way into the encoder, so that one picture is held.
    const uint16_t o = photo.orientation;
    // What goes as it is must still be a picture the player can show.
    if (XpOrientationIsUpright(o)) return photo.jpeg.CheckDecodable(&photo.file, 0);
    const XpString destination = makeDestination ? makeDestination() : XpString();
    if (destination.IsEmpty()) return XpErr_CannotWrite;
    bool done = false;
    r = WriteByBands(photo, source, destination, &done);
    if (done || r != XpOk) {
        if (r == XpOk && turned) *turned = true;
        return r;
    }
    XpPixmapPtr picture =
        photo.jpeg.ReadImage(&photo.file, 0, 1, nullptr, XpColour_ToSrgb, XpTurn_AsStored, nullptr);
    photo.file.Close();
    if (!picture) return photo.jpeg.lastResult;
    r = WritePrepared(photo.jpeg, *picture, o, photo.tags, photo.jpeg.IsAdobeRgb(), source,
                      destination);
    if (r == XpOk && turned) *turned = true;
    return r;
}
