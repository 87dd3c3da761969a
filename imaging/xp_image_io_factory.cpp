// Reader selection by file-format code.
#include "imaging/xp_image_io_factory.h"

#include <new>

#include "imaging/jpeg_image_io.h"

// Hands out a reader by trying the code's family, the movie test, and then single codes and one
// range in turn, with null for a code that none of them takes or when the JPEG reader cannot be
// allocated.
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
