// JPEG metadata: locating the Exif TIFF header, sizes, the tag store with its
// colour profile and XMP packet.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <jerror.h>

#include "imaging/icc_profile.h"

#include "imaging/jpeg_coder.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"
#include "platform/xp_byte_order.h"

namespace {

// The length is tested before the bytes are compared, so a marker shorter than the identifier is
// never read past its end.
bool StartsWith(const jpeg_saved_marker_ptr m, const char* id, size_t n) {
    return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

// Reads the header with the given markers kept; false on a library failure.
bool ReadHeaderKeeping(JpegDecoder& d, XpAbstractFile* file, const int* markers, int count) {
    // The markers to keep are named before jpeg_read_header runs, because the library drops the
    // ones it was not told to save. The limit 0xFFFF exceeds the 65533 bytes a segment can carry,
    // so nothing is cut off. With count 0 the markers pointer is not touched and may be null. The
    // saved list belongs to the decoder and goes when it does.
    d.source.Attach(&d.cinfo, file);
    return d.trap.Guard([&] {
        for (int i = 0; i < count; ++i)
            jpeg_save_markers(&d.cinfo, markers[i], 0xFFFF);
        if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) ERREXIT(&d.cinfo, JERR_NO_IMAGE);
    });
}

} // namespace

XpImageIoJpeg::~XpImageIoJpeg() = default;

void XpImageIoJpeg::ClearReadFacts() {
    m_orientation = 0;
    m_imageWidth = m_imageHeight = 0;
    m_isAdobeRgb = false;
    m_multipleScans = false;
}

// Steps from segment to segment by their lengths. On success the file is left just behind the
// six-byte Exif identifier, at the first byte of the TIFF header, and GetImageSizeEx loads the
// tags from exactly that position.
XpResult XpImageIoJpeg::SeekToTiffHeader(XpAbstractFile* file, int64_t offset) {
    if (!file) return lastResult = XpErr_BadParameter;
    if (file->Seek(offset, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    XpResult r = JpegCheckHeader(file);
    if (r != XpOk) return lastResult = r;
    if (file->Seek(offset + 2, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    uint8_t b[6];
    uint64_t got = 0;
    for (;;) {
        if (file->Read(b, 4, &got) != XpOk || got != 4 || b[0] != 0xFF)
            return lastResult = XpErr_BadFormat;
        // The first marker outside APP0 to APP15, such as a quantisation table, ends the search,
        // so a file without Exif costs only a few short reads and yields XpErr_NoData rather than
        // a format error.
        if (b[1] < JPEG_APP0 || b[1] > JPEG_APP0 + 15) return lastResult = XpErr_NoData;
        const uint16_t length = XpGetBe16(b + 2);
        if (length < 2) return lastResult = XpErr_BadFormat;
        // The stored length counts its own two bytes: a length of 16 leaves 14 bytes to pass over,
        // and 2 means an empty segment.
        int64_t rest = length - 2;
        if (b[1] == JPEG_APP0 + 1 && rest >= 6) {
            if (file->Read(b, 6, &got) != XpOk || got != 6) return lastResult = XpErr_BadFormat;
            if (std::memcmp(b, kJpegExifId, 4) == 0) return lastResult = XpOk;
            // Six bytes of this APP1 have already been consumed, so the relative seek below must
            // cover that much less. An APP1 holding something else, such as XMP, is passed over in
            // this way.
            rest -= 6;
        }
        if (file->Seek(rest, XpSeek_Current) != XpOk) return lastResult = XpErr_BadFormat;
    }
}

// Takes two passes over the file: one for the Exif orientation, unless the stored size is asked
// for, and one through the library for the frame size. Missing or unreadable Exif is no failure;
// the orientation then stays 0 and the sides are not swapped.
XpResult XpImageIoJpeg::GetImageSizeEx(XpAbstractFile* file, int64_t offset, XpSize* size,
                                       bool stored) {
    if (!file || !size) return lastResult = XpErr_BadParameter;
    uint16_t orientation = 0;
    if (!stored) {
        XpTiffTagManager tags;
        if (SeekToTiffHeader(file, offset) == XpOk && tags.Load(*file))
            if (XpTiffTagIFD* ifd0 = tags.GetIFD(0))
                orientation = ifd0->FindShort(XpTiffTag_Orientation);
    }
    // Loading the tags has moved the file position, so the second pass starts again from the
    // offset.
    if (file->Seek(offset, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    XpResult r = JpegCheckHeader(file);
    if (r != XpOk) return lastResult = r;
    JpegDecoder d;
    if (!d.created) return lastResult = XpErr_NoMemory;
    if (!ReadHeaderKeeping(d, file, nullptr, 0)) return lastResult = XpErr_BadFormat;
    size->width = static_cast<int32_t>(d.cinfo.image_width);
    size->height = static_cast<int32_t>(d.cinfo.image_height);
    // Orientations 5 to 8 include a quarter turn: a stored 4000 x 3000 picture with orientation 6
    // is reported as 3000 x 4000.
    if (orientation >= 5 && orientation <= 8) std::swap(size->width, size->height);
    return lastResult = XpOk;
}

namespace {

// The profile chunks (APP2) in file order and, when asked, the first XMP
// packet (APP1) of the header. XpErr_NoData when there is no profile.
XpResult CollectProfileAndXmp(XpAbstractFile* file, int64_t offset, XpMemoryFile* profile,
                              XpMemoryFile* xmp) {
    if (file->Seek(offset, XpSeek_Begin) != XpOk) return XpErr_BadFormat;
    XpResult r = JpegCheckHeader(file);
    if (r != XpOk) return r;
    JpegDecoder d;
    if (!d.created) return XpErr_NoMemory;
    const int keep[] = {JPEG_APP0 + 2, JPEG_APP0 + 1};
    // APP2 stands first in the list, so a count of 1 keeps the profile chunks alone when no XMP is
    // wanted.
    if (!ReadHeaderKeeping(d, file, keep, xmp ? 2 : 1)) return XpErr_BadFormat;
    bool found = false;
    bool haveXmp = false;
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
        uint64_t written = 0;
        if (m->marker == JPEG_APP0 + 1 && xmp && !haveXmp &&
            StartsWith(m, kJpegXmpId, kJpegXmpIdSize)) {
            // Only the first packet travels; a photo carries one.
            xmp->Reset();
            // The packet is stored with its identifier in front, so it can later be written out as
            // an APP1 payload just as it is.
            if (xmp->Write(m->data, m->data_length, &written) != XpOk) return XpErr_NoMemory;
            haveXmp = true;
        }
        if (m->marker != JPEG_APP0 + 2 || !StartsWith(m, kJpegIccId, 12) ||
            m->data_length < kJpegIccHeaderSize)
            continue;
        // Only the bytes behind each chunk's header are appended, which joins a profile split over
        // several segments into one run. A chunk with nothing behind its header adds no bytes but
        // still counts as found.
        const uint64_t n = m->data_length - kJpegIccHeaderSize;
        if (n > 0 && profile->Write(m->data + kJpegIccHeaderSize, n, &written) != XpOk)
            return XpErr_NoMemory;
        found = true;
    }
    return found ? XpOk : XpErr_NoData;
}

} // namespace

XpResult XpImageIoJpeg::ReadIccProfileBytes(XpAbstractFile* file, int64_t offset,
                                            XpMemoryFile* out) {
    if (!file || !out) return lastResult = XpErr_BadParameter;
    return lastResult = CollectProfileAndXmp(file, offset, out, nullptr);
}

XpTiffTagManagerPtr XpImageIoJpeg::GetTiffTagManagerByPathname(const XpString& path) {
    XpFile file;
    if (!OpenForReading(file, path)) return XpTiffTagManagerPtr();
    std::vector<uint8_t> head(kJpegHeadBytes);
    uint64_t got = 0;
    if (file.Read(head.data(), head.size(), &got) != XpOk) got = 0;
    // The copy is used only when it holds the header. Otherwise the tags are read from the open
    // file, starting again at offset 0.
    if (JpegHeaderWithin(head.data(), static_cast<size_t>(got))) {
        file.Close();
        XpMemoryFile memory(head.data(), got, false);
        return GetTiffTagManager(&memory, 0);
    }
    XpTiffTagManagerPtr tags = GetTiffTagManager(&file, 0);
    file.Close();
    return tags;
}

XpTiffTagManagerPtr XpImageIoJpeg::GetTiffTagManager(XpAbstractFile* file, int64_t offset) {
    XpTiffTagManagerPtr tags = XpImageIo::GetTiffTagManager(file, offset);
    const XpResult exifResult = lastResult;
    XpMemoryFile profile, xmp;
    // The result is not looked at, because XpErr_NoData speaks of the profile alone and an XMP
    // packet may have been found all the same. The sizes of the two buffers decide below.
    if (file) CollectProfileAndXmp(file, offset, &profile, &xmp);
    if (!tags) {
        // Without Exif, a colour profile or an XMP packet still travels.
        if (profile.GetSize() == 0 && xmp.GetSize() == 0) {
            lastResult = exifResult;
            return tags;
        }
        tags.reset(new (std::nothrow) XpTiffTagManager);
        if (!tags || !tags->Create()) {
            lastResult = XpErr_NoMemory;
            return XpTiffTagManagerPtr();
        }
    }
    uint64_t written = 0;
    if (xmp.GetSize() > 0) {
        tags->GetXmp().Reset();
        tags->GetXmp().Write(xmp.GetBuffer(), static_cast<uint64_t>(xmp.GetSize()), &written);
    }
    // The joined profile becomes an ordinary tag of IFD0, created if need be, so code that holds
    // the tag store finds it there without going back to the file.
    if (profile.GetSize() > 0)
        if (XpTiffTagIFD* ifd0 = tags->EnsureIFD(0))
            ifd0->SetUndefined(XpTiffTag_IccProfile, profile.GetBuffer(),
                               static_cast<uint32_t>(profile.GetSize()));
    lastResult = XpOk;
    return tags;
}

std::unique_ptr<icc_profile> XpImageIoJpeg::GetIccProfile(XpAbstractFile* file, int64_t offset) {
    XpMemoryFile bytes;
    if (ReadIccProfileBytes(file, offset, &bytes) != XpOk) return nullptr;
    std::unique_ptr<icc_profile> profile(new (std::nothrow) icc_profile);
    if (!profile) {
        lastResult = XpErr_NoMemory;
        return nullptr;
    }
    // Appending the chunks left the position at the end, so it is set back before the profile is
    // parsed.
    bytes.Seek(0, XpSeek_Begin);
    XpResult r = profile->Read(bytes);
    if (r != XpOk) {
        lastResult = r;
        return nullptr;
    }
    lastResult = XpOk;
    return profile;
}
