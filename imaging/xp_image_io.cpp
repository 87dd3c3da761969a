// The base behaviours of XpImageIo: path forms, fitted reading, the generic
// tag store and the in-place tag edits.
#include "imaging/xp_image_io.h"

#include <algorithm>
#include <new>

#include "imaging/tiff_tag_manager.h"
#include "platform/xp_file_operation.h"

// Supplies the default behaviour that concrete readers inherit. The path forms that open a file
// call the matching virtual form at offset 0 and then close it, so a reader that overrides the
// latter serves both. Tag operations start from SeekToTiffHeader and size queries end in
// GetImageSizeEx; the defaults of these two only report failure, so a reader must override them to
// offer either. Later calls overwrite lastResult, so it has to be read straight after the call it
// belongs to.
XpImageIo::~XpImageIo() = default;

// The open result is recorded here, so callers can return at once on false without setting an
// error of their own.
bool XpImageIo::OpenForReading(XpFile& file, const XpString& path) {
    lastResult = file.Open(path, XpOpen_Read);
    return lastResult == XpOk;
}

bool XpImageIo::OpenForUpdate(XpFile& file, const XpString& path) {
    // Opening for update would create a missing file.
    if (!IsFile(path)) {
        lastResult = XpErr_FileNotFound;
        return false;
    }
    lastResult = file.Open(path, XpOpen_ReadWrite);
    return lastResult == XpOk;
}

XpPixmapPtr XpImageIo::ReadImageFittedByPathname(const XpString& path, XpSize box,
                                                 XpProgressCallback* callback,
                                                 XpColourRead convertColor, XpTurnRead autoRotate,
                                                 int* rotationOut) {
    XpFile file;
    if (!OpenForReading(file, path)) return nullptr;
    XpPixmapPtr p = ReadImageFitted(&file, 0, box, callback, convertColor, autoRotate, rotationOut);
    file.Close();
    return p;
}

XpPixmapPtr XpImageIo::ReadImageByPathname(const XpString& path, int scale,
                                           XpProgressCallback* callback, XpColourRead convertColor,
                                           XpTurnRead autoRotate, int* rotationOut) {
    XpFile file;
    if (!OpenForReading(file, path)) return nullptr;
    XpPixmapPtr p = ReadImage(&file, 0, scale, callback, convertColor, autoRotate, rotationOut);
    file.Close();
    return p;
}

XpPixmapPtr XpImageIo::ReadImage(XpAbstractFile*, int64_t, int, XpProgressCallback*, XpColourRead,
                                 XpTurnRead, int*) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

// The box is compared with the displayed size, not the stored one. A failed size query or decode
// returns null with lastResult as that step left it.
XpPixmapPtr XpImageIo::ReadImageFitted(XpAbstractFile* file, int64_t offset, XpSize box,
                                       XpProgressCallback* callback, XpColourRead convertColor,
                                       XpTurnRead autoRotate, int* rotationOut) {
    XpSize size;
    if (GetImageSize(file, offset, &size) != XpOk) return nullptr;
    // This must come before the divisions below, which need both sides of the box above zero.
    if (box.width <= 0 || box.height <= 0) {
        lastResult = XpErr_BadParameter;
        return nullptr;
    }
    // The side that must shrink more decides the ratio. A 4000 x 3000 picture in a 1024 x 768 box
    // gives max(3, 3) = 3, so scale 2 is asked for, about 2000 x 1500, and resampling does the
    // rest. Below ratio 2 the picture is decoded in full.
    const int32_t ratio = std::max(size.width / box.width, size.height / box.height);
    const int scale = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    XpPixmapPtr p = ReadImage(file, offset, scale, callback, convertColor, autoRotate, rotationOut);
    if (!p) return nullptr;
    const XpSize fitted = FitSize(p->GetWidth(), p->GetHeight(), box.width, box.height);
    if (fitted != p->GetSize()) {
        XpResult r = Resample(p.get(), fitted.width, fitted.height);
        if (r != XpOk) {
            lastResult = r;
            return nullptr;
        }
    }
    lastResult = XpOk;
    return p;
}

XpPixmapPtr XpImageIo::ReadThumbnailByPathname(const XpString& path, int* rotationOut) {
    XpFile file;
    if (!OpenForReading(file, path)) return nullptr;
    XpPixmapPtr p = ReadThumbnail(&file, 0, rotationOut);
    file.Close();
    return p;
}

XpResult XpImageIo::GetImageSizeByPathname(const XpString& path, XpSize* size) {
    XpFile file;
    if (!OpenForReading(file, path)) return lastResult;
    XpResult r = GetImageSize(&file, 0, size);
    file.Close();
    // Storing r again makes lastResult match the returned value even if an override of
    // GetImageSize did not set it.
    return lastResult = r;
}

XpResult XpImageIo::GetImageSize(XpAbstractFile* file, int64_t offset, XpSize* size) {
    return lastResult = GetImageSizeEx(file, offset, size, false);
}

XpResult XpImageIo::GetStoredImageSizeByPathname(const XpString& path, XpSize* size) {
    XpFile file;
    if (!OpenForReading(file, path)) return lastResult;
    XpResult r = GetStoredImageSize(&file, 0, size);
    file.Close();
    return lastResult = r;
}

XpResult XpImageIo::GetStoredImageSize(XpAbstractFile* file, int64_t offset, XpSize* size) {
    return lastResult = GetImageSizeEx(file, offset, size, true);
}

XpResult XpImageIo::GetImageSizeByPathname(const char* path, XpSize* size) {
    return GetImageSizeByPathname(FromNarrow(path ? path : ""), size);
}

XpTiffTagManagerPtr XpImageIo::GetTiffTagManagerByPathname(const XpString& path) {
    XpFile file;
    if (!OpenForReading(file, path)) return XpTiffTagManagerPtr();
    XpTiffTagManagerPtr tags = GetTiffTagManager(&file, 0);
    file.Close();
    return tags;
}

// Depends on the reader's SeekToTiffHeader, so the base class on its own returns an empty pointer
// here.
XpTiffTagManagerPtr XpImageIo::GetTiffTagManager(XpAbstractFile* file, int64_t offset) {
    XpResult r = SeekToTiffHeader(file, offset);
    if (r != XpOk) {
        lastResult = r;
        return XpTiffTagManagerPtr();
    }
    XpTiffTagManagerPtr tags;
    try {
        tags = std::make_shared<XpTiffTagManager>();
    } catch (const std::bad_alloc&) {
        lastResult = XpErr_NoMemory;
        return XpTiffTagManagerPtr();
    }
    // The header lies at the position SeekToTiffHeader left plus the reader's own offset: a
    // position of 30 and an offset of 6 start the loading at 36. A sum below zero is refused
    // before it reaches Seek.
    const int64_t header = file->GetPosition() + GetTiffHeaderOffset();
    if (header < 0 || file->Seek(header, XpSeek_Begin) != XpOk || !tags->Load(*file)) {
        lastResult = XpErr_BadFormat;
        return XpTiffTagManagerPtr();
    }
    lastResult = XpOk;
    return tags;
}

std::unique_ptr<icc_profile> XpImageIo::GetIccProfile(XpAbstractFile*, int64_t) {
    lastResult = XpErr_NotSupported;
    return nullptr;
}

std::unique_ptr<icc_profile> XpImageIo::GetIccProfileByPathname(const XpString& path) {
    XpFile file;
    if (!OpenForReading(file, path)) return nullptr;
    std::unique_ptr<icc_profile> p = GetIccProfile(&file, 0);
    file.Close();
    return p;
}

XpResult XpImageIo::SetOrientationByPathname(const XpString& path, uint16_t orientation) {
    XpFile file;
    if (!OpenForUpdate(file, path)) return lastResult;
    XpResult r = SetOrientation(&file, 0, orientation);
    XpResult c = file.Close();
    // The file is closed even when the edit failed. The edit's error wins, and a close error is
    // reported only after a good edit, so a failure that shows up on closing is not lost.
    return lastResult = r != XpOk ? r : c;
}

// Changes the orientation, then stamps DateTime with the current time. An error from the stamp is
// returned with the orientation already written.
XpResult XpImageIo::SetOrientation(XpAbstractFile* file, int64_t offset, uint16_t orientation) {
    XpResult r = SeekToTiffHeader(file, offset);
    if (r != XpOk) return lastResult = r;
    // The position is kept because each in-place edit starts from the header and may move the
    // file; the second seek puts it back for the date.
    const int64_t header = file->GetPosition() + GetTiffHeaderOffset();
    if (file->Seek(header, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    r = XpTiffTagManager::SetOrientationInPlace(*file, orientation);
    if (r != XpOk) return lastResult = r;
    if (file->Seek(header, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    return lastResult =
               XpTiffTagManager::SetDateTimeInPlace(*file, XpTiffTag_DateTime, XpDateTime::Now());
}

XpResult XpImageIo::RewriteDate(XpAbstractFile* file, int64_t offset, uint16_t tag,
                                const XpDateTime& date) {
    XpResult r = SeekToTiffHeader(file, offset);
    if (r != XpOk) return lastResult = r;
    const int64_t header = file->GetPosition() + GetTiffHeaderOffset();
    if (file->Seek(header, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    r = XpTiffTagManager::SetDateTimeInPlace(*file, tag, date);
    // When the tag is DateTime itself, stopping here keeps the caller's date, which the step below
    // would overwrite with the current time. For another tag, DateTime goes on to record the
    // moment of the edit.
    if (r != XpOk || tag == XpTiffTag_DateTime) return lastResult = r;
    if (file->Seek(header, XpSeek_Begin) != XpOk) return lastResult = XpErr_BadFormat;
    return lastResult =
               XpTiffTagManager::SetDateTimeInPlace(*file, XpTiffTag_DateTime, XpDateTime::Now());
}

XpResult XpImageIo::SetDateTimeByPathname(const XpString& path, const XpDateTime& date) {
    XpFile file;
    if (!OpenForUpdate(file, path)) return lastResult;
    XpResult r = SetDateTime(&file, 0, date, 0);
    XpResult c = file.Close();
    return lastResult = r != XpOk ? r : c;
}

// The last parameter is ignored here.
XpResult XpImageIo::SetDateTime(XpAbstractFile* file, int64_t offset, const XpDateTime& date,
                                uint32_t) {
    return RewriteDate(file, offset, XpTiffTag_DateTime, date);
}

XpResult XpImageIo::SetDateTimeOriginalByPathname(const XpString& path, const XpDateTime& date) {
    XpFile file;
    if (!OpenForUpdate(file, path)) return lastResult;
    XpResult r = SetDateTimeOriginal(&file, 0, date);
    XpResult c = file.Close();
    return lastResult = r != XpOk ? r : c;
}

XpResult XpImageIo::SetDateTimeOriginal(XpAbstractFile* file, int64_t offset,
                                        const XpDateTime& date) {
    return RewriteDate(file, offset, XpTiffTag_DateTimeOriginal, date);
}

XpResult XpImageIo::RotateByPathname(const XpString&, int) {
    return lastResult = XpErr_NotSupported;
}

// A reader with TIFF tags must override this: GetTiffTagManager, SetOrientation and RewriteDate
// call it first and pass its error on.
XpResult XpImageIo::SeekToTiffHeader(XpAbstractFile*, int64_t) {
    return lastResult = XpErr_BadFormat;
}

// Both size queries end here, and through GetImageSize so does ReadImageFitted, which returns null
// for a reader that does not override it.
XpResult XpImageIo::GetImageSizeEx(XpAbstractFile*, int64_t, XpSize*, bool) {
    return lastResult = XpErr_NotSupported;
}
