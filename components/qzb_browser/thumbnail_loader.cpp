/*
 * Makes the grid's thumbnails and decides by file suffix which files count as photos or videos.
 * LoadThumbnail sends videos to the suite's movie reader, which needs the extractor's path set
 * first, and reads everything else through Qt. Both ways end in a QImage that owns its pixels, or
 * a null one on failure.
 */
#include "thumbnail_loader.h"

#include <QFileInfo>
#include <QImageReader>

#include "exporter_launch.h"
#include "imaging/pixmap.h"
#include "imaging/xp_image_io_movie.h"

namespace {
const char* const kPhotoSuffixes[] = {"jpg", "jpeg", "jpe", "tif", "tiff", "gif", "png", "bmp"};
const char* const kVideoSuffixes[] = {"mp4", "mov", "avi", "mpg", "mpeg", "m4v", "3gp", "wmv"};

bool HasSuffix(const QString& path, const char* const* list, size_t n) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (size_t i = 0; i < n; ++i)
        if (suffix == QLatin1String(list[i])) return true;
    return false;
}

QImage VideoStill(const QString& path, int side) {
    static bool configured = false;
    if (!configured) {
        // Set once per process, before the first reader is made.
        XpImageIoMovie::SetExtractorPath(FromNarrow(ExtractorPath()));
        configured = true;
    }
    XpImageIoMovie reader(XpString(), true);
    int rotation = 0;
    XpPixmapPtr picture =
        reader.ReadImageFittedByPathname(FromNarrow(path.toStdString()), XpSize{side, side},
                                         nullptr, XpColour_AsStored, XpTurn_AsStored, &rotation);
    if (!picture) return QImage();
    const XpPlaneBase& plane = picture->GetPlane(0);
    // Format_BGR888 below reads three bytes per pixel, so any other depth is refused.
    if (plane.BitsPerPixel() != 24) return QImage();
    // This QImage only borrows the plane's memory, which picture owns; copy() gives the result
    // pixels of its own.
    return QImage(plane.GetBase(), plane.GetWidth(), plane.GetHeight(),
                  static_cast<qsizetype>(plane.GetStride()), QImage::Format_BGR888)
        .copy();
}
} // namespace

bool IsVideoFile(const QString& path) {
    return HasSuffix(path, kVideoSuffixes, std::size(kVideoSuffixes));
}

bool IsShownFile(const QString& path) {
    return IsVideoFile(path) || HasSuffix(path, kPhotoSuffixes, std::size(kPhotoSuffixes));
}

QImage LoadThumbnail(const QString& path, int side) {
    if (IsVideoFile(path)) return VideoStill(path, side);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A 4000 x 3000 photo at side 160 is read as 160 x 120, and smaller pictures are enlarged.
    // Without a known size the picture is read at full size.
    if (size.isValid()) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return reader.read();
}
