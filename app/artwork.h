// The window's pictures, drawn from the SVG artwork compiled into the program
// at the size and pixel ratio in use, so that they are sharp at any density.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// name: a path below the artwork folder without ".svg", e.g. "photos/large_0".
// A null pixmap when there is no such picture.
QPixmap RenderArtwork(const QString& name, QSize logicalSize, qreal devicePixelRatio);
// The picture's own size in 1/96 inch, from its SVG.
QSize ArtworkUnits(const QString& name);
