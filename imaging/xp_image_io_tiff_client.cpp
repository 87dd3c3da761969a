/*
 * Lets libtiff read a TIFF that starts at an offset inside an XpAbstractFile. The constructor
 * passes the object itself as libtiff's client handle, and the callbacks cast it back to reach
 * file and base. Positions are translated both ways, so libtiff sees the TIFF header at 0.
 * Destroying the object closes the libtiff handle but not the file, which must outlive it.
 */
#include "imaging/xp_image_io_tiff_client.h"

namespace {

// Larger single allocations inside libtiff mean a hostile header, not a photo.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{1} << 30;

TiffClient* Self(thandle_t h) {
    return static_cast<TiffClient*>(h);
}

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    uint64_t got = 0;
    const XpResult r = Self(h)->file->Read(buffer, static_cast<uint64_t>(size), &got);
    // End of file is no failure: libtiff gets the short count and judges it itself.
    if (r != XpOk && r != XpErr_EndOfFile) return -1;
    return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    TiffClient* c = Self(h);
    int64_t target;
    const int64_t off = static_cast<int64_t>(offset);
    switch (whence) {
    case SEEK_SET:
        target = c->base + off;
        break;
    case SEEK_CUR:
        target = c->file->GetPosition() + off;
        break;
    case SEEK_END:
        target = c->file->GetSize() + off;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    // toff_t is unsigned, so a huge offset from a damaged file shows up here as negative.
    if (off < 0 && whence == SEEK_SET) return static_cast<toff_t>(-1);
    if (target < c->base || c->file->Seek(target, XpSeek_Begin) != XpOk)
        return static_cast<toff_t>(-1);
    // With base 100, a seek to 8 moves the file to 108 and answers 8.
    return static_cast<toff_t>(target - c->base);
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t h) {
    const int64_t size = Self(h)->file->GetSize() - Self(h)->base;
    return size > 0 ? static_cast<toff_t>(size) : 0;
}

int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// A nonzero return tells libtiff the message is handled, so its global handlers stay silent.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

// Each failure leaves m_tiff null, which operator bool reports.
TiffClient::TiffClient(XpAbstractFile* f, int64_t offset) : file(f), base(offset) {
    if (!file || offset < 0 || file->Seek(offset, XpSeek_Begin) != XpOk) return;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // "m": no memory mapping, the file is reached only through the callbacks.
    m_tiff = TIFFClientOpenExt("XpFile", "rm", this, ReadProc, WriteProc, SeekProc, CloseProc,
                               SizeProc, MapProc, UnmapProc, options);
    // The handle keeps its own copy of the settings, so the options can go at once.
    TIFFOpenOptionsFree(options);
}

TiffClient::~TiffClient() {
    if (m_tiff) TIFFClose(m_tiff);
}
