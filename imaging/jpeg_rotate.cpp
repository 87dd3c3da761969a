// Lossless rotation of a JPEG file: the coefficients are turned by the
// library's transformation, the Exif segment is rebuilt for the new
// orientation and size, and the result replaces the file in one step.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "imaging/exif_rebuild.h"
#include "imaging/jpeg_coder.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/orientation.h"
#include "imaging/replace_by_temporary.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xmp_packet.h"
#include "platform/xp_path.h"

namespace {

// Photos beyond this are not read whole into memory.
constexpr int64_t kMaxRotateFileSize = 1LL << 30;

struct TjHandle {
    tjhandle h = tjInitTransform();
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
};

struct TjBuffer {
    unsigned char* p = nullptr;
    unsigned long size = 0;
    ~TjBuffer() {
        if (p) tjFree(p);
    }
};

bool IsApp(uint8_t m) {
    return m >= 0xE0 && m <= 0xEF;
}

// The APPn and COM segments (marker included) of a JPEG before its frame,
// each as [start, end).
std::vector<std::pair<size_t, size_t>> HeaderSegments(const std::vector<uint8_t>& j,
                                                      size_t* firstNonApp) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t p = 2;
    *firstNonApp = 0;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        const uint8_t m = j[p + 1];
        if (m == 0xDA || m == 0xD9) break;
        const size_t length = static_cast<size_t>(j[p + 2]) << 8 | j[p + 3];
        if (length < 2 || p + 2 + length > j.size()) break;
        if (!IsApp(m) && *firstNonApp == 0) *firstNonApp = p;
        if (IsApp(m) || m == 0xFE) out.push_back({p, p + 2 + length});
        p += 2 + length;
    }
    if (*firstNonApp == 0) *firstNonApp = p;
    return out;
}

void AppendMarker(std::vector<uint8_t>& out, uint8_t marker, const uint8_t* data, size_t n) {
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<uint8_t>((n + 2) >> 8));
    out.push_back(static_cast<uint8_t>((n + 2) & 0xFF));
    out.insert(out.end(), data, data + n);
}

XpResult ReadWhole(const XpString& path, std::vector<uint8_t>* bytes) {
    XpFile file;
    XpResult r = file.Open(path, XpOpen_Read);
    if (r != XpOk) return r;
    const int64_t size = file.GetSize();
    if (size < 4) return XpErr_BadFormat;
    if (size > kMaxRotateFileSize) return XpErr_NoMemory;
    bytes->resize(static_cast<size_t>(size));
    uint64_t got = 0;
    r = file.Read(bytes->data(), bytes->size(), &got);
    file.Close();
    if (got != bytes->size()) return r != XpOk ? r : XpErr_BadFormat;
    return XpOk;
}

} // namespace

XpResult XpImageIoJpeg::RotateByPathname(const XpString& path, int rotation) {
    if (rotation == XpRotation_None) return lastResult = XpOk;
    // The library's operation for each rotation code.
    constexpr int kOps[8] = {TJXOP_NONE,  TJXOP_ROT270, TJXOP_ROT180,    TJXOP_ROT90,
                             TJXOP_HFLIP, TJXOP_VFLIP,  TJXOP_TRANSPOSE, TJXOP_TRANSVERSE};
    if (rotation < 0 || rotation > 7) return lastResult = XpErr_BadParameter;
    const int op = kOps[rotation];
    // The turn is the one that makes a photo of this orientation upright.
    const uint16_t turn = XpOrientationForRotation(rotation);

    std::vector<uint8_t> source;
    XpResult r = ReadWhole(path, &source);
    if (r != XpOk) return lastResult = r;
    {
        XpMemoryFile probe(source.data(), source.size(), false);
        r = JpegCheckHeader(&probe);
        if (r != XpOk) return lastResult = r;
    }

    TjHandle tj;
    if (!tj.h) return lastResult = XpErr_NoMemory;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, source.data(), source.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return lastResult = XpErr_BadFormat;
    // No trimming: a partial block at an edge cannot be turned losslessly.
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP || width % tjMCUWidth[subsampling] != 0 ||
        height % tjMCUHeight[subsampling] != 0)
        return lastResult = XpErr_NotSupported;
    tjtransform xform{};
    xform.op = op;
    xform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    TjBuffer turned;
    if (tjTransform(tj.h, source.data(), source.size(), 1, &turned.p, &turned.size, &xform, 0) != 0)
        return lastResult = XpErr_BadFormat;
    const XpSize newSize = XpUprightSize({width, height}, turn);

    // The Exif segment for the turned pixels, with a thumbnail made from them.
    XpMemoryFile exif;
    XpTiffTagManagerPtr tags;
    {
        XpMemoryFile memory(source.data(), source.size(), false);
        XpImageIoJpeg reader;
        tags = reader.GetTiffTagManager(&memory, 0);
    }
    if (tags && tags->GetIFD(0)) {
        XpTiffTagIFD* ifd0 = tags->GetIFD(0);
        const uint16_t orientation = ifd0->FindShort(XpTiffTag_Orientation);
        // The source's profile segments are copied along with the pixels.
        const XpExifColour colour =
            ExifColourOf(*tags, ifd0->FindTagData(XpTiffTag_IccProfile) != nullptr);
        PrepareTagsForWrite(*tags, newSize, true);
        // The old maker preview stays behind in the old file.
        if (XpTiffTagIFD* note = tags->GetMakerNoteIFD()) note->RemoveTag(XpTiffTag_MakerPreview);
        ifd0->SetShort(XpTiffTag_Orientation, XpOrientationAfter(orientation, turn));
        AlignXmpWithPicture(&tags->GetXmp(), XpOrientationAfter(orientation, turn), newSize);
        if (XpTiffTagIFD* ifd1 = tags->GetIFD(1))
            if (ifd1->HasTag(XpTiffTag_Orientation))
                ifd1->SetShort(XpTiffTag_Orientation, XpOrientationAfter(orientation, turn));
        XpString software = m_softwareName;
        std::string old;
        if (software.IsEmpty() && ifd0->FindAscii(XpTiffTag_Software, &old))
            software = FromNarrow(old.c_str());
        XpMemoryFile turnedFile(turned.p, turned.size, false);
        XpImageIoJpeg small;
        XpPixmapPtr picture = small.ReadImage(&turnedFile, 0, 8, nullptr, XpColour_AsStored,
                                              XpTurn_AsStored, nullptr);
        if (!picture || BuildExifSegmentWithin(*tags, *picture, newSize, colour, false, software,
                                               &exif, kJpegMaxMarkerData) != XpOk)
            exif.Reset();
    }
    const bool haveExif = exif.GetSize() > 0 && uint64_t(exif.GetSize()) <= kJpegMaxMarkerData;
    const bool haveXmp = tags && tags->GetXmp().GetSize() > 0 &&
                         uint64_t(tags->GetXmp().GetSize()) <= kJpegMaxMarkerData;

    // SOI, Exif, XMP, the source's other header segments, then the turned
    // image without the header segments the transformation made itself.
    std::vector<uint8_t> out = {0xFF, 0xD8};
    if (haveExif) AppendMarker(out, 0xE1, exif.GetBuffer(), static_cast<size_t>(exif.GetSize()));
    if (haveXmp)
        AppendMarker(out, 0xE1, tags->GetXmp().GetBuffer(),
                     static_cast<size_t>(tags->GetXmp().GetSize()));
    size_t firstNonApp = 0;
    for (const auto& [start, end] : HeaderSegments(source, &firstNonApp)) {
        const uint8_t m = source[start + 1];
        if (m == 0xE1) continue;
        if (m == 0xE0 && haveExif && end - start >= 9 &&
            std::memcmp(&source[start + 4], "JFIF", 4) == 0)
            continue;
        out.insert(out.end(), source.begin() + static_cast<long>(start),
                   source.begin() + static_cast<long>(end));
    }
    std::vector<uint8_t> t(turned.p, turned.p + turned.size);
    HeaderSegments(t, &firstNonApp);
    if (firstNonApp >= t.size()) return lastResult = XpErr_BadFormat;
    out.insert(out.end(), t.begin() + static_cast<long>(firstNonApp), t.end());

    // Written beside the photo, then renamed over it.
    r = ReplaceByTemporary(path, GetFileName(path) + L"-", L"", [&](XpFile& file) {
        uint64_t written = 0;
        return file.Write(out.data(), out.size(), &written);
    });
    return lastResult = r;
}
