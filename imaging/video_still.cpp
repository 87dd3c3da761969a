/*
 * Turns a picture file into a small JPEG still, 160 x 90 when wide and 160 x 120 otherwise, by
 * reading, resampling and writing it in turn and stopping at the first failure.
 */
#include "imaging/video_still.h"

#include "imaging/jpeg_image_io.h"
#include "imaging/pixmap.h"
#include "imaging/xp_image_io_factory.h"
#include "imaging/xp_image_result.h"
#include "platform/xp_file_operation.h"

XpResult MakeThumbnailPicture(const XpString& path, bool wide, const XpString& destination) {
    if (!IsFile(path) || destination.IsEmpty()) return XpErr_InvalidArgument;
    XpImageIoPtr reader = CreateImageIoForFormat(XpFormatChecker::DetectFormat(path));
    if (!reader) return XpErr_NotSupported;
    XpPixmapPtr picture =
        reader->ReadImageByPathname(path, 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr);
    // The fallback keeps a failed read from returning a zero result.
    if (!picture) return reader->lastResult ? reader->lastResult : XpErr_BadFormat;

    // The still fills the player's frame; the source's aspect is not kept.
    XpResult r = Resample(picture.get(), 160, wide ? 90 : 120);
    if (r != XpOk) return r;
    XpImageIoJpeg writer(kVideoStillQuality, kVideoStillSoftwareName);
    r = writer.WriteByPathname(*picture, XpTiffTagManagerPtr(), destination, nullptr, XpRect{},
                               XpWrite_AsSrgb, XpWrite_KeepOrientation);
    // Removes what a failed write may have left; the caller still gets the write's error.
    if (r != XpOk) XpFileOperation::DeleteFile(destination, false, nullptr);
    return r;
}
