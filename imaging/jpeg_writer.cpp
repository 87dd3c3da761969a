// Encoding of re-encoded photos: the marker order (Exif APP1, XMP APP1,
// colour profile APP2 chunks) and writing through a temporary file.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/exif_rebuild.h"
#include "imaging/jpeg_coder.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/orientation.h"
#include "imaging/replace_by_temporary.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xmp_packet.h"

namespace {

// The profile as APP2 chunks: "ICC_PROFILE", 0, chunk number, chunk count.
void WriteProfileChunks(j_compress_ptr c, const uint8_t* profile, uint64_t size) {
    // Rounds up, so a last partial chunk counts as well: 65520 bytes at 65519 per chunk give 2
    // chunks, of 65519 and 1 bytes. An empty profile gives 0 and writes nothing. The count has to
    // fit in one byte, which the callers' size limits ensure.
    const uint64_t count = (size + kJpegIccChunkData - 1) / kJpegIccChunkData;
    std::vector<JOCTET> chunk(kJpegIccHeaderSize + kJpegIccChunkData);
    // The 12 bytes are the 11 letters and their closing zero, which puts the chunk number at index
    // 12 and the count at 13. The header stays in the buffer for the whole loop; just the number
    // and the data change.
    std::memcpy(chunk.data(), kJpegIccId, 12);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = std::min<uint64_t>(kJpegIccChunkData, size - i * kJpegIccChunkData);
        // Chunk numbers start at 1, not 0, as the ICC rules for JPEG ask.
        chunk[12] = static_cast<JOCTET>(i + 1);
        chunk[13] = static_cast<JOCTET>(count);
        std::memcpy(chunk.data() + kJpegIccHeaderSize, profile + i * kJpegIccChunkData, n);
        // The marker length follows n, so bytes of the previous chunk still lying in the buffer
        // after a short last one are not written.
        jpeg_write_marker(c, JPEG_APP0 + 2, chunk.data(),
                          static_cast<unsigned>(kJpegIccHeaderSize + n));
    }
}

// Encode asks this to decide on appending the preview, and WriteUpright to choose how large a
// picture to prepare for it. A store without a maker note IFD answers false.
bool HasMakerPreviewEntry(const XpTiffTagManager& store) {
    const XpTiffTagIFD* note = store.GetMakerNoteIFD();
    return note && note->HasTag(XpTiffTag_MakerPreview);
}

// The working store (a clone of the source's, or a new one) and the profile
// it carries that is to be embedded.
XpResult WorkingStore(const XpTiffTagManagerPtr& sourceTags, XpTiffTagManagerPtr* out,
                      XpMemoryFile* profileOut) {
    XpTiffTagManagerPtr store;
    if (sourceTags) {
        store = sourceTags->Clone();
    } else {
        // A failed allocation leaves the store null, so it ends in the same test below as a failed
        // Clone.
        try {
            store = std::make_shared<XpTiffTagManager>();
        } catch (const std::bad_alloc&) {
        }
        if (store) store->Create();
    }
    if (!store) return XpErr_NoMemory;
    // When the profile is missing, empty or over the limit (255 * 65519 = 16707345 bytes),
    // profileOut stays as it was and the result is still XpOk. Encode then sees a size of 0 and
    // treats the photo as one without a profile.
    if (const XpTiffTagIFD* ifd0 = store->GetIFD(0)) {
        // APP2 chunks are numbered in one byte: a profile that needs more than
        // 255 of them cannot be written whole and is left out.
        if (const XpTiffTagDataBase* p = ifd0->FindTagData(XpTiffTag_IccProfile);
            p && p->GetDataSize() > 0 &&
            p->GetDataSize() <= kJpegIccMaxChunks * kJpegIccChunkData) {
            uint64_t written = 0;
            if (profileOut->Write(p->GetData(), p->GetDataSize(), &written) != XpOk)
                return XpErr_NoMemory;
        }
    }
    *out = std::move(store);
    return XpOk;
}

// The picture reduced by a whole factor, each pixel the mean of an f x f
// block (the last partial blocks left out), with one row of sums as scratch:
// no intermediate picture of the full height.
std::unique_ptr<XpPixmapBGR> ReduceByBlocks(const XpPixmapBase& picture, int32_t f) {
    // Whole division drops the remainder at the right and bottom: 4003 x 3001 with f = 8 gives 500
    // x 375, and the last 3 columns and 1 row are not read.
    const int32_t w = picture.GetWidth() / f, h = picture.GetHeight() / f;
    std::unique_ptr<XpPixmapBGR> out(new (std::nothrow) XpPixmapBGR);
    if (w < 1 || h < 1 || !out || out->Create(w, h) != XpOk) return nullptr;
    std::vector<uint32_t> sums;
    try {
        sums.resize(size_t(w) * 3);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A sum reaches at most 255 * f * f, for f = 8 that is 16320, which divided by n = 64 is 255
    // again. So the mean fits in a byte; its fraction is cut off.
    const uint32_t n = uint32_t(f) * uint32_t(f);
    for (int32_t y = 0; y < h; ++y) {
        // The sums serve one output row and must start at zero for the next, or the rows above
        // would be added in.
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t k = 0; k < f; ++k) {
            // The pointer runs on through the row without being reset: f pixels go to x = 0, the
            // next f to x = 1. It therefore stops after w * f pixels.
            const uint8_t* in = picture.Row(y * f + k);
            for (int32_t x = 0; x < w; ++x)
                for (int32_t i = 0; i < f; ++i, in += 3)
                    for (int c = 0; c < 3; ++c)
                        sums[size_t(x) * 3 + c] += in[c];
        }
        uint8_t* o = out->Row(y);
        for (size_t i = 0; i < sums.size(); ++i)
            o[i] = static_cast<uint8_t>(sums[i] / n);
    }
    return out;
}

// A reduced upright copy of a stored picture for the thumbnail and the maker
// preview, its short side at least `shortSide`.
std::unique_ptr<XpPixmapBase> UprightPreview(const XpPixmapBase& picture, uint16_t orientation,
                                             int32_t shortSide) {
    // Rounding down keeps the reduced short side from falling below the wanted one: 3000 / 360
    // gives f = 8 and 375 pixels, 3000 / 1080 gives f = 2 and 1500. A picture smaller than
    // shortSide would give 0, is raised to 1 and keeps its own size. Turning swaps the sides at
    // most, so the short side can be measured before it.
    const int32_t f = std::max(1, std::min(picture.GetWidth(), picture.GetHeight()) / shortSide);
    if (f == 1) return TurnUprightCopy(picture, orientation);
    // Reducing comes before turning, so that the turned copy is made from the small picture and
    // not from the full one.
    std::unique_ptr<XpPixmapBGR> reduced = ReduceByBlocks(picture, f);
    if (!reduced) return nullptr;
    return TurnUprightCopy(*reduced, orientation);
}

// The upright rows of a stored picture of some orientation.
class PixmapRows : public XpUprightRows {
public:
    // Keeps a reference, not a copy: the stored picture must outlive this object.
    PixmapRows(const XpPixmapBase& stored, uint16_t orientation)
        : m_stored(stored), m_orientation(orientation) {}
    // The size after turning, with width and height swapped for the orientations that lay the
    // picture on its side. Encode takes the JPEG's dimensions from here.
    XpSize GetSize() const override { return XpUprightSize(m_stored.GetSize(), m_orientation); }
    XpResult GetRows(int32_t first, int32_t count, uint8_t* out, int64_t stride) override {
        CopyUprightRows(m_stored, m_orientation, first, count, out, stride);
        return XpOk;
    }

private:
    const XpPixmapBase& m_stored;
    uint16_t m_orientation;
};

} // namespace

XpResult XpImageIoJpeg::Write(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags,
                              XpAbstractFile* file, XpProgressCallback* callback, XpRect rect,
                              XpColourWrite toAdobeRgb, XpTurnWrite resetOrientation) {
    if (!file || !XpIsBGR(pixmap)) return lastResult = XpErr_BadParameter;
    // Four zeros ask for the whole picture. This is tested before the clamping, since a rectangle
    // such as (-5, -5, 0, 0) is clamped to four zeros too and must be refused as empty instead.
    const bool wholeByZero = rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, pixmap.GetWidth());
    rect.bottom = std::min(rect.bottom, pixmap.GetHeight());
    if (m_softwareName.IsEmpty()) return lastResult = XpErr_NoSoftwareName;
    if (!wholeByZero && rect.IsEmpty()) return lastResult = XpErr_BadParameter;

    XpTiffTagManagerPtr store;
    XpMemoryFile profile;
    if (XpResult r = WorkingStore(sourceTags, &store, &profile); r != XpOk) return lastResult = r;

    // The picture that is encoded.
    const bool whole =
        wholeByZero || (rect.left == 0 && rect.top == 0 && rect.right == pixmap.GetWidth() &&
                        rect.bottom == pixmap.GetHeight());
    // Holds a cropped or converted copy, and stays null when the caller's pixmap can be encoded as
    // it is. The colour conversion works in place, so it is run on this copy and the caller's
    // pixels stay unchanged.
    std::unique_ptr<XpPixmapBase> own;
    if (!whole) {
        own = CropToRect(pixmap, rect);
        if (!own) return lastResult = XpErr_NoMemory;
        if (toAdobeRgb) ConvertSrgbToAdobeRgb(own.get());
    } else if (toAdobeRgb) {
        own = pixmap.Clone();
        if (!own) return lastResult = XpErr_NoMemory;
        ConvertSrgbToAdobeRgb(own.get());
    }
    const XpPixmapBase& picture = own ? *own : pixmap;
    // The same picture is passed twice: once as the pixels to encode, once as the source of the
    // thumbnail and maker preview.
    return lastResult = Encode(&picture, nullptr, picture, *store, profile, toAdobeRgb,
                               resetOrientation, file, callback);
}

XpResult XpImageIoJpeg::WriteUpright(const XpPixmapBase& stored, uint16_t orientation,
                                     XpTiffTagManagerPtr sourceTags, XpAbstractFile* file,
                                     XpProgressCallback* callback) {
    if (!file || !XpIsBGR(stored) || !stored.HasData()) return lastResult = XpErr_BadParameter;
    if (m_softwareName.IsEmpty()) return lastResult = XpErr_NoSoftwareName;
    XpTiffTagManagerPtr store;
    XpMemoryFile profile;
    if (XpResult r = WorkingStore(sourceTags, &store, &profile); r != XpOk) return lastResult = r;
    // Nothing has to be turned, so the stored picture is encoded directly and no reduced copy is
    // made.
    if (XpOrientationIsUpright(orientation))
        return lastResult = Encode(&stored, nullptr, stored, *store, profile, XpWrite_AsSrgb,
                                   XpWrite_Upright, file, callback);
    // The thumbnail and the maker preview are made from a reduced upright
    // copy, never a second picture of full size; the maker preview is 1080
    // rows high, a thumbnail alone needs far less.
    std::unique_ptr<XpPixmapBase> preview =
        UprightPreview(stored, orientation, HasMakerPreviewEntry(*store) ? 1080 : 360);
    if (!preview) return lastResult = XpErr_NoMemory;
    // Turns the rows as Encode asks for them, a batch at a time, reading from the stored picture.
    PixmapRows rows(stored, orientation);
    return lastResult = Encode(nullptr, &rows, *preview, *store, profile, XpWrite_AsSrgb,
                               XpWrite_Upright, file, callback);
}

XpResult XpImageIoJpeg::WriteUprightRowsByPathname(XpUprightRows& rows, const XpPixmapBase& preview,
                                                   XpTiffTagManagerPtr sourceTags,
                                                   const XpString& path,
                                                   XpProgressCallback* callback) {
    if (!XpIsBGR(preview) || !preview.HasData()) return lastResult = XpErr_BadParameter;
    if (m_softwareName.IsEmpty()) return lastResult = XpErr_NoSoftwareName;
    XpTiffTagManagerPtr store;
    XpMemoryFile profile;
    // The checks and the tag store come before ReplaceByTemporary, so a failure here returns
    // without starting on the file.
    if (XpResult r = WorkingStore(sourceTags, &store, &profile); r != XpOk) return lastResult = r;
    const XpResult r = ReplaceByTemporary(path, L"", L".temp", [&](XpFile& file) {
        return Encode(nullptr, &rows, preview, *store, profile, XpWrite_AsSrgb, XpWrite_Upright,
                      &file, callback);
    });
    return lastResult = r;
}

XpResult XpImageIoJpeg::WriteUprightByPathname(const XpPixmapBase& stored, uint16_t orientation,
                                               XpTiffTagManagerPtr sourceTags, const XpString& path,
                                               XpProgressCallback* callback) {
    const XpResult r = ReplaceByTemporary(path, L"", L".temp", [&](XpFile& file) {
        return WriteUpright(stored, orientation, sourceTags, &file, callback);
    });
    // WriteUpright has already set lastResult inside the lambda. It is set again because the
    // replacement as a whole can end differently from the encoding.
    return lastResult = r;
}

// Pixels come from picture when it is given, else from rows, which must then not be null. The
// pictures for the thumbnail and the maker preview come from shown in both cases. The store is
// changed on the way, so callers pass their working one.
XpResult XpImageIoJpeg::Encode(const XpPixmapBase* picture, XpUprightRows* rows,
                               const XpPixmapBase& shown, XpTiffTagManager& store,
                               const XpMemoryFile& profile, XpColourWrite toAdobeRgb,
                               XpTurnWrite resetOrientation, XpAbstractFile* file,
                               XpProgressCallback* callback) {
    const XpSize size = picture ? picture->GetSize() : rows->GetSize();
    // Pixels left as read keep the source's marking: Adobe RGB only as the
    // tags establish it, a photo with another profile marked by that profile.
    const XpExifColour colour =
        toAdobeRgb ? XpExifColour::AdobeRgb : ExifColourOf(store, profile.GetSize() > 0);

    // The colour is worked out above, from the tags as they came, before this step is given the
    // store to change.
    PrepareTagsForWrite(store, size, toAdobeRgb);

    // Metadata the library refuses (too long a marker) is left out; the
    // photo is written all the same.
    XpMemoryFile exif;
    // The result also decides on the maker preview at the end, which is built with these Exif
    // bytes.
    const bool haveExif =
        BuildExifSegmentWithin(store, shown, size, colour, resetOrientation, m_softwareName, &exif,
                               kJpegMaxMarkerData) == XpOk &&
        exif.GetSize() > 0 && static_cast<uint64_t>(exif.GetSize()) <= kJpegMaxMarkerData;
    XpMemoryFile& xmp = store.GetXmp();
    // The packet says what the Exif says of the written picture.
    const XpTiffTagIFD* ifd0 = store.GetIFD(0);
    // Zero, as for a missing IFD, is passed on as 1, the Exif value for upright.
    const uint16_t written = ifd0 ? ifd0->FindShort(XpTiffTag_Orientation) : 0;
    AlignXmpWithPicture(&xmp, written ? written : 1, size);
    // Measured after the alignment, which may have changed the packet's length.
    const bool haveXmp =
        xmp.GetSize() > 0 && static_cast<uint64_t>(xmp.GetSize()) <= kJpegMaxMarkerData;
    // 255 chunks of 65519 bytes at most.
    const bool haveProfile = profile.GetSize() > 0 &&
                             static_cast<uint64_t>(profile.GetSize()) <= 255 * kJpegIccChunkData;

    JpegEncoder e;
    if (!e.created) return XpErr_NoMemory;
    e.destination.Attach(&e.cinfo, file);
    const int32_t height = size.height;
    // Supplied rows are gathered a batch at a time.
    constexpr int32_t kBatch = 16;
    // Stays empty when a picture is given. Otherwise it holds 16 rows without padding: at a width
    // of 4000 the stride is 12000 bytes and the buffer 192000.
    std::vector<uint8_t> batch;
    std::vector<JSAMPROW> batchRows(kBatch);
    const int64_t batchStride = int64_t{size.width} * 3;
    if (!picture) {
        try {
            batch.resize(static_cast<size_t>(batchStride * kBatch));
        } catch (const std::bad_alloc&) {
            return XpErr_NoMemory;
        }
        for (int32_t k = 0; k < kBatch; ++k)
            batchRows[size_t(k)] = batch.data() + k * batchStride;
    }
    // Records the stops decided here, failed rows or a cancel, apart from the library errors that
    // make Guard return false.
    XpResult outcome = XpOk;
    bool ok = e.trap.Guard([&] {
        JpegSetupEncoder(e, size.width, height, m_quality);
        // libjpeg accepts markers after compression has started and before the first scanline, so
        // these blocks must stay between the setup and the row loop. Exif goes first, as its
        // standard wants it right at the start of the file.
        if (haveExif)
            jpeg_write_marker(&e.cinfo, JPEG_APP0 + 1, exif.GetBuffer(),
                              static_cast<unsigned>(exif.GetSize()));
        if (haveXmp)
            jpeg_write_marker(&e.cinfo, JPEG_APP0 + 1, xmp.GetBuffer(),
                              static_cast<unsigned>(xmp.GetSize()));
        if (haveProfile)
            WriteProfileChunks(&e.cinfo, profile.GetBuffer(),
                               static_cast<uint64_t>(profile.GetSize()));
        int last = 0;
        for (int32_t y = 0; y < height; ++y) {
            JSAMPROW row;
            if (picture) {
                row = picture->Row(y);
            } else {
                const int32_t k = y % kBatch;
                // A new batch is fetched at rows 0, 16, 32 and so on. A height of 40 asks for 16,
                // 16 and 8 rows; the minimum keeps the last request inside the picture.
                if (k == 0) {
                    outcome =
                        rows->GetRows(y, std::min(kBatch, height - y), batch.data(), batchStride);
                    if (outcome != XpOk) break;
                }
                row = batchRows[size_t(k)];
            }
            // Leaving here keeps outcome at XpOk, so jpeg_finish_compress still runs, finds too
            // few rows and raises the library's error. The short file is thus not reported as a
            // success.
            if (jpeg_write_scanlines(&e.cinfo, &row, 1) != 1) break;
            // The 64-bit product cannot overflow for tall pictures. The value stays below 100, as
            // y is at most height - 1, and the callback is called after steps of at least 5: with
            // 1000 rows, first at row 50.
            const int p = static_cast<int>(int64_t(y) * 100 / height);
            if (callback && p - last >= 5) {
                last = p;
                if (callback->OnProgress(p) != 0) {
                    outcome = XpErr_Cancelled;
                    break;
                }
            }
        }
        // Skipped after a failed batch or a cancel: finishing with rows missing would raise a
        // library error, which would be returned in place of the real reason.
        if (outcome == XpOk) jpeg_finish_compress(&e.cinfo);
    });
    if (!ok) return e.trap.FailureCode(XpErr_EncodeFailed);
    if (outcome != XpOk) return outcome;
    // Write errors kept by the destination are looked at separately, since the compression itself
    // can run to its end in spite of them.
    if (e.destination.writeResult != XpOk) return e.destination.writeResult;
    XpResult r = file->Flush();
    if (r != XpOk) return r;
    // The preview is added after the finished and flushed JPEG data. Without Exif in the file it
    // is left out, even if the store has an entry for it.
    if (haveExif && HasMakerPreviewEntry(store)) {
        r = AppendMakerPreview(file, shown, exif.GetBuffer(),
                               static_cast<uint64_t>(exif.GetSize()));
        if (r != XpOk) return r;
    }
    return XpOk;
}

XpResult XpImageIoJpeg::WriteByPathname(const XpPixmapBase& pixmap, XpTiffTagManagerPtr sourceTags,
                                        const XpString& path, XpProgressCallback* callback,
                                        XpRect rect, XpColourWrite toAdobeRgb,
                                        XpTurnWrite resetOrientation) {
    const XpResult r = ReplaceByTemporary(path, L"", L".temp", [&](XpFile& file) {
        return Write(pixmap, sourceTags, &file, callback, rect, toAdobeRgb, resetOrientation);
    });
    // Replaces the value Write left from inside the lambda with the result of the whole
    // replacement.
    return lastResult = r;
}
