// MRW reading: the MRM block walk, the maker-note preview, the thumbnail's bars.
#include "imaging/xp_image_io_mrw.h"

#include <new>
#include <vector>

#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_io_raw_common.h"
#include "platform/xp_byte_order.h"

namespace {

constexpr uint16_t kTagPreviewOffset = 0x0088;
constexpr uint16_t kTagPreviewLength = 0x0089;
constexpr uint16_t kTagThumbnail = 0x0002;
constexpr uint16_t kTagThumbnailOld = 0x0080;
// Bounds the walk when a container holds many tiny blocks, as an empty one advances it by only 8
// bytes. Reaching the limit is no error in itself; what was found up to then counts.
constexpr int kMaxBlocks = 64;
// A preview is a few hundred kilobytes; more is not a preview.
constexpr uint64_t kMaxPreviewBytes = 64ull << 20;

// A short read counts as failure, so callers never see a partly filled buffer as good.
bool ReadAt(XpAbstractFile* f, int64_t pos, void* buffer, uint64_t n) {
    uint64_t got = 0;
    return f->Seek(pos, XpSeek_Begin) == XpOk && f->Read(buffer, n, &got) == XpOk && got == n;
}

XpPixmapPtr DecodeJpegBytes(std::vector<uint8_t>& bytes, XpResult* result) {
    // The camera writes its thumbnails with a wrong first byte.
    if (bytes.size() > 2 && bytes[0] != 0xFF && bytes[1] == 0xD8) bytes[0] = 0xFF;
    XpMemoryFile m(bytes.data(), bytes.size(), false);
    m.Open(XpOpen_Read);
    XpImageIoJpeg jpeg;
    // Colours are kept as stored because the colour space is known from the TIFF tags, which
    // ReadImage consults afterwards.
    XpPixmapPtr p = jpeg.ReadImage(&m, 0, 1, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    *result = jpeg.lastResult;
    return p;
}

} // namespace

XpImageIoMRW::~XpImageIoMRW() = default;

// Walks the blocks, each an 8-byte head (name, big-endian size) followed by its data, and notes
// where the TTW data lie and what PRD says. A TTW block is required; without PRD the picture size
// stays 0x0.
XpResult XpImageIoMRW::ReadLayout(XpAbstractFile* file, int64_t offset, Layout* layout) {
    uint8_t h[8];
    if (!file || offset < 0 || !ReadAt(file, offset, h, 8) || h[0] != 0 || h[1] != 'M' ||
        h[2] != 'R' || h[3] != 'M')
        return XpErr_BadFormat;
    // The length counts the bytes after the 8-byte head: at offset 0 a length of 1000 puts the end
    // at 1008. The sum is made in 64 bits so a large length cannot wrap.
    const int64_t end = offset + 8 + static_cast<int64_t>(XpGetBe32(h + 4));
    int64_t pos = offset + 8;
    for (int n = 0; n < kMaxBlocks && pos + 8 <= end; ++n) {
        uint8_t b[8];
        if (!ReadAt(file, pos, b, 8)) return XpErr_BadFormat;
        const int64_t size = XpGetBe32(b + 4), data = pos + 8;
        // A block reaching past the container's end makes the whole file bad, even if the TIFF
        // block was already found.
        if (data + size > end) return XpErr_BadFormat;
        if (b[0] == 0 && b[1] == 'T' && b[2] == 'T' && b[3] == 'W') {
            layout->tiff = data;
            layout->tiffSize = size;
        } else if (b[0] == 0 && b[1] == 'P' && b[2] == 'R' && b[3] == 'D' && size >= 16) {
            uint8_t prd[16];
            if (!ReadAt(file, data, prd, sizeof prd)) return XpErr_BadFormat;
            // Height comes before width in the block, both big-endian: bytes 12-13 of 07 98 give
            // 1944 and bytes 14-15 of 0A 20 give 2592.
            layout->picture = {prd[14] << 8 | prd[15], prd[12] << 8 | prd[13]};
        }
        pos = data + size;
    }
    return layout->tiff >= 0 ? XpOk : XpErr_BadFormat;
}

XpResult XpImageIoMRW::SeekToTiffHeader(XpAbstractFile* file, int64_t offset) {
    Layout layout;
    if ((lastResult = ReadLayout(file, offset, &layout)) != XpOk) return lastResult;
    return lastResult = raw_common::CheckTiffHeader(file, layout.tiff);
}

XpPixmapPtr XpImageIoMRW::ReadImage(XpAbstractFile* file, int64_t offset, int scale,
                                    XpProgressCallback*, XpColourRead convertColor, XpTurnRead,
                                    int* rotationOut) {
    if (!raw_common::ValidScale(scale)) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    Layout layout;
    // CheckTiffHeader ends by seeking back to the TIFF header. Load below is given no offset, so
    // nothing may move the file in between.
    if ((lastResult = ReadLayout(file, offset, &layout)) != XpOk ||
        (lastResult = raw_common::CheckTiffHeader(file, layout.tiff)) != XpOk)
        return nullptr;
    auto tags = std::make_shared<XpTiffTagManager>();
    if (!tags->Load(*file, XpTiffLoad_AllMakerNotes)) {
        lastResult = XpErr_BadFormat;
        return nullptr;
    }
    const XpTiffTagIFD* note = tags->GetMakerNoteIFD();
    if (!note) {
        lastResult = XpErr_NoData;
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    // Both entries are needed to use the preview. Once they are present, a bad range or a failed
    // read ends the call; the thumbnail is not tried instead.
    if (note->HasTag(kTagPreviewOffset) && note->HasTag(kTagPreviewLength)) {
        const uint64_t at = note->FindLong(kTagPreviewOffset),
                       length = note->FindLong(kTagPreviewLength);
        // The preview offset counts from the TIFF header. With the header at 48 in a file of
        // 1000048 bytes, 1000000 are available, so offset 900000 with length 100000 just fits. The
        // length is limited before memory is taken for it.
        if (length == 0 || length > kMaxPreviewBytes ||
            at + length > static_cast<uint64_t>(file->GetSize() - layout.tiff)) {
            lastResult = XpErr_BadFormat;
            return nullptr;
        }
        bytes.resize(length);
        if (!ReadAt(file, layout.tiff + static_cast<int64_t>(at), bytes.data(), length)) {
            lastResult = XpErr_BadFormat;
            return nullptr;
        }
    } else {
        const XpTiffTagDataBase* e = note->FindTagData(kTagThumbnail);
        if (!e) e = note->FindTagData(kTagThumbnailOld);
        if (!e || !e->GetData() || e->GetDataSize() == 0) {
            lastResult = XpErr_NoData;
            return nullptr;
        }
        // Copied, because DecodeJpegBytes may change the first byte and the tag's own data should
        // stay as read.
        bytes.assign(e->GetData(), e->GetData() + e->GetDataSize());
    }
    XpResult decoded = XpOk;
    XpPixmapPtr p = DecodeJpegBytes(bytes, &decoded);
    if (!p) {
        lastResult = decoded;
        return nullptr;
    }
    if (convertColor && tags->IsAdobeRgb()) ConvertAdobeRgbToSrgb(p.get());
    // The writer letterboxes pictures of another shape into 160x120.
    if ((lastResult = raw_common::CutThumbnailBars(p, layout.picture)) != XpOk) return nullptr;
    if (rotationOut) *rotationOut = XpRotation_None;
    // Reducing must come after the bars are cut: CutThumbnailBars recognises only a picture of
    // exactly 160x120 and would pass over one already halved to 80x60.
    if ((lastResult = raw_common::Reduce(p, scale)) != XpOk) return nullptr;
    return p;
}

XpPixmapPtr XpImageIoMRW::ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                          XpProgressCallback* callback, XpColourRead convertColor,
                                          XpTurnRead autoRotate, int* rotationOut) {
    return raw_common::ReadWholeAndFit(*this, file, offset, box, callback, convertColor, autoRotate,
                                       rotationOut);
}

XpPixmapPtr XpImageIoMRW::ReadThumbnail(XpAbstractFile* file, int64_t offset, int* rotationOut) {
    return ReadImageFitted(file, offset, XpSize{160, 120}, nullptr, XpColour_ToSrgb,
                           XpTurn_AsStored, rotationOut);
}

// Reads only the block structure and decodes nothing. The size is the one recorded in PRD, not
// that of the embedded JPEG that ReadImage returns.
XpResult XpImageIoMRW::GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size, bool) {
    if (!size) return lastResult = XpErr_BadParameter;
    Layout layout;
    if ((lastResult = ReadLayout(file, offset, &layout)) != XpOk) return lastResult;
    if (layout.picture.width <= 0 || layout.picture.height <= 0) return lastResult = XpErr_NoData;
    *size = layout.picture;
    return lastResult = XpOk;
}

XpImageIoPtr CreateImageIoMrw() {
    try {
        return std::make_shared<XpImageIoMRW>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
