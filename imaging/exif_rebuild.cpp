// Pruning and rebuilding the Exif data of a re-encoded JPEG, its thumbnail,
// and the maker preview behind the image.
#include "imaging/exif_rebuild.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "imaging/jpeg_coder.h"
#include "imaging/maker_note_layout.h"
#include "imaging/tiff_tags.h"
#include "platform/clogger.h"
#include "platform/xp_byte_order.h"

namespace {

// Thumbnails have this fixed frame whatever the picture's shape; the maker preview instead has a
// fixed height and a width that follows the picture.
constexpr int32_t kThumbWidth = 160;
constexpr int32_t kThumbHeight = 120;
constexpr int kThumbQuality = 80;
constexpr int kPreviewQuality = 93;
constexpr int32_t kPreviewHeight = 1080;
constexpr int32_t kPreviewMaxWidth = 1920;
constexpr size_t kPreviewHeaderSize = 32;
// Where the writer's Exif segment puts the TIFF header: SOI, APP1 marker and
// length, "Exif" and two zero bytes.
constexpr int64_t kTiffHeaderInFile = 12;

// A null ifd is accepted because the Exif IFD and IFD1 may be missing from the source.
void RemoveTags(XpTiffTagIFD* ifd, std::initializer_list<uint16_t> tags) {
    if (!ifd) return;
    for (uint16_t t : tags)
        ifd->RemoveTag(t);
}

// The picture size recorded in the maker record 0x3000 (bytes 26 and 28, in
// the order its first two bytes name); false when it cannot be read.
bool MakerRecordSize(const XpTiffTagDataBase& record, XpSize* size) {
    const uint8_t* d = record.GetData();
    // 30 bytes are the least that hold the height, which occupies bytes 28 and 29.
    if (!d || record.GetDataSize() < 30) return false;
    const bool big = d[0] == 'M' && d[1] == 'M';
    const bool little = d[0] == 'I' && d[1] == 'I';
    if (!big && !little) return false;
    size->width = XpGet16(d + 26, big);
    size->height = XpGet16(d + 28, big);
    return true;
}

// Folds ASCII letters only, whatever the locale. Both buffers must hold n bytes; neither needs a
// zero byte at its end.
bool EqualNoCase(const uint8_t* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Copies the 3-byte pixels of `src` into `dst` at (left, top).
void Blit(const XpPixmapBase& src, XpPixmapBase* dst, int32_t left, int32_t top) {
    // The caller makes sure that src fits into dst at this position. Only pixel bytes are copied,
    // not any padding at the end of a row.
    const size_t rowBytes = static_cast<size_t>(src.GetWidth()) * 3;
    for (int32_t y = 0; y < src.GetHeight(); ++y)
        std::memcpy(dst->Row(top + y) + static_cast<size_t>(left) * 3, src.Row(y), rowBytes);
}

void Fill(XpPixmapBase* p, uint8_t value) {
    for (int32_t y = 0; y < p->GetHeight(); ++y)
        std::memset(p->Row(y), value, static_cast<size_t>(p->GetWidth()) * 3);
}

// Little- or big-endian reads inside a bounded TIFF block.
struct TiffView {
    // Offsets count from the TIFF header at d, and n is the block's size. They are 64-bit so that
    // a 32-bit offset from the data plus a small step cannot wrap past the bounds checks.
    const uint8_t* d;
    uint64_t n;
    bool big;
    bool U16(uint64_t o, uint16_t* v) const {
        if (o + 2 > n) return false;
        *v = XpGet16(d + o, big);
        return true;
    }
    bool U32(uint64_t o, uint32_t* v) const {
        if (o + 4 > n) return false;
        *v = XpGet32(d + o, big);
        return true;
    }
    // The position of the 12-byte entry of `tag` in the IFD at `ifd`, 0 if none.
    uint64_t FindEntry(uint64_t ifd, uint16_t tag, uint16_t type) const {
        uint16_t count = 0;
        if (!U16(ifd, &count)) return 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Two count bytes, then 12 bytes an entry: with the IFD at 8, the third entry lies at
            // 8 + 2 + 24 = 34.
            const uint64_t e = ifd + 2 + 12 * uint64_t(i);
            uint16_t t = 0, ty = 0;
            // An entry that runs past the block ends the search. Returning 0 cannot be mistaken
            // for a position, since an entry lies behind its IFD's count.
            if (!U16(e, &t) || !U16(e + 2, &ty) || e + 12 > n) return 0;
            if (t == tag) return ty == type ? e : 0;
        }
        return 0;
    }
    // Writes in the byte order of the block, not of the machine: 0x01020304 becomes 01 02 03 04
    // when big is set and 04 03 02 01 otherwise. It writes to p and leaves the viewed block alone.
    void Put32(uint8_t* p, uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

} // namespace

// Drops what described the source's stored pixels and no longer holds once the picture is encoded
// anew. The store is changed in place, and BuildSegment later sets the tags that the new segment
// needs. newSize is the size of the new picture.
void PrepareTagsForWrite(XpTiffTagManager& store, XpSize newSize, bool keepColorimetry) {
    XpTiffTagIFD* ifd0 = store.GetIFD(0);
    RemoveTags(ifd0,
               {XpTiffTag_NewSubfileType, XpTiffTag_ImageWidth, XpTiffTag_ImageLength,
                XpTiffTag_BitsPerSample, XpTiffTag_Compression, XpTiffTag_PhotometricInterpretation,
                XpTiffTag_StripOffsets, XpTiffTag_SamplesPerPixel, XpTiffTag_RowsPerStrip,
                XpTiffTag_StripByteCounts, XpTiffTag_PlanarConfiguration, XpTiffTag_SubIFDs,
                XpTiffTag_JPEGInterchangeFormat, XpTiffTag_JPEGInterchangeFormatLength,
                XpTiffTag_IccProfile, XpTiffTag_DNGPrivateData});
    // These three describe the source's colours. BuildSegment writes its own values for them when
    // the result is Adobe RGB.
    if (!keepColorimetry)
        RemoveTags(ifd0, {XpTiffTag_WhitePoint, XpTiffTag_PrimaryChromaticities,
                          XpTiffTag_YCbCrCoefficients});
    RemoveTags(store.GetExifIFD(), {XpTiffTag_FileSource, XpTiffTag_SceneType});
    RemoveTags(store.GetIFD(1),
               {XpTiffTag_NewSubfileType, XpTiffTag_Make, XpTiffTag_Model, XpTiffTag_DateTime});
    if (XpTiffTagIFD* note = store.GetMakerNoteIFD()) {
        RemoveTags(note,
                   {0x0002, 0x0080, 0x0088, 0x0089, XpTiffTag_MakerSubIFD, XpTiffTag_MakerB02B});
        if (const XpTiffTagDataBase* record = note->FindTagData(XpTiffTag_MakerRecord)) {
            XpSize recorded;
            // A record whose size cannot be read is kept; one that says 6000 x 4000 is dropped
            // when the new picture is 1920 x 1280.
            if (MakerRecordSize(*record, &recorded) && recorded != newSize)
                note->RemoveTag(XpTiffTag_MakerRecord);
        }
        if (note->HasTag(XpTiffTag_MakerPreview)) {
            // AppendMakerPreview uses the same width limit and writes no preview beyond it, so an
            // entry left here would never be filled in.
            if (MakerPreviewWidth(newSize.width, newSize.height) > kPreviewMaxWidth) {
                note->RemoveTag(XpTiffTag_MakerPreview);
            } else {
                // A one-byte placeholder keeps the entry in the maker note, so that
                // AppendMakerPreview can later overwrite its count and offset in the finished
                // file.
                const uint8_t zero = 0;
                note->SetUndefined(XpTiffTag_MakerPreview, &zero, 1);
            }
        }
    }
    // Keeps IFD0 and the thumbnail's IFD1; further images in the chain are not carried over.
    if (store.GetIFDCount() > 2) store.TruncateChain(2);
}

// The order of the tests matters: Adobe RGB wins whether or not the profile is kept, and a picture
// without a kept profile counts as sRGB. Profile is left for a kept profile of another kind.
XpExifColour ExifColourOf(const XpTiffTagManager& sourceTags, bool profileKept) {
    if (sourceTags.IsAdobeRgb()) return XpExifColour::AdobeRgb;
    if (!profileKept) return XpExifColour::Srgb;
    return sourceTags.GetIccProfileKind() == XpIccProfileKind::Srgb ? XpExifColour::Srgb
                                                                    : XpExifColour::Profile;
}

namespace {

// Scales the picture to fit the frame and centres it on black, so the thumbnail is 160 x 120 for
// each shape. A fit of 160 x 90 is placed at (0, 15).
XpResult EncodeThumbnail(const XpPixmapBase& picture, int quality, XpMemoryFile* out) {
    if (!XpIsBGR(picture) || !out) return XpErr_BadParameter;
    XpSize fit = FitSize(picture.GetWidth(), picture.GetHeight(), kThumbWidth, kThumbHeight);
    // A very long or narrow picture may fit to a side of 0, which is raised to one pixel before
    // the pixmap is created.
    fit.width = std::max(fit.width, 1);
    fit.height = std::max(fit.height, 1);
    XpPixmapBGR small;
    XpResult r = small.Create(fit.width, fit.height);
    if (r != XpOk) return r;
    r = ResampleTo(&small, picture);
    if (r != XpOk) return r;
    XpPixmapBGR framed;
    r = framed.Create(kThumbWidth, kThumbHeight);
    if (r != XpOk) return r;
    Fill(&framed, 0);
    Blit(small, &framed, (kThumbWidth - fit.width) / 2, (kThumbHeight - fit.height) / 2);
    return JpegEncodeToFile(framed, quality, out);
}

// How much of the source's metadata a segment keeps.
struct SegmentContent {
    int thumbnailQuality = kThumbQuality; // 0: no thumbnail
};

XpResult BuildSegment(XpTiffTagManager& store, const XpPixmapBase& picture, XpSize imageSize,
                      XpExifColour colour, bool resetOrientation, const XpString& softwareName,
                      XpMemoryFile* out, bool thumbnailFile, const SegmentContent& content);

} // namespace

XpResult EncodeThumbnailJpeg(const XpPixmapBase& picture, XpMemoryFile* out) {
    return EncodeThumbnail(picture, kThumbQuality, out);
}

// Builds once at the standard thumbnail quality, with no limit on the size. With thumbnailFile
// set, the segment gets no embedded thumbnail and is marked "THM".
XpResult BuildExifSegment(XpTiffTagManager& store, const XpPixmapBase& picture, XpSize imageSize,
                          XpExifColour colour, bool resetOrientation, const XpString& softwareName,
                          XpMemoryFile* out, bool thumbnailFile) {
    return BuildSegment(store, picture, imageSize, colour, resetOrientation, softwareName, out,
                        thumbnailFile, SegmentContent{});
}

// Rebuilds the segment with less and less in it until it fits into limit bytes. What is removed
// from store on the way stays removed after the call. If even the bare tags are too large, out is
// left empty and XpErr_NotSupported is returned.
XpResult BuildExifSegmentWithin(XpTiffTagManager& store, const XpPixmapBase& picture,
                                XpSize imageSize, XpExifColour colour, bool resetOrientation,
                                const XpString& softwareName, XpMemoryFile* out, uint64_t limit) {
    SegmentContent content;
    // content is captured by reference, so a changed quality takes effect at the next call.
    // BuildSegment resets out, so each attempt starts from an empty file.
    auto build = [&] {
        return BuildSegment(store, picture, imageSize, colour, resetOrientation, softwareName, out,
                            false, content);
    };
    auto fits = [&] { return uint64_t(out->GetSize()) <= limit; };
    XpResult r = build();
    if (r != XpOk || fits()) return r;
    // The size of the first, full attempt, kept for the log lines because out is overwritten by
    // each later one.
    const uint64_t first = uint64_t(out->GetSize());

    // In this order: previews the maker note carries, the thumbnail's
    // quality, an oversized maker note, the thumbnail itself.
    if (const uint64_t cut = RemoveMakerNotePreviews(store); cut > 0) {
        ZP_LOG(L"Exif segment of %llu bytes: %llu bytes of maker-note previews left out",
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(cut));
        if ((r = build()) != XpOk || fits()) return r;
    }
    // The attempts above used quality 80, so the steps start below it.
    for (const int quality : {60, 40, 20}) {
        content.thumbnailQuality = quality;
        if ((r = build()) != XpOk) return r;
        if (fits()) {
            ZP_LOG(L"Exif segment of %llu bytes: thumbnail written at quality %d",
                   static_cast<unsigned long long>(first), quality);
            return r;
        }
    }
    // Without the maker note the thumbnail may fit at its normal quality again, so the steps start
    // over from there.
    content.thumbnailQuality = kThumbQuality;
    // If there is no maker note to remove, another round of qualities would give the same sizes,
    // so the thumbnail goes next.
    if (XpTiffTagIFD* exif = store.GetExifIFD(); exif && exif->HasTag(XpTiffTag_MakerNote)) {
        exif->RemoveTag(XpTiffTag_MakerNote);
        store.SetMakerPreview(0, 0);
        if ((r = build()) != XpOk) return r;
        ZP_LOG(L"Exif segment of %llu bytes: maker note left out",
               static_cast<unsigned long long>(first));
        if (fits()) return r;
        for (const int quality : {60, 40, 20}) {
            content.thumbnailQuality = quality;
            if ((r = build()) != XpOk) return r;
            if (fits()) return r;
        }
    }
    // Quality 0 makes BuildSegment cut the chain after IFD0, which removes the thumbnail's tags
    // along with its data.
    content.thumbnailQuality = 0;
    if ((r = build()) != XpOk) return r;
    ZP_LOG(L"Exif segment of %llu bytes: thumbnail left out",
           static_cast<unsigned long long>(first));
    if (fits()) return r;
    ZP_LOG(L"Exif segment of %llu bytes left out: its tags alone take %llu",
           static_cast<unsigned long long>(first), static_cast<unsigned long long>(out->GetSize()));
    // Empties out so that the caller is not left with a segment above the limit.
    out->Reset();
    return XpErr_NotSupported;
}

namespace {

// Works in a fixed order: tags of IFD0, Exif and interoperability, then the foreign maker note,
// then IFD1 with the thumbnail, then the output. The thumbnail's offset is computed from the
// stored sizes, so no tag may be added or resized after that. store keeps the changes, and a
// further call on it sets the same tags again.
XpResult BuildSegment(XpTiffTagManager& store, const XpPixmapBase& picture, XpSize imageSize,
                      XpExifColour colour, bool resetOrientation, const XpString& softwareName,
                      XpMemoryFile* out, bool thumbnailFile, const SegmentContent& content) {
    if (!out) return XpErr_BadParameter;
    const bool adobe = colour == XpExifColour::AdobeRgb;
    // Taken once so that the date tags written below agree with each other. The Exif form has 19
    // characters, 20 bytes with its zero byte.
    const std::string date = XpTiffTagManager::FormatDateTime(XpDateTime::Now());
    const std::string software = ToUtf8(softwareName.ToView());

    XpTiffTagIFD* ifd0 = store.EnsureIFD(0);
    if (!ifd0) return XpErr_NoMemory;

    // A maker record that repeats the old DateTime gets the new one.
    if (XpTiffTagIFD* note = store.GetMakerNoteIFD()) {
        // This has to run before DateTime is overwritten below, since the old text is what the
        // record is compared with. The date takes bytes 6 to 25 of the record, just before the
        // size that MakerRecordSize reads at 26.
        XpTiffTagDataBase* record = note->FindTagData(XpTiffTag_MakerRecord);
        std::string oldDate;
        if (record && record->GetDataSize() >= 72 && record->GetData() &&
            ifd0->FindAscii(XpTiffTag_DateTime, &oldDate) && !oldDate.empty() &&
            oldDate.size() <= 20 &&
            EqualNoCase(record->GetData() + 6, oldDate.c_str(), oldDate.size()))
            std::memcpy(record->GetData() + 6, date.c_str(), 20);
    }

    // Gathers the results of the setters, so that one test before the layout step turns a failure
    // of any of them into XpErr_NoMemory.
    bool ok = true;
    if (!ifd0->HasTag(XpTiffTag_ImageDescription))
        ok &= ifd0->SetAscii(XpTiffTag_ImageDescription, std::string(31, ' ').c_str());
    // Make and Model are filled in only when missing, so a camera named by the source stays named.
    if (!ifd0->HasTag(XpTiffTag_Make)) ok &= ifd0->SetAscii(XpTiffTag_Make, kDefaultExifMake);
    if (!ifd0->HasTag(XpTiffTag_Model)) ok &= ifd0->SetAscii(XpTiffTag_Model, software.c_str());
    // Orientation 1 means that the rows are stored upright. Without resetOrientation the source's
    // value stays; IFD1 is treated the same way.
    if (resetOrientation) ok &= ifd0->SetShort(XpTiffTag_Orientation, 1);
    // 72 pixels per inch; unit 2 is the inch.
    ok &= ifd0->SetRational(XpTiffTag_XResolution, 72, 1);
    ok &= ifd0->SetRational(XpTiffTag_YResolution, 72, 1);
    ok &= ifd0->SetShort(XpTiffTag_ResolutionUnit, 2);
    ok &= ifd0->SetAscii(XpTiffTag_Software, software.c_str());
    ok &= ifd0->SetAscii(XpTiffTag_DateTime, date.c_str());
    if (adobe) {
        // Adobe RGB in chromaticities: white at 0.313, 0.329, then x and y of red, green and blue.
        // The coefficients are the usual luma weights, which sum to 1.
        const XpTiffRational white[] = {{313, 1000}, {329, 1000}};
        const XpTiffRational primaries[] = {{64, 100}, {33, 100}, {21, 100},
                                            {71, 100}, {15, 100}, {6, 100}};
        const XpTiffRational coefficients[] = {{299, 1000}, {587, 1000}, {114, 1000}};
        ok &= ifd0->SetRationals(XpTiffTag_WhitePoint, white, 2);
        ok &= ifd0->SetRationals(XpTiffTag_PrimaryChromaticities, primaries, 6);
        ok &= ifd0->SetRationals(XpTiffTag_YCbCrCoefficients, coefficients, 3);
    }
    ok &= ifd0->SetShort(XpTiffTag_YCbCrPositioning, 2);

    XpTiffTagIFD* exif = ifd0->EnsureSubIFD(XpTiffTag_ExifIFD);
    if (!exif) return XpErr_NoMemory;
    const XpTiffTagDataBase* version = exif->FindTagData(XpTiffTag_ExifVersion);
    bool newer = false;
    if (version && version->GetData()) {
        // Versions are four digits of text, so comparing bytes orders them: "0230" is newer and
        // stays, "0210" is raised to "0221". Shorter data is padded with zero bytes and so counts
        // as older.
        uint8_t have[4] = {};
        std::memcpy(have, version->GetData(), std::min<uint64_t>(4, version->GetDataSize()));
        newer = std::memcmp(have, "0221", 4) > 0;
    }
    if (!newer) ok &= exif->SetUndefined(XpTiffTag_ExifVersion, "0221", 4);
    // The capture dates of the source are kept; only a picture without them gets the current time.
    if (!exif->HasTag(XpTiffTag_DateTimeOriginal))
        ok &= exif->SetAscii(XpTiffTag_DateTimeOriginal, date.c_str());
    if (!exif->HasTag(XpTiffTag_DateTimeDigitized))
        ok &= exif->SetAscii(XpTiffTag_DateTimeDigitized, date.c_str());
    // The channel order Y, Cb, Cr, with 0 for an unused fourth.
    const uint8_t components[] = {1, 2, 3, 0};
    ok &= exif->SetUndefined(XpTiffTag_ComponentsConfiguration, components, 4);
    ok &= exif->SetUndefined(XpTiffTag_FlashpixVersion, "0100", 4);
    // Adobe RGB has no value of its own in this tag and is written as uncalibrated, like a picture
    // with another profile; the index "R03" below tells the two apart.
    ok &= exif->SetShort(XpTiffTag_ColorSpace, colour == XpExifColour::Srgb
                                                   ? XpColorSpace_sRGB
                                                   : XpColorSpace_Uncalibrated);
    ok &= exif->SetLong(XpTiffTag_PixelXDimension, static_cast<uint32_t>(imageSize.width));
    ok &= exif->SetLong(XpTiffTag_PixelYDimension, static_cast<uint32_t>(imageSize.height));
    // Gamma 2.2 goes with Adobe RGB only. It is removed otherwise, so that a value from the source
    // does not contradict the new colour space.
    if (adobe)
        ok &= exif->SetRational(XpTiffTag_Gamma, 22, 10);
    else
        exif->RemoveTag(XpTiffTag_Gamma);

    XpTiffTagIFD* interop = exif->EnsureSubIFD(XpTiffTag_InteropIFD);
    if (!interop) return XpErr_NoMemory;
    // A thumbnail file is marked "THM" whatever its colours. For another profile neither "R03" nor
    // "R98" would be true, so an index left from the source is removed.
    if (thumbnailFile || colour != XpExifColour::Profile)
        ok &= interop->SetAscii(XpTiffTag_InteroperabilityIndex, thumbnailFile ? "THM"
                                                                 : adobe       ? "R03"
                                                                               : "R98");
    else
        interop->RemoveTag(XpTiffTag_InteroperabilityIndex);
    ok &= interop->SetUndefined(XpTiffTag_InteroperabilityVersion, "0100", 4);
    if (!ok) return XpErr_NoMemory;

    // Other makers' notes keep true offsets where they are written.
    PlaceForeignMakerNote(store);

    // Stays empty unless a thumbnail is encoded below; its size decides at the end whether
    // anything follows the tags.
    XpMemoryFile thumbnail;
    if (!thumbnailFile && content.thumbnailQuality == 0) store.TruncateChain(1);
    if (!thumbnailFile && content.thumbnailQuality > 0) {
        XpTiffTagIFD* ifd1 = store.EnsureIFD(1);
        if (!ifd1) return XpErr_NoMemory;
        // Compression 6 marks the thumbnail as JPEG data.
        ok &= ifd1->SetShort(XpTiffTag_Compression, 6);
        if (resetOrientation) ok &= ifd1->SetShort(XpTiffTag_Orientation, 1);
        ok &= ifd1->SetRational(XpTiffTag_XResolution, 72, 1);
        ok &= ifd1->SetRational(XpTiffTag_YResolution, 72, 1);
        ok &= ifd1->SetShort(XpTiffTag_ResolutionUnit, 2);
        XpResult r = EncodeThumbnail(picture, content.thumbnailQuality, &thumbnail);
        if (r != XpOk) return r;
        ok &= ifd1->SetLong(XpTiffTag_JPEGInterchangeFormatLength,
                            static_cast<uint32_t>(thumbnail.GetSize()));
        // The thumbnail follows the TIFF structure directly.
        ok &= ifd1->SetLong(XpTiffTag_JPEGInterchangeFormat, 0);
        // The offset tag was first set to 0 so that it is counted in the size of IFD1; the real
        // value takes the same space. 8 is the TIFF header: with 3000 bytes for IFD0 and 200 for
        // IFD1, the thumbnail starts at 3208.
        const uint64_t at = 8 + ifd0->GetStoredSize(true) + ifd1->GetStoredSize(false);
        if (at > UINT32_MAX) return XpErr_NoMemory;
        ok &= ifd1->SetLong(XpTiffTag_JPEGInterchangeFormat, static_cast<uint32_t>(at));
        if (!ok) return XpErr_NoMemory;
    }

    out->Reset();
    uint64_t written = 0;
    // The offsets inside the segment count from behind these six bytes, where the TIFF header
    // begins.
    const uint8_t head[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (out->Write(head, 6, &written) != XpOk) return XpErr_NoMemory;
    if (store.Store(*out) == 0) return XpErr_NoMemory;
    // Nothing may be written between the tags and the thumbnail, because its offset in IFD1 is the
    // end of the tags.
    if (thumbnail.GetSize() > 0 &&
        out->Write(thumbnail.GetBuffer(), static_cast<uint64_t>(thumbnail.GetSize()), &written) !=
            XpOk)
        return XpErr_NoMemory;
    return XpOk;
}

} // namespace

// Gives the width at a height of 1080, rounded up to a multiple of 16, with two ranges drawn to a
// fixed width. 6000 x 4000 gives 1620 and so 1616; 1000 x 1000 gives 1080 and so 1088. Sizes of
// zero or less give 16.
int32_t MakerPreviewWidth(int32_t width, int32_t height) {
    if (height <= 0 || width <= 0) return 16;
    const int64_t w = int64_t(width) * kPreviewHeight / height;
    if (w >= 1600 && w <= 1632) return 1616;
    if (w >= 1900 && w <= 1940) return 1920;
    // A picture such as 1 x 2000 scales to width 0, which the rounding below would leave at 0.
    if (w == 0) return 16;
    const int64_t rounded = (w + 15) / 16 * 16;
    return rounded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}

// Appends a 32-byte header and a JPEG preview to the end of the finished file, then points the
// maker note at them. The preview is optional: if it is too wide or cannot be made, the file stays
// as it was and the result is XpOk. Only bad arguments and failures to append are reported as
// errors.
XpResult AppendMakerPreview(XpAbstractFile* file, const XpPixmapBase& picture,
                            const uint8_t* exifSegment, uint64_t exifSize) {
    if (!file || !XpIsBGR(picture)) return XpErr_BadParameter;
    const int32_t width = MakerPreviewWidth(picture.GetWidth(), picture.GetHeight());
    if (width > kPreviewMaxWidth) return XpOk;
    XpPixmapBGR preview;
    if (preview.Create(width, kPreviewHeight) != XpOk || ResampleTo(&preview, picture) != XpOk)
        return XpOk;
    XpMemoryFile jpeg;
    if (JpegEncodeToFile(preview, kPreviewQuality, &jpeg) != XpOk || jpeg.GetSize() < 2)
        return XpOk;
    uint8_t* bytes = jpeg.GetBuffer();
    const uint64_t size = static_cast<uint64_t>(jpeg.GetSize());
    // Replaces the 0xFF that starts the JPEG, so the stored preview begins 00 D8; a reader has to
    // put the byte back before decoding.
    bytes[0] = 0x00;

    if (file->Seek(0, XpSeek_End) != XpOk) return XpErr_CannotWrite;
    // The block's start has to be noted before writing, as the maker note entry will refer to it.
    const int64_t before = file->GetPosition();
    // Keeps both values patched in below within range: the offset, from which 12 is subtracted,
    // and the 32-bit count of header plus JPEG.
    if (before < kTiffHeaderInFile || size > UINT32_MAX - kPreviewHeaderSize)
        return XpErr_CannotWrite;
    uint8_t header[kPreviewHeaderSize] = {};
    // The header is little-endian whatever the byte order of the tags. Bytes that are not set here
    // stay zero.
    auto put = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[o + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, static_cast<uint32_t>(size));
    put(4, static_cast<uint32_t>(width));
    put(8, kPreviewHeight);
    put(20, static_cast<uint32_t>(width));
    put(24, kPreviewHeight);
    uint64_t written = 0;
    XpResult r = file->Write(header, sizeof header, &written);
    if (r == XpOk) r = file->Write(bytes, size, &written);
    // From here on the preview is in the file, and a failure to find or patch the entry still
    // returns XpOk.
    if (r != XpOk) return r;

    // Point entry 0x2001 of the maker note at the block. The structure is
    // read from the segment as written, so the file need not be readable.
    if (!exifSegment || exifSize < 6 + 8) return XpOk;
    // Skips the six bytes before the TIFF header, so positions in v are the offsets used by the
    // tags. The byte order is set from the first two bytes.
    TiffView v{exifSegment + 6, exifSize - 6, false};
    if (v.d[0] == 'M' && v.d[1] == 'M')
        v.big = true;
    else if (!(v.d[0] == 'I' && v.d[1] == 'I'))
        return XpOk;
    uint16_t magic = 0;
    uint32_t ifd0 = 0, exifIfd = 0, note = 0;
    if (!v.U16(2, &magic) || magic != 42 || !v.U32(4, &ifd0)) return XpOk;
    const uint64_t exifEntry = v.FindEntry(ifd0, XpTiffTag_ExifIFD, XpTiffType_Long);
    // An entry holds tag, type, a 4-byte count and a 4-byte value, so the value or offset stands
    // at + 8.
    if (!exifEntry || !v.U32(exifEntry + 8, &exifIfd)) return XpOk;
    const uint64_t noteEntry = v.FindEntry(exifIfd, XpTiffTag_MakerNote, XpTiffType_Undefined);
    // The note must have room for the 12 bytes that precede its IFD, since they are examined next.
    if (!noteEntry || !v.U32(noteEntry + 8, &note) || uint64_t(note) + 12 > v.n) return XpOk;
    const uint8_t* h = v.d + note;
    if (h[0] != 'T' || h[1] != 'O' || (h[10] >= 1 && h[10] <= 127)) return XpOk;
    // The entry is searched with the undefined type that the placeholder from PrepareTagsForWrite
    // has; one of another type is left alone.
    const uint64_t previewEntry =
        v.FindEntry(uint64_t(note) + 12, XpTiffTag_MakerPreview, XpTiffType_Undefined);
    if (!previewEntry) return XpOk;
    // Count and offset lie next to each other in the entry, so one write of 8 bytes replaces both.
    // For a block at file position 500012 with a JPEG of 300000 bytes they become 300032 and
    // 500000.
    uint8_t patch[8];
    v.Put32(patch, static_cast<uint32_t>(kPreviewHeaderSize + size));
    v.Put32(patch + 4, static_cast<uint32_t>(before - kTiffHeaderInFile));
    // Turns a position in the TIFF block into one in the file and steps over tag and type: an
    // entry at 800 is patched at 12 + 800 + 4 = 816.
    if (file->Seek(kTiffHeaderInFile + static_cast<int64_t>(previewEntry) + 4, XpSeek_Begin) !=
        XpOk)
        return XpOk;
    file->Write(patch, sizeof patch, &written);
    // Returns to the end so that a later write by the caller does not land inside the tags.
    file->Seek(0, XpSeek_End);
    return XpOk;
}
