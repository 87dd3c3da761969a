// Capture dates by file-format code: Exif DateTimeOriginal for still images,
// the movie readers' recording dates for movies.
#include "imaging/capture_date.h"

#include <string>
#include <sys/stat.h>

#include "imaging/format_checker.h"
#include "imaging/jpeg_coder.h"
#include "imaging/movie_dates.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_io_factory.h"
#include "platform/xp_file.h"

namespace {

XpImageIoPtr StillImageReader(XpFileFormat format) {
    if (format == XpFormat_Tiff) return CreateImageIoTiff();
    if (format == XpFormat_Mrw) return CreateImageIoMrw();
    if (format == XpFormat_Vrf || format == XpFormat_Vr2 ||
        (format >= XpFormat_Zrw1 && format <= XpFormat_Zrw3))
        return CreateImageIoVrf();
    return CreateImageIoForFormat(XpFormat_JpegFile);
}

bool IsStillImageWithExif(XpFileFormat f) {
    return (f >= XpFormat_JpegFile && f <= XpFormat_Thumbnail) || f == XpFormat_Tiff ||
           f == XpFormat_Vrf || f == XpFormat_Vr2 || f == XpFormat_Mrw ||
           (f >= XpFormat_Zrw1 && f <= XpFormat_Zrw3);
}

bool IsMovieWithDate(XpFileFormat f) {
    return f == XpFormat_AviDv || f == XpFormat_AviMotionJpeg || f == XpFormat_Mpeg2Program ||
           f == XpFormat_Mpeg2Hdv || (f > XpFormat_Mp4 && f < 0x20031103);
}

} // namespace

bool ReadOriginalDate(const XpTiffTagManagerPtr& tags, XpDateTime* date) {
    if (!tags) return false;
    const XpTiffTagDataBase* e = tags->FindTagData(XpTiffTag_DateTimeOriginal, true);
    if (!e || e->GetType() != XpTiffType_Ascii || !e->GetData() || e->GetDataSize() == 0)
        return false;
    // The text up to its zero byte (or the end of the entry).
    const char* text = reinterpret_cast<const char*>(e->GetData());
    std::string s(text, static_cast<size_t>(e->GetDataSize()));
    s = s.c_str();
    XpDateTime parsed;
    if (s.empty() || !parsed.Parse(s.c_str(), "%04d:%02d:%02d %02d:%02d:%02d")) return false;
    if (date) *date = parsed;
    return true;
}

bool GetCaptureDate(const XpString& path, XpDateTime* date) {
    if (!date) return false;
    const XpFileFormat format = XpFormatChecker::DetectFormat(path);
    if (IsStillImageWithExif(format)) {
        XpImageIoPtr reader = StillImageReader(format);
        if (!reader) return false;
        return ReadOriginalDate(reader->GetTiffTagManagerByPathname(path), date);
    }
    if (IsMovieWithDate(format)) return GetMovieCaptureDate(path, format, date);
    return false;
}

bool GetFileModificationDate(const XpString& path, XpDateTime* date) {
    struct stat st {};
    if (!date || stat(ToUtf8(path.ToView()).c_str(), &st) != 0) return false;
    // In the 2-second steps of the player's FAT file system, so that a copy
    // there reads the same date as its source.
    int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    seconds -= ((seconds % 2) + 2) % 2;
    XpDateTime local;
    if (!local.FromTime(seconds) || !local.IsValid()) return false;
    *date = local;
    return true;
}

bool GetPhotoCaptureDate(const XpString& path, XpDateTime* date) {
    if (!date) return false;
    XpDateTime taken;
    if (GetCaptureDate(path, &taken) && taken.IsValid()) {
        *date = taken;
        return true;
    }
    // Only a picture has a file time that stands for when it was taken.
    const XpFileFormat format = XpFormatChecker::DetectFormat(path);
    if (!IsStillImageWithExif(format) && format != XpFormat_Gif) return false;
    if (format >= XpFormat_JpegFile && format <= XpFormat_Thumbnail) {
        XpFile file;
        if (file.Open(path, XpOpen_Read) != XpOk || JpegCheckHeader(&file) != XpOk) return false;
    }
    if (GetFileModificationDate(path, &taken)) {
        *date = taken;
        return true;
    }
    return false;
}
