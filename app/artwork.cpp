/*
 * Loads an SVG from the program's resources, anew on each call, and either paints it into a
 * transparent pixmap or reports its default size.
 */
#include "app/artwork.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {
QString ArtworkPath(const QString& name) {
    return QStringLiteral(":/artwork/") + name + QStringLiteral(".svg");
}
} // namespace

QPixmap RenderArtwork(const QString& name, QSize logicalSize, qreal devicePixelRatio) {
    QSvgRenderer renderer(ArtworkPath(name));
    if (!renderer.isValid() || logicalSize.isEmpty()) return QPixmap();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The pixmap is made in physical pixels: 100 × 50 at ratio 1.5 gives 150 × 75.
    QPixmap pixmap(logicalSize * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter.end();
    // Set only after painting: set earlier, the painter would scale the physical-pixel rectangle
    // by the ratio again.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QSize ArtworkUnits(const QString& name) {
    QSvgRenderer renderer(ArtworkPath(name));
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}
