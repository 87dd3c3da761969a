// Rewriting single values of a TIFF structure inside its file; the file keeps
// its size and every other byte.
#include <cstring>

#include "imaging/tiff_byte_order.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_result.h"

namespace {

// Both setters here parse the structure with a temporary tag manager, use the value offset each
// entry remembers from loading, and overwrite just those bytes through a shared seek-and-write
// helper that counts a short write as an error. Loaded offsets are relative to the TIFF header, so
// the file must stand at that header on entry; the position is put back after the attempt.
XpResult WriteAt(XpAbstractFile& file, int64_t position, const void* bytes, uint64_t n) {
    if (XpResult r = file.Seek(position, XpSeek_Begin)) return r;
    uint64_t count = 0;
    if (XpResult r = file.Write(bytes, n, &count)) return r;
    return count == n ? XpOk : XpErr_CannotWrite;
}

} // namespace

XpResult XpTiffTagManager::SetOrientationInPlace(XpAbstractFile& file, uint16_t orientation) {
    const int64_t base = file.GetPosition();
    XpTiffTagManager tags;
    if (base < 0 || !tags.Load(file, XpTiffLoad_NoMakerNote)) return XpErr_BadFormat;
    uint8_t bytes[2];
    XpPut16(bytes, orientation, tags.IsBigEndian());
    XpResult result = XpErr_NoData;
    for (int i = 0; i < 2; ++i) {
        const XpTiffTagIFD* ifd = tags.GetIFD(i);
        const XpTiffTagDataBase* e = ifd ? ifd->FindTagData(XpTiffTag_Orientation) : nullptr;
        if (!e || e->GetType() != XpTiffType_Short || e->GetCount() == 0 ||
            e->GetLoadedValueOffset() < 0)
            continue;
        result = WriteAt(file, base + e->GetLoadedValueOffset(), bytes, 2);
        // Stopping here keeps a failure in IFD 0 from being overwritten by a success in IFD 1.
        if (result != XpOk) break;
    }
    file.Seek(base, XpSeek_Begin);
    return result;
}

XpResult XpTiffTagManager::SetDateTimeInPlace(XpAbstractFile& file, uint16_t tag,
                                              const XpDateTime& date) {
    const int64_t base = file.GetPosition();
    XpTiffTagManager tags;
    if (base < 0 || !tags.Load(file, XpTiffLoad_NoMakerNote)) return XpErr_BadFormat;
    const XpTiffTagIFD* ifd = tag == XpTiffTag_DateTime ? tags.GetIFD(0) : tags.GetExifIFD();
    const XpTiffTagDataBase* e = ifd ? ifd->FindTagData(tag) : nullptr;
    XpResult result = XpErr_NoData;
    // Twenty bytes hold the 19 characters of "YYYY:MM:DD HH:MM:SS" and a zero; another count would
    // not fit the text in place.
    if (e && e->GetType() == XpTiffType_Ascii && e->GetCount() == 20 &&
        e->GetLoadedValueOffset() >= 0) {
        const std::string text = FormatDateTime(date);
        char bytes[20] = {};
        // At most 19 bytes are copied, so the last one stays zero.
        std::memcpy(bytes, text.data(), text.size() < 19 ? text.size() : 19);
        result = WriteAt(file, base + e->GetLoadedValueOffset(), bytes, 20);
    }
    file.Seek(base, XpSeek_Begin);
    return result;
}
