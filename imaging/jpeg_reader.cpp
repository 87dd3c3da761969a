// JPEG decoding into BGR pixmaps, reduced in the decoder, turned upright and
// colour converted; the embedded thumbnail with the writer's black bars cut.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>

#include "imaging/jpeg_coder.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_io_raw_common.h"
#include "platform/xp_byte_order.h"

namespace {

// Where an embedded thumbnail JPEG lies inside a saved marker.
struct ThumbnailBytes {
    // Points into a marker saved by the decoder and owns nothing, so it may be used only while
    // that decoder exists.
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Photoshop image resources: "8BIM", id, padded name, size, padded data.
// Resource 0x040C holds a JFIF thumbnail 28 bytes into its data.
bool FindPhotoshopThumbnail(const jpeg_saved_marker_ptr markers, ThumbnailBytes* out) {
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 13 || m->data_length < 14 ||
            std::memcmp(m->data, kJpegPhotoshopId, 14) != 0)
            continue;
        const uint8_t* d = m->data;
        const size_t n = m->data_length;
        size_t p = 14;
        // Seven bytes must remain: four of signature, two of id and the length byte of the name.
        while (p + 7 <= n && std::memcmp(d + p, "8BIM", 4) == 0) {
            const uint16_t id = XpGetBe16(d + p + 4);
            const size_t nameLength = d[p + 6];
            // The length byte and the name together are padded to an even count: a name of 0 takes
            // 2 bytes, one of 3 takes 4 and one of 4 takes 6.
            size_t q = p + 6 + ((nameLength + 2) & ~size_t(1));
            if (q + 4 > n) break;
            const uint64_t size = XpGetBe32(d + q);
            q += 4;
            // Compared with what remains instead of adding to q. The test before has ensured that
            // q does not pass n, so the subtraction cannot wrap.
            if (size > n - q) break;
            const uint8_t* data = d + q;
            if (id == 0x040C && size > 28 && (XpGetBe16(data + 2) == 1) && data[28] == 0xFF &&
                data[29] == 0xD8) {
                out->data = data + 28;
                out->size = static_cast<size_t>(size - 28);
                return true;
            }
            // Resource data is padded to an even size as well: 5 bytes occupy 6. If this leads
            // past the end, the loop condition stops the walk.
            p = q + static_cast<size_t>((size + 1) & ~uint64_t(1));
        }
    }
    return false;
}

// The IFD1 thumbnail: JPEGInterchangeFormat counted from the TIFF header,
// 6 bytes into the Exif APP1, up to the end of that marker.
bool FindExifThumbnail(const jpeg_saved_marker_ptr markers, const XpTiffTagManager* tags,
                       ThumbnailBytes* out) {
    if (!tags) return false;
    const XpTiffTagIFD* ifd1 = tags->GetIFD(1);
    if (!ifd1) return false;
    const XpTiffTagDataBase* e = ifd1->FindTagData(XpTiffTag_JPEGInterchangeFormat);
    if (!e || e->GetType() != XpTiffType_Long || e->GetCount() < 1) return false;
    const uint64_t o = ifd1->FindLong(XpTiffTag_JPEGInterchangeFormat);
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
            std::memcmp(m->data, kJpegExifId, 4) != 0)
            continue;
        // The offset counts from the TIFF header, so 500 means byte 506 of the marker's data. An
        // offset at or beyond the end gives no thumbnail, and later Exif markers are not tried.
        if (6 + o >= m->data_length) return false;
        out->data = m->data + 6 + o;
        out->size = static_cast<size_t>(m->data_length - 6 - o);
        return true;
    }
    return false;
}

} // namespace

// The common path of ReadImage, ReadThumbnail, ReadStoredRegion and CheckDecodable. It delivers
// the pixels as stored, neither turned nor colour converted; the callers do that from the facts
// left in the members. A null result is explained by lastResult, which is XpOk after a probe that
// succeeded.
XpPixmapPtr XpImageIoJpeg::Decode(XpAbstractFile* file, int64_t offset, int scale,
                                  XpProgressCallback* callback, DecodeMode mode,
                                  const XpRect* region) {
    const bool thumbnailMode = mode == DecodeMode::Thumbnail;
    // Cleared before anything can fail, so that a failed read does not leave the facts of an
    // earlier file behind.
    ClearReadFacts();
    if (!file) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    XpTiffTagManagerPtr tags = GetTiffTagManager(file, offset);
    // Reading the tags has moved the position, so the decoder's pass begins at the offset again.
    if (file->Seek(offset, XpSeek_Begin) != XpOk) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    XpResult r = JpegCheckHeader(file);
    if (r != XpOk) {
        lastResult = r;
        return nullptr;
    }
    JpegDecoder d;
    if (!d.created) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    d.source.Attach(&d.cinfo, file);
    jpeg_decompress_struct& c = d.cinfo;
    bool ok = d.trap.Guard([&] {
        jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
        if (thumbnailMode) jpeg_save_markers(&c, JPEG_APP0 + 13, 0xFFFF);
        if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) ERREXIT(&c, JERR_NO_IMAGE);
        // These settings follow jpeg_read_header because it fills in the defaults and would
        // overwrite them. BGR output lets the rows go straight into the pixmap. The dimensions
        // computed here are the ones used at scale 1, as they are computed again only for a
        // reduced picture.
        c.out_color_space = JCS_EXT_BGR;
        c.dct_method = JDCT_ISLOW;
        jpeg_calc_output_dimensions(&c);
    });
    if (!ok) {
        lastResult = d.trap.FailureCode(XpErr_BadFormat);
        return nullptr;
    }
    m_multipleScans = jpeg_has_multiple_scans(&c);
    // Taken from the outer file before the thumbnail branch, since ReadThumbnail needs the size,
    // orientation and colour space of the photo. Without an IFD0 they all stay at zero or false.
    if (tags && tags->GetIFD(0)) {
        m_imageWidth = c.image_width;
        m_imageHeight = c.image_height;
        m_orientation = tags->GetIFD(0)->FindShort(XpTiffTag_Orientation);
        m_isAdobeRgb = tags->IsAdobeRgb();
    }

    if (thumbnailMode) {
        ThumbnailBytes t;
        // The Photoshop resource is tried first, then the Exif one. This branch comes before the
        // colour space check, so a CMYK photo can still deliver its thumbnail.
        if (!FindPhotoshopThumbnail(c.marker_list, &t) &&
            !FindExifThumbnail(c.marker_list, tags.get(), &t)) {
            lastResult = XpErr_NoData;
            return nullptr;
        }
        XpMemoryFile memory(const_cast<uint8_t*>(t.data), t.size, false);
        // A separate object decodes the thumbnail so that the facts of the photo in this one are
        // not overwritten. Its input lies in markers held by d, which therefore has to outlive the
        // call.
        XpImageIoJpeg nested;
        XpPixmapPtr p = nested.Decode(&memory, 0, 1, nullptr, DecodeMode::Picture);
        lastResult = nested.lastResult;
        return p;
    }

    // CMYK and YCCK cannot be delivered as BGR.
    if (c.jpeg_color_space != JCS_GRAYSCALE && c.jpeg_color_space != JCS_YCbCr &&
        c.jpeg_color_space != JCS_RGB) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    if (mode == DecodeMode::Probe) {
        // All scans of a progressive file are read before its first row:
        // only a single scan is cheap to look into.
        if (m_multipleScans) {
            lastResult = XpOk;
            return nullptr;
        }
        // At one eighth the row buffer and the work for each block are smallest, and one row is
        // all a probe needs.
        scale = 8;
    }
    if (scale > 1) {
        c.scale_num = 1;
        c.scale_denom = static_cast<unsigned>(scale);
        c.do_fancy_upsampling = FALSE;
        c.do_block_smoothing = FALSE;
        c.quantize_colors = FALSE;
        ok = d.trap.Guard([&] { jpeg_calc_output_dimensions(&c); });
        if (!ok) {
            lastResult = d.trap.FailureCode(XpErr_BadFormat);
            return nullptr;
        }
    }
    // The library rounds reduced sizes up: 4001 columns at scale 8 give 501. The value is kept
    // here because cropping later changes output_width, while the row buffer is sized for the
    // uncropped row.
    const int64_t fullWidth = c.output_width;
    if (fullWidth < 1 || c.output_height < 1 || fullWidth > INT32_MAX ||
        c.output_height > INT32_MAX) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    // A region is a rectangle of the stored picture at full scale.
    if (region && (scale != 1 || region->left < 0 || region->top < 0 || region->IsEmpty() ||
                   region->right > fullWidth || region->bottom > int64_t{c.output_height})) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    const int64_t width = region ? region->Width() : fullWidth;
    const int64_t height = region ? region->Height() : int64_t{c.output_height};
    // Where the region's columns start in a decoded row, once it is cropped.
    JDIMENSION cropLeft = 0;
    // The first row is decoded before the pixmap is made: a header may
    // declare any size, and a file with no row of data behind it is refused
    // before memory is taken for the picture.
    // A region's rows come through this buffer too.
    std::vector<JSAMPLE> first;
    try {
        first.resize(static_cast<size_t>(fullWidth) * 3);
    } catch (const std::bad_alloc&) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    bool haveFirst = false;
    ok = d.trap.Guard([&] {
        jpeg_start_decompress(&c);
        if (c.output_components != 3) ERREXIT(&c, JERR_CONVERSION_NOTIMPL);
        if (region) {
            // One column of blocks more on each side than asked for, so that
            // the upsampled colours at the region's edges are those of the
            // whole picture; the library widens the crop to whole blocks.
            const int64_t margin = int64_t{c.max_h_samp_factor} * c.min_DCT_scaled_size;
            const int64_t left = std::max<int64_t>(0, region->left - margin);
            const int64_t right = std::min<int64_t>(fullWidth, region->right + margin);
            JDIMENSION x = static_cast<JDIMENSION>(left);
            JDIMENSION w = static_cast<JDIMENSION>(right - left);
            jpeg_crop_scanline(&c, &x, &w);
            cropLeft = static_cast<JDIMENSION>(region->left) - x;
            if (region->top > 0 && jpeg_skip_scanlines(&c, static_cast<JDIMENSION>(region->top)) !=
                                       static_cast<JDIMENSION>(region->top))
                ERREXIT(&c, JERR_TOO_LITTLE_DATA);
        }
        JSAMPROW row = first.data();
        haveFirst = jpeg_read_scanlines(&c, &row, 1) == 1;
    });
    if (!ok) {
        lastResult = d.trap.FailureCode(XpErr_BadFormat);
        return nullptr;
    }
    // A returned row alone proves nothing, because the library fills in blocks when the compressed
    // data ends early. The trap is therefore asked as well whether the row came from data.
    if (!haveFirst || d.trap.NoRowFromData()) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    if (mode == DecodeMode::Probe) {
        lastResult = XpOk;
        return nullptr;
    }
    // Both sides are at most INT32_MAX, so the product fits in 64 bits. The limit applies to the
    // region when one is given, not to the whole picture.
    if (width * height > XpPixmap_MaxPixels) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    std::unique_ptr<XpPixmapBGR> pixmap(new (std::nothrow) XpPixmapBGR);
    if (!pixmap) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    r = pixmap->Create(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (r != XpOk) {
        lastResult = r;
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // Without a region cropLeft is 0 and the whole row is copied. The buffer is then released, as
    // the remaining rows are decoded directly into the pixmap.
    std::memcpy(pixmap->Row(0), first.data() + size_t{cropLeft} * 3, rowBytes);
    if (!region) first = {};

    XpResult outcome = XpOk;
    const int32_t rows = static_cast<int32_t>(height);
    if (callback && callback->OnProgress(0) != 0) outcome = XpErr_Cancelled;
    ok = d.trap.Guard([&] {
        // Starts at 1 because row 0 is already in place. Progress is reported every 256 rows, so
        // row 1536 of 3000 reports 51, and a nonzero answer cancels at the next loop test.
        for (int32_t y = 1; y < rows && outcome == XpOk; ++y) {
            JSAMPROW row = region ? first.data() : pixmap->Row(y);
            if (jpeg_read_scanlines(&c, &row, 1) != 1) break;
            if (region) std::memcpy(pixmap->Row(y), first.data() + size_t{cropLeft} * 3, rowBytes);
            if (callback && y % 256 == 0 &&
                callback->OnProgress(static_cast<int>(int64_t(y) * 100 / rows)) != 0)
                outcome = XpErr_Cancelled;
        }
        // A region leaves the rows below it unread; the decoder is then
        // abandoned, not finished.
        if (outcome == XpOk) {
            if (callback && callback->OnProgress(100) != 0)
                outcome = XpErr_Cancelled;
            else if (!region)
                jpeg_finish_decompress(&c);
        }
    });
    // A library failure replaces whatever outcome was reached before, and the pixmap is handed out
    // only for XpOk, so a cancelled or failed decode returns no partial picture.
    if (!ok) outcome = d.trap.FailureCode(XpErr_BadFormat);
    lastResult = outcome;
    if (outcome != XpOk) return nullptr;
    return pixmap;
}

XpPixmapPtr XpImageIoJpeg::ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                     XpProgressCallback* callback, XpColourRead convertColor,
                                     XpTurnRead autoRotate, int* rotationOut) {
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
        // Decode is not reached on this path, so the facts of the previous read are cleared here.
        ClearReadFacts();
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    XpPixmapPtr p = Decode(file, offset, scale, callback, DecodeMode::Picture);
    if (!p) return nullptr;
    if (convertColor && m_isAdobeRgb) ConvertAdobeRgbToSrgb(p.get());
    int rotation = XpRotation_None;
    if (autoRotate && !raw_common::TurnUpright(p, m_orientation, &rotation)) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    // Written only on success; it receives XpRotation_None when no turning was asked for.
    if (rotationOut) *rotationOut = rotation;
    lastResult = XpOk;
    return p;
}

XpPixmapPtr XpImageIoJpeg::ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) {
    XpPixmapPtr p = Decode(file, offset, 1, nullptr, DecodeMode::Thumbnail);
    if (!p) return nullptr;
    // The bars are cut before the turn, while the thumbnail lies the same way as the stored width
    // and height passed along. The test keeps the casts to int32_t in range.
    if (m_imageWidth <= INT32_MAX && m_imageHeight <= INT32_MAX) {
        const XpResult r = raw_common::CutThumbnailBars(
            p, {static_cast<int32_t>(m_imageWidth), static_cast<int32_t>(m_imageHeight)});
        if (r != XpOk) {
            lastResult = r;
            return nullptr;
        }
    }
    int rotation = XpRotation_None;
    if (!raw_common::TurnUpright(p, m_orientation, &rotation)) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    if (rotationOut) *rotationOut = rotation;
    // The flag comes from the photo's tags; the thumbnail is taken to share its colour space.
    if (m_isAdobeRgb) ConvertAdobeRgbToSrgb(p.get());
    lastResult = XpOk;
    return p;
}

XpResult XpImageIoJpeg::CheckDecodable(XpAbstractFile* file, int64_t offset) {
    // The returned pointer is null for success and failure alike, so only lastResult carries the
    // answer. The scale given here is replaced inside the probe.
    Decode(file, offset, 1, nullptr, DecodeMode::Probe);
    return lastResult;
}

XpPixmapPtr XpImageIoJpeg::ReadStoredRegion(XpAbstractFile* file, int64_t offset,
                                            const XpRect& region, XpColourRead convertColor) {
    // The rectangle counts in stored pixels, with right and bottom exclusive, and one that is
    // empty or reaches outside the picture fails with XpErr_BadParameter instead of being clipped.
    // No turn follows, so a caller showing the picture upright must map its coordinates by
    // GetOrientation itself.
    XpPixmapPtr p = Decode(file, offset, 1, nullptr, DecodeMode::Picture, &region);
    if (!p) return nullptr;
    if (convertColor && m_isAdobeRgb) ConvertAdobeRgbToSrgb(p.get());
    lastResult = XpOk;
    return p;
}
