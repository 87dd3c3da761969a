// Reader selection by file-format code. The peripheral readers live in files
// of their own; where one is not part of the build, its constructor here
// answers null (weak, so that the reader's own definition wins once linked).
#include "imaging/xp_image_io_factory.h"

#include <new>

#include "imaging/jpeg_image_io.h"

#define ZP_WEAK __attribute__((weak))

#if !__has_include("imaging/xp_image_io_tiff.cpp")
ZP_WEAK XpImageIoPtr CreateImageIoTiff() {
    return nullptr;
}
#endif
#if !__has_include("imaging/xp_image_io_gif.cpp")
ZP_WEAK XpImageIoPtr CreateImageIoGif() {
    return nullptr;
}
#endif
#if !__has_include("imaging/xp_image_io_vrf.cpp")
ZP_WEAK XpImageIoPtr CreateImageIoVrf() {
    return nullptr;
}
#endif
#if !__has_include("imaging/xp_image_io_mrw.cpp")
ZP_WEAK XpImageIoPtr CreateImageIoMrw() {
    return nullptr;
}
#endif
#if !__has_include("imaging/xp_image_io_movie.cpp")
ZP_WEAK XpImageIoPtr CreateImageIoMovie(const XpString&, bool) {
    return nullptr;
}
#endif

XpImageIoPtr CreateImageIoForFormat(XpFileFormat format) {
    if (XpFormatFamily(format) == 0x01) {
        try {
            return std::make_shared<XpImageIoJpeg>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    if (XpFormatIsMovie(format)) return CreateImageIoMovie(XpString(), false);
    if (format == XpFormat_Tiff) return CreateImageIoTiff();
    if (format == XpFormat_Gif) return CreateImageIoGif();
    if (format == XpFormat_Vrf || format == XpFormat_Vr2 ||
        (format >= XpFormat_Zrw && format <= XpFormat_Zrw2))
        return CreateImageIoVrf();
    return nullptr;
}
