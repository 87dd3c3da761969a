// Thumbnails of the grid: photos through Qt's scaled read, videos through the
// suite's movie extractor.
#pragma once

#include <QImage>
#include <QString>

// The picture fitted into side x side, or a null image when the file shows none.
QImage LoadThumbnail(const QString& path, int side);
// Photos and videos the browser shows (by name).
bool IsShownFile(const QString& path);
bool IsVideoFile(const QString& path);
